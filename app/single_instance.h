// Kapsel - one running instance per user: a lock file held for the process's life.
#pragma once

#include <string>

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock named after name in $XDG_RUNTIME_DIR (else the temp
    // folder); false when another process holds it.
    bool Acquire(const std::string& name);

private:
    int m_fd = -1;
    std::string m_path;
};
