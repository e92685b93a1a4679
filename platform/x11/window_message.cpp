/*
 * Lets the Qt application, when it runs on the xcb platform, receive window messages sent to one
 * of its windows as ClientMessages on Qt's own connection. The filter interns the protocol's atom
 * once when constructed and registers with the application. Every native xcb event then passes
 * through nativeEventFilter, which checks the event type, atom, target window and 32-bit format
 * before calling the handler with the first three data words. Off X11 no filter is installed and
 * the atom stays zero.
 */
#include "platform/x11/window_message.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "platform/window_message_protocol.h"

namespace platform::x11 {

bool IsX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_connection_t* QtConnection()
{
    if (!IsX11())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void FlushQtConnection()
{
    if (xcb_connection_t* c = QtConnection())
        xcb_flush(c);
}

WindowMessageFilter::WindowMessageFilter(unsigned long window, Handler handler)
    : m_window(window), m_handler(std::move(handler))
{
    if (xcb_connection_t* c = QtConnection()) {
        const char* name = kWindowMessageAtom;
        xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
            m_atom = reply->atom;
            std::free(reply);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

WindowMessageFilter::~WindowMessageFilter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowMessageFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !m_atom)
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // Masking the top bit also accepts messages delivered through SendEvent.
    if ((ev->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
    if (cm->type != m_atom || cm->window != m_window || cm->format != 32)
        return false;
    // Returning true stops Qt from handling the event any further.
    m_handler(cm->data.data32[0], cm->data.data32[1], cm->data.data32[2]);
    return true;
}

} // namespace platform::x11
