// Kapsel - the main window.
#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/doc_template.h"
#include "app/kapsel_app.h"
#include "app/placement.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "capture/capture_wnd.h"
#include "dialogs/dialog_util.h"
#include "dialogs/options_dlg.h"
#include "dialogs/undo_setting_dlg.h"
#include "document/divuzo_doc.h"
#include "markup/tool_styles.h"
#include "platform/msgbox.h"
#include "platform/sleep.h"
#include "platform/window_message_protocol.h"
#include "platform/x11/keyboard.h"
#include "platform/x11/screen.h"
#include "platform/x11/window_message.h"
#include "resources/artwork.h"
#include "resources/menus.h"
#include "view/divuzo_view.h"

// Global pointer to the main frame. The destructor clears it only while it still points at the
// frame being destroyed.
CMainFrame* MainFrameWnd = nullptr;

namespace {
// Test override for the tray check. -1 asks Qt whether a system tray exists, 0 forces "no tray",
// and any other value forces "tray present".
int g_trayOverride = -1;
} // namespace

bool CMainFrame::TrayAvailable()
{
    return g_trayOverride >= 0 ? g_trayOverride != 0 : QSystemTrayIcon::isSystemTrayAvailable();
}

// Fixes the answer of TrayAvailable until the next call; passing -1 returns to the real Qt check.
void CMainFrame::SetTrayAvailableForTests(int available)
{
    g_trayOverride = available;
}

// The constructor only sets up the MDI area and the two replaceable hooks. Toolbars, menus,
// placement, the message filter and the idle timer wait for LoadFrame.
CMainFrame::CMainFrame(CKapselApp* app) : m_app(app)
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QString::fromStdString(res::String(128)));
    setAcceptDrops(true);
    m_mdi = new QMdiArea(this);
    m_mdi->setBackground(QColor(128, 128, 128));
    setCentralWidget(m_mdi);
    // Each change of the active image window rebuilds the caption, so it follows the newly active
    // child's title.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { UpdateTitle(); });
    // Menu tracking and the pointer position are function objects so they can be replaced. By
    // default the menu runs modally at the given point, and the point is the global cursor
    // position.
    m_trackMenu = [](QMenu* menu, QPoint pos) { menu->exec(pos); };
    m_cursor = [] { return QCursor::pos(); };
}

CMainFrame::~CMainFrame()
{
    if (MainFrameWnd == this)
        MainFrameWnd = nullptr;
}

bool CMainFrame::LoadFrame()
{
    BuildToolBar();
    BuildStatusBar();
    BuildAccelerators();
    // m_menuId records which menu the bar holds, so OnDocumentsChanged refills the bar only when
    // the wanted menu differs.
    FillMenuBar(menuBar(), res::GetMenu(res::kMenuMain), this);
    m_menuId = res::kMenuMain;
    setWindowIcon(res::ProgramIcon(128));

    // The saved geometry is applied before any show, so the window first appears at its saved
    // place.
    RestorePlacement();

    // Notifications of the popup anywhere arrive as window messages.
    m_messages = std::make_unique<platform::x11::WindowMessageFilter>(
        static_cast<unsigned long>(winId()), [this](std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
            // Right-button-up is queued, so its popup's modal loop starts from the Qt event loop
            // rather than inside the filter callback. Right-button-down runs at once. Capture
            // messages go to the application with both parameters, only while m_app is set.
            if (msg == platform::WM_RBUTTONUP)
                QMetaObject::invokeMethod(
                    this, [this, wParam] { OnRButtonUp(wParam, QPoint()); }, Qt::QueuedConnection);
            else if (msg == platform::WM_RBUTTONDOWN)
                OnRButtonDown(wParam, QPoint());
            else if (msg == platform::WM_KAPSEL_CAPTURE && m_app)
                m_app->OnCaptureMessage(wParam, lParam);
        });

    // Every 200 ms OnIdleUpdate syncs the views, refreshes toolbar states and updates the lock-key
    // panes. The direct call after start fills them before the first tick.
    m_idle = new QTimer(this);
    m_idle->setInterval(200);
    connect(m_idle, &QTimer::timeout, this, &CMainFrame::OnIdleUpdate);
    m_idle->start();
    OnIdleUpdate();

    // With StartInTray 0 the window shows now; otherwise it stays hidden. When there is no tray,
    // EnsureReachable minimises or shows the window so it can still be reached.
    if (Settings().StartInTray == 0)
        show();
    else if (!TrayAvailable())
        EnsureReachable(); // no tray to come back from
    return true;
}

