// Kapsel - menus, accelerators and the string table, as data. The user
// interface builds its menus from these; tests read them directly.
#pragma once

#include <string>
#include <vector>

namespace res {

struct MenuItem {
    enum Kind { Command, Separator, Popup } kind = Command;
    unsigned id = 0;  // Command only
    std::string text; // Command and Popup
    bool grayed = false;
    bool checked = false;
    std::vector<MenuItem> items; // Popup only
};

// A menu bar or popup menu resource: its top-level popups.
struct Menu {
    unsigned id = 0;
    std::vector<MenuItem> popups;
};

constexpr unsigned kMenuMain = 128;      // no image window open
constexpr unsigned kMenuImage = 129;     // an image window open
constexpr unsigned kMenuTray = 135;      // task tray and popup anywhere
constexpr unsigned kMenuViewPopup = 146; // the image view's right button

const Menu& GetMenu(unsigned id);
// The drawing tools' names and one-letter keys, in command order, and the
// palette's colour names.
const std::vector<std::string>& DrawToolNames();
const std::vector<std::string>& DrawToolKeys();
const std::vector<std::string>& DrawPaletteNames();

struct Accelerator {
    enum Modifier : unsigned { None = 0, Ctrl = 1, Shift = 2 };
    unsigned modifiers = None;
    std::string key; // "N", "F1", ...
    unsigned command = 0;
};
const std::vector<Accelerator>& Accelerators();

// Program strings, prompts and tool tips by identifier; empty when none.
const std::string& String(unsigned id);
// The status-bar prompt (text before "\n") and tool tip (after it).
std::string Prompt(unsigned id);
std::string ToolTip(unsigned id);

struct ToolButton {
    unsigned command;
    unsigned textId;
};
// The eleven tool-bar buttons in order.
const std::vector<ToolButton>& ToolButtons();

// Status-bar indicator panes after the message pane, in order.
const std::vector<unsigned>& Indicators();

} // namespace res
