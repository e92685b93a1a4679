// Kapsel - wheel notches through the virtual-pointer protocol.
#include "platform/wayland/virtual_pointer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace platform::wayland {

// The objects of one connection, filled in by Open and by the registry callback; any of them may
// still be null when Open gives up part way.
struct VirtualPointer::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;

    // Destroys in reverse order of creation: the pointer before its manager, the bound globals
    // before the registry. A last round trip makes sure the destroy requests reach the compositor
    // before the socket closes.
    ~State()
    {
        if (pointer)
            zwlr_virtual_pointer_v1_destroy(pointer);
        if (manager)
            zwlr_virtual_pointer_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display) {
            wl_display_roundtrip(display);
            wl_display_disconnect(display);
        }
    }

    // Event timestamps are steady-clock milliseconds cut down to 32 bits, so they wrap after about
    // 49.7 days.
    [[nodiscard]] std::uint32_t Now() const
    {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
};

namespace {

// Binds the first seat and the first virtual-pointer manager announced, both at version 1. Later
// ones and every other interface are ignored.
void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* s = static_cast<VirtualPointer::State*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !s->seat)
        s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !s->manager)
        s->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

// Removed globals are not tracked; objects already bound stay as they are.
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistry{Global, GlobalRemove};

} // namespace

std::unique_ptr<VirtualPointer> VirtualPointer::Open(const char* display)
{
    auto s = std::make_unique<State>();
    s->display = wl_display_connect(display);
    if (!s->display)
        return nullptr;
    s->registry = wl_display_get_registry(s->display);
    wl_registry_add_listener(s->registry, &kRegistry, s.get());
    // This first round trip delivers the announced globals to Global. Without a manager there is
    // nothing to create. A missing seat stays null and is passed on as is, which the protocol
    // allows.
    if (wl_display_roundtrip(s->display) < 0 || !s->manager)
        return nullptr;
    s->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s->manager, s->seat);
    // The second round trip makes sure the compositor has taken the new pointer before it is used.
    // On every early return the State destructor releases whatever was already created.
    if (!s->pointer || wl_display_roundtrip(s->display) < 0)
        return nullptr;
    return std::unique_ptr<VirtualPointer>(new VirtualPointer(std::move(s)));
}

VirtualPointer::VirtualPointer(std::unique_ptr<State> state) : m(std::move(state)) {}

VirtualPointer::~VirtualPointer() = default;

void VirtualPointer::MoveTo(gdi::POINT p, const gdi::RECT& bounds)
{
    // Absolute positions are shares of the extent, laid over the layout's
    // bounding box.
    const int w = std::max(1, bounds.Width()), h = std::max(1, bounds.Height());
    // Clamping keeps the point inside the extent. With bounds 3840 by 1080 starting at (0, 0), the
    // point (4000, 500) is sent as x 3839, y 500 out of 3840 by 1080.
    const auto x = static_cast<std::uint32_t>(std::clamp(p.x - bounds.left, 0, w - 1));
    const auto y = static_cast<std::uint32_t>(std::clamp(p.y - bounds.top, 0, h - 1));
    zwlr_virtual_pointer_v1_motion_absolute(m->pointer, m->Now(), x, y, static_cast<std::uint32_t>(w),
                                            static_cast<std::uint32_t>(h));
    zwlr_virtual_pointer_v1_frame(m->pointer);
    // The round trip returns only once the compositor has handled the motion, so a following Turn
    // scrolls at the new place.
    wl_display_roundtrip(m->display);
}

void VirtualPointer::Turn(int notches)
{
    // The sign of notches gives the direction. Zero notches sends no events but still makes the
    // final round trip.
    const int step = notches < 0 ? -1 : 1;
    for (int i = 0; i < std::abs(notches); ++i) {
        const std::uint32_t t = m->Now();
        // Each notch is one complete frame (source, discrete axis event, frame) with its own
        // timestamp.
        zwlr_virtual_pointer_v1_axis_source(m->pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        // One notch: 15 units of motion, one discrete step, as mice send.
        zwlr_virtual_pointer_v1_axis_discrete(m->pointer, t, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                              wl_fixed_from_int(15 * step), step);
        zwlr_virtual_pointer_v1_frame(m->pointer);
    }
    // One round trip after all the notches sends them together and waits until the compositor has
    // taken them.
    wl_display_roundtrip(m->display);
}

} // namespace platform::wayland