namespace {

// Minimising needs a window manager to restore the window from; on Wayland
// and elsewhere one is taken for granted.
bool CanMinimize()
{
    // With no desktop screen object the function returns true, so minimising is allowed.
    platform::x11::Screen* s = DesktopScreen();
    return !s || s->HasWindowManager();
}

} // namespace

void CMainFrame::BringBack()
{
    // A window minimised once and restored by the window manager keeps the
    // iconic start state in its hints; stepping through minimised to normal
    // while it is unmapped writes the normal one again.
    if (!isVisible()) {
        setWindowState(Qt::WindowMinimized);
        setWindowState(Qt::WindowNoState);
    }
    // showNormal also drops a minimised or maximised state before raise and activateWindow bring
    // the window to the front.
    showNormal();
    raise();
    activateWindow();
}

void CMainFrame::EnsureReachable()
{
    // With a tray nothing happens. Otherwise the window is minimised where a window manager can
    // restore it, or else shown and recorded as shown.
    if (TrayAvailable())
        return;
    if (CanMinimize()) {
        showMinimized();
    } else {
        showNormal();
        Shell().MainWindowShown = 1;
    }
}

void CMainFrame::changeEvent(QEvent* event)
{
    // The base class handles the event first. This path only ever sets MainWindowShown; the flag
    // is cleared in OnTrayNotify and closeEvent.
    QMainWindow::changeEvent(event);
    // Restored by the window manager (the task bar, a click on its icon):
    // the user sees the window again. Qt reports the restore as a state
    // change and, once the window has the focus, as an activation.
    const bool stateOrFocus = event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange;
    if (stateOrFocus && isVisible() && !isMinimized())
        Shell().MainWindowShown = 1;
}

void CMainFrame::BuildToolBar()
{
    m_toolBar = new QToolBar(QStringLiteral("ツールバー"), this);
    // saveState in SavePlacement stores toolbars under their object names, so this command number
    // identifies the bar in the saved ControlBars/State.
    m_toolBar->setObjectName(QString::number(cmd::ViewToolbar));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(res::kToolImageSize, res::kToolImageSize));
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->setMovable(true);
    // Button n takes toolbar image n for both its normal and active pixmaps, so the order of
    // res::ToolButtons must follow the image order.
    for (int n = 0; n < static_cast<int>(res::ToolButtons().size()); ++n) {
        const res::ToolButton& b = res::ToolButtons()[static_cast<std::size_t>(n)];
        res::MenuItem item;
        item.id = b.command;
        item.text = res::String(b.textId);
        QAction* a = MakeCommandAction(item, m_toolBar, this);
        QIcon icon;
        icon.addPixmap(res::ToolbarImage(n, false), QIcon::Normal);
        icon.addPixmap(res::ToolbarImage(n, true), QIcon::Active);
        a->setIcon(icon);
        const std::string tip = res::ToolTip(b.command);
        // An empty tool-tip resource falls back to the button's own text.
        a->setToolTip(QString::fromStdString(tip.empty() ? res::String(b.textId) : tip));
        m_toolBar->addAction(a);
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(a))) {
            // Bounds of 30 to 100 pixels keep the text-under-icon buttons from growing or
            // shrinking with their label length.
            button->setMinimumWidth(30);
            button->setMaximumWidth(100);
            button->setAutoRaise(true);
        }
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    BuildDrawToolBar();
}

