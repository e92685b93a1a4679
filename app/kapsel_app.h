// Kapsel - the application object: start-up, shutdown and the commands that
// belong to the whole program.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "app/command_routing.h"
#include "app/single_instance.h"
#include "app/tray_icon.h"
#include "hook/kaps_hook.h"

class CDocTemplate;
class CTerminationSignals;
class CMainFrame;
class QSocketNotifier;
class QPrinter;

class CKapselApp : public QObject, public CommandTarget {
    Q_OBJECT
public:
    // Reads the settings (may show messages and create the file) and fixes
    // the program folder.
    CKapselApp();
    ~CKapselApp() override;

    // False ends the process at once: a second instance, a frame that could
    // not be made, or a file named on the command line that does not open.
    bool InitInstance(const QStringList& arguments);

    [[nodiscard]] CMainFrame* MainFrame() const { return m_frame.get(); }
    [[nodiscard]] CDocTemplate* Template() const { return m_template.get(); }
    [[nodiscard]] CTrayIcon& TrayIcon() { return m_tray; }
    [[nodiscard]] CKapshook& Hook() { return m_hook; }
    // The template whose document name is "KPS_DOC"; says "ありません" when none.
    CDocTemplate* FindImageTemplate();

    // The framework's open path: command line, drops, recent files.
    bool OpenDocumentFile(const QString& path);
    [[nodiscard]] QStringList RecentFiles() const;
    void AddToRecentFileList(const QString& path);

    bool OnCommand(unsigned id) override;
    [[nodiscard]] bool HandlesCommand(unsigned id) const override;

    // The capture commands (mode 0 active window, 1 desktop, 2 range,
    // CaptureRequest::kScroll the scrolling capture).
    // "" when an image window holds the capture, else why there is none.
    QString OnCapture(int mode);
    // The same asked for from the command line: frame -1 or 0/1, delay -1 or
    // milliseconds override the settings for this one capture.
    QString OnCaptureRequest(int mode, int frame, int delay);
    // The same as a window message (WM_KAPSEL_CAPTURE): wParam mode | 0x10
    // frame | 0x20 no frame, lParam delay + 1 (0: the setting). Runs queued;
    // the outcome goes back on answer when there is one.
    void OnCaptureMessage(std::uint32_t wParam, std::uint32_t lParam,
                          std::shared_ptr<fileio::UniqueFd> answer = nullptr);
    // Files handed over by a second start (WM_KAPSEL_OPEN): the main window
    // comes to the front, answer is told they were taken over, and each file
    // opens as with 開く (one that does not open is said here). Runs queued.
    void OnOpenMessage(const std::string& paths, std::shared_ptr<fileio::UniqueFd> answer = nullptr);
    // InitInstance failed because another instance holds the lock.
    [[nodiscard]] bool AnotherInstanceRuns() const { return m_anotherRuns; }
    // The single-instance lock's name and display.
    [[nodiscard]] static std::string LockName();
    [[nodiscard]] static std::string CurrentDisplay();
    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();
    void OnAppExit();
    // The session ends (a termination signal, the session manager): as
    // Exit, without any question; open dialogs are left.
    void EndSession();
    // Runs the main event loop until the program ends; its exit code.
    int Run();
    void OnPopupSettings();
    void OnShowMainWindow();
    void OnFilePrintSetup();
    // The printer that the page setup chose and printing uses.
    [[nodiscard]] QPrinter* Printer();
    // The one application object, while it exists.
    [[nodiscard]] static CKapselApp* Instance();

private:
    // Applies PopupAnywhere and MouseCtrlType to the hook.
    void ApplyHookSettings();

    InstanceLock m_lock;
    bool m_anotherRuns = false;
    // Requests of scripted captures where no X11 window message can come.
    RequestSocket m_requests;
    std::unique_ptr<QSocketNotifier> m_requestNotifier;
    CTrayIcon m_tray;
    CKapshook m_hook;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CDocTemplate> m_template;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<CTerminationSignals> m_signals;
    bool m_inMainLoop = false;
};
