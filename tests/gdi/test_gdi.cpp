// Kapsel tests - device contexts, block transfers, rectangles.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"

using namespace gdi;

namespace {

std::unique_ptr<Dc> ColourDc(int w, int h, std::uint32_t fill)
{
    auto dc = Dc::CreateCompatible(nullptr);
    auto bm = Bitmap::Create(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bm->SetValue(x, y, fill);
    dc->SelectObject(bm);
    return dc;
}

std::unique_ptr<Dc> MonoDc(int w, int h)
{
    auto dc = Dc::CreateCompatible(nullptr);
    dc->SelectObject(CreateBitmap(w, h, 1, 1));
    return dc;
}

} // namespace

TEST(Rect, Helpers)
{
    // NormalizeRect swaps each pair whose order is reversed: {10,20,0,5} becomes left 0, top 5,
    // right 10, bottom 20.
    EXPECT_EQ(NormalizeRect(RECT{10, 20, 0, 5}), (RECT{0, 5, 10, 20}));
    RECT out{1, 1, 1, 1};
    // The overlap takes the larger left and top and the smaller right and bottom: max(0,5)=5,
    // max(0,-5)=0, min(10,20)=10, min(10,5)=5.
    EXPECT_TRUE(IntersectRect(&out, RECT{0, 0, 10, 10}, RECT{5, -5, 20, 5}));
    EXPECT_EQ(out, (RECT{5, 0, 10, 5}));
    // These rectangles only touch at x=10, and right edges are exclusive, so they share no pixel;
    // out is reset to an empty rectangle rather than left holding the previous overlap.
    EXPECT_FALSE(IntersectRect(&out, RECT{0, 0, 10, 10}, RECT{10, 0, 20, 10}));
    EXPECT_EQ(out, RECT{});
    // Left and top edges are inside, right and bottom edges are not: (9,9) is in, (10,5) and
    // (5,10) are out.
    EXPECT_TRUE(PtInRect(RECT{0, 0, 10, 10}, POINT{0, 0}));
    EXPECT_TRUE(PtInRect(RECT{0, 0, 10, 10}, POINT{9, 9}));
    EXPECT_FALSE(PtInRect(RECT{0, 0, 10, 10}, POINT{10, 5}));
    EXPECT_FALSE(PtInRect(RECT{0, 0, 10, 10}, POINT{5, 10}));
    RECT r{1, 2, 3, 4};
    // Both corners move by the same offset: {1+10, 2-2, 3+10, 4-2}.
    OffsetRect(r, 10, -2);
    EXPECT_EQ(r, (RECT{11, 0, 13, 2}));
    // A zero width makes the rectangle empty even though its height is 4.
    EXPECT_TRUE(IsRectEmpty(RECT{5, 5, 5, 9}));
}

TEST(Dc, MemoryContextStartsWithMonochromeAndCompatibleFollowsIt)
{
    // A memory context made without a reference context starts with a one-bit bitmap already
    // selected, and compatible bitmaps take the depth of whatever the context has selected.
    auto mem = Dc::CreateCompatible(nullptr);
    ASSERT_TRUE(mem->Selected());
    EXPECT_EQ(mem->Selected()->BitsPerPixel(), 1);
    EXPECT_EQ(CreateCompatibleBitmap(*mem, 4, 4)->BitsPerPixel(), 1);
    auto display = Dc::CreateDisplay();
    EXPECT_EQ(CreateCompatibleBitmap(*display, 4, 4)->BitsPerPixel(), 32);
    // Once a 32-bit bitmap is selected, bitmaps compatible with the memory context follow it to 32
    // bits.
    mem->SelectObject(CreateCompatibleBitmap(*display, 4, 4));
    EXPECT_EQ(CreateCompatibleBitmap(*mem, 4, 4)->BitsPerPixel(), 32);
    EXPECT_EQ(display->GetDeviceCaps(RASTERCAPS) & RC_PALETTE, 0);
    // Creation refuses a negative width, an unsupported depth of 7, and 2^20 x 2^20 pixels, which
    // at four bytes each would need 2^42 bytes.
    EXPECT_EQ(Bitmap::Create(-1, 4, 32), nullptr);
    EXPECT_EQ(Bitmap::Create(4, 4, 7), nullptr);
    EXPECT_EQ(Bitmap::Create(1 << 20, 1 << 20, 32), nullptr);
}

TEST(BitBlt, ColourToMonochromeUsesSourceBackground)
{
    // Only an exact match with the source background becomes 1: 0x00FFFFFE differs from white in
    // one bit and still maps to 0.
    auto src = ColourDc(3, 1, 0);
    src->Selected()->SetValue(0, 0, 0x00FFFFFF);
    src->Selected()->SetValue(1, 0, 0x00123456);
    src->Selected()->SetValue(2, 0, 0x00FFFFFE);
    auto mono = MonoDc(3, 1);
    src->SetBkColor(kWhite);
    ASSERT_TRUE(BitBlt(*mono, 0, 0, 3, 1, src.get(), 0, 0, SRCCOPY));
    EXPECT_EQ(mono->Selected()->GetValue(0, 0), 1u);
    EXPECT_EQ(mono->Selected()->GetValue(1, 0), 0u);
    EXPECT_EQ(mono->Selected()->GetValue(2, 0), 0u);
    // With the background changed, the pixel that matched before turns to 0 and the matching one
    // turns to 1, so the mapping is read again at each transfer.
    src->SetBkColor(RGB(0x12, 0x34, 0x56));
    BitBlt(*mono, 0, 0, 3, 1, src.get(), 0, 0, SRCCOPY);
    EXPECT_EQ(mono->Selected()->GetValue(0, 0), 0u);
    EXPECT_EQ(mono->Selected()->GetValue(1, 0), 1u);
}

TEST(BitBlt, MonochromeToColourUsesDestinationTextAndBackground)
{
    auto mono = MonoDc(2, 1);
    mono->Selected()->SetValue(1, 0, 1);
    auto dst = ColourDc(2, 1, 0x00777777);
    // In this direction the destination's own text and background colours decide what the 0 and 1
    // bits become.
    dst->SetTextColor(RGB(255, 0, 0));
    dst->SetBkColor(RGB(0, 0, 255));
    BitBlt(*dst, 0, 0, 2, 1, mono.get(), 0, 0, SRCCOPY);
    EXPECT_EQ(dst->Selected()->GetValue(0, 0), 0x00FF0000u); // 0 -> text colour (red)
    EXPECT_EQ(dst->Selected()->GetValue(1, 0), 0x000000FFu); // 1 -> background colour (blue)
}

TEST(BitBlt, RasterOperations)
{
    struct Case {
        std::uint32_t rop;
        std::uint32_t expected;
    };
    // The values mix set and clear bits in every channel so each operation gives a distinct
    // result, e.g. SRCAND gives 0x302042 and SRCINVERT gives 0xCC9C99; NOT results are masked to
    // 24 bits because the top byte stays 0.
    const std::uint32_t s = 0x00F0A05A, d = 0x003C3CC3, brush = 0x00102030;
    const Case cases[] = {
        {SRCCOPY, s},
        {SRCAND, s & d},
        {SRCPAINT, s | d},
        {SRCINVERT, s ^ d},
        {NOTSRCCOPY, ~s & 0xFFFFFF},
        {DSTINVERT, ~d & 0xFFFFFF},
        {WHITENESS, 0xFFFFFF},
        {BLACKNESS, 0},
        {PATCOPY, brush},
        {PATINVERT, brush ^ d},
    };
    for (const Case& c : cases) {
        // Fresh contexts per case keep one operation's output from feeding the next.
        auto src = ColourDc(2, 2, s);
        auto dst = ColourDc(2, 2, d);
        // The brush colour is built from the raw pixel value so PATCOPY can be compared with brush
        // directly.
        dst->SelectBrush(Brush{false, PixelToColor(brush)});
        ASSERT_TRUE(BitBlt(*dst, 0, 0, 2, 2, src.get(), 0, 0, c.rop));
        EXPECT_EQ(dst->Selected()->GetValue(1, 1), c.expected) << std::hex << c.rop;
    }
}

TEST(BitBlt, ClipsToDestinationAndSource)
{
    auto src = ColourDc(2, 2, 0x00ABCDEF);
    auto dst = ColourDc(4, 4, 0);
    // The destination box spans x -1..2 and y 3..6; clipping to the 4 x 4 destination leaves only
    // row 3, and the 2 x 2 source leaves only its column 1, so one pixel is written.
    BitBlt(*dst, -1, 3, 4, 4, src.get(), 0, 0, SRCCOPY);
    // Destination (0,3) takes source (1,0); (1,3) would read source (2,0), outside.
    EXPECT_EQ(dst->Selected()->GetValue(0, 3), 0x00ABCDEFu);
    EXPECT_EQ(dst->Selected()->GetValue(1, 3), 0u);
    // Row 2 lies above the transfer and keeps its fill.
    EXPECT_EQ(dst->Selected()->GetValue(0, 2), 0u);
    // SRCCOPY needs a source, so a null source makes the call fail.
    EXPECT_FALSE(BitBlt(*dst, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    auto display = Dc::CreateDisplay();
    // A transfer onto the display context fails here.
    EXPECT_FALSE(BitBlt(*display, 0, 0, 1, 1, src.get(), 0, 0, SRCCOPY));
}

TEST(StretchBlt, NearestNeighbourMapping)
{
    auto src = ColourDc(4, 1, 0);
    for (int x = 0; x < 4; ++x)
        src->Selected()->SetValue(x, 0, static_cast<std::uint32_t>(x + 1));
    auto half = ColourDc(2, 1, 0);
    StretchBlt(*half, 0, 0, 2, 1, src.get(), 0, 0, 4, 1, SRCCOPY);
    // Each destination pixel takes the source pixel under its centre, scaled by source width over
    // destination width.
    EXPECT_EQ(half->Selected()->GetValue(0, 0), 2u); // centre 0.5 * 2 = 1
    EXPECT_EQ(half->Selected()->GetValue(1, 0), 4u); // centre 1.5 * 2 = 3
    auto twice = ColourDc(8, 1, 0);
    // Doubling: destination x has centre (x + 0.5) / 2, e.g. x=5 gives 2.75, source pixel 2, value
    // 3 = 5/2 + 1.
    StretchBlt(*twice, 0, 0, 8, 1, src.get(), 0, 0, 4, 1, SRCCOPY);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(twice->Selected()->GetValue(x, 0), static_cast<std::uint32_t>(x / 2 + 1)) << x;
    auto mirror = ColourDc(4, 1, 0);
    // A negative width with the origin at x=4 runs leftwards, so the image is mirrored:
    // destination 0 takes the last source pixel.
    StretchBlt(*mirror, 4, 0, -4, 1, src.get(), 0, 0, 4, 1, SRCCOPY); // covers 0..3
    EXPECT_EQ(mirror->Selected()->GetValue(0, 0), 4u);
    EXPECT_EQ(mirror->Selected()->GetValue(3, 0), 1u);
}

TEST(Rectangle, XorDrawnTwiceLeavesPictureAsItWas)
{
    auto dc = ColourDc(40, 30, 0x00336699);
    // Row 5 gets distinct values (at most 39000, within 24 bits) so the restore check covers more
    // than one colour.
    for (int x = 0; x < 40; ++x)
        dc->Selected()->SetValue(x, 5, static_cast<std::uint32_t>(x * 1000));
    // A copy of every pixel, compared after the second drawing.
    const PixelBuffer before = dc->Selected()->Bits();
    dc->SetROP2(R2_XORPEN);
    dc->SelectPen(Pen{PS_DASHDOT, 1, RGB(255, 0, 0)});
    // A brush whose first field is true fills nothing, so only the dash-dot outline is XORed in.
    dc->SelectBrush(Brush{true, kWhite});
    Rectangle(*dc, 2, 3, 37, 25);
    EXPECT_NE(dc->Selected()->Bits(), before);
    // Top-left corner is the first dash pixel: red XORed in.
    EXPECT_EQ(dc->Selected()->GetValue(2, 3), 0x00336699u ^ 0x00FF0000u);
    // Nine pixels along the top edge lies in the first gap of the dash-dot pattern, which leaves
    // the pixel as it was.
    EXPECT_EQ(dc->Selected()->GetValue(2 + 9, 3), 0x00336699u); // first gap
    EXPECT_EQ(dc->Selected()->GetValue(10, 10), 0x00336699u);   // null brush
    // The corners are normalized before drawing, so the same outline pixels with the same dash
    // phase are XORed a second time, undoing the first.
    Rectangle(*dc, 37, 25, 2, 3);                               // same rectangle, corners swapped
    EXPECT_EQ(dc->Selected()->Bits(), before);
}

TEST(Rectangle, SolidPenAndBrushCopy)
{
    auto dc = ColourDc(6, 6, 0);
    dc->SelectPen(Pen{PS_SOLID, 1, RGB(0, 255, 0)});
    dc->SelectBrush(Brush{false, RGB(0, 0, 255)});
    Rectangle(*dc, 1, 1, 5, 5);
    EXPECT_EQ(dc->Selected()->GetValue(1, 1), 0x0000FF00u);
    // With right and bottom exclusive, a 1..5 rectangle has its outline at 4, the last pixel
    // inside.
    EXPECT_EQ(dc->Selected()->GetValue(4, 4), 0x0000FF00u);
    EXPECT_EQ(dc->Selected()->GetValue(2, 2), 0x000000FFu);
    EXPECT_EQ(dc->Selected()->GetValue(5, 5), 0u); // right and bottom exclusive
}

TEST(PatBlt, InvertAndFill)
{
    auto dc = ColourDc(2, 2, 0x00010203);
    // Only column 0 is inverted: 0x010203 XOR 0xFFFFFF is 0xFEFDFC, and column 1 keeps its value.
    PatBlt(*dc, 0, 0, 1, 2, DSTINVERT);
    EXPECT_EQ(dc->Selected()->GetValue(0, 1), 0x00FEFDFCu);
    EXPECT_EQ(dc->Selected()->GetValue(1, 1), 0x00010203u);
    PatBlt(*dc, 0, 0, 2, 2, WHITENESS);
    EXPECT_EQ(dc->Selected()->GetValue(1, 0), 0x00FFFFFFu);
    // PatBlt has no source, so an operation that reads one is refused.
    EXPECT_FALSE(PatBlt(*dc, 0, 0, 2, 2, SRCCOPY));
}

TEST(Bitmap, SixteenBitMasks)
{
    auto b555 = Bitmap::Create(1, 1, 16);
    auto b565 = Bitmap::Create(1, 1, 16);
    b565->rgb565 = true;
    // Without the 565 flag a 16-bit pixel packs 5 bits per channel, so white fills only the low 15
    // bits; with it, green gets 6 bits and white fills all 16.
    EXPECT_EQ(b555->ValueOfRgb(0xFFFFFF), 0x7FFFu);
    EXPECT_EQ(b565->ValueOfRgb(0xFFFFFF), 0xFFFFu);
    // 0xF800 is all red bits in 5-6-5 and expands to a full 0xFF red channel; 0x03E0 is all green
    // bits in 5-5-5.
    EXPECT_EQ(b565->RgbOfValue(0xF800), 0xFF0000u);
    EXPECT_EQ(b555->RgbOfValue(0x03E0), 0x00FF00u);
}

TEST(PixelAllocator, AdoptedMemoryBecomesTheNextBitmapOfItsSizeAndGoesBack)
{
    // Static so the area outlives every bitmap built on it; 4 x 3 pixels at four bytes is 48
    // bytes, equal to sizeof area.
    static std::uint32_t area[4 * 3];
    int released = 0;
    void* releasedAt = nullptr;
    // The callback counts releases and records the pointer handed back.
    gdi::AdoptPixelsForNextBuffer(area, sizeof area, [&](void* p) {
        ++released;
        releasedAt = p;
    });
    {
        // Another size is not served from it.
        gdi::BitmapPtr other = gdi::Bitmap::Create(5, 5, 32, false);
        ASSERT_TRUE(other);
        EXPECT_NE(static_cast<void*>(other->Row(0)), static_cast<void*>(area));
        gdi::BitmapPtr bm = gdi::Bitmap::Create(4, 3, 32, false);
        ASSERT_TRUE(bm);
        EXPECT_EQ(static_cast<void*>(bm->Row(0)), static_cast<void*>(area));
        // Only once.
        gdi::BitmapPtr again = gdi::Bitmap::Create(4, 3, 32, false);
        EXPECT_NE(static_cast<void*>(again->Row(0)), static_cast<void*>(area));
        // Nothing is released while bm still holds the area.
        EXPECT_EQ(released, 0);
    }
    // Leaving the scope destroys bm, and the area goes back through the callback exactly once.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(releasedAt, static_cast<void*>(area));
    // An offer taken back serves nobody.
    gdi::AdoptPixelsForNextBuffer(area, sizeof area, [&](void*) { ++released; });
    // After cancelling, the next bitmap of the matching size gets ordinary memory.
    gdi::CancelAdoptedPixels();
    gdi::BitmapPtr plain = gdi::Bitmap::Create(4, 3, 32, false);
    EXPECT_NE(static_cast<void*>(plain->Row(0)), static_cast<void*>(area));
}
