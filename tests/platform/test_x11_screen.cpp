// Kapsel tests - grabbing the root window of a real X server ($DISPLAY).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

#include "platform/x11/screen.h"

namespace {

// The colour differs between most nearby positions, and each channel wraps at 8 bits. For example,
// (9, 4) gives red 63, green 20 and blue 9 + 12 = 21, which is 0x3F1415.
std::uint32_t Colour(int x, int y)
{
    return (static_cast<std::uint32_t>((x * 7) & 0xFF) << 16) | (static_cast<std::uint32_t>((y * 5) & 0xFF) << 8) |
           static_cast<std::uint32_t>((x + 3 * y) & 0xFF);
}

// A null display name makes xcb_connect use $DISPLAY. A failed connection still has to be checked
// with xcb_connection_has_error.
struct Connection {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ~Connection() { xcb_disconnect(c); }
};

// The root's pixels through plain GetImage, reduced to their colour.
std::vector<std::uint32_t> RootColours(xcb_connection_t* c, xcb_window_t root, const gdi::RECT& r)
{
    // One GetImage request per row. Each reply is read as 32-bit pixels, which holds for the
    // 24-bit-deep root checked below.
    std::vector<std::uint32_t> out;
    for (int y = r.top; y < r.bottom; ++y) {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> img(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(r.left),
                                              static_cast<std::int16_t>(y), static_cast<std::uint16_t>(r.Width()), 1,
                                              ~0u),
                                nullptr),
            &std::free);
        // A failed row empties the whole result, so the caller's size check fails instead of
        // comparing against partial data.
        if (!img)
            return {};
        const auto* p = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img.get()));
        // Masking drops whatever the server keeps in the unused byte, leaving only the colour the
        // grab must match.
        for (int x = 0; x < r.Width(); ++x)
            out.push_back(p[x] & 0xFFFFFFu);
    }
    return out;
}

} // namespace

