// Kapsel - files on disk: regular files only, safe temporary files, saves
// that replace a file only when the new one is complete.
#include "platform/file_io.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace fileio {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_fd = other.Release();
    }
    return *this;
}

int UniqueFd::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool UniqueFd::Reset()
{
    if (m_fd < 0)
        return true;
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0;
}

UniqueFd OpenRegularForRead(const std::string& path)
{
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return fd;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return UniqueFd();
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return UniqueFd();
    return fd;
}

namespace {

// io(p, n) until size bytes have gone through; false on an error or an end.
template <class Byte, class Io> bool TransferAll(Byte* p, std::size_t size, Io io)
{
    while (size > 0) {
        const ssize_t n = io(p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool UnixAddress(const std::string& path, sockaddr_un& addr)
{
    addr = sockaddr_un{};
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

} // namespace

bool WriteAll(int fd, const void* data, std::size_t size)
{
    return TransferAll(static_cast<const std::uint8_t*>(data), size,
                       [fd](const std::uint8_t* p, std::size_t n) { return ::write(fd, p, n); });
}

bool ReadAll(int fd, void* data, std::size_t size)
{
    return TransferAll(static_cast<std::uint8_t*>(data), size,
                       [fd](std::uint8_t* p, std::size_t n) { return ::read(fd, p, n); });
}

bool SendAll(int fd, const void* data, std::size_t size)
{
    return TransferAll(static_cast<const std::uint8_t*>(data), size,
                       [fd](const std::uint8_t* p, std::size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
}

UniqueFd ListenUnixSocket(const std::string& path)
{
    sockaddr_un addr;
    if (!UnixAddress(path, addr))
        return UniqueFd();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return UniqueFd(); // not ours to replace
        ::unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return fd;
    const mode_t old = ::umask(077);
    const bool bound = ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd.Get(), 4) != 0)
        return UniqueFd();
    return fd;
}

UniqueFd ConnectUnixSocket(const std::string& path)
{
    sockaddr_un addr;
    if (!UnixAddress(path, addr))
        return UniqueFd();
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd && ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return UniqueFd();
    return fd;
}

void SetSocketTimeouts(int fd, int timeoutMs)
{
    const timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool ReadRegularFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes)
{
    UniqueFd fd = OpenRegularForRead(path);
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return false;
    try {
        out.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ReadAll(fd.Get(), out.data(), out.size());
}

std::string TempPrefix(pid_t pid)
{
    return "kapsel-" + std::to_string(static_cast<long>(pid)) + "-";
}

std::string TempFolder()
{
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return v;
    }
    return "/tmp";
}

namespace {

std::string RandomTag()
{
    std::uint8_t bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's generator the name still differs per call.
        static unsigned counter = 0;
        const unsigned long v = static_cast<unsigned long>(::getpid()) * 2654435761u + ++counter;
        std::memcpy(bytes, &v, std::min(sizeof v, sizeof bytes));
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string tag;
    for (std::uint8_t b : bytes)
        tag += digits[b % 36];
    return tag;
}

std::string Dirname(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Basename(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CurrentUmask()
{
    // /proc tells without changing it; umask() itself must set to read.
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned mask = 0;
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                return static_cast<mode_t>(mask);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool WriteInPlace(const std::string& path, bool truncate, const Writer& write)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (truncate ? O_TRUNC : 0)));
    if (!fd)
        return false;
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    errno = 0;
    bool written = write(fd.Get(), path);
    if (truncate && written && ::fsync(fd.Get()) != 0 && errno != EINVAL)
        written = false; // a device that keeps no data (EINVAL) is no failure
    const int error = written ? 0 : errno;
    const bool closed = fd.Reset();
    if (!written)
        errno = error ? error : EIO;
    return closed && written;
}

} // namespace

UniqueFd CreateUniqueFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                          std::string* path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = dir + "/" + prefix + RandomTag() + suffix;
        UniqueFd fd(::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            if (path)
                *path = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return UniqueFd();
    }
    return UniqueFd();
}

std::string NewTempFile(const std::string& suffix)
{
    std::string path;
    UniqueFd fd = CreateUniqueFile(TempFolder(), TempPrefix(::getpid()), suffix, &path);
    return fd ? path : std::string();
}

bool MayFollowLink(const struct stat& link, const struct stat& folder, uid_t follower)
{
    // A link in a sticky, world-writable folder may have been planted by
    // anyone: it is followed only when the follower or the folder's owner
    // made it, as the kernel does with protected symlinks.
    if (!(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH))
        return true;
    return link.st_uid == follower || link.st_uid == folder.st_uid;
}

namespace {

// Checks every link that a walk of path would follow (each folder on the
// way, and the last name) against MayFollowLink.
bool LinksOnTheWayMayBeFollowed(const std::string& path)
{
    const uid_t me = ::geteuid();
    std::size_t end = 0;
    while (end < path.size()) {
        const std::size_t start = path.find_first_not_of('/', end);
        if (start == std::string::npos)
            break;
        end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string prefix = path.substr(0, end);
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) != 0)
            return true; // nothing further exists to be followed
        if (!S_ISLNK(st.st_mode))
            continue;
        const std::string folderPath = start == 0 ? std::string(".") : path.substr(0, start);
        struct stat folder {};
        if (::stat(folderPath.c_str(), &folder) != 0 || !MayFollowLink(st, folder, me))
            return false;
    }
    return true;
}

} // namespace

std::string ResolveLinks(const std::string& path)
{
    std::string p = path;
    for (int hop = 0; hop < 40; ++hop) {
        if (!LinksOnTheWayMayBeFollowed(p)) {
            errno = EACCES;
            return std::string();
        }
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf)
            return p;
        const std::string link(buf, static_cast<std::size_t>(n));
        p = link[0] == '/' ? link : Dirname(p) + "/" + link;
    }
    return p;
}

