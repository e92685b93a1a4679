#include "platform/sleep.h"

#include <QGuiApplication>
#include <chrono>
#include <thread>
#include <xcb/xcb.h>

namespace platform {

void Sleep(int ms)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t* c = x11->connection())
                xcb_flush(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace platform