// Servers may keep 0xFF in the unused byte of 24-bit pixels (here: a
// window's contents put with it set). Grabs give the colour with 0 there,
// wherever the area lies and however wide it is.
TEST(ScreenOnX11, GrabsGiveTheDeviceFormWhateverTheServerKeepsInTheUnusedByte)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no DISPLAY";
    Connection conn;
    ASSERT_FALSE(xcb_connection_has_error(conn.c));
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conn.c)).data;
    // Only a 24-bit-deep root with 32-bit pixels has an unused byte to test.
    if (s->root_depth != 24)
        GTEST_SKIP() << "the root is not 24 bits deep";
    auto screen = platform::x11::Screen::Open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->CanGrab());

    // An unmanaged window at (40, 30) showing the colours with 0xFF above them.
    const int wx = 40, wy = 30, ww = 700, wh = 500;
    // override_redirect (value 1) leaves the window unmanaged, so it stays at exactly (40, 30), as
    // the position check below expects.
    const xcb_window_t win = xcb_generate_id(conn.c);
    const std::uint32_t values[] = {1};
    xcb_create_window(conn.c, XCB_COPY_FROM_PARENT, win, s->root, wx, wy, ww, wh, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn.c, win);
    const xcb_gcontext_t gc = xcb_generate_id(conn.c);
    xcb_create_gc(conn.c, gc, win, 0, nullptr);
    // With a width of 700 the band is 85 rows (59500 pixels a request). Five full bands and a last
    // one of 75 rows cover the 500 rows.
    const int band = 60000 / ww;
    for (int y0 = 0; y0 < wh; y0 += band) {
        const int h = std::min(band, wh - y0);
        std::vector<std::uint32_t> rows;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = 0; x < ww; ++x)
                rows.push_back(0xFF000000u | Colour(x, y));
        // Each pixel is put with 0xFF in its top byte, at depth 24; the data length is the pixel
        // count times 4 bytes.
        xcb_put_image(conn.c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, ww, static_cast<std::uint16_t>(h), 0,
                      static_cast<std::int16_t>(y0), 0, 24, static_cast<std::uint32_t>(rows.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(rows.data()));
    }
    // The puts must be sent before the root is polled for them.
    xcb_flush(conn.c);
    // The server really keeps the byte (else this test shows nothing).
    bool shown = false;
    // Polls for up to about two seconds, until the root pixel at window position (9, 4) comes back
    // with its 0xFF byte still set.
    for (int i = 0; i < 100 && !shown; ++i) {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> img(
            xcb_get_image_reply(
                conn.c, xcb_get_image(conn.c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, wx + 9, wy + 4, 1, 1, ~0u), nullptr),
            &std::free);
        shown = img &&
                *reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img.get())) == (0xFF000000u | Colour(9, 4));
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(shown) << "the window's pixels did not reach the root with their unused byte";

    const gdi::RECT root = screen->RootRect();
    // The areas cover several bands, the window's own bounds, odd sizes, a single pixel, and a
    // part lying past the root's bottom-right corner.
    const gdi::RECT cases[] = {
        root,                                                                   // the whole screen, many bands
        {wx, wy, wx + ww, wy + wh},                                             // the window exactly
        {wx + 3, wy + 7, wx + 3 + 333, wy + 7 + 77},                            // odd width and height
        {wx + 5, wy + 5, wx + 6, wy + 6},                                       // one pixel
        {wx + 1, wy + 2, wx + 1 + 17, wy + 2 + 401},                            // narrow and tall
        {root.right - 50, root.bottom - 40, root.right + 30, root.bottom + 20}, // partly beyond
    };
    for (int round = 0; round < 2; ++round) // the second round reuses kept segments
        for (const gdi::RECT& r : cases)
            for (const bool shm : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "area " << r.left << "," << r.top << " " << r.Width() << "x"
                                                  << r.Height() << (shm ? " shm" : " plain") << " round " << round);
                gdi::BitmapPtr bm = shm ? screen->Grab(r) : screen->GrabWithoutShm(r);
                ASSERT_TRUE(bm);
                // The bitmap has the requested size even when part of the area lies outside the
                // root.
                ASSERT_EQ(bm->Width(), r.Width());
                ASSERT_EQ(bm->Height(), r.Height());
                gdi::RECT inside;
                // inside is the part of the area on the root; for the partly-beyond area it is 50
                // x 40.
                ASSERT_TRUE(gdi::IntersectRect(&inside, r, root));
                const std::vector<std::uint32_t> colours = RootColours(conn.c, s->root, inside);
                ASSERT_EQ(colours.size(), static_cast<std::size_t>(inside.Width()) * inside.Height());
                // After five wrong pixels the grab's remaining pixels are skipped, which keeps the
                // failure output short.
                int wrong = 0;
                for (int y = r.top; y < r.bottom && wrong < 5; ++y)
                    for (int x = r.left; x < r.right && wrong < 5; ++x) {
                        const std::uint32_t got =
                            reinterpret_cast<const std::uint32_t*>(bm->Row(y - r.top))[x - r.left];
                        std::uint32_t want = 0; // beyond the root: black
                        // Inside the root, the expected value comes from the plain GetImage
                        // reading with its unused byte masked off.
                        if (x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom)
                            want = colours[static_cast<std::size_t>(y - inside.top) * inside.Width() +
                                           static_cast<std::size_t>(x - inside.left)];
                        // This checks that the root really shows the window's colours where the
                        // window was put, so a match with got means something.
                        if (x >= wx && x < wx + ww && y >= wy && y < wy + wh) {
                            EXPECT_EQ(want, Colour(x - wx, y - wy)) << "the window is not where it was put";
                        }
                        if (got != want) {
                            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
                            ++wrong;
                        }
                    }
            }
    // Destroying the window leaves the root as it was for other tests on the same display.
    xcb_destroy_window(conn.c, win);
    xcb_flush(conn.c);
}
