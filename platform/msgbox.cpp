// Kapsel - the one message box function every part of the program calls.
#include "platform/msgbox.h"

#include <cstdio>
#include <utility>

namespace platform {

namespace {
MessageBoxHandler& Handler()
{
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

int MessageBox(const std::string& text, unsigned style)
{
    if (Handler())
        return Handler()(text, style);
    std::fprintf(stderr, "kapsel: %s\n", text.c_str());
    return IDOK;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::swap(Handler(), handler);
    return handler;
}

} // namespace platform
