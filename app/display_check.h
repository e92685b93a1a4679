// Kapsel - the display, asked before the toolkit starts: the toolkit ends
// the process with an abort when it cannot reach the display it picks.
#pragma once

#include <string>

enum class DisplayChoice {
    AsItIs,     // the toolkit's own choice can work
    UseWayland, // the X display cannot be reached, a Wayland one can
    None,       // nothing the toolkit would use can be reached
};

// platformSetting is QT_QPA_PLATFORM (nullptr when unset): "xcb" needs the X
// display, "wayland" a Wayland one, a list ("wayland;xcb") any of its
// entries; any other platform (offscreen, vnc, ...) needs neither.
[[nodiscard]] DisplayChoice ChooseDisplay(const char* platformSetting, bool x11Reachable, bool waylandReachable);

// The message for DisplayChoice::None.
[[nodiscard]] std::string NoDisplayMessage();
