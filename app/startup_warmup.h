// Kapsel - work of the program's start that needs no window, done on a
// second thread while the main thread connects to the display and builds the
// main window.
#pragma once

#include <future>
#include <thread>

// Made before the application object: reads the font configuration and its
// caches at once (the toolkit's first text would otherwise do it on the main
// thread), and draws the program's artwork once ApplicationReady says the
// application object exists (painting needs its font). Whoever needs the
// artwork meanwhile waits for it where it is used. The thread is joined on
// destruction; unless told the application is ready, it draws nothing.
class StartupWarmUp {
public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    void ApplicationReady();

private:
    void Release(bool ready);

    std::promise<bool> m_ready;
    bool m_released = false;
    std::thread m_thread;
};