void CMainFrame::BuildDrawToolBar()
{
    m_drawBar = new QToolBar(QStringLiteral("描画"), this);
    m_drawBar->setObjectName(QString::number(cmd::ViewDrawToolbar));
    m_drawBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_drawBar->setIconSize(QSize(14, 14)); // the colour swatches
    m_drawBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_drawBar->setMovable(true);
    const auto& names = res::DrawToolNames();
    // Drawing tools are consecutive commands: name i gets DrawSelect + i, so the third name gets
    // DrawSelect + 2. They are checkable so UpdateDrawToolBar can mark the view's current tool.
    for (unsigned i = 0; i < names.size(); ++i) {
        res::MenuItem item;
        item.id = cmd::DrawSelect + i;
        item.text = names[i];
        QAction* a = MakeCommandAction(item, m_drawBar, this);
        a->setCheckable(true);
        a->setToolTip(QString::fromStdString(res::Prompt(item.id)));
        m_drawBar->addAction(a);
    }
    m_drawBar->addSeparator();
    const auto& colours = markup::Palette();
    // Palette entry i becomes command DrawPalette + i. DrawPaletteNames is indexed by the same i,
    // so it needs at least as many entries as the palette.
    for (unsigned i = 0; i < colours.size(); ++i) {
        res::MenuItem item;
        item.id = cmd::DrawPalette + i;
        item.text = res::DrawPaletteNames()[i];
        QAction* a = MakeCommandAction(item, m_drawBar, this);
        QPixmap swatch(14, 14);
        swatch.fill(colours[i]);
        {
            // The grey outline runs from 0 to 13 so it stays inside the 14×14 pixmap. The
            // painter's block ends it before the pixmap is turned into an icon.
            QPainter frame(&swatch);
            frame.setPen(QColor(96, 96, 96));
            frame.drawRect(0, 0, 13, 13);
        }
        a->setIcon(QIcon(swatch));
        a->setToolTip(QString::fromStdString(res::DrawPaletteNames()[i]));
        m_drawBar->addAction(a);
        if (auto* button = qobject_cast<QToolButton*>(m_drawBar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    res::MenuItem more;
    more.id = cmd::DrawColour;
    more.text = "色...";
    QAction* moreAction = MakeCommandAction(more, m_drawBar, this);
    moreAction->setToolTip(QString::fromStdString(res::Prompt(cmd::DrawColour)));
    m_drawBar->addAction(moreAction);
    m_drawBar->addSeparator();
    // The width: a button with its menu of widths, made as it opens (a spin
    // box here cost the program's start a quarter of its time).
    m_widthButton = new QToolButton(m_drawBar);
    m_widthButton->setObjectName(QString::number(cmd::DrawWidth));
    m_widthButton->setToolTip(QString::fromStdString(res::Prompt(cmd::DrawWidth)));
    m_widthButton->setPopupMode(QToolButton::InstantPopup);
    m_widthButton->setAutoRaise(true);
    // Disabled until UpdateDrawToolBar finds an active image window.
    m_widthButton->setEnabled(false);
    auto* widths = new QMenu(m_widthButton);
    m_widthButton->setMenu(widths);
    // The list is rebuilt on every opening. The entry equal to the active view's width is checked;
    // with no active child, now is 0 and no entry (all at least 1) is checked.
    connect(widths, &QMenu::aboutToShow, this, [this, widths] {
        widths->clear();
        DivuzoChildFrame* child = ActiveChild();
        const int now = child ? child->GetView()->CurrentStyle().width : 0;
        for (int width : {1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32, 48, 64}) {
            QAction* a = widths->addAction(QString::number(width));
            a->setCheckable(true);
            a->setChecked(width == now);
            // Each entry looks up the active child when it is triggered, and changes only the
            // width of that view's current style.
            connect(a, &QAction::triggered, this, [this, width] {
                if (DivuzoChildFrame* c = ActiveChild()) {
                    markup::Style style = c->GetView()->CurrentStyle();
                    style.width = width;
                    c->GetView()->ApplyStyle(style);
                }
            });
        }
        widths->addSeparator();
        QAction* any = widths->addAction(QStringLiteral("その他(&M)..."));
        // The last entry dispatches DrawWidth through the command chain for a width not in the
        // list.
        connect(any, &QAction::triggered, this, [this] { Dispatch(cmd::DrawWidth); });
    });
    m_drawBar->addWidget(m_widthButton);
    addToolBarBreak(Qt::TopToolBarArea); // a row of its own under the first bar
    addToolBar(Qt::TopToolBarArea, m_drawBar);
}

void CMainFrame::UpdateDrawToolBar()
{
    // Greyed while no image window is active; the window's tool checked.
    for (QAction* a : m_drawBar->actions()) {
        // Actions for which CommandOf gives 0 are skipped. A tool shows checked only while
        // enabled, so no check stays on in a greyed bar.
        if (const unsigned id = CommandOf(a)) {
            const CmdUI ui = Update(id);
            a->setEnabled(ui.enabled);
            if (a->isCheckable())
                a->setChecked(ui.enabled && ui.checked);
        }
    }
    DivuzoChildFrame* child = ActiveChild();
    m_widthButton->setEnabled(child != nullptr);
    // For a width of 3 the button reads "太さ 3". The text is compared first, so the 200 ms timer
    // does not reset it on every tick.
    const QString width =
        child ? QStringLiteral("太さ %1").arg(child->GetView()->CurrentStyle().width) : QStringLiteral("太さ");
    if (m_widthButton->text() != width)
        m_widthButton->setText(width);
}

void CMainFrame::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QString::number(0xE801)); // the framework's status-bar identifier
    auto* ready = new QLabel(QString::fromStdString(res::String(57345)), bar);
    ready->setObjectName(QStringLiteral("MessagePane"));
    // Stretch 1 gives the message pane the width left over beside the permanent indicator panes.
    bar->addWidget(ready, 1);
    // A message shown while the window is hidden (a capture that failed)
    // would leave the pane visible under it once the window is back: the
    // pane goes with every message and returns when it ends.
    connect(bar, &QStatusBar::messageChanged, ready,
            [ready](const QString& text) { ready->setVisible(text.isEmpty()); });
    // Each indicator is stored in m_indicators under its id. Its minimum width is its own string's
    // width plus 12 pixels, so the pane keeps its size while OnIdleUpdate switches it between the
    // string and empty.
    for (unsigned id : res::Indicators()) {
        auto* label = new QLabel(bar);
        label->setObjectName(QString::number(id));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString::fromStdString(res::String(id))) + 12);
        bar->addPermanentWidget(label);
        m_indicators[id] = label;
    }
}

