// Kapsel - entry point.
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include "app/app_style.h"
#include "app/clipboard_keeper.h"
#include "app/command_line.h"
#include "app/display_check.h"
#include "app/kapsel_app.h"
#include "app/scripted_capture.h"
#include "app/settings.h"
#include "app/startup_warmup.h"
#include "capture/capture_wnd.h"
#include "platform/gdi/gdi.h"
#include "platform/msgbox.h"
#include "platform/qt_message_box.h"
#include "platform/x11/screen.h"

namespace {

QStringList Arguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// --clipboard without a clipboard manager: the clipboard lives as long as its
// owner. The command returns at once with the capture's status while a child
// of it, detached from the terminal, keeps the clipboard until another
// program takes it. Returns the status pipe's write end in the child, -1 in a
// process that goes on in the foreground; the parent never returns.
int DetachForClipboard()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (child > 0) {
        ::close(fds[1]);
        unsigned char status = 1;
        if (::read(fds[0], &status, 1) != 1)
            status = 1; // the child ended before it could say
        if (status != 0)
            ::waitpid(child, nullptr, 0);
        std::fflush(stdout);
        ::_exit(status);
    }
    ::close(fds[0]);
    ::setsid();
    return fds[1];
}

bool X11Reachable()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c)
        xcb_disconnect(c);
    return ok;
}

bool WaylandReachable()
{
    // A name relative to no runtime folder reaches nothing (and the library
    // would complain on standard error).
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if ((!name || name[0] != '/') && (!runtime || !*runtime))
        return false;
    wl_display* d = wl_display_connect(nullptr);
    if (!d)
        return false;
    wl_display_disconnect(d);
    return true;
}

// The toolkit aborts when it cannot reach the display it picks: a display
// that can be reached is chosen here, or the program ends with a message.
bool PrepareDisplay(int argc, char** argv)
{
    const char* setting = std::getenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            setting = argv[i + 1];
    switch (ChooseDisplay(setting, X11Reachable(), WaylandReachable())) {
    case DisplayChoice::AsItIs:
        return true;
    case DisplayChoice::UseWayland:
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        return true;
    case DisplayChoice::None:
        break;
    }
    std::fprintf(stderr, "kapsel: %s\n", NoDisplayMessage().c_str());
    return false;
}

// A capture straight to a file (or standard output) on a real X11 display,
// with no countdown and no range to drag, needs no window of the toolkit:
// it runs on the X connection of our own and Qt's core alone, without the
// toolkit's GUI start (most of such a run's time). Anything else, and an
// XWayland display (read through the compositor), takes the usual way.
bool CanCaptureWithoutToolkit(const CaptureRequest& capture, int argc, char** argv)
{
    if (!capture.active || capture.ToWindow() || capture.clipboard || capture.delay != 0 || capture.mode == 2 ||
        capture.mode == CaptureRequest::kScroll)
        return false;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    const char* forced = std::getenv("KAPSEL_CAPTURE");
    const char* display = std::getenv("DISPLAY");
    if ((platform && *platform && std::strcmp(platform, "xcb") != 0) ||
        (forced && *forced && std::strcmp(forced, "x11") != 0) || !display || !*display)
        return false;
    UseX11WithoutToolkit();
    platform::x11::Screen* screen = DesktopScreen();
    return screen && !screen->IsXWayland();
}

// A scripted capture is no instance: no lock, no hook, the settings read
// but never written, messages on standard error.
void PrepareScriptedRun()
{
    platform::SetMessageBoxHandler([](const std::string& text, unsigned) {
        std::fprintf(stderr, "kapsel: %s\n", text.c_str());
        return platform::IDOK;
    });
    ReadSettingsQuietly();
}

void ReportAndDetach(int statusFd, int status)
{
    if (statusFd < 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    // Standard output and error go, so that a shell reading them is done.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    const unsigned char byte = static_cast<unsigned char>(status);
    [[maybe_unused]] const ssize_t n = ::write(statusFd, &byte, 1);
    ::close(statusFd);
}

} // namespace

