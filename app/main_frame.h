// Kapsel - the main window: menus, tool bar, status bar, the image windows,
// the tray icon's menu and the popup anywhere.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/command_routing.h"
#include "app/menu_builder.h"

class CKapselApp;
class DivuzoChildFrame;
class DivuzoDoc;
class QLabel;
class QMdiArea;
class QMenu;
class QToolButton;
class QToolBar;
class QTimer;
namespace platform::x11 {
class WindowMessageFilter;
}

class CMainFrame : public QMainWindow, public CommandTarget, public CommandDispatcher {
    Q_OBJECT
public:
    static constexpr unsigned WM_TRAYNOTIFY = 0x464;
    static constexpr unsigned WM_LBUTTONDBLCLK = 0x203;
    static constexpr unsigned WM_RBUTTONDOWN = 0x204;

    explicit CMainFrame(CKapselApp* app);
    ~CMainFrame() override;

    // Builds bars and menus and restores the placement; shows the window
    // unless the program starts in the tray. False when a bar cannot be made.
    bool LoadFrame();

    [[nodiscard]] QMdiArea* MdiArea() const { return m_mdi; }
    [[nodiscard]] QToolBar* ToolBar() const { return m_toolBar; }
    [[nodiscard]] QToolBar* DrawToolBar() const { return m_drawBar; }
    [[nodiscard]] QToolButton* WidthButton() const { return m_widthButton; }
    [[nodiscard]] DivuzoChildFrame* ActiveChild() const;
    [[nodiscard]] CommandChain Chain() const;

    // CommandDispatcher
    void Dispatch(unsigned id) override;
    CmdUI Update(unsigned id) override;
    QObject* Context() override { return this; }
    [[nodiscard]] QStringList RecentFiles() const override;
    void AddToRecentFileList(const QString& path);

    // CommandTarget
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CmdUI& ui) override;
    [[nodiscard]] bool HandlesCommand(unsigned id) const override;

    // Tray icon callback: id is the icon's identifier, mouseMessage 0x203
    // (double click) or 0x204 (right button down); others are ignored.
    int OnTrayNotify(unsigned id, unsigned mouseMessage);
    // The popup anywhere's notifications (flags 8, 4 or 12).
    void OnRButtonUp(unsigned flags, QPoint point);
    void OnRButtonDown(unsigned flags, QPoint point);

    // Menu bar 129 while an image window is open, else 128; title follows
    // the active image.
    void OnDocumentsChanged();
    // A document's title changed (saved under a new name).
    void OnDocumentTitleChanged(DivuzoDoc* doc);
    void UpdateTitle();
    // Tool-bar buttons and indicators take their state (run at idle).
    void OnIdleUpdate();

    // Shows a popup menu at pos and returns when it has closed. Replaceable
    // so that tests see which menu opened where without blocking.
    using MenuTracker = std::function<void(QMenu* menu, QPoint pos)>;
    void SetMenuTracker(MenuTracker tracker) { m_trackMenu = std::move(tracker); }
    // Cursor position, replaceable for tests.
    using CursorSource = std::function<QPoint()>;
    void SetCursorSource(CursorSource source) { m_cursor = std::move(source); }

    // The placement as the profile keeps it, and its restoration.
    void SavePlacement();
    void RestorePlacement();

    // Whether a tray can take the hidden window; tests may decide it.
    [[nodiscard]] static bool TrayAvailable();
    static void SetTrayAvailableForTests(int available); // -1: ask the desktop
    [[nodiscard]] int CurrentMenuId() const { return m_menuId; }
    // The ウィンドウ menu's list of image windows after its own items
    // ("&1 title" ..., the active one checked), filled before it shows.
    void FillWindowList(QMenu* menu);
    // Ctrl+F6 and Ctrl+Shift+F6.
    void ActivateNextChild(bool forward);

    // Shown in its normal state, raised and activated (a _NET_ACTIVE_WINDOW
    // request, which also takes it out of the task bar).
    void BringBack();
    // Where the window is not on the screen and no tray icon can bring it
    // back: minimised into the task bar, or (no window manager to restore
    // it from there) shown.
    void EnsureReachable();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildToolBar();
    void BuildDrawToolBar();
    void UpdateDrawToolBar();
    void BuildStatusBar();
    void BuildAccelerators();
    void TrackMenu(unsigned menuId, QPoint pos, bool rightAlign);
    void HideMainWindow();
    void HookWindowMenu();

    CKapselApp* m_app;
    QMdiArea* m_mdi = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_drawBar = nullptr;
    QToolButton* m_widthButton = nullptr;
    std::map<unsigned, QLabel*> m_indicators;
    QTimer* m_idle = nullptr;
    int m_menuId = 0;
    MenuTracker m_trackMenu;
    CursorSource m_cursor;
    std::unique_ptr<platform::x11::WindowMessageFilter> m_messages;
};

// The frame every part of the program shows, hides and parents on.
extern CMainFrame* MainFrameWnd;
