#include "platform/x11/keyboard.h"

// Qt first: the X headers define macros that clash with Qt's names.
#include "platform/x11/window_message.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <memory>

namespace platform::x11 {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const
    {
        if (d)
            XCloseDisplay(d);
    }
};

struct Indicators {
    std::unique_ptr<Display, DisplayCloser> display;
    Atom kana = None, caps = None, num = None, scroll = None;
};

Indicators* Open()
{
    static Indicators ind;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (IsX11())
            ind.display.reset(XOpenDisplay(nullptr));
        if (ind.display) {
            Display* d = ind.display.get();
            ind.kana = XInternAtom(d, "Kana", False);
            ind.caps = XInternAtom(d, "Caps Lock", False);
            ind.num = XInternAtom(d, "Num Lock", False);
            ind.scroll = XInternAtom(d, "Scroll Lock", False);
        }
    }
    return ind.display ? &ind : nullptr;
}

bool On(Display* d, Atom name)
{
    Bool state = False;
    if (!XkbGetNamedIndicator(d, name, nullptr, &state, nullptr, nullptr))
        return false;
    return state;
}

} // namespace

std::optional<LockKeys> ReadLockKeys()
{
    Indicators* ind = Open();
    if (!ind)
        return std::nullopt;
    Display* d = ind->display.get();
    return LockKeys{On(d, ind->kana), On(d, ind->caps), On(d, ind->num), On(d, ind->scroll)};
}

} // namespace platform::x11
