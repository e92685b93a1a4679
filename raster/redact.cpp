// Kapsel - covering part of a picture.
#include "raster/redact.h"

#include <algorithm>
#include <array>
#include <vector>

namespace raster {

namespace {

std::uint32_t* Px(gdi::Bitmap& bm, int y)
{
    return reinterpret_cast<std::uint32_t*>(bm.Row(y));
}

bool Clip(const gdi::Bitmap& bm, const gdi::RECT& area, gdi::RECT& out)
{
    if (bm.BitsPerPixel() != 32)
        return false;
    out = gdi::RECT{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, bm.Width()),
                    std::min(area.bottom, bm.Height())};
    return out.right > out.left && out.bottom > out.top;
}

// Channel sums of a run of pixels.
struct Sum {
    std::array<std::uint64_t, 3> c{};
    std::uint64_t n = 0;
    void Add(std::uint32_t p)
    {
        c[0] += (p >> 16) & 0xFF;
        c[1] += (p >> 8) & 0xFF;
        c[2] += p & 0xFF;
        ++n;
    }
};

} // namespace

void FillSolid(gdi::Bitmap& bitmap, const gdi::RECT& area, std::uint32_t colour)
{
    gdi::RECT r;
    if (!Clip(bitmap, area, r))
        return;
    for (int y = r.top; y < r.bottom; ++y)
        std::fill(Px(bitmap, y) + r.left, Px(bitmap, y) + r.right, colour & 0x00FFFFFFu);
}

void PixelateFromBorder(gdi::Bitmap& bitmap, const gdi::RECT& area, int block)
{
    gdi::RECT r;
    if (!Clip(bitmap, area, r))
        return;
    block = std::max(block, 1);
    const bool top = r.top > 0, bottom = r.bottom < bitmap.Height();
    const bool left = r.left > 0, right = r.right < bitmap.Width();
    // The border rows and columns, read before anything is written.
    std::vector<std::uint32_t> above, below, before, after;
    if (top)
        above.assign(Px(bitmap, r.top - 1) + r.left, Px(bitmap, r.top - 1) + r.right);
    if (bottom)
        below.assign(Px(bitmap, r.bottom) + r.left, Px(bitmap, r.bottom) + r.right);
    for (int y = r.top; y < r.bottom; ++y) {
        if (left)
            before.push_back(Px(bitmap, y)[r.left - 1]);
        if (right)
            after.push_back(Px(bitmap, y)[r.right]);
    }
    const int w = r.Width(), h = r.Height();
    for (int by = 0; by < h; by += block) {
        const int bh = std::min(block, h - by);
        for (int bx = 0; bx < w; bx += block) {
            const int bw = std::min(block, w - bx);
            // Each side's border under (or beside) the square, weighed by
            // the nearness of the square's middle to that side.
            double acc[3] = {0, 0, 0};
            double weights = 0;
            auto side = [&](const std::vector<std::uint32_t>& line, int from, int count, double distance) {
                Sum s;
                for (int i = from; i < from + count; ++i)
                    s.Add(line[static_cast<std::size_t>(i)]);
                const double wgt = 1.0 / (distance * distance);
                for (int c = 0; c < 3; ++c)
                    acc[c] += wgt * static_cast<double>(s.c[static_cast<std::size_t>(c)]) / static_cast<double>(s.n);
                weights += wgt;
            };
            const double cy = by + bh / 2.0, cx = bx + bw / 2.0;
            if (top)
                side(above, bx, bw, cy + 0.5);
            if (bottom)
                side(below, bx, bw, h - cy + 0.5);
            if (left)
                side(before, by, bh, cx + 0.5);
            if (right)
                side(after, by, bh, w - cx + 0.5);
            std::uint32_t colour = 0x00808080u;
            if (weights > 0) {
                auto ch = [&](int c) {
                    return static_cast<std::uint32_t>(std::clamp(acc[c] / weights + 0.5, 0.0, 255.0));
                };
                colour = (ch(0) << 16) | (ch(1) << 8) | ch(2);
            }
            for (int y = r.top + by; y < r.top + by + bh; ++y)
                std::fill(Px(bitmap, y) + r.left + bx, Px(bitmap, y) + r.left + bx + bw, colour);
        }
    }
}

void BlurBox(gdi::Bitmap& bitmap, const gdi::RECT& area, int radius)
{
    gdi::RECT r;
    if (!Clip(bitmap, area, r) || radius <= 0)
        return;
    const int w = r.Width(), h = r.Height();
    // Planar channels of the area, blurred along rows, then columns.
    std::vector<std::uint32_t> plane(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        std::copy(Px(bitmap, r.top + y) + r.left, Px(bitmap, r.top + y) + r.right,
                  plane.begin() + static_cast<std::ptrdiff_t>(y) * w);
    std::vector<std::uint32_t> line;
    auto pass = [&](int count, int length, auto at) {
        line.resize(static_cast<std::size_t>(length));
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < length; ++k)
                line[static_cast<std::size_t>(k)] = *at(i, k);
            // A running box sum, the edge pixel repeated beyond the ends.
            std::uint32_t sum[3] = {0, 0, 0};
            auto add = [&](std::uint32_t p, int sign) {
                sum[0] += static_cast<std::uint32_t>(sign) * ((p >> 16) & 0xFF);
                sum[1] += static_cast<std::uint32_t>(sign) * ((p >> 8) & 0xFF);
                sum[2] += static_cast<std::uint32_t>(sign) * (p & 0xFF);
            };
            auto get = [&](int k) { return line[static_cast<std::size_t>(std::clamp(k, 0, length - 1))]; };
            for (int k = -radius; k <= radius; ++k)
                add(get(k), 1);
            const std::uint32_t n = static_cast<std::uint32_t>(2 * radius + 1);
            for (int k = 0; k < length; ++k) {
                *at(i, k) = ((sum[0] / n) << 16) | ((sum[1] / n) << 8) | (sum[2] / n);
                add(get(k + radius + 1), 1);
                add(get(k - radius), -1);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(h, w, [&](int y, int x) { return &plane[static_cast<std::size_t>(y) * w + x]; });
        pass(w, h, [&](int x, int y) { return &plane[static_cast<std::size_t>(y) * w + x]; });
    }
    for (int y = 0; y < h; ++y)
        std::copy(plane.begin() + static_cast<std::ptrdiff_t>(y) * w,
                  plane.begin() + static_cast<std::ptrdiff_t>(y + 1) * w, Px(bitmap, r.top + y) + r.left);
}

} // namespace raster