void CMainFrame::BuildAccelerators()
{
    // The MDI area's own keys: the next and the previous image window.
    auto* next = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F6")), this);
    connect(next, &QShortcut::activated, this, [this] { ActivateNextChild(true); });
    auto* prev = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F6")), this);
    connect(prev, &QShortcut::activated, this, [this] { ActivateNextChild(false); });
    // Key text is assembled in the order Ctrl, then Shift, then the key: Ctrl and Shift with key
    // "S" give "Ctrl+Shift+S".
    for (const res::Accelerator& acc : res::Accelerators()) {
        QString key;
        if (acc.modifiers & res::Accelerator::Ctrl)
            key += QStringLiteral("Ctrl+");
        if (acc.modifiers & res::Accelerator::Shift)
            key += QStringLiteral("Shift+");
        key += QString::fromStdString(acc.key);
        auto* sc = new QShortcut(QKeySequence(key), this);
        sc->setContext(Qt::WindowShortcut);
        // The command runs only when Update reports it enabled, so a shortcut cannot do what the
        // greyed menu item would refuse.
        connect(sc, &QShortcut::activated, this, [this, id = acc.command] {
            if (Update(id).enabled)
                Dispatch(id);
        });
    }
}

DivuzoChildFrame* CMainFrame::ActiveChild() const
{
    // A window that is closing has already let go of its document and view.
    auto* child = qobject_cast<DivuzoChildFrame*>(m_mdi->activeSubWindow());
    // Null also without an application or template. The HasFrame test excludes a subwindow the
    // template no longer lists.
    if (!child || !m_app || !m_app->Template() || !m_app->Template()->HasFrame(child))
        return nullptr;
    return child;
}

