// Kapsel - work of the program's start that needs no window, done on a
// second thread while the main thread connects to the display.
#pragma once

#include <thread>

// Starts reading the font configuration and its caches (the toolkit's first
// text would otherwise do it on the main thread). main joins the thread as
// soon as the application object exists, so that nothing of it runs while
// the window is built or the toolkit forks (the session bus's launcher).
// Not joinable when no thread could be had.
std::thread ReadFontConfigurationAhead();
