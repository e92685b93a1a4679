// Covering part of a picture: a solid box and the pixelation hide what they
// cover (pictures that differ only inside give the same bytes); the blur
// does not, and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "raster/redact.h"

namespace {

gdi::BitmapPtr Noise(int w, int h, unsigned seed)
{
    auto bm = gdi::Bitmap::Create(w, h, 32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<std::uint32_t*>(bm->Row(y))[x] = rng() & 0x00FFFFFFu;
    return bm;
}

// b with a's pixels outside area: the two differ only inside it.
gdi::BitmapPtr SameOutside(const gdi::Bitmap& a, const gdi::RECT& area, unsigned seed)
{
    auto b = Noise(a.Width(), a.Height(), seed);
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!(x >= area.left && x < area.right && y >= area.top && y < area.bottom))
                reinterpret_cast<std::uint32_t*>(b->Row(y))[x] = reinterpret_cast<const std::uint32_t*>(a.Row(y))[x];
    return b;
}

bool SameBytes(const gdi::Bitmap& a, const gdi::Bitmap& b)
{
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.Width()) * 4) != 0)
            return false;
    return true;
}

std::uint32_t At(const gdi::Bitmap& bm, int x, int y)
{
    return reinterpret_cast<const std::uint32_t*>(bm.Row(y))[x];
}

const gdi::RECT kAreas[] = {
    {20, 15, 70, 45},   // inside
    {0, 0, 40, 30},     // at the top-left corner
    {50, 30, 100, 60},  // at the bottom-right corner
    {0, 10, 100, 20},   // a band across
    {0, 0, 100, 60},    // everything
    {-10, -5, 30, 200}, // beyond the edges
    {33, 21, 34, 22},   // one pixel
};

} // namespace

TEST(Redact, SolidAndPixelationHideWhatTheyCover)
{
    for (const gdi::RECT& area : kAreas) {
        for (int block : {1, 7, 16, 200}) {
            auto a = Noise(100, 60, 1);
            auto b = SameOutside(*a, area, 2);
            ASSERT_FALSE(SameBytes(*a, *b));
            raster::PixelateFromBorder(*a, area, block);
            raster::PixelateFromBorder(*b, area, block);
            EXPECT_TRUE(SameBytes(*a, *b)) << "pixelate " << area.left << "," << area.top << " block " << block;
        }
        auto a = Noise(100, 60, 3);
        auto b = SameOutside(*a, area, 4);
        raster::FillSolid(*a, area, 0x123456);
        raster::FillSolid(*b, area, 0x123456);
        EXPECT_TRUE(SameBytes(*a, *b)) << "solid " << area.left << "," << area.top;
    }
}

TEST(Redact, PixelationIsSquaresFromTheBorderAndLeavesTheRest)
{
    // Red above, blue below: the squares go from reddish at the top to
    // bluish at the bottom, each one colour; outside nothing changes.
    auto bm = gdi::Bitmap::Create(60, 60, 32);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            reinterpret_cast<std::uint32_t*>(bm->Row(y))[x] = y < 30 ? 0x00FF0000 : 0x000000FF;
    auto before = gdi::Bitmap::Create(60, 60, 32);
    std::memcpy(before->Bits().data(), bm->Bits().data(), bm->Bits().size());
    const gdi::RECT area{10, 10, 50, 50};
    raster::PixelateFromBorder(*bm, area, 8);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (!(x >= 10 && x < 50 && y >= 10 && y < 50)) {
                ASSERT_EQ(At(*bm, x, y), At(*before, x, y)) << x << "," << y;
            }
        }
    }
    for (int by = 10; by < 50; by += 8)
        for (int bx = 10; bx < 50; bx += 8)
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x)
                    ASSERT_EQ(At(*bm, x, y), At(*bm, bx, by)) << "square " << bx << "," << by;
    const std::uint32_t topMiddle = At(*bm, 26, 10), bottomMiddle = At(*bm, 26, 49);
    EXPECT_GT((topMiddle >> 16) & 0xFF, topMiddle & 0xFF);
    EXPECT_GT(bottomMiddle & 0xFF, (bottomMiddle >> 16) & 0xFF);
    // The whole picture has no border: grey.
    raster::PixelateFromBorder(*bm, gdi::RECT{0, 0, 60, 60}, 8);
    EXPECT_EQ(At(*bm, 30, 30), 0x00808080u);
}

