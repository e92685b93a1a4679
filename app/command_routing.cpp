// Kapsel - command routing.
#include "app/command_routing.h"

bool RouteCommand(const CommandChain& chain, unsigned id)
{
    // Chain order is priority: the first target whose OnCommand returns true stops the search.
    for (CommandTarget* t : chain)
        if (t && t->OnCommand(id))
            return true;
    return false;
}

CmdUI RouteUpdate(const CommandChain& chain, unsigned id)
{
    CmdUI ui;
    ui.id = id;
    // The first target with an update rule decides everything and sets ruled.
    for (CommandTarget* t : chain)
        if (t && t->OnUpdateCommand(ui)) {
            ui.ruled = true;
            return ui;
        }
    // With no rule, the item is enabled if any target has a handler.
    bool handled = false;
    for (CommandTarget* t : chain)
        handled = handled || (t && t->HandlesCommand(id));
    ui.enabled = handled;
    return ui;
}
