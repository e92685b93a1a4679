// Kapsel - posting a window message to a window of another process (X11),
// as the hook and scripted captures do. Qt-free.
#pragma once

#include <cstdint>

namespace platform::x11 {

// Sends a window message (a _KAPSEL_WINDOW_MESSAGE ClientMessage) to window
// on $DISPLAY over a connection of its own. False when no X server answers or
// the window does not exist.
bool PostWindowMessage(std::uint32_t window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

} // namespace platform::x11