CommandChain CMainFrame::Chain() const
{
    DivuzoChildFrame* child = ActiveChild();
    CommandTarget* view = child ? child->GetView() : nullptr;
    CommandTarget* doc = child ? child->GetDocument() : nullptr;
    // Targets run from the active view out to the application. Without an active child the view,
    // document and child entries are null.
    return CommandChain{view, doc, child, const_cast<CMainFrame*>(this), m_app};
}

void CMainFrame::Dispatch(unsigned id)
{
    RouteCommand(Chain(), id);
}

CmdUI CMainFrame::Update(unsigned id)
{
    return RouteUpdate(Chain(), id);
}

QStringList CMainFrame::RecentFiles() const
{
    return m_app ? m_app->RecentFiles() : QStringList();
}

void CMainFrame::AddToRecentFileList(const QString& path)
{
    if (m_app)
        m_app->AddToRecentFileList(path);
}

// Cascade, tile and arrange need at least one subwindow. Close and new window need an active child
// the template still lists.
bool CMainFrame::HandlesCommand(unsigned id) const
{
    switch (id) {
    case cmd::Options:
    case cmd::UndoDefault:
    case cmd::HelpFinder:
    case cmd::DefaultHelp:
    case cmd::Help:
    case cmd::ContextHelp:
    case cmd::ViewToolbar:
    case cmd::ViewStatusBar:
    case cmd::ViewDrawToolbar:
        return true;
    case cmd::WindowCascade:
    case cmd::WindowTile:
    case cmd::WindowArrange:
        return !m_mdi->subWindowList().isEmpty();
    case cmd::FileClose:
    case cmd::WindowNew:
        return ActiveChild() != nullptr;
    default:
        return false;
    }
}

bool CMainFrame::OnCommand(unsigned id)
{
    if (!HandlesCommand(id))
        return false;
    switch (id) {
    case cmd::Options:
        // While the dialog is open the Shell flag is 1, so a second Options command returns
        // without opening another.
        if (Shell().OptionsDlgOpen == 1)
            break;
        Shell().OptionsDlgOpen = 1;
        {
            COptionsDlg dlg(this);
            dialogs::KeepTrayUsable(dlg);
            dlg.exec();
        }
        // The flag drops only after the dialog has been destroyed at the end of its block.
        Shell().OptionsDlgOpen = 0;
        break;
    case cmd::UndoDefault:
        if (Shell().UndoDlgOpen == 1)
            break;
        Shell().UndoDlgOpen = 1;
        {
            CUndoSettingDlg dlg(this);
            dialogs::KeepTrayUsable(dlg);
            dlg.exec();
        }
        Shell().UndoDlgOpen = 0;
        break;
    case cmd::HelpFinder:
    case cmd::DefaultHelp:
    case cmd::Help:
    case cmd::ContextHelp:
        platform::MessageBox("ヘルプファイルはありません。", platform::MB_OK | platform::MB_ICONINFORMATION);
        break;
    case cmd::ViewToolbar:
        // Each view toggle flips visibility; OnUpdateCommand reports the same visibility as the
        // item's check mark.
        m_toolBar->setVisible(!m_toolBar->isVisible());
        break;
    case cmd::ViewStatusBar:
        statusBar()->setVisible(!statusBar()->isVisible());
        break;
    case cmd::ViewDrawToolbar:
        m_drawBar->setVisible(!m_drawBar->isVisible());
        break;
    case cmd::WindowCascade:
        m_mdi->cascadeSubWindows();
        break;
    case cmd::WindowTile:
        m_mdi->tileSubWindows();
        break;
    case cmd::WindowArrange:
        // Accepted so the item stays enabled, but nothing is done.
        break; // minimised image windows line up by themselves
    case cmd::FileClose:
        if (DivuzoChildFrame* child = ActiveChild())
            m_app->Template()->CloseDocument(child->GetDocument());
        break;
    case cmd::WindowNew:
        if (DivuzoChildFrame* child = ActiveChild())
            m_app->Template()->OpenNewWindow(child->GetDocument());
        break;
    default:
        break;
    }
    return true;
}

