// Kapsel - wheel notches through XTest, the user's input through XInput 2.
#include "platform/x11/scroll_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace platform::x11 {

namespace {
// A round trip: the server has taken every request sent before.
void Sync(xcb_connection_t* conn)
{
    // The focus query serves as a cheap request whose reply proves that everything before it was
    // processed. The reply is freed unread.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}
} // namespace

std::unique_ptr<WheelSender> WheelSender::Open(const char* display)
{
    xcb_connection_t* conn = xcb_connect(display, nullptr);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return nullptr;
    }
    // Uses xcb's cached extension data. A server without XTest gives no sender.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_test_id);
    if (!ext || !ext->present) {
        xcb_disconnect(conn);
        return nullptr;
    }
    std::unique_ptr<WheelSender> s(new WheelSender);
    s->m_conn = conn;
    // xcb_connect was given no screen number, so the first screen's root is used.
    s->m_root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    return s;
}

WheelSender::~WheelSender()
{
    if (m_conn)
        xcb_disconnect(m_conn);
}

void WheelSender::MoveTo(gdi::POINT p)
{
    // Motion with detail 0 is absolute, which places the pointer at p on the root.
    xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<std::int16_t>(p.x),
                        static_cast<std::int16_t>(p.y), XCB_NONE);
    // Syncing makes the move take effect before any wheel events that follow.
    Sync(m_conn);
}

void WheelSender::Turn(int notches)
{
    // Buttons 4 and 5 are the wheel's steps up and down.
    const std::uint8_t button = notches < 0 ? 4 : 5;
    // For example, -3 sends three press-release pairs of button 4. Zero sends none but still
    // syncs.
    for (int i = 0; i < std::abs(notches); ++i) {
        xcb_test_fake_input(m_conn, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
        xcb_test_fake_input(m_conn, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
    }
    Sync(m_conn);
}

std::unique_ptr<InputWatch> InputWatch::Open(const char* display)
{
    Display* dpy = XOpenDisplay(display);
    if (!dpy)
        return nullptr;
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 0;
    // XIQueryVersion announces the 2.0 support this client needs, and an older server fails here.
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    // Raw events arrive from all master devices whatever window has focus, so selecting them on
    // the root sees input anywhere.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    // XSync makes the selection active before Open returns.
    XSync(dpy, False);
    std::unique_ptr<InputWatch> w(new InputWatch);
    w->m_display = dpy;
    w->m_opcode = opcode;
    w->m_escape = XKeysymToKeycode(dpy, XK_Escape);
    return w;
}

InputWatch::~InputWatch()
{
    if (m_display)
        XCloseDisplay(m_display);
}

InputWatch::Seen InputWatch::Poll()
{
    Seen seen;
    // Only events already queued are read, so Poll never blocks.
    while (XPending(m_display) > 0) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        // XGetEventData fetches the cookie's payload. Events of other kinds or extensions are
        // skipped.
        if (cookie->type != GenericEvent || cookie->extension != m_opcode || !XGetEventData(m_display, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (cookie->evtype == XI_RawKeyPress) {
            if (static_cast<unsigned>(raw->detail) == m_escape)
                seen.escape = true;
            else
                seen.key = true;
        } else if (cookie->evtype == XI_RawButtonPress) {
            // 4 to 7 are wheel steps: ours, or the user's scrolling.
            if (raw->detail < 4 || raw->detail > 7)
                seen.click = true;
        }
        // Each fetched payload is released before the next event is read.
        XFreeEventData(m_display, cookie);
    }
    return seen;
}

} // namespace platform::x11
