// Kapsel - the X11 screen: grabbing the root window, the active window and
// its frame. A connection of its own, so that it serves the program, tests and
// benchmarks alike. Qt-free.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/x11/pixel_format.h"

struct xcb_connection_t;

namespace platform::x11 {

class Screen {
public:
    // Connects to $DISPLAY (or the given display); Open() is null when no X
    // server answers.
    static std::unique_ptr<Screen> Open(const char* display = nullptr);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The root window's rectangle: (0, 0, width, height).
    [[nodiscard]] gdi::RECT RootRect() const;
    [[nodiscard]] std::uint32_t Root() const { return m_root; }
    [[nodiscard]] bool HasShm() const { return m_shm; }
    // The root's pixel layout, and whether grabs can read it (a TrueColor
    // or DirectColor visual of 16, 24 or 32 bits per pixel).
    [[nodiscard]] const PixelFormat& Format() const { return m_format; }
    [[nodiscard]] bool CanGrab() const { return m_readable; }

    // Copies area of the root window into a new 32-bit bitmap (0x00RRGGBB),
    // whatever the screen's depth and channel layout. Parts of area beyond
    // the root are black. Null when the server refuses or the layout cannot
    // be read (CanGrab).
    [[nodiscard]] gdi::BitmapPtr Grab(const gdi::RECT& area);
    // The same through plain GetImage, without shared memory.
    [[nodiscard]] gdi::BitmapPtr GrabWithoutShm(const gdi::RECT& area);

    // True when the server is XWayland: its root shows only the X11 clients
    // of a Wayland desktop.
    [[nodiscard]] bool IsXWayland();

    // The active window: with a window manager (a live
    // _NET_SUPPORTING_WM_CHECK) its _NET_ACTIVE_WINDOW, else the input focus.
    // Zero when there is none.
    [[nodiscard]] std::uint32_t ActiveWindow();
    // True when a window manager names itself (_NET_SUPPORTING_WM_CHECK).
    [[nodiscard]] bool HasWindowManager();
    // The top-level window (a child of the root) holding the input focus,
    // 0 for none, the root or PointerRoot.
    [[nodiscard]] std::uint32_t FocusTopLevel();
    // The owner of a selection ("CLIPBOARD_MANAGER"), 0 for none.
    [[nodiscard]] std::uint32_t SelectionOwner(const char* selection);
    // The pointer on the root window, in device pixels.
    [[nodiscard]] std::optional<gdi::POINT> Pointer();
    // Whether the window exists and is mapped and viewable.
    [[nodiscard]] bool IsViewable(std::uint32_t window);
    // A window's whole rectangle with its frame (_NET_FRAME_EXTENTS) and its
    // client area, in root coordinates; nothing when the window is gone.
    [[nodiscard]] std::optional<gdi::RECT> WindowRect(std::uint32_t window);
    [[nodiscard]] std::optional<gdi::RECT> ClientRect(std::uint32_t window);

    // The monitors (RandR 1.5), in the server's order, the primary one
    // marked; one covering the root when RandR names none.
    struct Monitor {
        std::string name;
        gdi::RECT rect;
        bool primary = false;
    };
    [[nodiscard]] std::vector<Monitor> Monitors();

private:
    Screen() = default;
    std::uint32_t Atom(const char* name);
    bool GrabShm(const gdi::RECT& area, gdi::Bitmap& out);
    // A grab straight into a segment that becomes the bitmap's pixels (the
    // screen's layout being the device form): null where that cannot be.
    gdi::BitmapPtr GrabIntoSegment(const gdi::RECT& area);
    bool GrabPlain(const gdi::RECT& area, gdi::Bitmap& out);

    xcb_connection_t* m_conn = nullptr;
    std::uint32_t m_root = 0;
    int m_width = 0, m_height = 0;
    int m_depth = 0;
    PixelFormat m_format;
    bool m_readable = false;
    bool m_shm = false;
    // Shared-memory segments: lent to bitmaps as their pixels (back here when
    // the bitmaps go) or copied out of; up to two idle ones stay attached.
    struct SegmentPool;
    std::shared_ptr<SegmentPool> m_pool;
};

} // namespace platform::x11
