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
    const std::size_t cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // The area's channels, planar, blurred along rows, then columns, with
    // a running box sum whose ends repeat the edge pixel.
    std::vector<std::uint32_t> a(cells * 3), b(cells * 3);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* src = Px(bitmap, r.top + y) + r.left;
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            a[i] = (src[x] >> 16) & 0xFF;
            a[cells + i] = (src[x] >> 8) & 0xFF;
            a[2 * cells + i] = src[x] & 0xFF;
        }
    }
    // sum / (2r + 1) as a multiplication: with m = ceil(2^32 / n) the error
    // stays under sum / 2^32 <= 255 n / 2^32, less than the 1 / n a fraction
    // of sum / n is away from the next whole number while n < 4096; wider
    // boxes divide.
    const std::uint64_t n = static_cast<std::uint64_t>(2 * static_cast<std::int64_t>(radius) + 1);
    const std::uint64_t m = ((std::uint64_t{1} << 32) + n - 1) / n;
    // Each pass made for the one mean or the other (a test in the loop would
    // keep the vectoriser out).
    auto passes = [&](auto mean) {
        // Rows: each channel's row in turn.
        auto rows = [&](const std::vector<std::uint32_t>& in, std::vector<std::uint32_t>& out) {
            for (std::size_t c = 0; c < 3; ++c) {
                for (int y = 0; y < h; ++y) {
                    const std::uint32_t* line = in.data() + c * cells + static_cast<std::size_t>(y) * w;
                    std::uint32_t* dst = out.data() + c * cells + static_cast<std::size_t>(y) * w;
                    auto get = [&](int k) { return line[std::clamp(k, 0, w - 1)]; };
                    std::uint32_t sum = 0;
                    for (int k = -radius; k <= radius; ++k)
                        sum += get(k);
                    for (int x = 0; x < w; ++x) {
                        dst[x] = mean(sum);
                        sum += get(x + radius + 1);
                        sum -= get(x - radius);
                    }
                }
            }
        };
        // Columns: all of a channel's columns at once, a row at a time, so the
        // reads run along rows.
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(w));
        auto columns = [&](const std::vector<std::uint32_t>& in, std::vector<std::uint32_t>& out) {
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t* plane = in.data() + c * cells;
                auto row = [&](int k) { return plane + static_cast<std::size_t>(std::clamp(k, 0, h - 1)) * w; };
                std::fill(sums.begin(), sums.end(), 0u);
                for (int k = -radius; k <= radius; ++k) {
                    const std::uint32_t* src = row(k);
                    for (int x = 0; x < w; ++x)
                        sums[static_cast<std::size_t>(x)] += src[x];
                }
                for (int y = 0; y < h; ++y) {
                    std::uint32_t* dst = out.data() + c * cells + static_cast<std::size_t>(y) * w;
                    const std::uint32_t* add = row(y + radius + 1);
                    const std::uint32_t* sub = row(y - radius);
                    for (int x = 0; x < w; ++x) {
                        dst[x] = mean(sums[static_cast<std::size_t>(x)]);
                        sums[static_cast<std::size_t>(x)] += add[x] - sub[x];
                    }
                }
            }
        };
        for (int round = 0; round < 3; ++round) {
            rows(a, b);
            columns(b, a);
        }
    };
    if (n < 4096)
        passes([m](std::uint32_t sum) { return static_cast<std::uint32_t>((sum * m) >> 32); });
    else
        passes([n](std::uint32_t sum) { return static_cast<std::uint32_t>(sum / n); });
    for (int y = 0; y < h; ++y) {
        std::uint32_t* dst = Px(bitmap, r.top + y) + r.left;
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            dst[x] = (a[i] << 16) | (a[cells + i] << 8) | a[2 * cells + i];
        }
    }
}

} // namespace raster
