// Kapsel - receiving window messages posted by other processes (X11).
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>

#include "platform/x11/post_message.h"

struct xcb_connection_t;

namespace platform::x11 {

// Hands each window message sent to window to handler(message, wParam, lParam).
class WindowMessageFilter : public QAbstractNativeEventFilter {
public:
    using Handler = std::function<void(std::uint32_t, std::uint32_t, std::uint32_t)>;
    WindowMessageFilter(unsigned long window, Handler handler);
    ~WindowMessageFilter() override;
    WindowMessageFilter(const WindowMessageFilter&) = delete;
    WindowMessageFilter& operator=(const WindowMessageFilter&) = delete;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    unsigned long m_window;
    std::uint32_t m_atom = 0;
    Handler m_handler;
};

// True when the program runs on an X11 display.
bool IsX11();

// The toolkit's connection to the X server, or null when the program does
// not run on X11.
xcb_connection_t* QtConnection();

// Sends what the toolkit has queued for the X server (a window shown, say)
// now rather than when its event loop next waits.
void FlushQtConnection();

} // namespace platform::x11
