/*
 * Keeps one instance per user and display with a flock on a lock file, into which the holder
 * writes its window id for other processes to read. Beside the lock, a Unix socket carries
 * requests: three 32-bit words (message, wParam, lParam), and for WM_KAPSEL_OPEN a payload whose
 * length is the wParam word. The holder accepts only peers of its own uid and may answer with a
 * status word, a length word and that many reason bytes. A sender either only delivers
 * (SendInstanceRequest) or waits for that answer (AskInstance).
 */
#include "app/single_instance.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/window_message_protocol.h"

InstanceLock::~InstanceLock()
{
    // m_fd is -1 when no lock is held; closing it releases the flock.
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string InstanceLock::DisplayTag(const std::string& display)
{
    // ":0", ":0.0" and "unix:0" are one display; other hosts keep their name.
    std::string d = display;
    // Erasing four bytes keeps the colon: "unix:0" becomes ":0".
    if (d.rfind("unix:", 0) == 0)
        d.erase(0, 4);
    const auto colon = d.rfind(':');
    if (colon != std::string::npos) {
        // Only a dot after the last colon is a screen number: "host.lan:10.0" becomes
        // "host.lan:10", tagged "host_lan_10".
        const auto dot = d.find('.', colon);
        if (dot != std::string::npos)
            d.erase(dot);
    }
    std::string tag;
    for (char c : d)
        tag += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return tag;
}

std::string InstanceLock::PathFor(const std::string& name, const std::string& display)
{
    const std::string stem = display.empty() ? name : name + "-" + DisplayTag(display);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/" + stem + ".lock";
    // Without a runtime folder the uid goes into the name, so users sharing /tmp get separate
    // files.
    return "/tmp/" + stem + "-" + std::to_string(::getuid()) + ".lock";
}

std::string InstanceLock::SocketPathFor(const std::string& name, const std::string& display)
{
    // The lock's path with ".sock" for ".lock".
    auto socketPath = [&name](const std::string& shown) {
        std::string path = PathFor(name, shown);
        // Every PathFor result ends in ".lock", so the last five bytes are swapped.
        return path.replace(path.size() - 5, 5, ".sock");
    };
    const std::string path = socketPath(display);
    // A Unix socket's path holds at most 107 bytes: a long display name
    // (a path in WAYLAND_DISPLAY) is shortened to a hash of it.
    if (path.size() <= 100)
        return path;
    char hash[17];
    // The hash, as 16 hex digits, stands in for the display and passes DisplayTag unchanged,
    // keeping the path short.
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(display));
    return socketPath(hash);
}

