/*
 * Reads the Kana, Caps, Num and Scroll lock indicators from the X server through the keyboard
 * extension, on the toolkit's own xcb connection. The four indicator names are turned into atoms
 * once and then kept. Each read sends all four named-indicator requests before it collects any
 * reply, so it waits on the server only once. Without a connection the result is empty; without
 * the extension every lock reads as off.
 */
#include "platform/x11/keyboard.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
// The protocol header names a field "explicit".
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include "platform/x11/window_message.h"

namespace platform::x11 {

namespace {

// xcb hands out replies allocated with malloc, so each Reply releases its reply with free.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// The order matches the LockKeys fields as they are filled at the end of ReadLockKeys: kana, caps,
// num, scroll.
constexpr const char* kIndicatorNames[] = {"Kana", "Caps Lock", "Num Lock", "Scroll Lock"};

// The indicators' names as atoms, asked for once, all in one round trip.
const std::array<xcb_atom_t, 4>& IndicatorAtoms(xcb_connection_t* c)
{
    static std::array<xcb_atom_t, 4> atoms{};
    static bool asked = false;
    if (!asked) {
        // The flag is set before the requests go out, so a name that fails to intern is not asked
        // for again and keeps atom 0 (XCB_ATOM_NONE).
        asked = true;
        std::array<xcb_intern_atom_cookie_t, 4> cookies{};
        for (std::size_t i = 0; i < cookies.size(); ++i)
            cookies[i] =
                xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(kIndicatorNames[i])), kIndicatorNames[i]);
        for (std::size_t i = 0; i < cookies.size(); ++i)
            if (Reply<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(c, cookies[i], nullptr)})
                atoms[i] = r->atom;
    }
    return atoms;
}

} // namespace

std::optional<LockKeys> ReadLockKeys()
{
    // The toolkit's own connection: it has set up the keyboard extension.
    xcb_connection_t* c = QtConnection();
    if (!c)
        return std::nullopt;
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    // A server without the extension gives all locks off rather than nothing.
    if (!xkb || !xkb->present)
        return LockKeys{};
    const std::array<xcb_atom_t, 4>& atoms = IndicatorAtoms(c);
    std::array<xcb_xkb_get_named_indicator_cookie_t, 4> cookies{};
    for (std::size_t i = 0; i < atoms.size(); ++i)
        cookies[i] = xcb_xkb_get_named_indicator(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                                 XCB_XKB_ID_DFLT_XI_ID, atoms[i]);
    std::array<bool, 4> on{};
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_xkb_get_named_indicator_reply_t> r{xcb_xkb_get_named_indicator_reply(c, cookies[i], nullptr)};
        // An indicator counts as on only when its atom exists, a reply arrived, and the server
        // both found it and reports it lit.
        on[i] = atoms[i] != XCB_ATOM_NONE && r && r->found && r->on;
    }
    return LockKeys{on[0], on[1], on[2], on[3]};
}

} // namespace platform::x11
