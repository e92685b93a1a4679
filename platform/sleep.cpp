#include "platform/sleep.h"

#include <QEventLoop>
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
    } else if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // Qt writes its Wayland requests out when its event loop runs: one
        // pass sends the hiding of our windows before the wait.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace platform
