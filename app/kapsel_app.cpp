// Kapsel - the application object.
#include "app/kapsel_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSessionManager>
#include <QSettings>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/command_ids.h"
#include "app/command_line.h"
#include "app/doc_template.h"
#include "app/main_frame.h"
#include "app/profile.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/termination.h"
#include "capture/capture_backend.h"
#include "capture/capture_log.h"
#include "capture/capture_wnd.h"
#include "capture/countdown_dlg.h"
#include "capture/scroll_capture.h"
#include "dialogs/about_dlg.h"
#include "dialogs/dialog_util.h"
#include "dialogs/popup_setting_dlg.h"
#include "document/divuzo_doc.h"
#include "document/image_file.h"
#include "platform/file_io.h"
#include "platform/msgbox.h"
#include "platform/window_message_protocol.h"
#include "platform/x11/screen.h"
#include "platform/x11/window_message.h"
#include "resources/artwork.h"
#include "resources/menus.h"

namespace {

CKapselApp* g_instance = nullptr;

} // namespace

// The display this process shows on, naming its single-instance lock.
std::string CKapselApp::CurrentDisplay()
{
    const QString platform = QGuiApplication::platformName();
    const char* var = platform == QLatin1String("xcb")                ? "DISPLAY"
                      : platform.startsWith(QLatin1String("wayland")) ? "WAYLAND_DISPLAY"
                                                                      : nullptr;
    const char* value = var ? std::getenv(var) : nullptr;
    if (value && *value)
        return value;
    return platform.toStdString();
}

std::string CKapselApp::LockName()
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return exe.isEmpty() ? std::string("kapsel") : exe.toStdString();
}

CKapselApp* CKapselApp::Instance()
{
    return g_instance;
}

CKapselApp::CKapselApp()
{
    g_instance = this;
    Shell().ProgramDir = DefaultProgramDir();
}

CKapselApp::~CKapselApp()
{
    if (g_instance == this)
        g_instance = nullptr;
    m_hook.Stop();
    m_tray.Destroy();
    m_template.reset();
    if (MainFrameWnd == m_frame.get())
        MainFrameWnd = nullptr;
    m_frame.reset();
}

bool CKapselApp::InitInstance(const QStringList& arguments)
{
    if (!m_lock.Acquire(LockName(), CurrentDisplay())) {
        m_anotherRuns = true;
        return false; // another instance runs: it is handed the request
    }
    // Only the instance reads (and, missing, creates) the settings file: a
    // second start from another folder says nothing and writes nothing.
    ReadSettings();

    // What ended processes of ours left behind: snapshots and temporary files.
    CUndoStore::RemoveSnapshotsOfEndedProcesses(Shell().ProgramDir);
    fileio::RemoveFilesOfEndedProcesses(fileio::TempFolder(), &fileio::PidOfTempName);
    // Ending with the session as Exit does: placement saved, snapshots gone.
    m_signals = std::make_unique<CTerminationSignals>([this](int) { EndSession(); });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            if (m_frame)
                m_frame->SavePlacement();
        });
        connect(gui, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_frame && Shell().ExitRequested != 1)
                m_frame->SavePlacement();
        });
    }

    m_frame = std::make_unique<CMainFrame>(this);
    m_template = std::make_unique<CDocTemplate>(m_frame.get(), res::String(129));
    if (!m_frame->LoadFrame())
        return false;

    // The first argument that is not a switch names a file to open.
    QString file;
    for (int i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1Char('-'))) {
            file = arguments[i];
            break;
        }
    }
    // A file that does not open has been named in a message; the program
    // starts all the same.
    if (!file.isEmpty())
        OpenDocumentFile(file);

    MainFrameWnd = m_frame.get();
    // Scripted captures on this display find the window to hand requests to.
    m_lock.Publish(static_cast<std::uint32_t>(m_frame->winId()));
    // And a socket beside the lock, for sessions without X11 messages.
    if (m_requests.Listen(InstanceLock::SocketPathFor(LockName(), CurrentDisplay()))) {
        m_requestNotifier = std::make_unique<QSocketNotifier>(m_requests.Fd(), QSocketNotifier::Read);
        QObject::connect(m_requestNotifier.get(), &QSocketNotifier::activated, m_frame.get(), [this] {
            fileio::UniqueFd connection;
            if (const std::optional<InstanceRequest> r = m_requests.Accept(&connection)) {
                auto answer = std::make_shared<fileio::UniqueFd>(std::move(connection));
                if (r->message == platform::WM_KAPSEL_CAPTURE)
                    OnCaptureMessage(r->wParam, r->lParam, answer);
                else if (r->message == platform::WM_KAPSEL_OPEN)
                    OnOpenMessage(r->payload, answer);
            }
        });
    }
    SetCaptureStatusSink([this](const QString& text) {
        if (m_frame)
            m_frame->statusBar()->showMessage(text, 15000);
    });
    // A kapsel.ini of another program's in the start folder was passed over.
    if (!SettingsNote().empty())
        m_frame->statusBar()->showMessage(QString::fromStdString(SettingsNote()), 60000);
    // The tray icon, the way captures read the desktop (chosen now, not at
    // the first capture; on X11 this asks nothing of anyone) and the popup
    // anywhere come once the event loop runs: first of all that it does,
    // right after the window went to the screen, which they do not delay.
    // The window goes to the X server now (not when the event loop first
    // waits), so that the window manager shows it while they are made.
    platform::x11::FlushQtConnection();
    QTimer::singleShot(0, this, [this] {
        m_tray.Create(m_frame.get(), res::ProgramIcon(128), res::kMenuTray, "画面のハードコピー",
                      CMainFrame::WM_TRAYNOTIFY, [this](unsigned id, unsigned msg) { m_frame->OnTrayNotify(id, msg); });
        ActiveCaptureBackend();
        ApplyHookSettings();
    });
    return true;
}