bool ReplaceFile(const std::string& target, const Writer& write)
{
    if (target.empty())
        return false;
    const std::string real = ResolveLinks(target);
    if (real.empty())
        return false; // a link someone else planted in a shared folder
    struct stat st {};
    const bool exists = ::lstat(real.c_str(), &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ELOOP; // a folder, or a chain of links too long to follow
        return false;
    }
    if (exists && !S_ISREG(st.st_mode))
        return WriteInPlace(real, false, write); // a device: nothing to rename over

    // What a save killed half-way left in this folder goes first.
    RemoveFilesOfEndedProcesses(Dirname(real), PidOfSaveName);
    // The new file goes beside the old one, so that the rename stays on one
    // file system; its name is short enough for any file name limit.
    std::string base = Basename(real);
    if (base.size() > 100)
        base.resize(100);
    std::string temporary;
    UniqueFd fd = CreateUniqueFile(Dirname(real), "." + base + "." + TempPrefix(::getpid()), ".tmp", &temporary);
    if (!fd) {
        // The folder takes no new file, but the file itself may be writable.
        if (exists && (errno == EACCES || errno == EPERM) && ::access(real.c_str(), W_OK) == 0)
            return WriteInPlace(real, true, write);
        return false;
    }
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    errno = 0;
    bool ok = write(fd.Get(), temporary);
    int error = ok ? 0 : errno;
    if (ok && exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        // Keeps the owner where the system allows it (root); else the saver owns it.
        if (::fchown(fd.Get(), st.st_uid, st.st_gid) != 0) {
        }
    }
    if (ok && (::fchmod(fd.Get(), mode) != 0 || ::fsync(fd.Get()) != 0)) {
        ok = false;
        error = errno;
    }
    if (!fd.Reset() && ok) {
        ok = false;
        error = errno; // a full disk may say so only at the close
    }
    if (ok && ::rename(temporary.c_str(), real.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = error ? error : EIO; // the writer's failure, for the message
        return false;
    }
    // The rename itself reaches the disk with the folder.
    UniqueFd folder(::open(Dirname(real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.Get());
    return true;
}

bool ProcessRunning(pid_t pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

pid_t PidOfSaveName(const std::string& name)
{
    static const std::string tail = ".tmp";
    if (name.size() <= tail.size() || name[0] != '.' || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::size_t at = name.rfind(".kapsel-");
    if (at == std::string::npos || at == 0)
        return 0;
    return PidOfTempName(name.substr(at + 1));
}

pid_t PidOfTempName(const std::string& name)
{
    static const std::string head = "kapsel-";
    if (name.rfind(head, 0) != 0)
        return 0;
    std::size_t i = head.size();
    long pid = 0;
    const std::size_t start = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - start < 10)
        pid = pid * 10 + (name[i++] - '0');
    if (i == start || i >= name.size() || name[i] != '-' || pid <= 0 || pid > INT_MAX)
        return 0;
    return static_cast<pid_t>(pid);
}

int RemoveFilesOfEndedProcesses(const std::string& dir, const std::function<pid_t(const std::string& name)>& nameToPid)
{
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
    if (!d)
        return 0;
    const int dfd = ::dirfd(d.get());
    int removed = 0;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        const pid_t pid = nameToPid(name);
        if (pid <= 0 || ProcessRunning(pid))
            continue;
        struct stat st {};
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dfd, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace fileio
