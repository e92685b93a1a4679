// Kapsel - work of the program's start that needs no window, done on a
// second thread while the main thread connects to the display.
#pragma once

#include <thread>

// Made before the application object: reads the font configuration and its
// caches (the toolkit's first text would otherwise do it on the main thread)
// while the toolkit connects to the display. Joined on destruction, which
// main does as soon as the application object exists: the thread is gone
// before the program builds its window, starts other processes (the session
// bus's launcher forks while the window is built) or paints.
class StartupWarmUp {
public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

private:
    std::thread m_thread;
};
