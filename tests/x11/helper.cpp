// Kapsel X11 test helper:
//   helper window W H X Y          a window showing a known pattern, until killed
//   helper recorder W H X Y FILE   a window that logs right-button events to FILE
//   helper post WINDOW MSG WPARAM  sends a window message like the hook does
//   helper check BMP W H OX OY CW CH
//                                  BMP is W x H and holds the pattern's CW x CH at (OX, OY)
//   helper grab OUT.bmp            the root window as a BMP file
//   helper same A.bmp B.bmp [X Y W H]
//                                  the two images are equal (outside the rectangle)
//   helper shifted BMP SX SY       BMP holds the pattern from (SX, SY) on
//   helper near A.bmp B.bmp TOL [X Y]
//                                  A equals B's area at (X, Y) within TOL per channel
//   helper region A.bmp ROOT.bmp X Y
//                                  A equals ROOT's area at (X, Y) of A's size
//   helper owner SELECTION         true when somebody owns the selection
//   helper grabbed                 true when another client holds the keyboard
//                                  grab (a menu that takes the keys)
//   helper held MODS               true when another client holds the passive
//                                  grab of the right button on the root with
//                                  the modifier mask MODS (4 Ctrl, 1 Shift)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "platform/x11/post_message.h"

#include "platform/x11/screen.h"
#include "raster/dib.h"

namespace {

std::uint32_t Pattern(int x, int y)
{
    return (static_cast<std::uint32_t>((x * 7) & 0xFF) << 16) | (static_cast<std::uint32_t>((y * 5) & 0xFF) << 8) |
           static_cast<std::uint32_t>((x + 3 * y) & 0xFF);
}

// A managed window placed where asked (USPosition, USSize), mapped.
xcb_window_t CreateWindow(xcb_connection_t* c, int w, int h, int x, int y, const char* title, std::uint32_t background,
                          std::uint32_t events)
{
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t win = xcb_generate_id(c);
    const std::uint32_t values[] = {background, events};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(std::strlen(title)), title);
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;
    hints[1] = static_cast<std::uint32_t>(x);
    hints[2] = static_cast<std::uint32_t>(y);
    hints[3] = static_cast<std::uint32_t>(w);
    hints[4] = static_cast<std::uint32_t>(h);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(c, win);
    return win;
}

int Window(int w, int h, int x, int y)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t win = CreateWindow(c, w, h, x, y, "kapsel-test-window", s->black_pixel, XCB_EVENT_MASK_EXPOSURE);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, win, 0, nullptr);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx)
            pixels[static_cast<std::size_t>(yy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(xx)] =
                Pattern(xx, yy);
    xcb_flush(c);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        if ((e->response_type & 0x7F) == XCB_EXPOSE) {
            // In bands, within the request size.
            const int band = std::max(1, 60000 / w);
            for (int y0 = 0; y0 < h; y0 += band) {
                const int bh = std::min(band, h - y0);
                xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, static_cast<std::uint16_t>(w),
                              static_cast<std::uint16_t>(bh), 0, static_cast<std::int16_t>(y0), 0, 24,
                              static_cast<std::uint32_t>(w * bh * 4),
                              reinterpret_cast<const std::uint8_t*>(pixels.data() + static_cast<std::size_t>(y0) * w));
            }
            xcb_flush(c);
        }
        std::free(e);
    }
    return 0;
}

// A window that writes each right-button press and release it receives to
// file, one line each ("press 3" / "release 3").
int Recorder(int w, int h, int x, int y, const char* file)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    CreateWindow(c, w, h, x, y, "kapsel-recorder", s->white_pixel,
                 XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE);
    xcb_flush(c);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        const std::uint8_t type = e->response_type & 0x7F;
        if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
            auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
            if (std::FILE* f = std::fopen(file, "a")) {
                std::fprintf(f, "%s %d\n", type == XCB_BUTTON_PRESS ? "press" : "release", b->detail);
                std::fclose(f);
            }
        }
        std::free(e);
    }
    return 0;
}

// Sends a window message as the hook library does.
int Post(std::uint32_t window, std::uint32_t message, std::uint32_t wParam)
{
    return platform::x11::PostWindowMessage(window, message, wParam, 0) ? 0 : 2;
}

gdi::BitmapPtr Load(const char* path)
{
    gdi::BitmapPtr bm;
    if (!raster::LoadBmpFile(path, bm)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(3);
    }
    return bm;
}

int Check(const char* path, int w, int h, int ox, int oy, int cw, int ch)
{
    gdi::BitmapPtr bm = Load(path);
    if (bm->Width() != w || bm->Height() != h) {
        std::fprintf(stderr, "%s is %d x %d, expected %d x %d\n", path, bm->Width(), bm->Height(), w, h);
        return 1;
    }
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            if (bm->GetValue(ox + x, oy + y) != Pattern(x, y)) {
                std::fprintf(stderr, "pixel (%d,%d): %06x, expected %06x\n", ox + x, oy + y,
                             bm->GetValue(ox + x, oy + y), Pattern(x, y));
                return 1;
            }
    return 0;
}

int Compare(const gdi::Bitmap& a, const gdi::Bitmap& b, int ax, int ay, const gdi::RECT& ignore)
{
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            if (gdi::PtInRect(ignore, gdi::POINT{x, y}))
                continue;
            if (a.GetValue(x, y) != b.GetValue(ax + x, ay + y)) {
                std::fprintf(stderr, "differs at (%d,%d): %06x vs %06x\n", x, y, a.GetValue(x, y),
                             b.GetValue(ax + x, ay + y));
                return 1;
            }
        }
    return 0;
}

