// Kapsel tests - rotation, scaling and composition.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

#include "raster/transform.h"
#include "tests/raster/test_helpers.h"

using namespace raster;
using namespace testing_support;

namespace {

// A bottom-up block of the given depth whose pixel bytes are filled by a
// counter, with an optional colour table.
PackedDib MakeBlock(int w, int h, int bpp, std::uint32_t compression = BI_RGB,
                    const std::vector<std::uint32_t>& table = {}, const std::vector<std::uint32_t>& masks = {})
{
    // The bytes are appended in packed DIB order: info header, then the masks, then the colour
    // table, then the pixel rows, so a caller passing both gets the masks first.
    std::vector<std::uint8_t> b;
    // The table's size is passed to PutInfoHeader as the colour count, so an empty table gives a
    // count of zero.
    PutInfoHeader(b, w, h, bpp, compression, static_cast<std::uint32_t>(table.size()));
    for (std::uint32_t m : masks)
        Put32(b, m);
    for (std::uint32_t c : table)
        Put32(b, c);
    // Each stored row is padded to a multiple of four bytes: 37 pixels at 24 bits are 888 bits,
    // rounded up to 896, which is 112 bytes with one byte of padding.
    const std::size_t row = static_cast<std::size_t>(((w * bpp + 31) & ~31) / 8);
    // The counter runs over the padding too. Because 29 is odd, i * 29 + 3 takes 256 different
    // byte values over any 256 consecutive bytes, so neighbouring bytes differ and a pixel moved
    // to the wrong place shows up.
    for (std::size_t i = 0; i < row * static_cast<std::size_t>(h); ++i)
        b.push_back(static_cast<std::uint8_t>(i * 29 + 3));
    PackedDib d;
    d.block.assign(b.begin(), b.end());
    return d;
}

// This uses EXPECT_TRUE because gtest's ASSERT macros only work in functions returning void. A
// failed parse marks the test failed and lets it go on.
std::size_t BitsOffset(const PackedDib& d)
{
    DibLayout L;
    EXPECT_TRUE(ParseDibLayout(d.Data(), d.Size(), &L));
    return L.bitsOffset;
}

// Returns the start of stored row y in memory order, with no flip for the bottom-up layout. The
// stride is recomputed from the header with the same four-byte rounding MakeBlock uses.
const std::uint8_t* StoredRow(const PackedDib& d, int y)
{
    const BITMAPINFOHEADER h = d.Header();
    const std::size_t row = static_cast<std::size_t>(((h.biWidth * h.biBitCount + 31) & ~31) / 8);
    return d.Data() + BitsOffset(d) + row * static_cast<std::size_t>(y);
}

} // namespace

// Expected width and height for each angle: 90 degrees turns 4 x 2 into 2 x 4, while 180 and 0
// degrees keep the size.
TEST(RotateDib, SizesOfTheDocumentedCases)
{
    struct Case {
        int w, h;
        float degrees;
        int ew, eh;
    };
    const Case cases[] = {{4, 2, 90, 2, 4}, {100, 100, 45, 140, 141}, {100, 50, 180, 100, 50}, {10, 3, 0, 10, 3}};
    for (const Case& c : cases) {
        PackedDib src = MakeBlock(c.w, c.h, 24);
        PackedDibPtr out = RotateDib(src, DegreesToRadians(c.degrees), 0x00FFFFFF);
        ASSERT_TRUE(out);
        const BITMAPINFOHEADER h = out->Header();
        EXPECT_EQ(h.biWidth, c.ew) << c.degrees;
        EXPECT_EQ(h.biHeight, c.eh) << c.degrees;
        // The image size is the padded stride times the height. For the 2 x 4 result at 24 bits,
        // 48 bits round up to 64, giving 8 bytes a row and 32 in all.
        EXPECT_EQ(h.biSizeImage, static_cast<std::uint32_t>(((c.ew * 24 + 31) & ~31) / 8 * c.eh));
        // The whole block is a 40-byte header plus the pixels, so a 24-bit result carries no
        // colour table and no masks.
        EXPECT_EQ(out->Size(), 40u + h.biSizeImage);
    }
}

