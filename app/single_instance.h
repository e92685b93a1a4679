// Kapsel - one running instance per user and display: a lock file held for
// the process's life.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_io.h"

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock named after name and the display in $XDG_RUNTIME_DIR
    // (else the temp folder); false when another process holds it.
    bool Acquire(const std::string& name, const std::string& display = {});
    // The display as part of a file name: ":0.0" and "unix:0" give "_0",
    // "host:10" gives "host_10".
    [[nodiscard]] static std::string DisplayTag(const std::string& display);
    // The holder writes its main window into the lock file; another process
    // on the display reads it to hand the holder a request.
    void Publish(std::uint32_t window);
    [[nodiscard]] static std::optional<std::uint32_t> ReadPublished(const std::string& name,
                                                                    const std::string& display = {});

    // The holder's request socket beside the lock (for displays without X11
    // window messages: Wayland).
    [[nodiscard]] static std::string SocketPathFor(const std::string& name, const std::string& display = {});

private:
    [[nodiscard]] static std::string PathFor(const std::string& name, const std::string& display);
    int m_fd = -1;
    std::string m_path;
};

// A request to the running instance: a window message, its wParam and
// lParam, and for WM_KAPSEL_OPEN the wParam bytes that follow them.
struct InstanceRequest {
    std::uint32_t message = 0, wParam = 0, lParam = 0;
    std::string payload;
};
// The most a request's payload may hold.
constexpr std::uint32_t kMaxRequestPayload = 1u << 20;

// The instance's answer: 0 when done, else 1 and why.
struct InstanceReply {
    std::uint32_t status = 1;
    std::string reason;
};

// The running instance's end: a Unix socket taking one request a connection,
// from processes of the same user only.
class RequestSocket {
public:
    RequestSocket() = default;
    ~RequestSocket();
    RequestSocket(const RequestSocket&) = delete;
    RequestSocket& operator=(const RequestSocket&) = delete;

    // Listens at path (a left-over socket there is replaced: the caller holds
    // the instance lock). False when it cannot.
    bool Listen(const std::string& path);
    [[nodiscard]] int Fd() const { return m_fd.Get(); }
    // The next request, once Fd is readable; nothing for a connection that
    // sends no whole request in time or comes from another user. With
    // connection, the connection is handed over to answer on (ReplyToRequest).
    std::optional<InstanceRequest> Accept(fileio::UniqueFd* connection = nullptr);

private:
    fileio::UniqueFd m_fd;
    std::string m_path;
};

// Hands a request to the instance listening at path.
bool SendInstanceRequest(const std::string& path, const InstanceRequest& request);
// Hands a request and waits for the answer, timeoutMs at most (0: as long as
// the instance keeps the connection). Nothing when nobody listens there; a
// failure saying so when no answer came (an instance that ended while at it,
// or one that does not answer).
std::optional<InstanceReply> AskInstance(const std::string& path, const InstanceRequest& request, int timeoutMs);
// The answer to a request on its connection; false when it could not be sent
// (the asker has gone).
bool ReplyToRequest(int connection, const InstanceReply& reply);