CDocTemplate* CKapselApp::FindImageTemplate()
{
    if (m_template && m_template->GetDocString(CDocTemplate::docName) == "KPS_DOC")
        return m_template.get();
    platform::MessageBox("ありません", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return nullptr;
}

bool CKapselApp::OpenDocumentFile(const QString& path)
{
    if (!m_template)
        return false;
    if (m_template->OpenDocumentFile(path))
        return true;
    // Say which file did not open (a GIF has said so already), then drop it
    // from the recent-file list.
    if (ClassifyForOpen(path.toStdString()) != ImageFileClass::Gif)
        platform::MessageBox("ファイルを開けませんでした。\n" + path.toStdString(),
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
    QStringList files = RecentFiles();
    if (files.removeAll(QFileInfo(path).absoluteFilePath()) > 0) {
        QSettings s = Profile();
        s.remove(QStringLiteral("Recent File List"));
        for (int i = 0; i < files.size(); ++i)
            s.setValue(QStringLiteral("Recent File List/File%1").arg(i + 1), files[i]);
    }
    return false;
}

QStringList CKapselApp::RecentFiles() const
{
    QSettings s = Profile();
    QStringList files;
    for (int i = 1; i <= 4; ++i) {
        const QString f = s.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!f.isEmpty())
            files << f;
    }
    return files;
}

void CKapselApp::AddToRecentFileList(const QString& path)
{
    QStringList files = RecentFiles();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > 4)
        files.removeLast();
    QSettings s = Profile();
    s.remove(QStringLiteral("Recent File List"));
    for (int i = 0; i < files.size(); ++i)
        s.setValue(QStringLiteral("Recent File List/File%1").arg(i + 1), files[i]);
}

bool CKapselApp::HandlesCommand(unsigned id) const
{
    switch (id) {
    case cmd::AppAbout:
    case cmd::FileNew:
    case cmd::FileOpen:
    case cmd::FilePrintSetup:
    case cmd::AppExit:
    case cmd::PopupSettings:
    case cmd::ShowMainWindow:
    case cmd::CaptureActiveWindow:
    case cmd::CaptureDesktop:
    case cmd::CaptureRange:
    case cmd::CaptureScroll:
        return true;
    default:
        return id >= cmd::FileMru1 && id <= cmd::FileMru4;
    }
}

bool CKapselApp::OnCommand(unsigned id)
{
    switch (id) {
    case cmd::AppAbout:
        OnAppAbout();
        return true;
    case cmd::FileNew:
        OnFileNew();
        return true;
    case cmd::FileOpen:
        OnFileOpen();
        return true;
    case cmd::FilePrintSetup:
        OnFilePrintSetup();
        return true;
    case cmd::AppExit:
        OnAppExit();
        return true;
    case cmd::PopupSettings:
        OnPopupSettings();
        return true;
    case cmd::ShowMainWindow:
        OnShowMainWindow();
        return true;
    case cmd::CaptureActiveWindow:
        OnCapture(0);
        return true;
    case cmd::CaptureDesktop:
        OnCapture(1);
        return true;
    case cmd::CaptureRange:
        OnCapture(2);
        return true;
    case cmd::CaptureScroll:
        OnCapture(CaptureRequest::kScroll);
        return true;
    default:
        break;
    }
    if (id >= cmd::FileMru1 && id <= cmd::FileMru4) {
        const QStringList files = RecentFiles();
        const int index = static_cast<int>(id - cmd::FileMru1);
        if (index < files.size())
            OpenDocumentFile(files[index]);
        return true;
    }
    return false;
}