TEST(Redact, BlurSoftensButKeepsWhatItCovers)
{
    auto a = Noise(80, 50, 5);
    auto b = SameOutside(*a, gdi::RECT{10, 10, 60, 40}, 6);
    auto a0 = gdi::Bitmap::Create(80, 50, 32);
    std::memcpy(a0->Bits().data(), a->Bits().data(), a->Bits().size());
    raster::BlurBox(*a, gdi::RECT{10, 10, 60, 40}, 3);
    raster::BlurBox(*b, gdi::RECT{10, 10, 60, 40}, 3);
    EXPECT_FALSE(SameBytes(*a, *b)); // not a redaction
    EXPECT_FALSE(SameBytes(*a, *a0));
    EXPECT_EQ(At(*a, 5, 5), At(*a0, 5, 5));
    // A flat area stays flat.
    raster::FillSolid(*a, gdi::RECT{0, 0, 80, 50}, 0x00406080);
    raster::BlurBox(*a, gdi::RECT{5, 5, 70, 45}, 4);
    EXPECT_EQ(At(*a, 30, 30), 0x00406080u);
}

namespace {

// The blur's rule pixel by pixel: three box passes along rows then columns,
// each the mean (rounded down) of the 2r + 1 neighbours, the edge pixel
// repeated beyond the area's ends, channel by channel.
void PlainBlur(gdi::Bitmap& bm, const gdi::RECT& r, int radius)
{
    const int w = r.Width(), h = r.Height();
    std::vector<std::vector<int>> c(3, std::vector<int>(static_cast<std::size_t>(w * h)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                c[k][y * w + x] = (At(bm, r.left + x, r.top + y) >> (16 - 8 * k)) & 0xFF;
    const int n = 2 * radius + 1;
    for (int round = 0; round < 3; ++round) {
        for (int dir = 0; dir < 2; ++dir) {
            for (auto& plane : c) {
                const std::vector<int> in = plane;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        int sum = 0;
                        for (int d = -radius; d <= radius; ++d) {
                            const int xx = dir == 0 ? std::clamp(x + d, 0, w - 1) : x;
                            const int yy = dir == 1 ? std::clamp(y + d, 0, h - 1) : y;
                            sum += in[yy * w + xx];
                        }
                        plane[y * w + x] = sum / n;
                    }
            }
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<std::uint32_t*>(bm.Row(r.top + y))[r.left + x] =
                static_cast<std::uint32_t>((c[0][y * w + x] << 16) | (c[1][y * w + x] << 8) | c[2][y * w + x]);
}

} // namespace

TEST(Redact, BlurFollowsItsRulePixelForPixel)
{
    struct Case {
        gdi::RECT area;
        int radius;
    };
    // Radii beyond the area's size, one-pixel rows and columns, the edge.
    const Case cases[] = {
        {{10, 10, 60, 40}, 3}, {{0, 0, 80, 50}, 8},   {{20, 5, 23, 45}, 6},    {{5, 20, 75, 21}, 2},
        {{70, 40, 80, 50}, 1}, {{30, 30, 31, 31}, 4}, {{30, 30, 35, 33}, 3000}}; // a box that wide divides
    for (const Case& c : cases) {
        auto fast = Noise(80, 50, 9);
        auto plain = Noise(80, 50, 9);
        raster::BlurBox(*fast, c.area, c.radius);
        PlainBlur(*plain, c.area, c.radius);
        EXPECT_TRUE(SameBytes(*fast, *plain)) << c.area.left << "," << c.area.top << " r" << c.radius;
    }
}
