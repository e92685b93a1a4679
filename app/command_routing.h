// Kapsel - command routing: a command is offered to the view, the document,
// the child frame, the main frame and the application, in that order, and the
// first that handles it runs it. Menu items and tool-bar buttons take their
// state from the same chain before they show.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The state an update rule gives a menu item or button.
struct CmdUI {
    unsigned id = 0;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> text;
    bool ruled = false; // an update rule decided (else the check mark stays as it is)
    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checked = on; }
    void SetText(std::string t) { text = std::move(t); }
};

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // True when this target has a handler for id; it then runs it.
    virtual bool OnCommand(unsigned id) = 0;
    // True when this target has an update rule for id; it fills ui.
    virtual bool OnUpdateCommand(CmdUI& ui)
    {
        (void)ui;
        return false;
    }
    // True when this target has a handler for id (without running it).
    [[nodiscard]] virtual bool HandlesCommand(unsigned id) const = 0;
};

// The chain a command takes; null targets (no active view, no document) are
// skipped.
using CommandChain = std::vector<CommandTarget*>;

// Runs id on the first target that handles it; false when none does.
bool RouteCommand(const CommandChain& chain, unsigned id);
// The state of id: the first target with an update rule decides; without
// one, the item is enabled exactly when some target handles the command.
CmdUI RouteUpdate(const CommandChain& chain, unsigned id);
