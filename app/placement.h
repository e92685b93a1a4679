// Kapsel - the main window's placement as the profile string "WindowPos".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

struct WindowPlacement {
    enum : int { WPF_RESTORETOMAXIMIZED = 0x2 };
    enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };
    int flags = 0;
    int showCmd = SW_SHOWNORMAL;
    int minX = -1, minY = -1;
    int maxX = -1, maxY = -1;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowPlacement&) const = default;
};

// "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i"; anything that does not give exactly ten
// numbers gives nothing.
std::optional<WindowPlacement> ParseWindowPos(const std::string& text);
std::string FormatWindowPos(const WindowPlacement& p);

// Room left above a window's client area for its title bar.
constexpr int kTitleBarRoom = 24;
// The client rectangle moved so that its title bar is on a screen: kept as
// it is when the top edge lies wholly on one of the screens; otherwise moved
// onto the screen it overlaps most (the first screen when none), the title
// bar inside it, as much of the window as fits. Sizes stay.
gdi::RECT KeepTitleBarOnScreen(const gdi::RECT& client, const std::vector<gdi::RECT>& screens);
