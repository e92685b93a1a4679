// Kapsel Wayland test helper:
//   helper grab OUT.bmp         the composed desktop through the screen copy, as a BMP
//   helper outputs              the outputs: name, logical and picture rectangles, scale
//   helper window W H TITLE     a window showing a known pattern, until killed
//   helper portal PNG LOG       a stand-in desktop portal on the session bus (see portal_standin.h)
//   helper pointer W H STEP...  a virtual pointer over a layout of W x H units: "move X Y", "wheel" (a notch down),
//                               "press", "release", "wait MS" (a headless compositor has no mouse)
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <linux/input-event-codes.h>
#include <string>
#include <thread>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include "platform/wayland/screencopy.h"
#include "raster/dib.h"
#include "tests/wayland/portal_standin.h"

namespace {

// Each channel is a simple function of x and y masked to a byte, so a grab can be checked pixel by
// pixel against the same function.
QImage Pattern(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, (x + 3 * y) & 0xFF);
    }
    return image;
}

class PatternWindow : public QWidget {
public:
    // resize sets the logical size. m_w and m_h are only stored.
    explicit PatternWindow(int w, int h) : m_w(w), m_h(h) { resize(w, h); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Device pixels: the pattern is the same however the output scales.
        const qreal s = devicePixelRatioF();
        QImage image = Pattern(static_cast<int>(width() * s), static_cast<int>(height() * s));
        // Setting the ratio makes drawImage map the device-sized image onto the logical widget
        // area one to one.
        image.setDevicePixelRatio(s);
        p.drawImage(0, 0, image);
    }

private:
    int m_w, m_h;
};

// Returns 2 when no screen copy is available, 1 when the grab or the save fails, and 0 on success.
int Grab(const char* out)
{
    auto sc = platform::wayland::ScreenCopy::Open();
    if (!sc) {
        std::fprintf(stderr, "no screen copy\n");
        return 2;
    }
    gdi::BitmapPtr image = sc->GrabDesktop();
    if (!image) {
        std::fprintf(stderr, "grab failed\n");
        return 1;
    }
    // SaveDcToBmpFile reads from a memory DC, so the bitmap is selected into one; the rectangle
    // covers the whole image.
    auto dc = gdi::Dc::CreateCompatible(nullptr);
    dc->SelectObject(image);
    return raster::SaveDcToBmpFile(out, *dc, gdi::RECT{0, 0, image->Width(), image->Height()}) ? 0 : 1;
}

int Outputs()
{
    auto sc = platform::wayland::ScreenCopy::Open();
    if (!sc)
        return 2;
    // One line is printed per output: the logical rectangle, then the device rectangle, then the
    // scale.
    for (const auto& o : sc->Outputs())
        std::printf("%s %d,%d %dx%d -> %d,%d %dx%d scale %.3f\n", o.name.c_str(), o.logical.left, o.logical.top,
                    o.logical.Width(), o.logical.Height(), o.device.left, o.device.top, o.device.Width(),
                    o.device.Height(), o.scale);
    return 0;
}

// Both members stay null until the registry announces the matching global.
struct PointerGlobals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

int Pointer(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 2;
    PointerGlobals g;
    wl_registry* registry = wl_display_get_registry(display);
    // The listener is static so it outlives the call while the registry still uses it. Only the
    // first seat is bound; a later manager overwrites an earlier one.
    static const wl_registry_listener listener{
        [](void* data, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
            auto* g = static_cast<PointerGlobals*>(data);
            if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
                g->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
            else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
                g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                    wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &g);
    // One roundtrip lets the registry deliver the globals that already exist, which fills g.
    wl_display_roundtrip(display);
    if (!g.manager) {
        std::fprintf(stderr, "no virtual pointer\n");
        return 2;
    }
    zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    wl_display_roundtrip(display);
    // Clients learn of the new pointer and bind it before the first move.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // W and H are the extent that absolute motion is scaled against: "move 50 25" over 100 by 50
    // puts the pointer in the middle of the layout.
    const auto w = static_cast<std::uint32_t>(std::atoi(argv[2])), h = static_cast<std::uint32_t>(std::atoi(argv[3]));
    // Each event takes the next timestamp, so the times always increase.
    std::uint32_t time = 1;
    for (int i = 4; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "move" && i + 2 < argc) {
            zwlr_virtual_pointer_v1_motion_absolute(p, time++, static_cast<std::uint32_t>(std::atoi(argv[i + 1])),
                                                    static_cast<std::uint32_t>(std::atoi(argv[i + 2])), w, h);
            i += 2;
        } else if (step == "press" || step == "release") {
            zwlr_virtual_pointer_v1_button(p, time++, BTN_LEFT,
                                           step == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                           : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (step == "wheel") {
            // One notch down, as a mouse wheel sends it.
            zwlr_virtual_pointer_v1_axis_source(p, WL_POINTER_AXIS_SOURCE_WHEEL);
            // A value of 15 with a discrete count of 1 is a single notch.
            zwlr_virtual_pointer_v1_axis_discrete(p, time++, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(15), 1);
        } else if (step == "wait" && i + 1 < argc) {
            wl_display_roundtrip(display);
            // A wait flushes the pending requests and then sleeps. continue skips the frame,
            // because no pointer event was sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
            continue;
        } else {
            std::fprintf(stderr, "bad step %s\n", step.c_str());
            return 2;
        }
        // frame closes the group of events just sent. The roundtrip and the pause let the
        // compositor and its clients handle them before the next step.
        zwlr_virtual_pointer_v1_frame(p);
        wl_display_roundtrip(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // A last pause lets the final events reach clients before the pointer is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    zwlr_virtual_pointer_v1_destroy(p);
    zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    if (g.seat)
        wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Each mode checks that argc covers the arguments it reads, for example W, H and TITLE for
    // window; anything else prints usage and returns 2.
    if (argc >= 3 && std::strcmp(argv[1], "grab") == 0)
        return Grab(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "outputs") == 0)
        return Outputs();
    if (argc >= 4 && std::strcmp(argv[1], "pointer") == 0)
        return Pointer(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "portal") == 0)
        return RunPortalStandIn(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "window") == 0) {
        QApplication app(argc, argv);
        PatternWindow w(std::atoi(argv[2]), std::atoi(argv[3]));
        w.setWindowTitle(QString::fromLocal8Bit(argv[4]));
        w.show();
        return app.exec();
    }
    std::fprintf(stderr, "usage: see the source\n");
    return 2;
}