QString CKapselApp::OnCaptureRequest(int mode, int frame, int delay)
{
    // The overrides hold for this capture only; the settings file is not
    // touched.
    const AppSettings kept = Settings();
    if (frame >= 0)
        Settings().IncludeFrame = frame;
    if (delay >= 0)
        Settings().DelayTime = delay;
    const QString outcome = OnCapture(mode);
    Settings().IncludeFrame = kept.IncludeFrame;
    Settings().DelayTime = kept.DelayTime;
    return outcome;
}

namespace {

void Answer(const std::shared_ptr<fileio::UniqueFd>& answer, const QString& failure)
{
    if (answer && answer->Valid())
        (void)ReplyToRequest(answer->Get(), InstanceReply{failure.isEmpty() ? 0u : 1u, failure.toStdString()});
}

} // namespace

void CKapselApp::OnCaptureMessage(std::uint32_t wParam, std::uint32_t lParam, std::shared_ptr<fileio::UniqueFd> answer)
{
    const int frame = (wParam & 0x10) ? 1 : (wParam & 0x20) ? 0 : -1;
    const int mode = static_cast<int>(wParam & 0x0F);
    Shell().ScrollByHand = (wParam & 0x40) ? 1 : 0;
    const int delay = lParam ? static_cast<int>(lParam - 1) : -1;
    QMetaObject::invokeMethod(
        m_frame.get(), [this, mode, frame, delay, answer] { Answer(answer, OnCaptureRequest(mode, frame, delay)); },
        Qt::QueuedConnection);
}

void CKapselApp::OnOpenMessage(const std::string& paths, std::shared_ptr<fileio::UniqueFd> answer)
{
    QStringList files;
    for (std::size_t at = 0; at < paths.size();) {
        const std::size_t end = paths.find('\0', at);
        const std::string one = paths.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!one.empty())
            files << QString::fromUtf8(one.data(), static_cast<qsizetype>(one.size()));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    QMetaObject::invokeMethod(
        m_frame.get(),
        [this, files, answer] {
            OnShowMainWindow();
            // Taken over: the second start ends now. A file that does not
            // open is said here, by the box the user answers (a file
            // manager's "Open with" does not wait for it).
            Answer(answer, QString());
            for (const QString& f : files)
                OpenDocumentFile(f);
        },
        Qt::QueuedConnection);
}

