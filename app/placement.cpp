/*
 * Converts a window placement to and from its colon-separated profile text, and moves a client
 * rectangle so that its title bar lands on a screen.
 */
#include "app/placement.h"

#include <algorithm>

#include <cstdio>

std::optional<WindowPlacement> ParseWindowPos(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    WindowPlacement p;
    // %i also reads hexadecimal "0x" and octal leading-zero numbers; a short or malformed string
    // converts fewer than ten fields and yields nothing.
    const int n = std::sscanf(text.c_str(), "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i", &p.flags, &p.showCmd, &p.minX, &p.minY,
                              &p.maxX, &p.maxY, &p.left, &p.top, &p.right, &p.bottom);
    if (n != 10)
        return std::nullopt;
    return p;
}

std::string FormatWindowPos(const WindowPlacement& p)
{
    // Ten ints of at most 11 characters each, plus nine colons, come to 119 characters.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i", p.flags, p.showCmd, p.minX, p.minY, p.maxX, p.maxY,
                  p.left, p.top, p.right, p.bottom);
    return buf;
}

gdi::RECT KeepTitleBarOnScreen(const gdi::RECT& client, const std::vector<gdi::RECT>& screens)
{
    for (const gdi::RECT& s : screens)
        if (client.top >= s.top && client.top < s.bottom && client.left >= s.left && client.right <= s.right)
            return client;
    if (screens.empty())
        return client;
    const gdi::RECT* best = &screens.front();
    long long bestArea = 0;
    for (const gdi::RECT& s : screens) {
        // Overlaps clamp at zero, so when no screen overlaps at all the first screen stays chosen.
        const long long w = std::max(0, std::min(client.right, s.right) - std::max(client.left, s.left));
        const long long h = std::max(0, std::min(client.bottom, s.bottom) - std::max(client.top, s.top));
        if (w * h > bestArea) {
            bestArea = w * h;
            best = &s;
        }
    }
    const int w = client.right - client.left, h = client.bottom - client.top;
    int left = std::min(client.left, best->right - w);
    left = std::max(left, best->left);
    int top = std::min(client.top, best->bottom - h);
    // Example: screen top 0, bottom 1080, client top -50, height 400: min(-50, 680) gives -50, the
    // max gives 24, and the next clamp keeps 24. That clamp keeps the top no lower than 24 above
    // the screen's bottom, even for a window taller than the screen.
    top = std::max(top, best->top + kTitleBarRoom);
    top = std::min(top, std::max(best->top + kTitleBarRoom, best->bottom - kTitleBarRoom));
    return gdi::RECT{left, top, left + w, top + h};
}