void CMainFrame::FillWindowList(QMenu* menu)
{
    // Entries from an earlier opening carry the kapselWindowList property and are removed first,
    // so reopening the menu never doubles the list.
    for (QAction* a : menu->actions())
        if (a->property("kapselWindowList").toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    const QList<QMdiSubWindow*> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
    int n = 0;
    for (QMdiSubWindow* w : windows) {
        auto* child = qobject_cast<DivuzoChildFrame*>(w);
        // Subwindows the template no longer holds, such as one that is closing, are skipped and do
        // not get a number.
        if (!child || !m_app->Template()->HasFrame(child))
            continue;
        if (n == 0) {
            QAction* sep = menu->addSeparator();
            sep->setProperty("kapselWindowList", true);
        }
        ++n;
        // Only the first nine entries get a mnemonic: the third reads "&3 title" and the tenth "10
        // title".
        const QString label = n <= 9 ? QStringLiteral("&%1 %2").arg(n).arg(w->windowTitle())
                                     : QStringLiteral("%1 %2").arg(n).arg(w->windowTitle());
        QAction* a = menu->addAction(label);
        a->setProperty("kapselWindowList", true);
        a->setObjectName(QString::number(0xFF00 + n - 1)); // the framework's first MDI child identifier
        a->setCheckable(true);
        a->setChecked(w == m_mdi->activeSubWindow());
        // The window may have closed after the menu was built, so it is activated only if the area
        // still lists it.
        connect(a, &QAction::triggered, this, [this, w] {
            if (m_mdi->subWindowList().contains(w))
                m_mdi->setActiveSubWindow(w);
        });
    }
}

void CMainFrame::ActivateNextChild(bool forward)
{
    if (forward)
        m_mdi->activateNextSubWindow();
    else
        m_mdi->activatePreviousSubWindow();
}

void CMainFrame::HookWindowMenu()
{
    // Called after each menu-bar refill in OnDocumentsChanged. It hooks every top-level menu whose
    // title starts with the window-menu text.
    for (QAction* a : menuBar()->actions())
        if (QMenu* m = a->menu(); m && m->title().startsWith(QStringLiteral("ウィンドウ")))
            connect(m, &QMenu::aboutToShow, this, [this, m] { FillWindowList(m); });
}

bool CMainFrame::OnUpdateCommand(CmdUI& ui)
{
    // Only the three view toggles are answered here, with their visibility as the check. Any other
    // id returns false.
    switch (ui.id) {
    case cmd::ViewToolbar:
        ui.SetCheck(m_toolBar->isVisible());
        return true;
    case cmd::ViewStatusBar:
        ui.SetCheck(statusBar()->isVisible());
        return true;
    case cmd::ViewDrawToolbar:
        ui.SetCheck(m_drawBar->isVisible());
        return true;
    default:
        return false;
    }
}

void CMainFrame::HideMainWindow()
{
    // With a tray the window hides; with a window manager it minimises. Otherwise it stays on
    // screen.
    if (TrayAvailable())
        hide();
    else if (CanMinimize())
        showMinimized();
    else
        Shell().MainWindowShown = 1; // neither tray nor window manager to come back from: it stays
}

int CMainFrame::OnTrayNotify(unsigned id, unsigned mouseMessage)
{
    // A double-click toggles the window: a visible one is put away, and a hidden one is shown,
    // raised and activated.
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        if (isVisible()) {
            HideMainWindow();
            Shell().MainWindowShown = 0;
        } else {
            showNormal();
            raise();
            activateWindow();
            Shell().MainWindowShown = 1;
        }
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        // Taken before hiding, so the pause happens only when a shown window was actually taken
        // away.
        const bool wasShown = isVisible() && !isMinimized();
        HideMainWindow();
        Shell().MainWindowShown = 0;
        if (wasShown)
            platform::Sleep(30); // the hide reaches the server before the popup grabs the pointer
        // The low 16 bits of id select the menu, so id 0x10083 selects menu 0x83. That menu opens
        // only if it has a popup, aligned to the left of the cursor.
        if (id != 0 && !res::GetMenu(id & 0xFFFF).popups.empty())
            TrackMenu(id & 0xFFFF, m_cursor(), true);
    }
    return 0;
}

