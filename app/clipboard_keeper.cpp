#include "app/clipboard_keeper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "app/scripted_capture.h"
#include "platform/file_io.h"

extern "C" char** environ;

namespace {

// The variable that starts a keeper; its value is unused.
constexpr char kKeeperVariable[] = "KAPSEL_CLIPBOARD_KEEPER";
constexpr std::array<char, 8> kMagic{'K', 'P', 'S', 'C', 'L', 'I', 'P', '1'};
// Within the program's own limit for pictures.
constexpr std::uint64_t kMaxBytes = 1ull << 30;

struct Header {
    std::array<char, 8> magic;
    std::uint32_t width;
    std::uint32_t height;
};

} // namespace

void HandClipboardToKeeper()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return; // a Wayland clipboard cannot be kept by a program without a window
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard() || ClipboardManagerRuns())
        return; // someone else's, or the manager takes it as Qt ends
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasImage())
        return;
    const QImage image = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || std::uint64_t(image.width()) * std::uint64_t(image.height()) * 4 > kMaxBytes)
        return;

    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return;
    exe[n] = '\0';
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    fileio::UniqueFd mine(pair[0]), theirs(pair[1]);
    fileio::UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null.Valid())
        return;
    std::string variable = std::string(kKeeperVariable) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kKeeperVariable, sizeof kKeeperVariable - 1) != 0)
            env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    char platformOption[] = "-platform";
    char platformName[] = "xcb";
    char* argv[] = {exe, platformOption, platformName, nullptr};
    sigset_t noSignals;
    sigemptyset(&noSignals);

    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        // The socket as standard input, the rest of the standard streams to
        // nothing (a shell or a test harness reading them is not held).
        ::setsid();
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        if (::dup2(theirs.Get(), STDIN_FILENO) < 0 || ::dup2(null.Get(), STDOUT_FILENO) < 0 ||
            ::dup2(null.Get(), STDERR_FILENO) < 0)
            ::_exit(127);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        ::execve(exe, argv, env.data());
        ::_exit(127);
    }
    theirs.Reset();
    fileio::SetSocketTimeouts(mine.Get(), 5000);
    const Header header{kMagic, std::uint32_t(image.width()), std::uint32_t(image.height())};
    bool sent = fileio::SendAll(mine.Get(), &header, sizeof header);
    for (int y = 0; sent && y < image.height(); ++y)
        sent = fileio::SendAll(mine.Get(), image.constScanLine(y), std::size_t(image.width()) * 4);
    if (!sent)
        return; // the keeper is gone: it ends on its own
    // Until the keeper owns the clipboard: the program may not end before.
    char ack = 1;
    pollfd p{mine.Get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) == 1)
        (void)fileio::ReadAll(mine.Get(), &ack, 1);
}

int RunClipboardKeeperIfAsked(int argc, char** argv)
{
    if (!std::getenv(kKeeperVariable))
        return -1;
    ::unsetenv(kKeeperVariable);
    Header header{};
    if (!fileio::ReadAll(STDIN_FILENO, &header, sizeof header) || header.magic != kMagic || header.width == 0 ||
        header.height == 0 || header.width > INT_MAX / 4 || header.height > INT_MAX ||
        std::uint64_t(header.width) * header.height * 4 > kMaxBytes)
        return 1;
    QImage image(int(header.width), int(header.height), QImage::Format_RGB32);
    if (image.isNull())
        return 1;
    for (int y = 0; y < image.height(); ++y)
        if (!fileio::ReadAll(STDIN_FILENO, image.scanLine(y), std::size_t(image.width()) * 4))
            return 1;

    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setImage(image);
    image = QImage();
    const char ack = clipboard->ownsClipboard() ? 0 : 1;
    (void)fileio::SendAll(STDIN_FILENO, &ack, 1);
    ::close(STDIN_FILENO);
    if (ack != 0)
        return 1;
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard())
            QCoreApplication::quit(); // another program has taken it
    });
    return QGuiApplication::exec();
}