void InstanceLock::Publish(std::uint32_t window)
{
    if (m_fd < 0)
        return;
    // Best effort: without it scripted captures start an instance of their own.
    const std::string text = std::to_string(window) + "\n";
    // Truncating first keeps digits of a longer, older id from trailing the new one; pwrite writes
    // at offset 0 whatever the file position.
    if (::ftruncate(m_fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(m_fd, text.data(), text.size(), 0);
    }
}

std::optional<std::uint32_t> InstanceLock::ReadPublished(const std::string& name, const std::string& display)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO of that name; O_NOFOLLOW refuses a link.
    const int fd = ::open(PathFor(name, display).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    char buf[32] = {};
    // The last byte stays zero, so strtoul always meets an ended string.
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long v = std::strtoul(buf, &end, 10);
    // Text without leading digits, 0, and anything wider than 32 bits all count as no window.
    if (end == buf || v == 0 || v > 0xFFFFFFFFul)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

bool InstanceLock::Acquire(const std::string& name, const std::string& display)
{
    // One instance per user and display: a desktop and a remote session of
    // one user each get theirs.
    m_path = PathFor(name, display);
    // The file outlives the process; only the flock marks a running holder.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return true; // no place for a lock: run rather than refuse
    // LOCK_NB fails at once when another process holds it; m_fd goes back to -1 so the destructor
    // closes nothing.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

RequestSocket::~RequestSocket()
{
    // Only a socket that Listen actually bound is removed.
    if (m_fd)
        ::unlink(m_path.c_str());
}

bool RequestSocket::Listen(const std::string& path)
{
    m_fd = fileio::ListenUnixSocket(path);
    if (!m_fd)
        return false;
    m_path = path;
    return true;
}

std::optional<InstanceRequest> RequestSocket::Accept(fileio::UniqueFd* connection)
{
    fileio::UniqueFd c(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c)
        return std::nullopt;
    ucred peer{};
    socklen_t len = sizeof peer;
    // A peer of another uid is dropped: c closes when it goes out of scope.
    if (::getsockopt(c.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid())
        return std::nullopt;
    // One second bounds each read, so a sender that stalls mid-request cannot hold the caller.
    fileio::SetSocketTimeouts(c.Get(), 1000);
    std::uint32_t words[3];
    if (!fileio::ReadAll(c.Get(), words, sizeof words))
        return std::nullopt;
    InstanceRequest request{words[0], words[1], words[2], {}};
    if (request.message == platform::WM_KAPSEL_OPEN) {
        // For WM_KAPSEL_OPEN the wParam word is the payload length, refused above 1 MiB before
        // anything is allocated.
        if (request.wParam > kMaxRequestPayload)
            return std::nullopt;
        request.payload.resize(request.wParam);
        if (!request.payload.empty() && !fileio::ReadAll(c.Get(), request.payload.data(), request.payload.size()))
            return std::nullopt;
    }
    // The connection is handed over only for a whole request; on every failure it is closed here.
    if (connection)
        *connection = std::move(c);
    return request;
}

namespace {

fileio::UniqueFd SendRequest(const std::string& path, const InstanceRequest& request)
{
    fileio::UniqueFd fd = fileio::ConnectUnixSocket(path);
    if (!fd)
        return fd;
    // For WM_KAPSEL_OPEN the second word is the payload's real size, whatever wParam holds, so
    // Accept reads exactly the bytes sent.
    const std::uint32_t words[3] = {request.message,
                                    request.message == platform::WM_KAPSEL_OPEN
                                        ? static_cast<std::uint32_t>(request.payload.size())
                                        : request.wParam,
                                    request.lParam};
    if (!fileio::SendAll(fd.Get(), words, sizeof words) ||
        (request.message == platform::WM_KAPSEL_OPEN && !request.payload.empty() &&
         !fileio::SendAll(fd.Get(), request.payload.data(), request.payload.size())))
        return fileio::UniqueFd();
    return fd;
}

} // namespace

bool SendInstanceRequest(const std::string& path, const InstanceRequest& request)
{
    // True once the whole request is sent; the connection closes on return without waiting for an
    // answer.
    return SendRequest(path, request).Valid();
}

std::optional<InstanceReply> AskInstance(const std::string& path, const InstanceRequest& request, int timeoutMs)
{
    const fileio::UniqueFd fd = SendRequest(path, request);
    if (!fd)
        return std::nullopt;
    // The timeouts are set after sending, so they bound only the wait for the answer.
    fileio::SetSocketTimeouts(fd.Get(), timeoutMs);
    const InstanceReply none{1, "実行中のカプセルから応答がありませんでした。"};
    std::uint32_t head[2];
    // A stated reason longer than 65536 bytes is taken as no answer, the same bound ReplyToRequest
    // cuts to.
    if (!fileio::ReadAll(fd.Get(), head, sizeof head) || head[1] > 65536)
        return none;
    InstanceReply reply{head[0], std::string(head[1], '\0')};
    if (!reply.reason.empty() && !fileio::ReadAll(fd.Get(), reply.reason.data(), reply.reason.size()))
        return none;
    return reply;
}

bool ReplyToRequest(int connection, const InstanceReply& reply)
{
    // Cut to 65536 bytes so that AskInstance accepts the length.
    const std::string reason = reply.reason.substr(0, 65536);
    const std::uint32_t head[2] = {reply.status, static_cast<std::uint32_t>(reason.size())};
    return fileio::SendAll(connection, head, sizeof head) &&
           (reason.empty() || fileio::SendAll(connection, reason.data(), reason.size()));
}
