// Kapsel - the active window's place as Wayland compositors tell it: sway and
// i3-compatible compositors over their IPC socket ($SWAYSOCK, $I3SOCK),
// Hyprland over its request socket. Wayland itself tells clients nothing of
// other clients' windows.
#pragma once

#include <QByteArray>
#include <optional>

#include "platform/gdi/gdi.h"

struct CompositorWindow {
    gdi::RECT whole;  // with title bar and border, layout (logical) coordinates
    gdi::RECT client; // the window's own contents
};

struct ActiveWindowAnswer {
    bool compositorKnown = false;           // a compositor answered
    std::optional<CompositorWindow> window; // none: no window has the focus
};

// Asks the running compositor (sway/i3 socket, else Hyprland).
ActiveWindowAnswer QueryActiveWindow();

// The focused window in a sway/i3 GET_TREE answer; none for a focused
// workspace or output, or a reply that is not such a tree.
std::optional<CompositorWindow> FocusedWindowInTree(const QByteArray& json);
// Hyprland's "j/activewindow" answer; none for "{}" or garbage.
std::optional<CompositorWindow> HyprlandActiveWindow(const QByteArray& json);