TEST(RotateDib, QuarterTurnMovesEveryPixel)
{
    // At 90 degrees stored (x, y) of the 2 x 4 result is source (y, 1 - x):
    // every pixel, none of the background.
    PackedDib src = MakeBlock(4, 2, 32);
    PackedDibPtr out = RotateDib(src, DegreesToRadians(90), 0x00FFFFFF);
    ASSERT_TRUE(out);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(std::memcmp(StoredRow(*out, y) + 4 * x, StoredRow(src, 1 - x) + 4 * y, 4), 0) << x << "," << y;
}

TEST(RotateDib, HalfTurnMovesEveryPixel)
{
    PackedDib src = MakeBlock(100, 50, 24);
    PackedDibPtr out = RotateDib(src, DegreesToRadians(180), 0x00FFFFFF);
    ASSERT_TRUE(out);
    // Stored row y comes from stored row 49 - y, and pixel x from 99 - x, at three bytes each. A
    // 100-pixel row is exactly 300 bytes, so there is no padding to skip.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(std::memcmp(StoredRow(*out, y) + 3 * x, StoredRow(src, 49 - y) + 3 * (99 - x), 3), 0)
                << x << "," << y;
}

TEST(RotateDib, FourQuarterTurnsOrTwoHalfTurnsGiveThePictureBack)
{
    // Every depth, odd and even sizes, both directions: each turn keeps
    // every pixel, so the picture comes back byte for byte.
    for (const int bpp : {1, 4, 8, 16, 24, 32})
        for (const auto& [w, h] : {std::pair{3, 2}, {1, 1}, {1, 7}, {9, 1}, {64, 33}, {33, 64}})
            for (const float step : {90.0f, -90.0f, 270.0f, 180.0f, -180.0f}) {
                // Quarter turns need four steps to come back to the start and half turns need two.
                // Four steps of 270 degrees make three full turns.
                const int turns = (step == 180.0f || step == -180.0f) ? 2 : 4;
                std::vector<std::uint32_t> table;
                // Only depths up to 8 bits get a table, with one grey entry per index; index 3,
                // for example, is 0x030303. The bpp <= 8 test in the loop condition leaves the
                // table empty at 16, 24 and 32 bits.
                for (int i = 0; bpp <= 8 && i < (1 << bpp); ++i)
                    table.push_back(static_cast<std::uint32_t>(i) * 0x010101u);
                PackedDib pic = MakeBlock(w, h, bpp, BI_RGB, table);
                // turned starts as a copy of the picture and is replaced by each result, so every
                // turn reads the previous turn's output.
                PackedDib turned = pic;
                for (int i = 0; i < turns; ++i) {
                    PackedDibPtr next = RotateDib(turned, DegreesToRadians(step), 0x00FFFFFF);
                    ASSERT_TRUE(next) << bpp << " bits " << w << "x" << h << " " << step;
                    turned = *next;
                }
                // The block size covers header, table and padded rows, so a result of any other
                // size fails here before any pixel is compared.
                ASSERT_EQ(turned.block.size(), pic.block.size()) << bpp << " bits " << w << "x" << h << " " << step;
                // Row padding is not picture: only each row's pixels are compared.
                const std::size_t used = (static_cast<std::size_t>(w) * bpp + 7) / 8;
                for (int y = 0; y < h; ++y)
                    for (std::size_t i = 0; i < used; ++i) {
                        // The last used byte of a row holds pixels only in its top bits. For 3
                        // pixels at 1 bit, 3 % 8 is 3 and 0xFF << 5 keeps 0xE0, the three leftmost
                        // pixels. At 4 bits and width 3, 12 % 8 is 4 and the mask is 0xF0.
                        std::uint8_t mask = 0xFF;
                        if (i + 1 == used && (w * bpp) % 8)
                            mask = static_cast<std::uint8_t>(0xFF << (8 - (w * bpp) % 8));
                        ASSERT_EQ(StoredRow(turned, y)[i] & mask, StoredRow(pic, y)[i] & mask)
                            << bpp << " bits " << w << "x" << h << " " << step << " at row " << y << " byte " << i;
                    }
            }
}

