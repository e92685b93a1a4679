#include "app/placement.h"

#include <cstdio>

std::optional<WindowPlacement> ParseWindowPos(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    WindowPlacement p;
    const int n = std::sscanf(text.c_str(), "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i", &p.flags, &p.showCmd, &p.minX, &p.minY,
                              &p.maxX, &p.maxY, &p.left, &p.top, &p.right, &p.bottom);
    if (n != 10)
        return std::nullopt;
    return p;
}

std::string FormatWindowPos(const WindowPlacement& p)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i", p.flags, p.showCmd, p.minX, p.minY, p.maxX, p.maxY,
                  p.left, p.top, p.right, p.bottom);
    return buf;
}
