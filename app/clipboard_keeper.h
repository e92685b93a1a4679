// Kapsel - the clipboard after the program ends. On X11 the clipboard is
// served by its owner: without a clipboard manager, a picture copied in the
// program would go with it. A small process of its own (this program started
// again in keeper mode) takes the picture over and serves it until another
// program takes the clipboard.
#pragma once

// At the end of the program: when it owns an X11 clipboard holding a picture
// and no clipboard manager runs, hands the picture to a keeper process and
// returns once the keeper owns the clipboard (or has failed; a few seconds at
// most). Does nothing otherwise.
void HandClipboardToKeeper();

// In keeper mode (started by HandClipboardToKeeper): serves the picture and
// returns the process's exit status; -1 when this is not a keeper.
int RunClipboardKeeperIfAsked(int argc, char** argv);
