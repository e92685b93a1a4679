#include "platform/sleep.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

#include "platform/x11/window_message.h"

namespace platform {

namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// True while the top-level X window holding `window` (itself, or the frame
// a window manager put around it) is still on the screen.
bool HolderViewable(xcb_connection_t* c, xcb_window_t window)
{
    xcb_window_t w = window;
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!t)
            return false; // gone
        if (t->parent == t->root || t->parent == XCB_NONE)
            break;
        w = t->parent;
    }
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// A hidden window of ours whose frame is still shown: the window manager has
// not yet taken it away.
bool HiddenWindowStillShown(xcb_connection_t* c)
{
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (!w->handle() || w->isVisible())
            continue;
        const Qt::WindowType type = w->type();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
            continue; // menus and tips have no frame and go at once
        if (HolderViewable(c, static_cast<xcb_window_t>(w->winId())))
            return true;
    }
    return false;
}

} // namespace

void Sleep(int ms)
{
    if (xcb_connection_t* c = x11::QtConnection()) {
        xcb_flush(c);
    } else if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // Qt writes its Wayland requests out when its event loop runs: one
        // pass sends the hiding of our windows before the wait.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SettleScreen(int ms)
{
    Sleep(ms);
    xcb_connection_t* c = x11::QtConnection();
    if (!c)
        return; // a compositor keeps every window's own picture
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (HiddenWindowStillShown(c) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->isMinimized())
                w->repaint(); // painted and put on the window now, not at the next event
    }
    // A round trip: the server has drawn all of it before another
    // connection grabs the screen.
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace platform