TEST(RotateDcInPlace, FourRightTurnsOfAScreenPictureGiveItBack)
{
    for (const auto& [w, h] : {std::pair{3, 2}, {100, 80}, {1, 5}}) {
        auto ctx = MakeImageDc(w, h, Pattern);
        gdi::RECT rect{0, 0, w, h};
        gdi::BitmapPtr owner;
        // The same rect and owner go into each of the four calls, so each turn works on the
        // previous turn's result and rect.
        for (int i = 0; i < 4; ++i)
            RotateDcInPlace(-90.0f, *ctx, rect, owner);
        ASSERT_EQ(rect, (gdi::RECT{0, 0, w, h}));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(ctx->Selected()->GetValue(x, y), Pattern(x, y)) << w << "x" << h << " at " << x << "," << y;
    }
}

// At 45 degrees, stored row 0 begins in a corner the turned picture does not reach, so its first
// bytes show the background as each depth writes it.
TEST(RotateDib, BackgroundPerDepth)
{
    const std::uint32_t noWhite[] = {0x000000, 0x112233, 0x445566, 0x778899};
    const std::vector<std::uint32_t> tableNoWhite(std::begin(noWhite), std::end(noWhite));
    // White appears twice in this table, at index 2 and at index 4.
    const std::vector<std::uint32_t> tableWhiteTwice = {0x000000, 0x123456, 0xFFFFFF, 0x00FF00, 0xFFFFFF};
    struct Case {
        const char* name;
        PackedDib block;
        gdi::COLORREF background;
        std::vector<std::uint8_t> corner; // first bytes of stored row 0
    };
    // With white at indices 2 and 4, the expected 4-bit corner is 0x22 and the 8-bit one 0x02, so
    // the lower index is expected. A 1-bit white background is index 1 in all eight pixels of a
    // byte, giving 0xFF; 0x00FFFFFE and a table without white both give index 0. The 16-bit
    // corners are all-ones masks stored low byte first (0x7FFF, 0xFFFF). At 24 and 32 bits the
    // bytes run blue, green, red, with a zero fourth byte at 32.
    Case cases[] = {
        {"1 bit white", MakeBlock(40, 40, 1, BI_RGB, {0, 0xFFFFFF}), 0x00FFFFFF, {0xFF}},
        {"1 bit other", MakeBlock(40, 40, 1, BI_RGB, {0, 0xFFFFFF}), 0x00FFFFFE, {0x00}},
        {"4 bit no white", MakeBlock(40, 40, 4, BI_RGB, tableNoWhite), 0x00FFFFFF, {0x00}},
        {"4 bit white twice", MakeBlock(40, 40, 4, BI_RGB, tableWhiteTwice), 0x00FFFFFF, {0x22}},
        {"8 bit white twice", MakeBlock(40, 40, 8, BI_RGB, tableWhiteTwice), 0x00FFFFFF, {0x02}},
        {"8 bit no white", MakeBlock(40, 40, 8, BI_RGB, tableNoWhite), 0x00FFFFFF, {0x00}},
        {"16 bit 5-5-5", MakeBlock(40, 40, 16, BI_BITFIELDS, {}, {0x7C00, 0x03E0, 0x001F}), 0x00FFFFFF, {0xFF, 0x7F}},
        {"16 bit 5-6-5", MakeBlock(40, 40, 16, BI_BITFIELDS, {}, {0xF800, 0x07E0, 0x001F}), 0x00FFFFFF, {0xFF, 0xFF}},
        {"24 bit", MakeBlock(40, 40, 24), gdi::RGB(0x10, 0x20, 0x30), {0x30, 0x20, 0x10}},
        {"32 bit", MakeBlock(40, 40, 32), gdi::RGB(0x10, 0x20, 0x30), {0x30, 0x20, 0x10, 0x00}},
    };
    for (Case& c : cases) {
        PackedDibPtr out = RotateDib(c.block, DegreesToRadians(45), c.background);
        ASSERT_TRUE(out) << c.name;
        const std::uint8_t* row0 = StoredRow(*out, 0);
        for (std::size_t i = 0; i < c.corner.size(); ++i)
            EXPECT_EQ(row0[i], c.corner[i]) << c.name << " byte " << i;
    }
}

