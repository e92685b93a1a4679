// Kapsel - the keyboard's lock indicators, read from the X server.
#pragma once

#include <optional>

namespace platform::x11 {

struct LockKeys {
    bool kana = false;
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

// The current state, or nothing without an X display.
std::optional<LockKeys> ReadLockKeys();

} // namespace platform::x11