QString CKapselApp::OnCapture(int mode)
{
    CDocTemplate* t = FindImageTemplate();
    if (!t)
        return QStringLiteral("画像ウィンドウを開けません。");
    if (Shell().CaptureBusy == 1)
        return QStringLiteral("実行中のカプセルは別のハードコピーの最中です。"); // a capture is already under way
    const CaptureBackend backend = ActiveCaptureBackend();
    if (backend == CaptureBackend::None) {
        platform::MessageBox(NoCaptureMessage().toStdString(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return NoCaptureMessage();
    }
    if (mode == CaptureRequest::kScroll) {
        const QString why = ScrollCaptureUnavailable();
        if (!why.isEmpty()) {
            platform::MessageBox(why.toStdString(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
            return why;
        }
    }
    // A screen whose pixels cannot be read (a palette display): said at once,
    // before any countdown or overlay.
    if (backend == CaptureBackend::X11 && !DesktopScreen()->CanGrab()) {
        platform::MessageBox("この画面の色の形式ではハードコピーできません。",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return QStringLiteral("この画面の色の形式ではハードコピーできません。");
    }
    auto restore = [this] {
        Shell().CaptureBusy = 0;
        if (Shell().MainWindowShown == 1)
            m_frame->BringBack();
        else
            m_frame->EnsureReachable(); // never unmapped without a tray icon
    };
    QElapsedTimer clock;
    clock.start();
    qCDebug(lcCapture) << "capture command, mode" << mode;
    // The window focused when the command was given; our own window means the
    // command came through a menu, which noted the focus before it opened.
    if (backend == CaptureBackend::X11) {
        const std::uint32_t focus = DesktopScreen()->FocusTopLevel();
        if (focus && focus != static_cast<std::uint32_t>(m_frame->winId()))
            Shell().FocusAtCommand = focus;
    }
    m_frame->hide();
    Shell().CaptureBusy = 1;
    int completed = 0;
    {
        CCountdownDlg countdown(m_frame.get());
        dialogs::KeepTrayUsable(countdown);
        countdown.exec();
        completed = countdown.Completed();
    }
    qCDebug(lcCapture) << "countdown ended after" << clock.elapsed() << "ms, completed" << completed;
    if (!completed) {
        restore();
        return QStringLiteral("中止しました。");
    }
    Shell().NewBlankImage = 0;
    Shell().CaptureMode = mode;
    // Nothing to capture (no active window, an empty or abandoned range):
    // no image, and the program is back as after a stopped countdown.
    if (!t->OpenDocumentFile(QString())) {
        restore();
        return QStringLiteral("ハードコピーする画像がありませんでした。");
    }
    qCDebug(lcCapture) << "image window shown after" << clock.elapsed() << "ms";
    return QString();
}

void CKapselApp::OnAppAbout()
{
    CAboutDlg dlg(m_frame.get());
    dialogs::KeepTrayUsable(dlg);
    dlg.exec();
}

void CKapselApp::OnFileNew()
{
    CDocTemplate* t = FindImageTemplate();
    if (!t)
        return;
    Shell().NewBlankImage = 1;
    t->OpenDocumentFile(QString());
}

void CKapselApp::OnFileOpen()
{
    const QString chosen = dialogs::ChooseFileToOpen(
        nullptr, QStringLiteral("ビットマップファイルの選択"),
        QStringLiteral("ビットマップファイル(*.bmp) (*.bmp);;ＪＰＥＧファイル(*.jpg,*.jpeg) (*.jpg *.jpeg);;"
                       "ＰＮＧファイル(*.png) (*.png);;"
                       "ビットマップ＆ＪＰＥＧファイル(*.bmp,*.jpg,*.jpeg) (*.bmp *.jpg *.jpeg);;"
                       "画像ファイル(*.bmp,*.jpg,*.jpeg,*.png) (*.bmp *.jpg *.jpeg *.png)"));
    if (chosen.isEmpty())
        return;
    const QString path = QFileInfo(chosen).absoluteFilePath();
    CDocTemplate* t = FindImageTemplate();
    if (!t)
        return;
    for (DivuzoDoc* doc : t->Documents())
        if (QString::fromStdString(doc->GetPathName()) == path)
            return; // already open: nothing happens
    t->OpenDocumentFile(path);
}

void CKapselApp::OnAppExit()
{
    Shell().ExitRequested = 1;
    QMetaObject::invokeMethod(m_frame.get(), &QWidget::close, Qt::QueuedConnection);
}

void CKapselApp::EndSession()
{
    if (!m_frame)
        return;
    Shell().ExitRequested = 1;
    // Straight to the frame's close: it saves the placement and quits, which
    // also ends any dialog's own loop; the documents and their snapshots go
    // with the application object.
    m_frame->close();
    // Before the main loop runs (a message at start-up) there is no loop for
    // the quit to end: the dialogs are closed here, and the start ends once
    // they have returned.
    if (!m_inMainLoop)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                dialog->reject();
}

int CKapselApp::Run()
{
    if (Shell().ExitRequested == 1)
        return 0; // ended while starting
    m_inMainLoop = true;
    const int code = QApplication::exec();
    m_inMainLoop = false;
    return code;
}

void CKapselApp::OnPopupSettings()
{
    if (Shell().PopupDlgOpen == 0) {
        Shell().PopupDlgOpen = 1;
        {
            CPopupSettingDlg dlg(m_frame.get());
            dialogs::KeepTrayUsable(dlg);
            dlg.exec();
        }
        Shell().PopupDlgOpen = 0;
    }
    // Confirmed, cancelled or already open: the hook follows the settings.
    ApplyHookSettings();
}

void CKapselApp::ApplyHookSettings()
{
    m_hook.Stop();
    // Wayland hands no clicks on other windows to clients: the setting is
    // kept for X11 sessions.
    if (Settings().PopupAnywhere == 1 && GlobalClicksAvailable()) {
        m_hook.SetDisplayWindow(static_cast<HWND>(m_frame->winId()));
        m_hook.SetMouseCtrlType(Settings().MouseCtrlType);
        m_hook.Start();
    }
}

void CKapselApp::OnShowMainWindow()
{
    m_frame->showNormal();
    m_frame->raise();
    m_frame->activateWindow();
    Shell().MainWindowShown = 1;
}

QPrinter* CKapselApp::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_printer.get();
}

void CKapselApp::OnFilePrintSetup()
{
    QPageSetupDialog dlg(Printer(), m_frame.get());
    dialogs::KeepTrayUsable(dlg);
    dlg.exec();
}