// For each depth, RotateDib and RotateDibReference must give the same block byte for byte, header
// included, at whole, quarter and odd angles.
TEST(RotateDib, FastPathMatchesTheRuleBitForBit)
{
    const float angles[] = {0.0f, 1.0f, 30.0f, 45.0f, 90.0f, 135.5f, 180.0f, 270.0f, -33.3f, 359.0f, 360.0f};
    const int depths[] = {1, 4, 8, 16, 24, 32};
    for (int bpp : depths) {
        // Palette depths get a full table of 1 << bpp entries, all of them white.
        PackedDib src =
            MakeBlock(37, 23, bpp, BI_RGB,
                      bpp <= 8 ? std::vector<std::uint32_t>(1u << bpp, 0x00FFFFFF) : std::vector<std::uint32_t>{});
        for (float a : angles) {
            const float r = DegreesToRadians(a);
            PackedDibPtr fast = RotateDib(src.Data(), src.Size(), r, 0x00FFFFFF);
            PackedDibPtr ref = RotateDibReference(src.Data(), src.Size(), r, 0x00FFFFFF);
            ASSERT_TRUE(fast && ref);
            EXPECT_EQ(fast->block, ref->block) << bpp << " bits at " << a;
        }
    }
}

TEST(RotateDib, QuarterAndHalfTurnsMatchTheRuleOnEverySize)
{
    // The runs of the quarter-turn path against the plain rule: odd, even,
    // one-pixel, thin and large sizes, every turn, every direct depth.
    const std::pair<int, int> sizes[] = {{1, 1},   {1, 7},     {7, 1},    {2, 2},      {3, 5},
                                         {64, 65}, {257, 129}, {1000, 3}, {1921, 1081}};
    // 450 degrees is one full turn plus 90; the negative angles turn the other way.
    const float angles[] = {90.0f, 180.0f, 270.0f, -90.0f, -180.0f, -270.0f, 450.0f};
    for (const auto& [w, h] : sizes)
        for (int bpp : {8, 16, 24, 32}) {
            // Only 1921 x 1081, about two million pixels, passes the 100000 test. It runs at 24
            // bits only, while 1000 x 3 and 257 x 129 run at every depth.
            if (w * h > 100000 && bpp != 24)
                continue; // the large size once, at the display's depth
            PackedDib src =
                MakeBlock(w, h, bpp, BI_RGB,
                          bpp <= 8 ? std::vector<std::uint32_t>(1u << bpp, 0x00FFFFFF) : std::vector<std::uint32_t>{});
            for (float a : angles) {
                const float r = DegreesToRadians(a);
                PackedDibPtr fast = RotateDib(src.Data(), src.Size(), r, 0x00FFFFFF);
                PackedDibPtr ref = RotateDibReference(src.Data(), src.Size(), r, 0x00FFFFFF);
                ASSERT_TRUE(fast && ref) << w << "x" << h;
                ASSERT_EQ(fast->block, ref->block) << w << "x" << h << " " << bpp << " bits at " << a;
            }
        }
}