void CMainFrame::OnRButtonUp(unsigned flags, QPoint)
{
    // MouseCtrlType picks the modifier: 1 Ctrl, 2 Shift, 3 both. Flags must match exactly, so
    // Ctrl+Shift with type 1 does not hide the window. The tray menu opens in every case.
    const int type = Settings().MouseCtrlType;
    if ((type == 1 && flags == platform::MK_CONTROL) || (type == 2 && flags == platform::MK_SHIFT) ||
        (type == 3 && flags == (platform::MK_CONTROL | platform::MK_SHIFT))) {
        HideMainWindow();
        // The window manager moves the focus as the window goes; a popup
        // opened in the middle of that may lose its pointer grab and close
        // at once. Let the hide reach the server first.
        platform::Sleep(30);
    }
    TrackMenu(res::kMenuTray, m_cursor(), false);
}

void CMainFrame::OnRButtonDown(unsigned, QPoint) {}

void CMainFrame::TrackMenu(unsigned menuId, QPoint pos, bool rightAlign)
{
    // A menu without popups shows nothing. Otherwise its first popup is built fresh, its items
    // refreshed, and it is deleted by the unique_ptr once m_trackMenu returns.
    const res::Menu& resource = res::GetMenu(menuId);
    if (resource.popups.empty())
        return;
    std::unique_ptr<QMenu> menu(BuildPopup(resource.popups.front(), nullptr, this));
    menu->setObjectName(QString::number(menuId));
    UpdateMenuItems(menu.get(), this);
    // The menu is shifted left by its own width: at cursor x 800 with a width of 200 it opens at x
    // 600, so its right edge meets the cursor.
    if (rightAlign)
        pos.rx() -= menu->sizeHint().width();
    // Where a capture is chosen from this menu, the window that has the focus
    // now is the one the user means; closing the menu may move the focus.
    if (platform::x11::Screen* s = DesktopScreen())
        Shell().FocusAtCommand = s->FocusTopLevel();
    m_trackMenu(menu.get(), pos);
}

void CMainFrame::OnDocumentsChanged()
{
    // The template knows at once when a window has gone; the MDI area only
    // after the closing window is deleted.
    const bool any = m_app && m_app->Template() && !m_app->Template()->Documents().empty();
    // The main menu is used while no document is open and the image menu while at least one is.
    // Closing the last document switches back.
    const int want = any ? res::kMenuImage : res::kMenuMain;
    if (want != m_menuId) {
        FillMenuBar(menuBar(), res::GetMenu(static_cast<unsigned>(want)), this);
        HookWindowMenu();
        m_menuId = want;
    }
    UpdateTitle();
}

void CMainFrame::OnDocumentTitleChanged(DivuzoDoc* doc)
{
    // The template retitles the document's child frames before the caption is rebuilt from the
    // active one.
    if (m_app && m_app->Template())
        m_app->Template()->UpdateFrameTitles(doc);
    UpdateTitle();
}

void CMainFrame::UpdateTitle()
{
    QString title = QString::fromStdString(res::String(128));
    // The active window's title: the document's, with ":2" for its second window.
    if (DivuzoChildFrame* child = ActiveChild())
        title += QStringLiteral(" - ") + child->windowTitle();
    setWindowTitle(title);
}

