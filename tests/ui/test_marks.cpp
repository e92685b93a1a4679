// Marks burned into a picture: where the pointer put them, to the pixel;
// covering boxes that leave nothing of what they cover; the step numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "markup/marks.h"

namespace {

gdi::BitmapPtr White(int w, int h)
{
    auto bm = gdi::Bitmap::Create(w, h, 32);
    for (int y = 0; y < h; ++y)
        std::fill_n(reinterpret_cast<std::uint32_t*>(bm->Row(y)), w, 0x00FFFFFFu);
    return bm;
}

std::uint32_t At(const gdi::Bitmap& bm, int x, int y)
{
    return reinterpret_cast<const std::uint32_t*>(bm.Row(y))[x];
}

markup::Mark Make(markup::Kind kind, QPointF a, QPointF b, QColor colour = QColor(255, 0, 0), int width = 1)
{
    markup::Mark m;
    m.kind = kind;
    m.points = {a, b};
    m.style.colour = colour;
    m.style.width = width;
    return m;
}

bool SameBytes(const gdi::Bitmap& a, const gdi::Bitmap& b)
{
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.Width()) * 4) != 0)
            return false;
    return true;
}

} // namespace

TEST(Marks, ARectangleLiesOnThePixelsItWasDrawnOver)
{
    // Corners at pixel centres (10,10) and (50,30), one pixel wide: the
    // outline is on those rows and columns, inside and outside stay white.
    auto bm = White(80, 50);
    markup::Burn(*bm, {Make(markup::Kind::Rect, {10.5, 10.5}, {50.5, 30.5})});
    EXPECT_EQ(At(*bm, 10, 20), 0x00FF0000u);
    EXPECT_EQ(At(*bm, 50, 20), 0x00FF0000u);
    EXPECT_EQ(At(*bm, 30, 10), 0x00FF0000u);
    EXPECT_EQ(At(*bm, 30, 30), 0x00FF0000u);
    EXPECT_EQ(At(*bm, 30, 20), 0x00FFFFFFu);
    EXPECT_EQ(At(*bm, 9, 20), 0x00FFFFFFu);
    EXPECT_EQ(At(*bm, 51, 20), 0x00FFFFFFu);
    // The device form's unused byte stays 0 where the painter wrote.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(At(*bm, x, y) >> 24, 0u) << x << "," << y;
    // Filled: the inside too.
    auto filled = White(80, 50);
    auto m = Make(markup::Kind::Ellipse, {10, 10}, {50, 30}, QColor(0, 0, 255), 2);
    m.style.filled = true;
    markup::Burn(*filled, {m});
    EXPECT_EQ(At(*filled, 30, 20), 0x000000FFu);
    EXPECT_EQ(At(*filled, 11, 11), 0x00FFFFFFu); // the ellipse leaves the corner
}

TEST(Marks, TheArrowsHeadIsWhereTheDragEnded)
{
    auto bm = White(120, 40);
    markup::Burn(*bm, {Make(markup::Kind::Arrow, {10, 20}, {110, 20}, QColor(0, 128, 0), 3)});
    // Near the end the head is wide (17 long, 17 wide at its base, x = 93);
    // near the start only the shaft.
    EXPECT_EQ(At(*bm, 96, 15), 0x00008000u);
    EXPECT_EQ(At(*bm, 96, 25), 0x00008000u);
    EXPECT_EQ(At(*bm, 108, 15), 0x00FFFFFFu); // the point
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(At(*bm, x, y) >> 24, 0u) << x << "," << y;
    EXPECT_EQ(At(*bm, 14, 20), 0x00008000u);
    EXPECT_EQ(At(*bm, 14, 14), 0x00FFFFFFu);
}

TEST(Marks, CoveringBoxesLeaveNothingOfWhatTheyCover)
{
    std::mt19937 rng(9);
    auto noise = [&](unsigned seed) {
        rng.seed(seed);
        auto bm = gdi::Bitmap::Create(90, 70, 32);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x)
                reinterpret_cast<std::uint32_t*>(bm->Row(y))[x] = rng() & 0x00FFFFFFu;
        return bm;
    };
    for (markup::Kind kind : {markup::Kind::Solid, markup::Kind::Mosaic}) {
        auto a = noise(1);
        auto b = noise(2);
        // b differs from a only inside (20,15)-(60,45).
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x)
                if (!(x >= 20 && x < 60 && y >= 15 && y < 45))
                    reinterpret_cast<std::uint32_t*>(b->Row(y))[x] = At(*a, x, y);
        auto m = Make(kind, {60, 45}, {20, 15}, QColor(0, 0, 0));
        markup::Burn(*a, {m});
        markup::Burn(*b, {m});
        EXPECT_TRUE(SameBytes(*a, *b)) << static_cast<int>(kind);
    }
}

TEST(Marks, TheNextNumberIsOneAboveTheHighest)
{
    std::vector<markup::Mark> marks;
    EXPECT_EQ(markup::NextNumber(marks, 1), 1);
    EXPECT_EQ(markup::NextNumber(marks, 5), 5); // the first number can be set
    for (int n : {1, 2, 3}) {
        markup::Mark m;
        m.kind = markup::Kind::Number;
        m.number = n;
        m.points = {QPointF(10 * n, 10)};
        marks.push_back(m);
    }
    EXPECT_EQ(markup::NextNumber(marks, 1), 4);
    marks.pop_back(); // undone or deleted: its number comes back
    EXPECT_EQ(markup::NextNumber(marks, 1), 3);
    marks.erase(marks.begin());
    EXPECT_EQ(markup::NextNumber(marks, 1), 3); // the highest, not the count
}

TEST(Marks, ShiftKeepsLinesAtFifteenDegreesAndBoxesSquare)
{
    struct Case {
        QPointF to;
        double degrees;
    } cases[] = {{{100, 10}, 0}, {{100, 30}, 15}, {{50, 50}, 45}, {{-100, 2}, 180}, {{3, -100}, -90}};
    for (const Case& c : cases) {
        const QPointF got = markup::Constrain15({0, 0}, c.to);
        EXPECT_NEAR(std::atan2(got.y(), got.x()) * 180 / M_PI, c.degrees, 1e-9) << c.to.x() << "," << c.to.y();
        EXPECT_NEAR(std::hypot(got.x(), got.y()), std::hypot(c.to.x(), c.to.y()), 1e-9);
    }
    EXPECT_EQ(markup::ConstrainSquare({10, 10}, {40, 20}), QPointF(40, 40));
    EXPECT_EQ(markup::ConstrainSquare({10, 10}, {0, 50}), QPointF(-30, 50));
}