namespace {

QtMessageHandler& ToolkitHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// The toolkit ends the process with a line in English when the display's
// server goes away; the user is told in the program's language as well.
void NoteLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (ToolkitHandler())
        ToolkitHandler()(type, context, text);
    if (text.contains(QLatin1String("The Wayland connection broke")))
        std::fputs("kapsel: Wayland のコンポジターとの接続が切れたため、終了します。\n", stderr);
    else if (text.contains(QLatin1String("The X11 connection broke")))
        std::fputs("kapsel: X サーバーとの接続が切れたため、終了します。\n", stderr);
}

} // namespace

int main(int argc, char** argv)
{
    if (const int status = RunClipboardKeeperIfAsked(argc, argv); status >= 0)
        return status;
    const ParsedCommandLine cl = ParseCommandLine(Arguments(argc, argv));
    if (cl.exitCode) {
        std::fputs(cl.text.toLocal8Bit().constData(), stdout);
        std::fputs(cl.error.toLocal8Bit().constData(), stderr);
        return *cl.exitCode;
    }
    if (!PrepareDisplay(argc, argv))
        return 1;
    const CaptureRequest& capture = cl.capture;
    const bool scripted = capture.active && !capture.ToWindow();
    const int statusFd = scripted && capture.clipboard ? DetachForClipboard() : -1;

    gdi::TunePixelAllocator();
    ToolkitHandler() = qInstallMessageHandler(NoteLostDisplay);
    if (scripted && CanCaptureWithoutToolkit(capture, argc, argv)) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kapsel"));
        QCoreApplication::setOrganizationName(QStringLiteral("hanalab"));
        SettingsFilePath() = ChooseSettingsFile();
        PrepareScriptedRun();
        return RunScriptedCapture(capture);
    }
    // The font configuration is read on a second thread meanwhile.
    std::thread fonts = scripted ? std::thread() : ReadFontConfigurationAhead();
    QApplication qapp(argc, argv);
    if (fonts.joinable())
        fonts.join();
    QApplication::setApplicationName(QStringLiteral("kapsel"));
    QApplication::setOrganizationName(QStringLiteral("hanalab"));
    // Hidden into the tray, the program goes on without a visible window.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(QFont(QStringLiteral("IPAPGothic"), 10));
    QApplication::setStyle(MakeApplicationStyle());
    // Qt's own dialogs (files, printing, message boxes) in Japanese too.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // The settings file: beside the program's start folder when one is there,
    // else in the per-user config folder.
    SettingsFilePath() = ChooseSettingsFile();

    if (scripted) {
        PrepareScriptedRun();
        const int status = RunScriptedCapture(capture);
        ReportAndDetach(statusFd, status);
        if (status != 0 || !capture.clipboard)
            return status;
        if (statusFd < 0 || ClipboardManagerRuns())
            return 0; // Qt hands the clipboard to the manager as it ends
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &qapp, [] {
            if (!QGuiApplication::clipboard()->ownsClipboard())
                QCoreApplication::quit();
        });
        return QApplication::exec();
    }

    platform::InstallQtMessageBox();
    CKapselApp app;
    QStringList args{QApplication::arguments().value(0)};
    if (!cl.file.isEmpty())
        args << cl.file;
    if (!app.InitInstance(args)) {
        if (!app.AnotherInstanceRuns())
            return 1;
        // Another Kapsel runs on this display: it takes the capture, or the
        // file to open and comes to the front.
        if (capture.active)
            return HandToRunningInstance(capture, CKapselApp::LockName(), CKapselApp::CurrentDisplay());
        return HandFilesToRunningInstance(cl.file.isEmpty() ? QStringList() : QStringList{cl.file},
                                          CKapselApp::LockName(), CKapselApp::CurrentDisplay());
    }
    if (capture.active)
        QTimer::singleShot(0, &app,
                           [&app, capture] { app.OnCaptureRequest(capture.mode, capture.frame, capture.delay); });
    const int status = app.Run();
    HandClipboardToKeeper(); // a picture copied here outlives the program
    return status;
}
