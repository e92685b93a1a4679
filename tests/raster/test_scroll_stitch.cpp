// Joining frames of a scrolled page: synthetic pages seen through an area,
// moved by random steps, with sticky rows, side panels, a scroll bar and
// noise beside the page.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raster/scroll_stitch.h"

namespace {

struct Page {
    std::string name;
    int width = 160; // the page's columns
    int rows = 1500; // the page's rows
    int area = 120;  // rows of the page the area shows
    int header = 0;  // sticky rows above, footer below
    int footer = 0;
    int panel = 0; // columns left of the page that never change
    int noise = 0; // columns right of the page that change at random
    bool scrollBar = false;
    int repeatFrom = -1, repeatTo = -1, repeatLen = 0; // rows [to, to + len) repeat [from, from + len)
    int period = 0;                                    // the whole page repeats every period rows
    int minStep = 1, maxStep = 100;
    int backEvery = 0; // every n-th step goes up (by hand)
};

std::uint32_t Mix(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA6Bu;
    h ^= h >> 15;
    h *= 0xC2B2AE35u;
    h ^= h >> 13;
    return h & 0x00FFFFFFu;
}

// What the page shows at row r, column x: some blank rows, text-like
// texture in the others.
std::uint32_t PagePixel(const Page& p, int x, int r)
{
    if (p.repeatLen > 0 && r >= p.repeatTo && r < p.repeatTo + p.repeatLen)
        r = p.repeatFrom + (r - p.repeatTo);
    if (p.period > 0)
        r %= p.period;
    if ((r / 5) % 4 == 0)
        return 0x00FFFFFF;
    return Mix(static_cast<std::uint32_t>(x / 3), static_cast<std::uint32_t>(r));
}

struct Scene {
    Page p;
    std::mt19937 noise{7};
    [[nodiscard]] int Width() const { return p.panel + p.width + p.noise + (p.scrollBar ? 12 : 0); }
    [[nodiscard]] int Height() const { return p.header + p.area + p.footer; }

    gdi::BitmapPtr Frame(int offset)
    {
        auto bm = gdi::Bitmap::Create(Width(), Height(), 32);
        const int thumbLen = std::max(8, p.area * p.area / p.rows);
        const int thumbTop = (Height() - thumbLen) * offset / std::max(1, p.rows - p.area);
        for (int y = 0; y < Height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(bm->Row(y));
            int x = 0;
            for (int i = 0; i < p.panel; ++i)
                row[x++] = Mix(0x5A5A + static_cast<std::uint32_t>(i / 4), static_cast<std::uint32_t>(y));
            for (int i = 0; i < p.width; ++i) {
                if (y < p.header)
                    row[x++] = 0x00203040u +
                               Mix(static_cast<std::uint32_t>(i / 6), 90000u + static_cast<std::uint32_t>(y)) % 64u;
                else if (y >= p.header + p.area)
                    row[x++] = 0x00402000u +
                               Mix(static_cast<std::uint32_t>(i / 6), 95000u + static_cast<std::uint32_t>(y)) % 64u;
                else
                    row[x++] = PagePixel(p, i, offset + y - p.header);
            }
            for (int i = 0; i < p.noise; ++i)
                row[x++] = noise() & 0x00FFFFFFu;
            if (p.scrollBar)
                for (int i = 0; i < 12; ++i)
                    row[x++] = (y >= thumbTop && y < thumbTop + thumbLen) ? 0x00505050u : 0x00E0E0E0u;
        }
        return bm;
    }

