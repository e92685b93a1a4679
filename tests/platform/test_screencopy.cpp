// The screen copy's pixel formats, orientations and desktop layout (the
// compositor itself is exercised by the Wayland tests against grim).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/wayland/screencopy.h"

using platform::wayland::ComposeLayout;
using platform::wayland::ConvertFrameRow;
using platform::wayland::OrientFrame;
using platform::wayland::Output;

namespace {

constexpr std::uint32_t Fourcc(const char (&s)[5])
{
    return static_cast<std::uint32_t>(s[0]) | (static_cast<std::uint32_t>(s[1]) << 8) |
           (static_cast<std::uint32_t>(s[2]) << 16) | (static_cast<std::uint32_t>(s[3]) << 24);
}

} // namespace

TEST(ScreenCopyFormats, EveryFormatGivesTheDeviceForm)
{
    struct Case {
        const char* name;
        std::uint32_t format;
        std::vector<std::uint8_t> bytes; // one pixel of red 0x12, green 0x34, blue 0x56 in that format
        std::uint32_t want;
    };
    const Case cases[] = {
        {"XRGB8888", 1, {0x56, 0x34, 0x12, 0x99}, 0x00123456},
        {"ARGB8888", 0, {0x56, 0x34, 0x12, 0xFF}, 0x00123456},
        {"XBGR8888", Fourcc("XB24"), {0x12, 0x34, 0x56, 0x77}, 0x00123456},
        {"ABGR8888", Fourcc("AB24"), {0x12, 0x34, 0x56, 0xFF}, 0x00123456},
        // 10 bits a channel: the top 8 bits count.
        {"XRGB2101010", Fourcc("XR30"), {0x58, 0x41, 0x83, 0xC4}, 0x00123456},
        {"XBGR2101010", Fourcc("XB30"), {0x48, 0x40, 0x83, 0x15}, 0x00123456},
        // 5-6-5 widens by bit replication: white stays white.
        {"RGB565 white", Fourcc("RG16"), {0xFF, 0xFF}, 0x00FFFFFF},
        {"RGB565", Fourcc("RG16"), {0x8A, 0x11}, 0x00103052},
    };
    for (const Case& c : cases) {
        std::uint32_t out = 0xDEADBEEF;
        ASSERT_TRUE(ConvertFrameRow(c.format, c.bytes.data(), &out, 1)) << c.name;
        EXPECT_EQ(out, c.want) << c.name << std::hex << " got " << out;
    }
    std::uint32_t out = 0;
    const std::uint8_t px[4] = {};
    EXPECT_FALSE(ConvertFrameRow(Fourcc("NV12"), px, &out, 1)); // no such frames: refused, not misread
    EXPECT_FALSE(ConvertFrameRow(Fourcc("C8  "), px, &out, 1));
}

TEST(ScreenCopyOrientation, QuarterTurnsAndFlipsMoveCorners)
{
    // 3 x 2 frame: values 0..5 row by row.
    gdi::BitmapPtr frame = gdi::Bitmap::Create(3, 2, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            frame->SetValue(x, y, static_cast<std::uint32_t>(y * 3 + x));
    struct Case {
        int transform;
        bool yInvert;
        int w, h;
        std::vector<std::uint32_t> rows;
    };
    const Case cases[] = {
        {0, false, 3, 2, {0, 1, 2, 3, 4, 5}},
        {0, true, 3, 2, {3, 4, 5, 0, 1, 2}},
        {2, false, 3, 2, {5, 4, 3, 2, 1, 0}},
        {4, false, 3, 2, {2, 1, 0, 5, 4, 3}},
        // 90 and 270 as the compositor shows them (checked against grim on
        // sway for all eight transforms).
        {1, false, 2, 3, {3, 0, 4, 1, 5, 2}},
        {3, false, 2, 3, {2, 5, 1, 4, 0, 3}},
    };
    for (const Case& c : cases) {
        gdi::BitmapPtr out = OrientFrame(*frame, c.transform, c.yInvert);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->Width(), c.w) << c.transform;
        ASSERT_EQ(out->Height(), c.h) << c.transform;
        std::vector<std::uint32_t> got;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                got.push_back(out->GetValue(x, y));
        EXPECT_EQ(got, c.rows) << "transform " << c.transform << " y-invert " << c.yInvert;
    }
}

TEST(ScreenCopyLayout, OutputsPlacedAtTheLargestScale)
{
    auto out = [](int x, int y, int w, int h, double s) {
        Output o;
        o.logical = gdi::RECT{x, y, x + w, y + h};
        o.scale = s;
        return o;
    };
    {
        std::vector<Output> one{out(0, 0, 1280, 800, 1.0)};
        const auto layout = ComposeLayout(one);
        EXPECT_EQ(layout.desktop, (gdi::RECT{0, 0, 1280, 800}));
        EXPECT_EQ(one[0].device, (gdi::RECT{0, 0, 1280, 800}));
    }
    {
        // A HiDPI output alone: exactly its device pixels.
        std::vector<Output> one{out(0, 0, 1280, 720, 1.5)};
        const auto layout = ComposeLayout(one);
        EXPECT_EQ(layout.desktop, (gdi::RECT{0, 0, 1920, 1080}));
    }
    {
        // Left of and above the origin, scales 1 and 2: the layout's corner is
        // (0, 0) and everything is at scale 2.
        std::vector<Output> two{out(-640, -100, 640, 480, 1.0), out(0, 0, 1280, 800, 2.0)};
        const auto layout = ComposeLayout(two);
        EXPECT_EQ(layout.scale, 2.0);
        EXPECT_EQ(layout.bounds, (gdi::RECT{-640, -100, 1280, 800}));
        EXPECT_EQ(layout.desktop, (gdi::RECT{0, 0, 3840, 1800}));
        EXPECT_EQ(two[0].device, (gdi::RECT{0, 0, 1280, 960}));
        EXPECT_EQ(two[1].device, (gdi::RECT{1280, 200, 3840, 1800}));
    }
    std::vector<Output> none;
    EXPECT_TRUE(gdi::IsRectEmpty(ComposeLayout(none).desktop));
}