TEST(RotateDib, QuarterTurnsReadNothingPastTheSource)
{
    // The block ends right at a page that may not be read: a quarter turn's
    // four-byte moves must stop short of the last pixel of rows without
    // padding (24-bit widths that are multiples of four), walked either way.
    const long page = ::sysconf(_SC_PAGESIZE);
    // At 24 bits, widths 4, 8, 12 and 64 give rows of 12, 24, 36 and 192 bytes. These are all
    // multiples of four, so the last row's last pixel ends exactly where the block ends.
    for (const auto& [w, h] :
         {std::pair{4, 3}, std::pair{8, 5}, std::pair{12, 12}, std::pair{64, 2}, std::pair{4, 1}}) {
        PackedDib src = MakeBlock(w, h, 24);
        const std::size_t size = src.Size();
        // span rounds the block size up to whole pages: with 4096-byte pages, a 100-byte block
        // takes one page.
        const std::size_t span = (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) *
                                 static_cast<std::size_t>(page);
        // One page more than span is mapped; that extra page becomes the unreadable guard.
        void* map = ::mmap(nullptr, span + static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        auto* base = static_cast<std::uint8_t*>(map);
        ASSERT_EQ(::mprotect(base + span, static_cast<std::size_t>(page), PROT_NONE), 0);
        // The block is placed so its last byte sits just before the guard page, and any read past
        // it faults instead of returning data.
        std::uint8_t* block = base + span - size;
        std::memcpy(block, src.Data(), size);
        for (float a : {90.0f, 180.0f, 270.0f, -90.0f}) {
            const float r = DegreesToRadians(a);
            PackedDibPtr fast = RotateDib(block, size, r, 0x00FFFFFF);
            // The rotation under test reads the guarded copy while the reference reads the
            // ordinary one. The results must match, and the guarded run must not fault.
            PackedDibPtr ref = RotateDibReference(src.Data(), src.Size(), r, 0x00FFFFFF);
            ASSERT_TRUE(fast && ref);
            EXPECT_EQ(fast->block, ref->block) << w << "x" << h << " at " << a;
        }
        ::munmap(map, span + static_cast<std::size_t>(page));
    }
}

TEST(RotateDib, RefusesNegativeHeightCompressionAndShortBlocks)
{
    PackedDib topDown = MakeBlock(4, 4, 24);
    std::int32_t negative = -4;
    // biHeight is the four bytes at offset 8 of BITMAPINFOHEADER; a negative value there marks a
    // top-down DIB.
    std::memcpy(topDown.Data() + 8, &negative, 4);
    EXPECT_EQ(RotateDib(topDown, 1.0f, 0x00FFFFFF), nullptr);
    PackedDib rle = MakeBlock(4, 4, 8, BI_RLE8, std::vector<std::uint32_t>(256, 0));
    EXPECT_EQ(RotateDib(rle, 1.0f, 0x00FFFFFF), nullptr);
    PackedDib shortBlock = MakeBlock(4, 4, 24);
    // Cutting the block to 50 bytes leaves 10 bytes after a 40-byte header, less than the four
    // 12-byte rows a 4 x 4 picture at 24 bits needs.
    shortBlock.block.resize(50);
    EXPECT_EQ(RotateDib(shortBlock, 1.0f, 0x00FFFFFF), nullptr);
    PackedDib wide = MakeBlock(1, 1, 24);
    std::int32_t w = 60000, h = 60000;
    // Width at offset 4 and height at offset 8 now promise 60000 x 60000 pixels: rows of 180000
    // bytes and over ten billion bytes in all, while the block holds one pixel.
    std::memcpy(wide.Data() + 4, &w, 4);
    std::memcpy(wide.Data() + 8, &h, 4);
    EXPECT_EQ(RotateDib(wide, 1.0f, 0x00FFFFFF), nullptr);
}

TEST(DegreesToRadians, SinglePrecisionConstants)
{
    // The values are compared exactly: 1.5707964f and 3.1415927f are pi / 2 and pi rounded to
    // single precision.
    EXPECT_EQ(DegreesToRadians(90.0f), 1.5707964f);
    EXPECT_EQ(DegreesToRadians(180.0f), 3.1415927f);
    EXPECT_EQ(DegreesToRadians(0.0f), 0.0f);
}

TEST(Scaling, SizesAndPlainCopy)
{
    auto src = MakeImageDc(101, 51, Pattern);
    auto dst = gdi::Dc::CreateCompatible(src.get());
    gdi::RECT out{5, 7, 0, 0};
    // Half of 101 x 51 is 50.5 x 25.5 and the result is 50 x 25. The output rect keeps left and
    // top at 5, 7 and gets right and bottom 55, 32.
    ScaleDcToDc(0.5, *src, *dst, gdi::RECT{0, 0, 101, 51}, out);
    EXPECT_EQ(out, (gdi::RECT{5, 7, 55, 32}));
    EXPECT_EQ(dst->Selected()->Width(), 50);
    EXPECT_EQ(dst->Selected()->Height(), 25);
    EXPECT_EQ(dst->Selected()->GetValue(0, 0), Pattern(1, 1)); // centre of (0,0) maps to source (1,1)

    gdi::RECT copyOut{0, 0, 0, 0};
    // At zoom 1 with no turn, the destination's bits must equal the source's exactly.
    RenderZoomRotate(1.0, 0.0f, *src, *dst, gdi::RECT{0, 0, 101, 51}, copyOut);
    EXPECT_EQ(copyOut, (gdi::RECT{0, 0, 101, 51}));
    EXPECT_EQ(dst->Selected()->Bits(), src->Selected()->Bits());

    gdi::RECT inPlace{0, 0, 101, 51};
    // Doubling in place gives 202 x 102. Output (201, 101) reads source (100, 50) and output (3,
    // 2) reads source (1, 1).
    ScaleDcInPlace(2.0, *src, inPlace);
    EXPECT_EQ(inPlace, (gdi::RECT{0, 0, 202, 102}));
    EXPECT_EQ(src->Selected()->GetValue(201, 101), Pattern(100, 50));
    EXPECT_EQ(src->Selected()->GetValue(3, 2), Pattern(1, 1));
}

TEST(RenderZoomRotate, RotatesThenScales)
{
    auto src = MakeImageDc(4, 2, Pattern);
    auto dst = gdi::Dc::CreateCompatible(src.get());
    gdi::RECT out{};
    // The 4 x 2 source turns to 2 x 4 and doubles to 4 x 8. In the checks below, output (x, y)
    // reads turned pixel (x / 2, y / 2), which is source (3 - y / 2, x / 2); so (0, 5) is turned
    // (0, 2), source (1, 0).
    RenderZoomRotate(2.0, 90.0f, *src, *dst, gdi::RECT{0, 0, 4, 2}, out);
    EXPECT_EQ(out, (gdi::RECT{0, 0, 4, 8}));
    // Positive angles turn anticlockwise on screen: the top-right source
    // pixel comes to the top-left.
    EXPECT_EQ(dst->Selected()->GetValue(0, 0), Pattern(3, 0));
    // Bottom row: source (0, 0), then (0, 1); no background anywhere.
    EXPECT_EQ(dst->Selected()->GetValue(0, 7), Pattern(0, 0));
    EXPECT_EQ(dst->Selected()->GetValue(3, 7), Pattern(0, 1));
    EXPECT_EQ(dst->Selected()->GetValue(0, 5), Pattern(1, 0));

    gdi::RECT owned{0, 0, 4, 2};
    gdi::BitmapPtr owner;
    auto ctx = MakeImageDc(4, 2, Pattern);
    // A zero angle does nothing here: no bitmap is handed to owner and the rect stays unchanged.
    RotateDcInPlace(0.0f, *ctx, owned, owner);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(owned, (gdi::RECT{0, 0, 4, 2}));
    // A quarter turn leaves a 2 x 4 bitmap that owner holds and the context has selected.
    RotateDcInPlace(-90.0f, *ctx, owned, owner);
    EXPECT_EQ(owned, (gdi::RECT{0, 0, 2, 4}));
    EXPECT_EQ(owner, ctx->Selected());
    // Clockwise: the bottom-left source pixel comes to the top-left.
    EXPECT_EQ(ctx->Selected()->GetValue(0, 0), Pattern(0, 1));
    // Turning clockwise, turned (x, y) is source (y, 1 - x), so (1, 3) reads (3, 0).
    EXPECT_EQ(ctx->Selected()->GetValue(1, 3), Pattern(3, 0));
}

namespace {

struct ComposeScene {
    // Image pixel (x, y) is 0x00100000 + x * 256 + y. Each one is different and none is pure
    // white, so a see-through pixel shows exactly which image pixel lay beneath.
    std::unique_ptr<gdi::Dc> image = MakeImageDc(20, 10, [](int x, int y) { return 0x00100000u + x * 256 + y; });
    std::unique_ptr<gdi::Dc> source;
    std::unique_ptr<gdi::Dc> output = gdi::Dc::CreateCompatible(nullptr);
    explicit ComposeScene(std::function<std::uint32_t(int, int)> sel) { source = MakeImageDc(6, 4, std::move(sel)); }
};

} // namespace

TEST(ComposeSelection, OnlyPureWhiteIsSeeThrough)
{
    // Column 0 of the selection is pure white, column 1 is one step below white, and every other
    // column holds its x, so (4, 3) reads 4.
    ComposeScene s([](int x, int) { return x == 0 ? 0x00FFFFFFu : x == 1 ? 0x00FFFFFEu : 0x00000001u * x; });
    // The selection covers (3, 2) to (9, 6) inside the 20 x 10 image. Output pixels count from the
    // clip's top-left, so output (0, 0) lies over image (3, 2).
    const gdi::RECT clip = ComposeSelection(*s.image, gdi::RECT{0, 0, 20, 10}, gdi::RECT{3, 2, 9, 6},
                                            gdi::RECT{0, 0, 6, 4}, *s.source, *s.output, true);
    EXPECT_EQ(clip, (gdi::RECT{3, 2, 9, 6}));
    const gdi::Bitmap& o = *s.output->Selected();
    EXPECT_EQ(o.GetValue(0, 0), s.image->Selected()->GetValue(3, 2)); // white: image beneath
    EXPECT_EQ(o.GetValue(1, 0), 0x00FFFFFEu);                         // almost white stays
    EXPECT_EQ(o.GetValue(4, 3), 4u);

    // The same composition with the last argument false draws white as it is.
    ComposeSelection(*s.image, gdi::RECT{0, 0, 20, 10}, gdi::RECT{3, 2, 9, 6}, gdi::RECT{0, 0, 6, 4}, *s.source,
                     *s.output, false);
    EXPECT_EQ(s.output->Selected()->GetValue(0, 0), 0x00FFFFFFu); // opaque: white drawn
}

TEST(ComposeSelection, ClippedAtLeftAndTopAndEmptyOutside)
{
    ComposeScene s(Pattern);
    // The selection reaches 2 columns left of and 1 row above the image, so the clip starts at (0,
    // 0) and output (3, 2) holds selection (5, 3).
    const gdi::RECT clip = ComposeSelection(*s.image, gdi::RECT{0, 0, 20, 10}, gdi::RECT{-2, -1, 4, 3},
                                            gdi::RECT{0, 0, 6, 4}, *s.source, *s.output, false);
    EXPECT_EQ(clip, (gdi::RECT{0, 0, 4, 3}));
    // The drawn part starts at the image's edge: output (0,0) is selection (2,1).
    EXPECT_EQ(s.output->Selected()->GetValue(0, 0), Pattern(2, 1));
    EXPECT_EQ(s.output->Selected()->GetValue(3, 2), Pattern(5, 3));

    const gdi::BitmapPtr before = s.output->Selected();
    // A selection starting at x 30 lies wholly right of the 20-wide image, so the returned rect is
    // empty and the output's selected bitmap stays the same object.
    const gdi::RECT none = ComposeSelection(*s.image, gdi::RECT{0, 0, 20, 10}, gdi::RECT{30, 0, 36, 4},
                                            gdi::RECT{0, 0, 6, 4}, *s.source, *s.output, true);
    EXPECT_TRUE(gdi::IsRectEmpty(none));
    EXPECT_EQ(s.output->Selected(), before); // nothing drawn, nothing selected
}

TEST(ComposeSelection, FastPathMatchesTheMasks)
{
    std::mt19937 rng(7);
    // About a third of the pixels are pure white, so see-through and opaque pixels mix in both the
    // image and the selection.
    auto whiteOrNot = [&rng](int, int) { return (rng() % 3 == 0) ? 0x00FFFFFFu : (rng() & 0xFFFFFFu); };
    for (int round = 0; round < 60; ++round) {
        auto image = MakeImageDc(23, 17, whiteOrNot);
        auto source = MakeImageDc(9, 7, whiteOrNot);
        auto fastOut = gdi::Dc::CreateCompatible(nullptr);
        auto refOut = gdi::Dc::CreateCompatible(nullptr);
        // l falls in -15..24 and t in -10..19, so selections lie partly left or above, inside, or
        // wholly beyond the 23 x 17 image. Widths run 1..20, heights 1..15, and the source rect
        // 1..9 by 1..7.
        const int l = static_cast<int>(rng() % 40) - 15, t = static_cast<int>(rng() % 30) - 10;
        const gdi::RECT sel{l, t, l + 1 + static_cast<int>(rng() % 20), t + 1 + static_cast<int>(rng() % 15)};
        const gdi::RECT src{0, 0, 1 + static_cast<int>(rng() % 9), 1 + static_cast<int>(rng() % 7)};
        // Odd rounds are transparent and even rounds opaque.
        const bool transparent = round % 2;
        const gdi::RECT a = ComposeSelection(*image, gdi::RECT{0, 0, 23, 17}, sel, src, *source, *fastOut, transparent);
        const gdi::RECT b =
            ComposeSelectionReference(*image, gdi::RECT{0, 0, 23, 17}, sel, src, *source, *refOut, transparent);
        ASSERT_EQ(a, b);
        ASSERT_EQ(fastOut->Selected()->Width(), refOut->Selected()->Width());
        ASSERT_EQ(fastOut->Selected()->Bits(), refOut->Selected()->Bits()) << "round " << round;
    }
}

TEST(CopyDcAreaToBitmap, CopiesTheArea)
{
    auto src = MakeImageDc(10, 10, Pattern);
    auto dst = gdi::Dc::CreateCompatible(src.get());
    gdi::BitmapPtr owner;
    // The area {2, 3, 6, 8} is 4 x 5. The call returns 0, the copy becomes owner's bitmap and is
    // selected into dst, with (0, 0) from source (2, 3) and (3, 4) from (5, 7).
    EXPECT_EQ(CopyDcAreaToBitmap(*src, gdi::RECT{2, 3, 6, 8}, *dst, owner), 0);
    ASSERT_TRUE(owner);
    EXPECT_EQ(dst->Selected(), owner);
    EXPECT_EQ(owner->Width(), 4);
    EXPECT_EQ(owner->Height(), 5);
    EXPECT_EQ(owner->GetValue(0, 0), Pattern(2, 3));
    EXPECT_EQ(owner->GetValue(3, 4), Pattern(5, 7));
}

// RotateBitmap is checked against turning the same area through DcToDib, RotateDib and
// DibToBitmap. The rows are compared over Width * 4 bytes, four bytes a pixel.
TEST(RotateBitmap, SamePixelsAsTheWayThroughA24BitDib)
{
    std::mt19937 rng(7);
    struct Case {
        int bw, bh; // the bitmap
        int w, h;   // the area turned, from (0, 0)
        float degrees;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 45.0f},      {2, 2, 2, 2, 90.0f},        {37, 23, 37, 23, 30.0f},  {37, 23, 37, 23, 270.0f},
        {64, 33, 64, 33, 180.0f}, {130, 70, 130, 70, 359.5f}, {16, 16, 20, 24, 60.0f}, // area beyond the bitmap
        {200, 3, 200, 3, 45.0f},  {5, 300, 5, 300, -17.25f},  {99, 99, 99, 99, 0.001f},
    };
    for (const Case& c : cases) {
        // Each pixel gets a random colour with a zero top byte, drawn from one generator shared by
        // all cases, so each case gets different pixels.
        auto dc = MakeImageDc(c.bw, c.bh, [&](int, int) { return rng() & 0xFFFFFFu; });
        const gdi::RECT area{0, 0, c.w, c.h};
        const float radians = DegreesToRadians(c.degrees);
        PackedDibPtr dib = DcToDib(*dc, area);
        PackedDibPtr turned = RotateDib(*dib, radians, 0x00FFFFFF);
        gdi::BitmapPtr want = DibToBitmap(turned.get());
        gdi::BitmapPtr got = RotateBitmap(*dc->Selected(), c.w, c.h, radians, 0x00FFFFFF);
        ASSERT_TRUE(got) << c.w << "x" << c.h << " " << c.degrees;
        if (!want) { // the DIB way has no 0-wide image; this way gives one pixel
            EXPECT_GE(got->Width(), 1);
            EXPECT_GE(got->Height(), 1);
            continue;
        }
        ASSERT_EQ(got->Width(), want->Width());
        ASSERT_EQ(got->Height(), want->Height());
        for (int y = 0; y < want->Height(); ++y)
            ASSERT_EQ(std::memcmp(got->Row(y), want->Row(y), static_cast<std::size_t>(want->Width()) * 4), 0)
                << c.w << "x" << c.h << " " << c.degrees << " row " << y;
    }
    auto mono = gdi::Bitmap::Create(4, 4, 1);
    // A 1-bit bitmap must be refused with nullptr.
    EXPECT_EQ(RotateBitmap(*mono, 4, 4, 1.0f, 0), nullptr); // 32 bits only
}