    // The page columns the result must hold: header, page rows up to the
    // last offset's bottom, footer.
    void ExpectPage(const gdi::Bitmap& out, int lastOffset) const
    {
        const int pageRows = lastOffset + p.area;
        ASSERT_EQ(out.Height(), p.header + pageRows + p.footer) << p.name;
        ASSERT_EQ(out.Width(), Width());
        for (int y = 0; y < out.Height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(out.Row(y));
            for (int i = 0; i < p.width; ++i) {
                std::uint32_t want;
                if (y < p.header)
                    want = 0x00203040u +
                           Mix(static_cast<std::uint32_t>(i / 6), 90000u + static_cast<std::uint32_t>(y)) % 64u;
                else if (y >= p.header + pageRows)
                    want = 0x00402000u + Mix(static_cast<std::uint32_t>(i / 6),
                                             95000u + static_cast<std::uint32_t>(y - pageRows + p.area)) %
                                             64u;
                else
                    want = PagePixel(p, i, y - p.header);
                ASSERT_EQ(row[p.panel + i] & 0x00FFFFFFu, want) << p.name << ": row " << y << " column " << i;
            }
        }
    }
};

// Scrolls the page to its end by random steps (some up, where asked),
// then a few frames more that do not move.
int RunScroll(Scene& scene, raster::ScrollStitcher& st, unsigned seed)
{
    std::mt19937 rng(seed);
    const Page& p = scene.p;
    const int end = std::max(0, p.rows - p.area);
    int offset = 0;
    EXPECT_EQ(st.Add(scene.Frame(0)), raster::ScrollStitcher::Added::First);
    int furthest = 0;
    for (int step = 1; furthest < end || step < 4; ++step) {
        const int by = std::uniform_int_distribution<int>(p.minStep, p.maxStep)(rng);
        if (p.backEvery > 0 && step % p.backEvery == 0)
            offset = std::max(0, offset - by / 2);
        else
            offset = std::min(end, offset + by);
        furthest = std::max(furthest, offset);
        const auto added = st.Add(scene.Frame(offset));
        EXPECT_NE(added, raster::ScrollStitcher::Added::NoMatch) << p.name << " step " << step << " to " << offset;
        if (added == raster::ScrollStitcher::Added::NoMatch)
            break;
        if (step > 10000)
            break;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(st.Add(scene.Frame(offset)), raster::ScrollStitcher::Added::Still) << p.name;
    return furthest;
}

Page Variant(const std::string& name)
{
    Page p;
    p.name = name;
    return p;
}

} // namespace

TEST(ScrollStitcher, EveryPageRowOnceInOrder)
{
    std::vector<Page> pages;
    pages.push_back(Variant("plain"));
    {
        Page p = Variant("sticky header and footer");
        p.header = 24;
        p.footer = 17;
        pages.push_back(p);
    }
    {
        Page p = Variant("scroll bar");
        p.scrollBar = true;
        pages.push_back(p);
    }
    {
        Page p = Variant("header, footer, scroll bar, side panel, noise");
        p.header = 30;
        p.footer = 9;
        p.scrollBar = true;
        p.panel = 40;
        p.noise = 20;
        pages.push_back(p);
    }
    {
        Page p = Variant("steps of one row");
        p.rows = 400;
        p.minStep = 1;
        p.maxStep = 1;
        pages.push_back(p);
    }
    {
        Page p = Variant("steps of most of the area");
        p.minStep = 80;
        p.maxStep = 108;
        pages.push_back(p);
    }
    {
        Page p = Variant("smooth: a few rows a frame");
        p.minStep = 1;
        p.maxStep = 7;
        p.header = 10;
        pages.push_back(p);
    }
    {
        Page p = Variant("a section that repeats within the area");
        p.repeatFrom = 300;
        p.repeatTo = 360;
        p.repeatLen = 60;
        pages.push_back(p);
    }
    {
        Page p = Variant("scrolled by hand, up now and then");
        p.backEvery = 3;
        p.footer = 12;
        pages.push_back(p);
    }
    {
        Page p = Variant("wide and short area");
        p.width = 1200;
        p.area = 40;
        p.maxStep = 30;
        pages.push_back(p);
    }
    for (unsigned seed = 1; seed <= 3; ++seed) {
        for (const Page& page : pages) {
            Scene scene{page};
            raster::ScrollStitcher st(scene.Width(), scene.Height(), 1000000);
            const int last = RunScroll(scene, st, seed);
            EXPECT_EQ(st.LostRows(), 0) << page.name;
            EXPECT_EQ(st.Height(), page.header + last + page.area + page.footer) << page.name;
            auto out = st.Finish();
            ASSERT_TRUE(out) << page.name;
            scene.ExpectPage(*out, last);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(ScrollStitcher, APageShorterThanTheAreaIsTheFirstFrame)
{
    Page p = Variant("short");
    p.rows = 80;
    p.area = 80;
    p.header = 5;
    Scene scene{p};
    raster::ScrollStitcher st(scene.Width(), scene.Height(), 50000);
    EXPECT_EQ(st.Add(scene.Frame(0)), raster::ScrollStitcher::Added::First);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(st.Add(scene.Frame(0)), raster::ScrollStitcher::Added::Still);
    auto out = st.Finish();
    ASSERT_TRUE(out);
    scene.ExpectPage(*out, 0);
}

// A part of the page longer than the area repeats with a period the steps
// are a multiple of plus a bit: within it several shifts fit exactly, and
// the one the steps so far had is taken.
TEST(ScrollStitcher, RepeatingLinesFollowTheMovementSoFar)
{
    Page p = Variant("periodic");
    p.rows = 1200;
    p.area = 100;
    Scene scene{p};
    // Rows 300..900 repeat a 20-row block: ten lines of text over and over.
    scene.p.repeatLen = 0;
    auto pixel = [&](int x, int r) {
        if (r >= 300 && r < 900)
            r = 300 + (r - 300) % 20;
        return PagePixel(p, x, r);
    };
    auto frame = [&](int offset) {
        auto bm = gdi::Bitmap::Create(p.width, p.area, 32);
        for (int y = 0; y < p.area; ++y)
            for (int x = 0; x < p.width; ++x)
                reinterpret_cast<std::uint32_t*>(bm->Row(y))[x] = pixel(x, offset + y);
        return bm;
    };
    raster::ScrollStitcher st(p.width, p.area, 100000);
    int offset = 0;
    st.Add(frame(0));
    while (offset < p.rows - p.area) {
        offset = std::min(offset + 33, p.rows - p.area);
        ASSERT_NE(st.Add(frame(offset)), raster::ScrollStitcher::Added::NoMatch) << offset;
    }
    auto out = st.Finish();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->Height(), p.rows);
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(reinterpret_cast<const std::uint32_t*>(out->Row(y))[x], pixel(x, y)) << "row " << y;
}

// A page that repeats every 90 rows, seen through 200 rows, with a scroll
// bar: a shift 90 rows off fits the page as well, and the thumb (which
// agrees at no shift) must not decide between them; nor may the last,
// shorter step at the page's end be taken 90 rows longer.
TEST(ScrollStitcher, AScrollBarDoesNotChooseBetweenShiftsThatFitARepeatingPage)
{
    for (int step : {33, 57, 70}) {
        Page p = Variant("periodic with a scroll bar");
        p.rows = 3000;
        p.area = 200;
        p.period = 90;
        p.scrollBar = true;
        p.width = 300;
        Scene scene{p};
        raster::ScrollStitcher st(scene.Width(), scene.Height(), 100000);
        ASSERT_EQ(st.Add(scene.Frame(0)), raster::ScrollStitcher::Added::First);
        int offset = 0;
        while (offset < p.rows - p.area) {
            offset = std::min(offset + step, p.rows - p.area);
            ASSERT_EQ(st.Add(scene.Frame(offset)), raster::ScrollStitcher::Added::Moved) << step << " at " << offset;
        }
        EXPECT_EQ(st.Height(), p.rows) << step;
        auto out = st.Finish();
        ASSERT_TRUE(out);
        scene.ExpectPage(*out, offset);
    }
}

TEST(ScrollStitcher, TheShiftComesFromTheRowsNotTheExpectation)
{
    Page p = Variant("plain");
    Scene scene{p};
    const auto a = scene.Frame(100);
    for (int shift : {-50, -1, 1, 7, 64, 105}) {
        const auto b = scene.Frame(100 + shift);
        for (int expected : {0, 3, 40, -20}) {
            const auto m = raster::MatchFrames(*a, *b, expected);
            EXPECT_EQ(m.kind, raster::FrameMatch::Kind::Moved) << shift;
            EXPECT_EQ(m.shift, shift) << "expected " << expected;
            EXPECT_EQ(m.mismatch, 0.0);
        }
    }
    // Another page altogether matches at no shift.
    Page other = p;
    other.rows = 5000;
    Scene elsewhere{other};
    EXPECT_EQ(raster::MatchFrames(*a, *elsewhere.Frame(3000), 0).kind, raster::FrameMatch::Kind::NoMatch);
}

TEST(ScrollStitcher, StopsAtTheMaximumHeight)
{
    Page p = Variant("tall");
    Scene scene{p};
    raster::ScrollStitcher st(scene.Width(), scene.Height(), 500);
    st.Add(scene.Frame(0));
    raster::ScrollStitcher::Added added{};
    int offset = 0;
    while ((added = st.Add(scene.Frame(offset += 50))) == raster::ScrollStitcher::Added::Moved)
        ;
    EXPECT_EQ(added, raster::ScrollStitcher::Added::Limit);
    EXPECT_EQ(st.Add(scene.Frame(offset + 50)), raster::ScrollStitcher::Added::Limit);
    EXPECT_EQ(st.Height(), 500);
    auto out = st.Finish();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Height(), 500);
    for (int y = 0; y < 500; ++y)
        ASSERT_EQ(reinterpret_cast<const std::uint32_t*>(out->Row(y))[5], PagePixel(p, 5, y)) << y;
}

TEST(ScrollStitcher, AFrameOfAnotherSizeIsNoMatch)
{
    raster::ScrollStitcher st(100, 50, 1000);
    auto other = gdi::Bitmap::Create(100, 51, 32);
    EXPECT_EQ(st.Add(other), raster::ScrollStitcher::Added::NoMatch);
    EXPECT_FALSE(st.Finish());
}
