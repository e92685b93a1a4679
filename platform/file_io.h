// Kapsel - files on disk: reading only regular files, temporary files that
// cannot be hijacked, and saves that replace a file only once the new one is
// complete. No Qt, no X.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace fileio {

// An open file descriptor, closed with the object.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    [[nodiscard]] int Get() const { return m_fd; }
    [[nodiscard]] bool Valid() const { return m_fd >= 0; }
    explicit operator bool() const { return Valid(); }
    int Release();
    // Closes the descriptor; false when close reported an error.
    bool Reset();

private:
    int m_fd = -1;
};

// Opens a regular file for reading. A FIFO, a device, a directory or a
// socket is refused without blocking (opened non-blocking, checked with
// fstat on the descriptor itself). Invalid on refusal or error.
[[nodiscard]] UniqueFd OpenRegularForRead(const std::string& path);

// Reads the whole of a regular file, at most maxBytes. False when the file
// is missing, not regular, larger than maxBytes or cannot be read.
[[nodiscard]] bool ReadRegularFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes);

// write(2) until everything is written; false on any error.
[[nodiscard]] bool WriteAll(int fd, const void* data, std::size_t size);
// read(2) until size bytes are read; false on error or an early end (or a
// socket's timeout).
[[nodiscard]] bool ReadAll(int fd, void* data, std::size_t size);
// send(2) until everything is sent, without SIGPIPE from a peer that has gone.
[[nodiscard]] bool SendAll(int fd, const void* data, std::size_t size);

// Unix stream sockets between processes of one user.
// Listens at path, mode 0600 (a left-over socket there is replaced, any
// other kind of file is not); accept does not block. Invalid when it cannot.
[[nodiscard]] UniqueFd ListenUnixSocket(const std::string& path);
// Connects to path; invalid when nobody listens there.
[[nodiscard]] UniqueFd ConnectUnixSocket(const std::string& path);
// Reads and writes on the socket give up after timeoutMs.
void SetSocketTimeouts(int fd, int timeoutMs);

// The prefix of every temporary file the program makes: "kapsel-" + the
// process id + "-". A later start removes files whose process has ended.
[[nodiscard]] std::string TempPrefix(pid_t pid);

// "TEMP", else "TMP", else "TMPDIR", else "/tmp".
[[nodiscard]] std::string TempFolder();

// Creates a new file dir/<prefix><random><suffix> with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600: never an existing file, never a
// planted link. The name is returned in path; invalid when none could be made.
[[nodiscard]] UniqueFd CreateUniqueFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                                        std::string* path);
// A new temporary file in TempFolder() named TempPrefix(getpid()) + random +
// suffix; the file exists (empty) when the path is returned, or "" on failure.
[[nodiscard]] std::string NewTempFile(const std::string& suffix);

// Whether a process of user follower may follow the link whose lstat is link,
// found in the folder whose stat is folder: in a sticky, world-writable
// folder (/tmp) only a link of the follower or of the folder's owner is
// followed, as the kernel's protected symlinks do, whatever that setting.
[[nodiscard]] bool MayFollowLink(const struct stat& link, const struct stat& folder, uid_t follower);

// Where a save to path really goes: the file at the end of any symbolic
// links (a dangling link gives the path it names). "" (errno EACCES) when a
// link on the way may not be followed (MayFollowLink).
[[nodiscard]] std::string ResolveLinks(const std::string& path);

// Writes a file so that a failure never destroys what was there:
// - a regular file (or none) is replaced by a new file written beside it,
//   flushed to disk and renamed over it, keeping the old file's mode; a
//   symbolic link keeps being a link, the file it points to is replaced
//   (unless ResolveLinks refuses it: then nothing is written);
// - where the folder does not allow a new file but the file itself is
//   writable, the file is rewritten in place;
// - a device or anything else that is not a regular file is written in
//   place; a directory is refused.
// write gets the descriptor to fill and its path (a converter that writes
// by path may reopen it). On failure the new file is removed and the old one
// is untouched (but for the in-place cases); errno says why (the writer's
// own errno, EISDIR for a folder, EIO when nothing said more).
using Writer = std::function<bool(int fd, const std::string& path)>;
[[nodiscard]] bool ReplaceFile(const std::string& target, const Writer& write);

// Is a process with this id running (also one of another user)?
[[nodiscard]] bool ProcessRunning(pid_t pid);

// Removes the files in dir whose names are made by nameToPid into a process
// id that no longer runs (0 = not one of ours). Only files of the calling
// user, never directories or links' targets. Returns how many were removed.
int RemoveFilesOfEndedProcesses(const std::string& dir, const std::function<pid_t(const std::string& name)>& nameToPid);

// The process id in a temporary file name made by TempPrefix, or 0.
[[nodiscard]] pid_t PidOfTempName(const std::string& name);
// The process id in the name of the new file a save writes beside its
// target (".<name>.kapsel-<pid>-<random>.tmp"), or 0. ReplaceFile removes
// those of ended processes from the folder it saves into.
[[nodiscard]] pid_t PidOfSaveName(const std::string& name);

} // namespace fileio
