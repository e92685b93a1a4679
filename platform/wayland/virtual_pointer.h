// Kapsel - a pointer of our own on a wlroots compositor (the virtual-pointer
// protocol), for the wheel notches of a scrolling capture. A connection of
// its own; Qt-free.
#pragma once

#include <memory>

#include "platform/gdi/gdi.h"

namespace platform::wayland {

class VirtualPointer {
public:
    // Null when no compositor answers or it offers no virtual pointer.
    static std::unique_ptr<VirtualPointer> Open(const char* display = nullptr);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    // Puts the pointer on a point of the compositor's layout (logical
    // pixels), whose bounding box is bounds.
    void MoveTo(gdi::POINT p, const gdi::RECT& bounds);
    // Turns the wheel by notches (positive: down the page).
    void Turn(int notches);

    struct State;

private:
    explicit VirtualPointer(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

} // namespace platform::wayland
