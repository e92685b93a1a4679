// Kapsel - window messages between the program's deliverables on X11: a
// ClientMessage of type _KAPSEL_WINDOW_MESSAGE, format 32, sent to the
// receiving window, with data.l[0] the message, [1] wParam, [2] lParam.
#pragma once

#include <cstdint>

namespace platform {

constexpr const char* kWindowMessageAtom = "_KAPSEL_WINDOW_MESSAGE";
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
// A capture asked for on the command line, handed to the running program:
// wParam the mode (0 active window, 1 desktop, 2 range) | 0x10 with the frame
// | 0x20 without it; lParam the delay + 1 (0: as the settings say).
constexpr std::uint32_t WM_KAPSEL_CAPTURE = 0x8001;
// Files to open, handed to the running program over its request socket
// only: wParam the length of what follows the three words (the absolute
// paths, UTF-8, each ended by a zero byte; none: the window comes to the
// front).
constexpr std::uint32_t WM_KAPSEL_OPEN = 0x8002;
constexpr std::uint32_t MK_SHIFT = 0x0004;
constexpr std::uint32_t MK_CONTROL = 0x0008;

} // namespace platform
