// Kapsel - the waits of the capture: everything queued for the X server is
// sent first, so that a window hidden just before is really off the screen
// when the wait ends.
#pragma once

namespace platform {
// Blocks the calling thread for ms milliseconds without processing events.
void Sleep(int ms);
} // namespace platform
