// Kapsel - the waits of the capture: everything queued for the X server is
// sent first, so that a window hidden just before is really off the screen
// when the wait ends.
#pragma once

namespace platform {
// Blocks the calling thread for ms milliseconds without processing events.
void Sleep(int ms);

// The wait before a grab: Sleep(ms), then, on X11, until the frames of our
// hidden windows are off the screen (at most a few seconds more), and what
// those windows uncovered of our shown ones is drawn again. Without a
// compositor a window keeps the pixels of one that covered it until it
// repaints, and nothing of ours is painted while the capture waits: a grab
// would show the countdown over a dialog of ours. Runs no queued commands
// and takes no input.
void SettleScreen(int ms);
} // namespace platform
