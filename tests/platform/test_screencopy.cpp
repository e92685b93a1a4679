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

TEST(ScreenCopyCompose, ASmallerScaleIsScaledSmoothlyAndTheLargestKeptExact)
{
    // Output A at scale 2 (4 x 2 device pixels, logical 2 x 1) and B at
    // scale 1 (2 x 2, logical 2 x 2) to its right: the picture is at scale 2.
    std::vector<Output> outputs(2);
    outputs[0].logical = gdi::RECT{0, 0, 2, 1};
    outputs[0].scale = 2.0;
    outputs[1].logical = gdi::RECT{2, 0, 4, 2};
    outputs[1].scale = 1.0;
    ComposeLayout(outputs);
    platform::wayland::DesktopFrames desktop;
    desktop.outputs = outputs;
    auto a = gdi::Bitmap::Create(4, 2, 32, false);
    const std::uint32_t av[2][4] = {{0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF},
                                    {0x00010203, 0x00040506, 0x00070809, 0x000A0B0C}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            a->SetValue(x, y, av[y][x]);
    // B: black on the left column, white on the right.
    auto b = gdi::Bitmap::Create(2, 2, 32, false);
    for (int y = 0; y < 2; ++y) {
        b->SetValue(0, y, 0x00000000);
        b->SetValue(1, y, 0x00FFFFFF);
    }
    desktop.frames = {a, b};
    const gdi::BitmapPtr picture = platform::wayland::ComposeDesktop(desktop);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->Width(), 8);
    ASSERT_EQ(picture->Height(), 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(picture->GetValue(x, y), av[y][x]) << x << "," << y; // A pixel for pixel
    // Below A: nothing (the gap of the layout).
    EXPECT_EQ(picture->GetValue(0, 3), 0u);
    // B widened: its outer pixels keep their colours, the two between them
    // are grey steps (not a doubled edge).
    std::vector<std::uint32_t> row;
    for (int x = 4; x < 8; ++x)
        row.push_back(picture->GetValue(x, 1) & 0xFF);
    EXPECT_EQ(row, (std::vector<std::uint32_t>{0x00, 0x40, 0xBF, 0xFF}));
    // One output alone: its own frame, not a copy.
    platform::wayland::DesktopFrames alone;
    alone.outputs = {outputs[1]};
    alone.outputs[0].device = gdi::RECT{0, 0, 2, 2};
    alone.frames = {b};
    EXPECT_EQ(platform::wayland::ComposeDesktop(alone), b);
    // A missing frame: no picture.
    desktop.frames.pop_back();
    EXPECT_FALSE(platform::wayland::ComposeDesktop(desktop));
}

TEST(ScreenCopyCompose, SmoothScalingKeepsFlatColourAndSize)
{
    struct Case {
        int sw, sh, w, h;
    };
    for (const Case c :
         {Case{3, 2, 3, 2}, Case{640, 480, 960, 720}, Case{853, 533, 1280, 800}, Case{1, 1, 5, 3}, Case{7, 5, 3, 2}}) {
        auto frame = gdi::Bitmap::Create(c.sw, c.sh, 32, false);
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x)
                frame->SetValue(x, y, 0x00336699);
        const gdi::BitmapPtr out = platform::wayland::ScaleSmooth(*frame, c.w, c.h);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->Width(), c.w);
        ASSERT_EQ(out->Height(), c.h);
        bool flat = true;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                flat = flat && out->GetValue(x, y) == 0x00336699u;
        EXPECT_TRUE(flat) << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h;
    }
    auto frame = gdi::Bitmap::Create(2, 2, 32, false);
    EXPECT_FALSE(platform::wayland::ScaleSmooth(*frame, 0, 3));
}
