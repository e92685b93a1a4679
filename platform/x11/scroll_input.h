// Kapsel - input for a scrolling capture on X11: wheel notches sent through
// the XTest extension, and the user's own keys and clicks seen as raw
// events of the X Input extension (so that the user can stop it from
// anywhere). Connections of their own; Qt-free.
#pragma once

#include <memory>

#include "platform/gdi/gdi.h"

struct xcb_connection_t;
typedef struct _XDisplay Display;

namespace platform::x11 {

class WheelSender {
public:
    // Null when no X server answers or it has no XTest.
    static std::unique_ptr<WheelSender> Open(const char* display = nullptr);
    ~WheelSender();
    WheelSender(const WheelSender&) = delete;
    WheelSender& operator=(const WheelSender&) = delete;

    // Puts the pointer on a point of the root window.
    void MoveTo(gdi::POINT p);
    // Turns the wheel by notches (positive: down the page); sent at once.
    void Turn(int notches);

private:
    WheelSender() = default;
    xcb_connection_t* m_conn = nullptr;
    std::uint32_t m_root = 0;
};

class InputWatch {
public:
    // Null where the server has no X Input 2.
    static std::unique_ptr<InputWatch> Open(const char* display = nullptr);
    ~InputWatch();
    InputWatch(const InputWatch&) = delete;
    InputWatch& operator=(const InputWatch&) = delete;

    struct Seen {
        bool escape = false; // the Escape key went down
        bool key = false;    // another key went down
        bool click = false;  // a mouse button other than the wheel's went down
    };
    // What came since the last call (nothing waits).
    Seen Poll();

private:
    InputWatch() = default;
    Display* m_display = nullptr;
    int m_opcode = 0;
    unsigned m_escape = 0; // its key code
};

} // namespace platform::x11
