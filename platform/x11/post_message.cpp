// Kapsel - posting window messages over xcb.
#include "platform/x11/post_message.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "platform/window_message_protocol.h"

namespace platform::x11 {

// Opens its own connection to the default display for this one message. True only when the atom
// was interned and the server accepted the event.
bool PostWindowMessage(std::uint32_t window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const char* name = kWindowMessageAtom;
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    // A failed intern still sends the event, with type 0, but the call then returns false.
    ev.type = r ? r->atom : 0;
    std::free(r);
    ev.data.data32[0] = message;
    ev.data.data32[1] = wParam;
    ev.data.data32[2] = lParam;
    // With no propagation and an empty event mask, X delivers the event to the client that created
    // the destination window.
    xcb_void_cookie_t cookie =
        xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    // Checking the request flushes it and waits for the server's answer, so the event is out
    // before the connection closes.
    xcb_generic_error_t* e = xcb_request_check(c, cookie); // BadWindow: nobody there
    const bool sent = e == nullptr && ev.type != 0;
    std::free(e);
    xcb_disconnect(c);
    return sent;
}

} // namespace platform::x11
