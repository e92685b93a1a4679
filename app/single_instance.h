// Kapsel - one running instance per user and display: a lock file held for
// the process's life.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

private:
    [[nodiscard]] static std::string PathFor(const std::string& name, const std::string& display);
    int m_fd = -1;
    std::string m_path;
};