// A equals B's area at (ax, ay) within tol per channel.
int CompareNear(const gdi::Bitmap& a, const gdi::Bitmap& b, int ax, int ay, int tol)
{
    if (ax + a.Width() > b.Width() || ay + a.Height() > b.Height()) {
        std::fprintf(stderr, "A does not fit in B at (%d,%d)\n", ax, ay);
        return 1;
    }
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const std::uint32_t p = a.GetValue(x, y), q = b.GetValue(ax + x, ay + y);
            for (int shift : {0, 8, 16}) {
                const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
                if (d > tol || d < -tol) {
                    std::fprintf(stderr, "differs at (%d,%d): %06x vs %06x\n", x, y, p, q);
                    return 1;
                }
            }
        }
    return 0;
}

// A connection to $DISPLAY, or null.
xcb_connection_t* Connect()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "window" && argc == 6)
        return Window(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (cmd == "recorder" && argc == 7)
        return Recorder(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    if (cmd == "post" && argc == 5)
        return Post(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0)),
                    static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0)),
                    static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 0)));
    if (cmd == "check" && argc == 9)
        return Check(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                     std::atoi(argv[7]), std::atoi(argv[8]));
    if (cmd == "grab" && argc == 3) {
        auto screen = platform::x11::Screen::Open();
        if (!screen)
            return 2;
        auto dc = gdi::Dc::CreateCompatible(nullptr);
        dc->SelectObject(screen->Grab(screen->RootRect()));
        return raster::SaveDcToBmpFile(argv[2], *dc, screen->RootRect()) ? 0 : 1;
    }
    if (cmd == "same" && (argc == 4 || argc == 8)) {
        gdi::BitmapPtr a = Load(argv[2]), b = Load(argv[3]);
        if (a->Width() != b->Width() || a->Height() != b->Height()) {
            std::fprintf(stderr, "sizes differ: %dx%d vs %dx%d\n", a->Width(), a->Height(), b->Width(), b->Height());
            return 1;
        }
        gdi::RECT ignore{};
        if (argc == 8)
            ignore = gdi::RECT{std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[4]) + std::atoi(argv[6]),
                               std::atoi(argv[5]) + std::atoi(argv[7])};
        return Compare(*a, *b, 0, 0, ignore);
    }
    if (cmd == "region" && argc == 6) {
        gdi::BitmapPtr a = Load(argv[2]), root = Load(argv[3]);
        return Compare(*a, *root, std::atoi(argv[4]), std::atoi(argv[5]), gdi::RECT{});
    }
    if (cmd == "shifted" && argc == 5) {
        // BMP holds the pattern starting at pattern coordinates (SX, SY).
        gdi::BitmapPtr a = Load(argv[2]);
        const int sx = std::atoi(argv[3]), sy = std::atoi(argv[4]);
        for (int y = 0; y < a->Height(); ++y)
            for (int x = 0; x < a->Width(); ++x)
                if (a->GetValue(x, y) != Pattern(sx + x, sy + y)) {
                    std::fprintf(stderr, "pixel (%d,%d) differs\n", x, y);
                    return 1;
                }
        return 0;
    }
    if (cmd == "near" && (argc == 5 || argc == 7)) {
        gdi::BitmapPtr a = Load(argv[2]), b = Load(argv[3]);
        return CompareNear(*a, *b, argc == 7 ? std::atoi(argv[5]) : 0, argc == 7 ? std::atoi(argv[6]) : 0,
                           std::atoi(argv[4]));
    }
    if (cmd == "owner" && argc == 3) {
        xcb_connection_t* c = Connect();
        if (!c)
            return 2;
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(argv[2])), argv[2]), nullptr);
        xcb_window_t owner = XCB_NONE;
        if (atom && atom->atom != XCB_NONE) {
            xcb_get_selection_owner_reply_t* r =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owner = r ? r->owner : XCB_NONE;
            std::free(r);
        }
        std::free(atom);
        xcb_disconnect(c);
        return owner != XCB_NONE ? 0 : 1;
    }
    if (cmd == "grabbed" && argc == 2) {
        xcb_connection_t* c = Connect();
        if (!c)
            return 2;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // The release goes with the grab, before its answer is read: the
        // server handles both in one go, so that a program grabbing at that
        // moment (a menu being shown) is not refused because of this probe.
        const xcb_grab_keyboard_cookie_t cookie =
            xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
        xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(c, cookie, nullptr);
        const bool other = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        std::free(r);
        xcb_disconnect(c);
        return other ? 0 : 1;
    }
    if (cmd == "held" && argc == 3) {
        xcb_connection_t* c = Connect();
        if (!c)
            return 2;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto mods = static_cast<std::uint16_t>(std::atoi(argv[2]));
        // Released in the same go as taken (see "grabbed"): a program taking
        // this grab at that moment is not refused because of the probe.
        const xcb_void_cookie_t cookie =
            xcb_grab_button_checked(c, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                    XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_3, mods);
        xcb_ungrab_button(c, XCB_BUTTON_INDEX_3, root, mods);
        xcb_flush(c);
        xcb_generic_error_t* e = xcb_request_check(c, cookie);
        const bool other = e && e->error_code == 10; // BadAccess: somebody holds it
        std::free(e);
        xcb_disconnect(c);
        return other ? 0 : 1;
    }
    if (cmd == "size" && argc == 3) {
        gdi::BitmapPtr a = Load(argv[2]);
        std::printf("%d %d\n", a->Width(), a->Height());
        return 0;
    }
    std::fprintf(stderr, "usage: see the comment at the top of helper.cpp\n");
    return 2;
}
