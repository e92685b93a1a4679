/*
 * Decides from the platform setting and which displays answer whether the toolkit can start. Only
 * an unset or empty setting can lead to a switch to Wayland.
 */
#include "app/display_check.h"

#include <sstream>

DisplayChoice ChooseDisplay(const char* platformSetting, bool x11Reachable, bool waylandReachable)
{
    // When unset, X11 is preferred and Wayland is only the fallback.
    if (!platformSetting || !*platformSetting) {
        if (x11Reachable)
            return DisplayChoice::AsItIs;
        return waylandReachable ? DisplayChoice::UseWayland : DisplayChoice::None;
    }
    std::istringstream list(platformSetting);
    std::string entry;
    // Entries are tried in the order written, and the first one that can work wins. For example,
    // "wayland;xcb" with only X11 reachable skips wayland and then accepts xcb. Empty entries such
    // as those in ";;" are skipped.
    while (std::getline(list, entry, ';')) {
        // "wayland-egl", "xcb:option=value": the name before any option.
        const std::string name = entry.substr(0, entry.find(':'));
        if (name == "xcb") {
            if (x11Reachable)
                return DisplayChoice::AsItIs;
        } else if (name.rfind("wayland", 0) == 0) {
            if (waylandReachable)
                return DisplayChoice::AsItIs;
        } else if (!name.empty()) {
            return DisplayChoice::AsItIs; // needs no display of ours to reach
        }
    }
    return DisplayChoice::None;
}

std::string NoDisplayMessage()
{
    return "画面に接続できません。X11 (DISPLAY) にも Wayland (WAYLAND_DISPLAY) にもつながりませんでした。";
}
