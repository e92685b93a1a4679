// Kapsel - the main window's placement as the profile string "WindowPos".
#pragma once

#include <optional>
#include <string>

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