void CMainFrame::OnIdleUpdate()
{
    // Every window of a document shows what another window of it changed.
    if (m_app && m_app->Template())
        for (DivuzoDoc* doc : m_app->Template()->Documents())
            for (DivuzoChildFrame* f : m_app->Template()->FramesOf(doc))
                f->GetView()->SyncWithDocument();
    for (QAction* a : m_toolBar->actions()) {
        if (const unsigned id = CommandOf(a))
            a->setEnabled(Update(id).enabled);
    }
    UpdateDrawToolBar();
    // The panes change only when the lock-key state can be read. Each shows its string while the
    // key is on and is empty while it is off.
    if (auto keys = platform::x11::ReadLockKeys()) {
        const std::pair<unsigned, bool> states[] = {{cmd::IndicatorKana, keys->kana},
                                                    {cmd::IndicatorCaps, keys->caps},
                                                    {cmd::IndicatorNum, keys->num},
                                                    {cmd::IndicatorScroll, keys->scroll}};
        for (const auto& [id, on] : states)
            m_indicators[id]->setText(on ? QString::fromStdString(res::String(id)) : QString());
    }
}

void CMainFrame::SavePlacement()
{
    WindowPlacement p;
    // normalGeometry keeps the restored rectangle even while maximised; geometry is the fallback
    // when it is invalid.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    p.flags = isMaximized() ? WindowPlacement::WPF_RESTORETOMAXIMIZED : 0;
    p.showCmd = isMaximized() ? WindowPlacement::SW_SHOWMAXIMIZED
                              : (isMinimized() ? WindowPlacement::SW_SHOWMINIMIZED : WindowPlacement::SW_SHOWNORMAL);
    p.left = r.left();
    p.top = r.top();
    // Right and bottom are exclusive: left 100 with width 800 gives right 900.
    p.right = r.left() + r.width();
    p.bottom = r.top() + r.height();
    QSettings s = Profile();
    s.setValue(QStringLiteral("Settings/WindowPos"), QString::fromStdString(FormatWindowPos(p)));
    // Toolbar positions and visibility are saved alongside the window position.
    s.setValue(QStringLiteral("ControlBars/State"), saveState());
}

void CMainFrame::RestorePlacement()
{
    QSettings s = Profile();
    const std::optional<WindowPlacement> p =
        ParseWindowPos(s.value(QStringLiteral("Settings/WindowPos")).toString().toStdString());
    if (!p)
        return;
    // Shown later, if at all, in its normal rectangle: the saved show command
    // is not applied.
    const int w = p->right - p->left, h = p->bottom - p->top;
    if (w <= 0 || h <= 0)
        return;
    // A place no screen shows any more (a monitor unplugged) is moved back.
    std::vector<gdi::RECT> screens;
    for (const QScreen* sc : QGuiApplication::screens()) {
        const QRect g = sc->availableGeometry();
        screens.push_back(gdi::RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    // Only the adjusted left and top are used; the saved width and height are kept.
    const gdi::RECT r = KeepTitleBarOnScreen(gdi::RECT{p->left, p->top, p->right, p->bottom}, screens);
    setGeometry(r.left, r.top, w, h);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Every close attempt clears the shown flag. The window really closes only once ExitRequested
    // is 1.
    Shell().MainWindowShown = 0;
    if (Shell().ExitRequested == 1) {
        SavePlacement();
        event->accept();
        // Open images go without a question; destroying the window ends the program.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    // Any other close is refused, and the window goes to the tray, minimises, or stays as
    // HideMainWindow decides.
    event->ignore();
    HideMainWindow();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags carrying URLs are accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    activateWindow();
    // Each local file is opened through the application in drop order; URLs that are not local
    // files are ignored.
    for (const QUrl& url : urls)
        if (url.isLocalFile() && m_app)
            m_app->OpenDocumentFile(url.toLocalFile());
}
