// Kapsel - rotation, scaling and composition of images in device contexts.
#include "raster/transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace raster {

float DegreesToRadians(float degrees)
{
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kPerDegree = 0.0027777778f;
    return static_cast<float>(static_cast<double>(degrees) * static_cast<double>(kTwoPi) *
                              static_cast<double>(kPerDegree));
}

namespace {

struct RotatePlan {
    DibLayout src;
    std::size_t headerLength = 0; // header, colour table and masks
    float cosine = 0, sine = 0;
    // Added to the rule's source pixel: 0, but for quarter and half turns
    // (exact sine and cosine), where pixel centres are turned instead.
    int offsetX = 0, offsetY = 0;
    int minx = 0, miny = 0;
    int w = 0, h = 0;
    std::size_t rowBytes = 0; // of the result
    std::uint32_t fill = 0;   // background value for 16, 24, 32 bits
};

inline int Trunc(double v)
{
    return static_cast<int>(v);
}

// The rule's sine, cosine and the bounding box of the turned W x H image.
void PlanGeometry(int W, int H, float radians, RotatePlan& P)
{
    P.cosine = static_cast<float>(std::cos(static_cast<double>(radians)));
    P.sine = static_cast<float>(std::sin(static_cast<double>(radians)));
    // A quarter or half turn (or none) moves every pixel onto another one:
    // the single-precision sine and cosine (one of them a tiny non-zero)
    // made the rule shift the picture by a row or column and drop its edge.
    // There they are made exact, and the source pixel is the one whose
    // centre the destination pixel's centre turns onto.
    const bool quarter = (P.sine == 1.0f || P.sine == -1.0f) && std::fabs(P.cosine) < 1e-6f;
    const bool half = (P.cosine == 1.0f || P.cosine == -1.0f) && std::fabs(P.sine) < 1e-6f;
    if (quarter || half) {
        const int ci = quarter ? 0 : (P.cosine > 0 ? 1 : -1);
        const int si = half ? 0 : (P.sine > 0 ? 1 : -1);
        P.cosine = static_cast<float>(ci);
        P.sine = static_cast<float>(si);
        // ((2X + 1) c + (2Y + 1) s - 1) / 2 = X c + Y s + (c + s - 1) / 2, and
        // ((2Y + 1) c - (2X + 1) s - 1) / 2 = Y c - X s + (c - s - 1) / 2.
        P.offsetX = (ci + si - 1) / 2;
        P.offsetY = (ci - si - 1) / 2;
    }
    const double c = P.cosine, s = P.sine;
    const float flWc = static_cast<float>(W) * P.cosine;
    const float flHc = static_cast<float>(H) * P.cosine;
    const int x1 = Trunc(-static_cast<double>(H) * s);
    const int y1 = Trunc(static_cast<double>(H) * c);
    const int x2 = Trunc(static_cast<double>(flWc) - static_cast<double>(H) * s);
    const int y2 = Trunc(static_cast<double>(W) * s + static_cast<double>(flHc));
    const int x3 = Trunc(static_cast<double>(flWc));
    const int y3 = Trunc(static_cast<double>(W) * s);
    P.minx = std::min({0, x1, x2, x3});
    P.miny = std::min({0, y1, y2, y3});
    P.w = std::max({0, x1, x2, x3}) - P.minx;
    P.h = std::max({0, y1, y2, y3}) - P.miny;
}

PackedDibPtr PrepareRotation(const std::uint8_t* block, std::size_t size, float radians, gdi::COLORREF background,
                             RotatePlan& P)
{
    DibLayout& L = P.src;
    if (!ParseDibLayout(block, size, &L) || L.headerSize == 12 || L.topDown)
        return nullptr;
    if (L.compression != BI_RGB && L.compression != BI_BITFIELDS)
        return nullptr;
    P.headerLength = L.bitsOffset;
    PlanGeometry(static_cast<int>(L.width), static_cast<int>(L.height), radians, P);

    const std::int64_t row = gdi::PaddedRowBytes(P.w, L.bitCount);
    if (row < 0 || !gdi::ProductWithin(row, P.h, gdi::kMaxBitmapBytes) ||
        !gdi::ProductWithin(std::int64_t{P.w} * 4, P.h, gdi::kMaxBitmapBytes))
        return nullptr;
    P.rowBytes = static_cast<std::size_t>(row);
    const std::size_t pixels = P.rowBytes * static_cast<std::size_t>(P.h);

    auto out = std::make_unique<PackedDib>();
    try {
        out->block.resize(P.headerLength + pixels);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::memcpy(out->Data(), block, P.headerLength);
    BITMAPINFOHEADER hd;
    hd.Read(out->Data(), out->Size());
    hd.biWidth = P.w;
    hd.biHeight = P.h;
    hd.biSizeImage = static_cast<std::uint32_t>(pixels);
    hd.Write(out->Data());

    std::uint8_t* bits = out->Data() + P.headerLength;
    if (L.bitCount < 16) {
        std::memset(bits, 0, pixels);
    } else {
        // Every pixel is written by the rotation; only the row padding is cleared here.
        const std::size_t used = static_cast<std::size_t>(P.w) * static_cast<std::size_t>(L.bitCount / 8);
        for (int y = 0; y < P.h; ++y)
            std::memset(bits + static_cast<std::size_t>(y) * P.rowBytes + used, 0, P.rowBytes - used);
    }
    const std::uint32_t R = gdi::GetRValue(background), G = gdi::GetGValue(background), B = gdi::GetBValue(background);
    switch (L.bitCount) {
    case 1:
        if (background == 0x00FFFFFF)
            std::memset(bits, 0xFF, pixels);
        break;
    case 4:
    case 8:
        for (std::uint32_t i = 0; i < L.colorCount; ++i) {
            const std::uint8_t* q = block + L.colorTableOffset + 4 * static_cast<std::size_t>(i);
            if (q + 3 > block + size)
                break;
            if (q[0] == B && q[1] == G && q[2] == R) {
                const std::uint8_t v = static_cast<std::uint8_t>(L.bitCount == 4 ? (i | (i << 4)) : i);
                std::memset(bits, v, pixels);
                break;
            }
        }
        break;
    case 16: {
        std::uint32_t redMask = 0;
        if (size >= 44)
            std::memcpy(&redMask, block + 40, 4); // little-endian host
        P.fill = redMask == 0x7C00 ? (((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3))
                                   : (((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3));
        break;
    }
    default:
        P.fill = (R << 16) | (G << 8) | B;
        break;
    }
    return out;
}

// The source pixel of destination pixel (x, y) by the rule as written:
// coordinates from double products, truncated.
void RuleAt(const RotatePlan& P, int x, int y, int& sx, int& sy)
{
    const int X = x + P.minx, Y = y + P.miny;
    const float ys = static_cast<float>(Y) * P.sine;
    sx = Trunc(static_cast<double>(X) * P.cosine + static_cast<double>(ys)) + P.offsetX;
    sy = Trunc(static_cast<double>(Y) * P.cosine - static_cast<double>(X) * P.sine) + P.offsetY;
}

// Copies the pixel or writes the background for one destination pixel.
void RotatePixelReference(const RotatePlan& P, const std::uint8_t* sbits, std::uint8_t* dbits, int x, int y)
{
    const DibLayout& L = P.src;
    const int W = static_cast<int>(L.width), H = static_cast<int>(L.height);
    int sx, sy;
    RuleAt(P, x, y, sx, sy);
    std::uint8_t* drow = dbits + static_cast<std::size_t>(y) * P.rowBytes;
    const int bpp = L.bitCount;
    if (sx >= 0 && sx < W && sy >= 0 && sy < H) {
        const std::uint8_t* srow = sbits + static_cast<std::size_t>(sy) * static_cast<std::size_t>(L.rowBytes);
        if (bpp == 1) {
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            if (srow[sx / 8] & (0x80 >> (sx % 8)))
                drow[x / 8] |= bit;
            else
                drow[x / 8] &= static_cast<std::uint8_t>(~bit);
        } else if (bpp == 4) {
            const std::uint8_t n = (sx % 2 == 0) ? (srow[sx / 2] >> 4) : (srow[sx / 2] & 0x0F);
            std::uint8_t& d = drow[x / 2];
            d = (x % 2 == 0) ? static_cast<std::uint8_t>((d & 0x0F) | (n << 4))
                             : static_cast<std::uint8_t>((d & 0xF0) | n);
        } else {
            const int bytes = bpp / 8;
            std::memcpy(drow + static_cast<std::size_t>(x) * bytes, srow + static_cast<std::size_t>(sx) * bytes,
                        static_cast<std::size_t>(bytes));
        }
    } else if (bpp >= 16) {
        const int bytes = bpp / 8;
        for (int i = 0; i < bytes; ++i)
            drow[static_cast<std::size_t>(x) * bytes + i] = static_cast<std::uint8_t>(P.fill >> (8 * i));
    }
}

// The rule's walk over the output in 64 x 32 tiles (the source lines a
// steep angle reads stay in the cache): for each tile row, d = rowAt(y, x0)
// points at its first output pixel, and pixel(d, sx, sy) writes the pixel
// whose source is (sx, sy) by the rule and steps d to the next one. X * c and
// X * s are exact in double for these magnitudes, so stepping them by c and s
// gives the very same values as the rule's products.
template <class RowAt, class Pixel> void WalkRule(const RotatePlan& P, RowAt&& rowAt, Pixel&& pixel)
{
    const double c = P.cosine, s = P.sine;
    constexpr int kTileW = 64, kTileH = 32;
    for (int ty = 0; ty < P.h; ty += kTileH) {
        const int tyEnd = std::min(P.h, ty + kTileH);
        for (int tx = 0; tx < P.w; tx += kTileW) {
            const int txEnd = std::min(P.w, tx + kTileW);
            for (int y = ty; y < tyEnd; ++y) {
                const int Y = y + P.miny;
                const double a = static_cast<double>(static_cast<float>(Y) * P.sine);
                const double b = static_cast<double>(Y) * c;
                double u = static_cast<double>(tx + P.minx) * c;
                double v = static_cast<double>(tx + P.minx) * s;
                auto d = rowAt(y, tx);
                for (int x = tx; x < txEnd; ++x, u += c, v += s)
                    pixel(d, static_cast<int>(u + a) + P.offsetX, static_cast<int>(b - v) + P.offsetY);
            }
        }
    }
}

template <int Bytes> void RotateRowsFast(const RotatePlan& P, const std::uint8_t* sbits, std::uint8_t* dbits)
{
    const DibLayout& L = P.src;
    const unsigned W = static_cast<unsigned>(L.width), H = static_cast<unsigned>(L.height);
    const std::size_t srcRow = static_cast<std::size_t>(L.rowBytes);
    std::uint8_t fill[4];
    for (int i = 0; i < 4; ++i)
        fill[i] = static_cast<std::uint8_t>(P.fill >> (8 * i));
    const auto rowAt = [&](int y, int x) {
        return dbits + static_cast<std::size_t>(y) * P.rowBytes + static_cast<std::size_t>(x) * Bytes;
    };
    WalkRule(P, rowAt, [&](std::uint8_t*& d, int sx, int sy) {
        if (static_cast<unsigned>(sx) < W && static_cast<unsigned>(sy) < H) {
            const std::uint8_t* sp =
                sbits + static_cast<std::size_t>(sy) * srcRow + static_cast<std::size_t>(sx) * Bytes;
            if constexpr (Bytes == 3) {
                d[0] = sp[0];
                d[1] = sp[1];
                d[2] = sp[2];
            } else {
                std::memcpy(d, sp, Bytes);
            }
        } else if constexpr (Bytes >= 2) {
            std::memcpy(d, fill, Bytes);
        }
        d += Bytes;
    });
}

// Quarter and half turns. With the rule's single-precision sine and cosine
// one of them is exactly +-1 and the other tiny, so along an output row the
// source column (or row) stays put and the other coordinate steps by one,
// in at most three runs split where X changes sign. Each run's two ends are
// checked against the rule itself; the whole is then copied in tiles
// without any per-pixel arithmetic. False (nothing written) where the
// angle or the size does not give that shape.
struct QuarterRun {
    int x0 = 0, x1 = 0; // output columns [x0, x1)
    int sx = 0, sy = 0; // source pixel at x0
};

// Narrows [lo, hi) to the x from a on where v + d * (x - a) lies in [0, n).
void Inside(int v, int d, int n, int a, int& lo, int& hi)
{
    if (d == 0) {
        if (v < 0 || v >= n)
            hi = lo;
        return;
    }
    // v + d * (x - a) in [0, n)  <=>  x in [first, last]
    const int first = d > 0 ? a - v : a + v - (n - 1);
    const int last = d > 0 ? a + (n - 1 - v) : a + v;
    lo = std::max(lo, first);
    hi = std::min(hi, last + 1);
}

template <int Bytes> bool RotateQuarterTiled(const RotatePlan& P, const std::uint8_t* sbits, std::uint8_t* dbits)
{
    const bool quarter = (P.sine == 1.0f || P.sine == -1.0f) && std::fabs(P.cosine) < 1e-6f;
    const bool half = (P.cosine == 1.0f || P.cosine == -1.0f) && std::fabs(P.sine) < 1e-6f;
    if (!quarter && !half)
        return false;
    const int dsx = static_cast<int>(std::lround(P.cosine)), dsy = -static_cast<int>(std::lround(P.sine));
    // Runs per output row, split where X = x + minx changes sign.
    std::vector<std::array<QuarterRun, 3>> runs(static_cast<std::size_t>(P.h));
    std::vector<int> counts(static_cast<std::size_t>(P.h), 0);
    const int zero = -P.minx; // the column where X = 0
    for (int y = 0; y < P.h; ++y) {
        const int cuts[4] = {0, std::clamp(zero, 0, P.w), std::clamp(zero + 1, 0, P.w), P.w};
        for (int k = 0; k < 3; ++k) {
            const int a = cuts[k], b = cuts[k + 1];
            if (a >= b)
                continue;
            int sx0, sy0, sx1, sy1;
            RuleAt(P, a, y, sx0, sy0);
            RuleAt(P, b - 1, y, sx1, sy1);
            if (sx1 != sx0 + dsx * (b - 1 - a) || sy1 != sy0 + dsy * (b - 1 - a))
                return false; // not a plain run: the general path does it
            runs[static_cast<std::size_t>(y)][static_cast<std::size_t>(counts[static_cast<std::size_t>(y)]++)] =
                QuarterRun{a, b, sx0, sy0};
        }
    }
    const DibLayout& L = P.src;
    const unsigned W = static_cast<unsigned>(L.width), H = static_cast<unsigned>(L.height);
    const std::size_t srcRow = static_cast<std::size_t>(L.rowBytes);
    const std::uint8_t* sEnd = sbits + srcRow * H;
    std::uint8_t fill[4];
    for (int i = 0; i < 4; ++i)
        fill[i] = static_cast<std::uint8_t>(P.fill >> (8 * i));
    // Tiles: the source rows a quarter turn reads down a column stay cached
    // (128 x 128 measured best on 1080p and 4K).
    constexpr int kTileY = 128, kTileX = 128;
    // A quarter turn reads each source row of a tile at a new page, where the
    // hardware does not fetch ahead: the next tile's source lines are asked
    // for while this one is copied. Along a band of output rows the source
    // columns are those of the band's first and last rows.
    auto PrefetchQuarterTile = [&](int y0, int y1, int x0, int x1) {
        if (x0 >= x1 || counts[static_cast<std::size_t>(y0)] == 0 || counts[static_cast<std::size_t>(y1 - 1)] == 0)
            return;
        const int c0 = runs[static_cast<std::size_t>(y0)][0].sx, c1 = runs[static_cast<std::size_t>(y1 - 1)][0].sx;
        const int cl = std::clamp(std::min(c0, c1), 0, static_cast<int>(W) - 1);
        const int ch = std::clamp(std::max(c0, c1), 0, static_cast<int>(W) - 1);
        const auto& row = runs[static_cast<std::size_t>(y0)];
        for (int k = 0; k < counts[static_cast<std::size_t>(y0)]; ++k) {
            const QuarterRun& r = row[static_cast<std::size_t>(k)];
            for (int x = std::max(x0, r.x0); x < std::min(x1, r.x1); ++x) {
                const int sy = r.sy + dsy * (x - r.x0);
                if (static_cast<unsigned>(sy) >= H)
                    continue;
                const std::uint8_t* line = sbits + static_cast<std::size_t>(sy) * srcRow;
                for (std::size_t b = static_cast<std::size_t>(cl) * Bytes & ~std::size_t{63};
                     b <= static_cast<std::size_t>(ch) * Bytes; b += 64)
                    __builtin_prefetch(line + b);
            }
        }
    };
    for (int ty = 0; ty < P.h; ty += kTileY) {
        const int tyEnd = std::min(P.h, ty + kTileY);
        for (int tx = 0; tx < P.w; tx += kTileX) {
            const int txEnd = std::min(P.w, tx + kTileX);
            if (quarter)
                PrefetchQuarterTile(ty, tyEnd, txEnd, std::min(P.w, txEnd + kTileX));
            for (int y = ty; y < tyEnd; ++y) {
                std::uint8_t* drow = dbits + static_cast<std::size_t>(y) * P.rowBytes;
                for (int k = 0; k < counts[static_cast<std::size_t>(y)]; ++k) {
                    const QuarterRun& r = runs[static_cast<std::size_t>(y)][static_cast<std::size_t>(k)];
                    const int a = std::max(r.x0, tx), b = std::min(r.x1, txEnd);
                    if (a >= b)
                        continue;
                    // The part of [a, b) whose source lies in the image.
                    int lo = a, hi = b;
                    Inside(r.sx + dsx * (a - r.x0), dsx, static_cast<int>(W), a, lo, hi);
                    Inside(r.sy + dsy * (a - r.x0), dsy, static_cast<int>(H), a, lo, hi);
                    if (lo >= hi)
                        lo = hi = b;
                    if constexpr (Bytes >= 2) {
                        for (int x = a; x < lo; ++x)
                            std::memcpy(drow + static_cast<std::size_t>(x) * Bytes, fill, Bytes);
                        for (int x = hi; x < b; ++x)
                            std::memcpy(drow + static_cast<std::size_t>(x) * Bytes, fill, Bytes);
                    }
                    if (lo >= hi)
                        continue; // no source pixel in this part: filled above
                    const std::ptrdiff_t step =
                        static_cast<std::ptrdiff_t>(dsy) * static_cast<std::ptrdiff_t>(srcRow) + dsx * Bytes;
                    const std::uint8_t* sp = sbits + static_cast<std::size_t>(r.sy + dsy * (lo - r.x0)) * srcRow +
                                             static_cast<std::size_t>(r.sx + dsx * (lo - r.x0)) * Bytes;
                    std::uint8_t* d = drow + static_cast<std::size_t>(lo) * Bytes;
                    int x = lo;
                    if constexpr (Bytes == 3) {
                        // Four-byte moves; the byte too many is the next
                        // pixel's, written over right after. The last pixel,
                        // and any whose fourth byte would lie beyond the
                        // source, go bytewise.
                        // The highest address read is the last pixel's when
                        // the source is walked forward, else the first's.
                        std::ptrdiff_t wide = hi - 1 - x;
                        if (wide > 0 && step > 0) {
                            const std::ptrdiff_t room = sEnd - 4 - sp;
                            wide = room < 0 ? 0 : std::min(wide, room / step + 1);
                        } else if (wide > 0 && sp + 4 > sEnd) {
                            wide = 0;
                        }
                        const int wideEnd = x + static_cast<int>(std::max<std::ptrdiff_t>(wide, 0));
                        for (; x + 4 <= wideEnd; x += 4, sp += 4 * step, d += 12) {
                            std::memcpy(d, sp, 4);
                            std::memcpy(d + 3, sp + step, 4);
                            std::memcpy(d + 6, sp + 2 * step, 4);
                            std::memcpy(d + 9, sp + 3 * step, 4);
                        }
                        for (; x < wideEnd; ++x, sp += step, d += 3)
                            std::memcpy(d, sp, 4);
                    } else {
                        for (; x + 4 <= hi; x += 4, sp += 4 * step, d += 4 * Bytes) {
                            std::memcpy(d, sp, Bytes);
                            std::memcpy(d + Bytes, sp + step, Bytes);
                            std::memcpy(d + 2 * Bytes, sp + 2 * step, Bytes);
                            std::memcpy(d + 3 * Bytes, sp + 3 * step, Bytes);
                        }
                    }
                    for (; x < hi; ++x, sp += step, d += Bytes)
                        std::memcpy(d, sp, Bytes);
                }
            }
        }
    }
    return true;
}

} // namespace

PackedDibPtr RotateDibReference(const std::uint8_t* block, std::size_t size, float radians, gdi::COLORREF background)
{
    RotatePlan P;
    PackedDibPtr out = PrepareRotation(block, size, radians, background, P);
    if (!out)
        return nullptr;
    const std::uint8_t* sbits = block + P.src.bitsOffset;
    std::uint8_t* dbits = out->Data() + P.headerLength;
    for (int y = 0; y < P.h; ++y)
        for (int x = 0; x < P.w; ++x)
            RotatePixelReference(P, sbits, dbits, x, y);
    return out;
}

PackedDibPtr RotateDib(const std::uint8_t* block, std::size_t size, float radians, gdi::COLORREF background)
{
    RotatePlan P;
    PackedDibPtr out = PrepareRotation(block, size, radians, background, P);
    if (!out)
        return nullptr;
    const std::uint8_t* sbits = block + P.src.bitsOffset;
    std::uint8_t* dbits = out->Data() + P.headerLength;
    switch (P.src.bitCount) {
    case 8:
        if (!RotateQuarterTiled<1>(P, sbits, dbits))
            RotateRowsFast<1>(P, sbits, dbits);
        break;
    case 16:
        if (!RotateQuarterTiled<2>(P, sbits, dbits))
            RotateRowsFast<2>(P, sbits, dbits);
        break;
    case 24:
        if (!RotateQuarterTiled<3>(P, sbits, dbits))
            RotateRowsFast<3>(P, sbits, dbits);
        break;
    case 32:
        if (!RotateQuarterTiled<4>(P, sbits, dbits))
            RotateRowsFast<4>(P, sbits, dbits);
        break;
    default:
        for (int y = 0; y < P.h; ++y)
            for (int x = 0; x < P.w; ++x)
                RotatePixelReference(P, sbits, dbits, x, y);
        break;
    }
    return out;
}

PackedDibPtr RotateDib(const PackedDib& source, float radians, gdi::COLORREF background)
{
    return RotateDib(source.Data(), source.Size(), radians, background);
}

gdi::BitmapPtr RotateBitmap(const gdi::Bitmap& source, int width, int height, float radians, gdi::COLORREF background)
{
    if (source.BitsPerPixel() != 32 || width <= 0 || height <= 0)
        return nullptr;
    RotatePlan P;
    PlanGeometry(width, height, radians, P);
    // A picture never turns into nothing: at least one pixel each way.
    P.w = std::max(P.w, 1);
    P.h = std::max(P.h, 1);
    if (!gdi::ProductWithin(gdi::PaddedRowBytes(P.w, 24), P.h, gdi::kMaxBitmapBytes) ||
        !gdi::ProductWithin(std::int64_t{P.w} * 4, P.h, gdi::kMaxBitmapBytes))
        return nullptr;
    gdi::BitmapPtr out = gdi::Bitmap::Create(P.w, P.h, 32, false); // every pixel is written below
    if (!out)
        return nullptr;
    const std::uint32_t fill =
        (gdi::GetRValue(background) << 16) | (gdi::GetGValue(background) << 8) | gdi::GetBValue(background);
    // The rule works on rows counted from the bottom, as a DIB stores them;
    // a source pixel beyond the bitmap (but inside width x height) is 0.
    const unsigned W = static_cast<unsigned>(width), H = static_cast<unsigned>(height);
    const unsigned BW = static_cast<unsigned>(source.Width()), BH = static_cast<unsigned>(source.Height());
    const bool inside = BW >= W && BH >= H;
    std::uint8_t* obits = out->Bits().data();
    const std::size_t ostride = out->Stride();
    const auto rowAt = [&](int y, int x) {
        return reinterpret_cast<std::uint32_t*>(obits + static_cast<std::size_t>(P.h - 1 - y) * ostride) + x;
    };
    WalkRule(P, rowAt, [&](std::uint32_t*& d, int sx, int sy) {
        if (static_cast<unsigned>(sx) < W && static_cast<unsigned>(sy) < H) {
            const unsigned row = H - 1 - static_cast<unsigned>(sy);
            if (inside || (static_cast<unsigned>(sx) < BW && row < BH))
                *d = reinterpret_cast<const std::uint32_t*>(source.Row(static_cast<int>(row)))[sx] & 0xFFFFFFu;
            else
                *d = 0;
        } else {
            *d = fill;
        }
        ++d;
    });
    return out;
}

// ---------------------------------------------------------------------------
// Copies and scalings

namespace {

void SetOutputRect(gdi::RECT& r, const gdi::Bitmap& bm)
{
    const gdi::BITMAP info = gdi::GetObject(bm);
    r.right = r.left + info.bmWidth;
    r.bottom = r.top + info.bmHeight;
}

// Copy of the source's (0, 0, w, h) area into the destination at the
// target size; the source area is first copied out, so the source and the
// destination may be one context.
bool CopyScaled(const gdi::Dc& source, gdi::Dc& destination, int w, int h, int tw, int th, gdi::RECT& outputRect)
{
    const gdi::BitmapPtr& sbm = source.Selected();
    if (source.IsDisplay() || !sbm || w < 0 || h < 0)
        return false;
    // A picture never shrinks to nothing: at least one pixel each way, the
    // nearest source pixel.
    if (w > 0 && h > 0) {
        tw = std::max(tw, 1);
        th = std::max(th, 1);
    }
    std::unique_ptr<gdi::Dc> mem = gdi::Dc::CreateCompatible(&source);
    if (w <= sbm->Width() && h <= sbm->Height()) {
        // The area lies inside the bitmap: reading the bitmap itself is the
        // same as reading a copy of it.
        mem->SelectObject(sbm);
    } else {
        gdi::BitmapPtr copy = gdi::CreateCompatibleBitmap(source, w, h);
        if (!copy)
            return false;
        mem->SelectObject(copy);
        gdi::BitBlt(*mem, 0, 0, w, h, &source, 0, 0, gdi::SRCCOPY);
    }
    // The stretch below writes every pixel of the target.
    gdi::BitmapPtr target = gdi::CreateCompatibleBitmap(*mem, tw, th, false);
    if (!target)
        return false;
    destination.SelectObject(target);
    gdi::StretchBlt(destination, 0, 0, tw, th, mem.get(), 0, 0, w, h, gdi::SRCCOPY);
    SetOutputRect(outputRect, *target);
    return true;
}

int Scaled(int v, double zoom)
{
    return static_cast<int>(std::trunc(static_cast<double>(v) * zoom));
}

} // namespace

bool CopyDcToDc(const gdi::Dc& source, gdi::Dc& destination, const gdi::RECT& sourceRect, gdi::RECT& outputRect)
{
    const int w = sourceRect.Width(), h = sourceRect.Height();
    return CopyScaled(source, destination, w, h, w, h, outputRect);
}

bool ScaleDcToDc(double zoom, const gdi::Dc& source, gdi::Dc& destination, const gdi::RECT& sourceRect,
                 gdi::RECT& outputRect)
{
    const int w = sourceRect.Width(), h = sourceRect.Height();
    const double tw = std::trunc(w * zoom), th = std::trunc(h * zoom);
    if (!(tw >= 0 && th >= 0 && tw < 2e9 && th < 2e9))
        return false;
    return CopyScaled(source, destination, w, h, Scaled(w, zoom), Scaled(h, zoom), outputRect);
}

bool ScaleDcInPlace(double zoom, gdi::Dc& dc, gdi::RECT& rect)
{
    const gdi::RECT sourceRect = rect;
    return ScaleDcToDc(zoom, dc, dc, sourceRect, rect);
}

namespace {

// Rotates the source area into a new bitmap of the destination; false (and
// nothing changed) when any step fails.
bool RotateInto(float degrees, const gdi::Dc& source, const gdi::RECT& sourceRect, gdi::Dc& destination,
                gdi::RECT& outputRect, gdi::BitmapPtr* owner)
{
    const gdi::BitmapPtr& sbm = source.Selected();
    gdi::BitmapPtr bm;
    if (!source.IsDisplay() && sbm && sbm->BitsPerPixel() == 32) {
        // Straight from bitmap to bitmap: the same pixels as the way through
        // a 24-bit DIB below, without its two image-sized copies.
        bm = RotateBitmap(*sbm, sourceRect.Width(), sourceRect.Height(), DegreesToRadians(degrees), 0x00FFFFFF);
    } else {
        PackedDibPtr dib = DcToDib(source, sourceRect);
        if (!dib)
            return false;
        PackedDibPtr turned = RotateDib(*dib, DegreesToRadians(degrees), 0x00FFFFFF);
        dib.reset();
        if (!turned)
            return false;
        bm = DibToBitmap(turned.get());
    }
    if (!bm)
        return false;
    if (owner)
        *owner = bm;
    destination.SelectObject(bm);
    SetOutputRect(outputRect, *bm);
    return true;
}

} // namespace

void RotateDcInPlace(float degrees, gdi::Dc& dc, gdi::RECT& rect, gdi::BitmapPtr& owner)
{
    if (degrees == 0.0f)
        return;
    const gdi::RECT sourceRect = rect;
    RotateInto(degrees, dc, sourceRect, dc, rect, &owner);
}

bool RenderZoomRotate(double zoom, float degrees, const gdi::Dc& source, gdi::Dc& destination,
                      const gdi::RECT& sourceRect, gdi::RECT& outputRect)
{
    if (zoom == 1.0 && degrees == 0.0f)
        return CopyDcToDc(source, destination, sourceRect, outputRect);
    if (degrees == 0.0f)
        return ScaleDcToDc(zoom, source, destination, sourceRect, outputRect);
    // Turned, then scaled, in a context of its own: the destination changes
    // only when both steps worked.
    std::unique_ptr<gdi::Dc> work = gdi::Dc::CreateCompatible(&destination);
    gdi::RECT r = outputRect;
    if (!work || !RotateInto(degrees, source, sourceRect, *work, r, nullptr))
        return false;
    if (zoom != 1.0 && !ScaleDcInPlace(zoom, *work, r))
        return false;
    destination.SelectObject(work->Selected());
    outputRect = r;
    return true;
}

int CopyDcAreaToBitmap(const gdi::Dc& source, const gdi::RECT& rect, gdi::Dc& destination, gdi::BitmapPtr& owner)
{
    gdi::BitmapPtr bm = gdi::CreateCompatibleBitmap(source, rect.Width(), rect.Height());
    if (!bm)
        return 0;
    owner = bm;
    destination.SelectObject(bm);
    gdi::BitBlt(destination, 0, 0, rect.Width(), rect.Height(), &source, rect.left, rect.top, gdi::SRCCOPY);
    return 0;
}

// ---------------------------------------------------------------------------
// Composition

namespace {

struct ComposeGeometry {
    gdi::RECT clip;
    gdi::RECT sel;
    int offX = 0, offY = 0;
};

bool ComposeClip(const gdi::RECT& imageRect, const gdi::RECT& selection, ComposeGeometry& g)
{
    const gdi::RECT image = gdi::NormalizeRect(gdi::RECT{0, 0, imageRect.Width(), imageRect.Height()});
    g.sel = gdi::NormalizeRect(selection);
    if (!gdi::IntersectRect(&g.clip, image, g.sel))
        return false;
    g.offX = std::min(0, g.sel.left);
    g.offY = std::min(0, g.sel.top);
    return true;
}

} // namespace

gdi::RECT ComposeSelectionReference(const gdi::Dc& image, const gdi::RECT& imageRect, const gdi::RECT& selection,
                                    const gdi::RECT& sourceRect, const gdi::Dc& source, gdi::Dc& output,
                                    bool transparent)
{
    ComposeGeometry g;
    if (!ComposeClip(imageRect, selection, g))
        return g.clip;
    const int selW = g.sel.Width(), selH = g.sel.Height();
    const int clipW = g.clip.Width(), clipH = g.clip.Height();

    std::unique_ptr<gdi::Dc> C = gdi::Dc::CreateCompatible(&source);
    gdi::BitmapPtr cbm = gdi::CreateCompatibleBitmap(source, selW, selH);
    gdi::BitmapPtr obm = gdi::CreateCompatibleBitmap(source, selW, selH);
    if (!cbm || !obm)
        return g.clip;
    C->SelectObject(cbm);
    output.SelectObject(obm);
    gdi::StretchBlt(*C, g.offX, g.offY, selW, selH, &source, sourceRect.left, sourceRect.top, sourceRect.Width(),
                    sourceRect.Height(), gdi::SRCCOPY);
    if (!transparent) {
        gdi::BitBlt(output, 0, 0, clipW, clipH, C.get(), 0, 0, gdi::SRCCOPY);
        return g.clip;
    }
    std::unique_ptr<gdi::Dc> A = gdi::Dc::CreateCompatible(&image);
    std::unique_ptr<gdi::Dc> B = gdi::Dc::CreateCompatible(&image);
    gdi::BitmapPtr abm = gdi::CreateBitmap(clipW, clipH, 1, 1);
    gdi::BitmapPtr bbm = gdi::CreateBitmap(clipW, clipH, 1, 1);
    if (!abm || !bbm)
        return g.clip;
    A->SelectObject(abm);
    B->SelectObject(bbm);
    const gdi::COLORREF oldBk = C->SetBkColor(0x00FFFFFF);
    gdi::BitBlt(*A, 0, 0, clipW, clipH, C.get(), 0, 0, gdi::SRCCOPY);
    C->SetBkColor(oldBk);
    gdi::BitBlt(*B, 0, 0, clipW, clipH, A.get(), 0, 0, gdi::NOTSRCCOPY);
    gdi::BitBlt(output, 0, 0, clipW, clipH, &image, g.clip.left, g.clip.top, gdi::SRCCOPY);
    gdi::BitBlt(output, 0, 0, clipW, clipH, A.get(), 0, 0, gdi::SRCAND);
    gdi::BitBlt(*C, 0, 0, clipW, clipH, B.get(), 0, 0, gdi::SRCAND);
    gdi::BitBlt(output, 0, 0, clipW, clipH, C.get(), 0, 0, gdi::SRCPAINT);
    return g.clip;
}

gdi::RECT ComposeSelection(const gdi::Dc& image, const gdi::RECT& imageRect, const gdi::RECT& selection,
                           const gdi::RECT& sourceRect, const gdi::Dc& source, gdi::Dc& output, bool transparent)
{
    ComposeGeometry g;
    if (!ComposeClip(imageRect, selection, g))
        return g.clip;
    const gdi::BitmapPtr& sbm = source.Selected();
    const gdi::BitmapPtr& ibm = image.Selected();
    const int srcW = sourceRect.Width(), srcH = sourceRect.Height();
    // The single pass below gives what the masks give when every picture is
    // a colour bitmap and the output context has its default colours; other
    // cases take the block transfers themselves.
    if (source.IsDisplay() || image.IsDisplay() || !sbm || !ibm || sbm->BitsPerPixel() != 32 ||
        ibm->BitsPerPixel() != 32 || srcW <= 0 || srcH <= 0 || output.IsDisplay() ||
        output.GetTextColor() != gdi::kBlack || output.GetBkColor() != gdi::kWhite)
        return ComposeSelectionReference(image, imageRect, selection, sourceRect, source, output, transparent);

    const int selW = g.sel.Width(), selH = g.sel.Height();
    const int clipW = g.clip.Width(), clipH = g.clip.Height();
    gdi::BitmapPtr obm = gdi::CreateCompatibleBitmap(source, selW, selH);
    if (!obm)
        return g.clip;
    output.SelectObject(obm);

    std::vector<int> columns(static_cast<std::size_t>(clipW));
    // Output columns whose source and image pixels both exist, when they
    // form one run; everything else takes the checked per-pixel path.
    int inFrom = clipW, inTo = 0;
    for (int ox = 0; ox < clipW; ++ox) {
        const int d = ox - g.offX;
        const int sx = sourceRect.left + (srcW == selW ? d : gdi::StretchSourceIndex(d, srcW, selW));
        columns[static_cast<std::size_t>(ox)] = sx;
        if (sx >= 0 && sx < sbm->Width() && g.clip.left + ox < ibm->Width()) {
            inFrom = std::min(inFrom, ox);
            inTo = ox + 1;
        }
    }
    bool contiguous = inFrom < inTo;
    for (int ox = inFrom; ox < inTo && contiguous; ++ox) {
        const int sx = columns[static_cast<std::size_t>(ox)];
        contiguous = sx >= 0 && sx < sbm->Width() && g.clip.left + ox < ibm->Width();
    }
    const int iw = ibm->Width(), ih = ibm->Height();
    const std::uint32_t seeThrough = transparent ? 0x00FFFFFFu : 0xFFFFFFFFu; // never matches when opaque
    for (int oy = 0; oy < clipH; ++oy) {
        const int d = oy - g.offY;
        const int sy = sourceRect.top + (srcH == selH ? d : gdi::StretchSourceIndex(d, srcH, selH));
        const bool rowIn = sy >= 0 && sy < sbm->Height();
        const std::uint32_t* srow = rowIn ? reinterpret_cast<const std::uint32_t*>(sbm->Row(sy)) : nullptr;
        const int iy = g.clip.top + oy;
        const std::uint32_t* irow =
            (iy >= 0 && iy < ih) ? reinterpret_cast<const std::uint32_t*>(ibm->Row(iy)) : nullptr;
        auto* orow = reinterpret_cast<std::uint32_t*>(obm->Row(oy));
        auto pixel = [&](int ox) {
            const int sx = columns[static_cast<std::size_t>(ox)];
            const std::uint32_t c = (srow && sx >= 0 && sx < sbm->Width()) ? (srow[sx] & 0xFFFFFFu) : 0u;
            if (c == seeThrough) {
                const int ix = g.clip.left + ox;
                return (irow && ix < iw) ? (irow[ix] & 0xFFFFFFu) : 0u;
            }
            return c;
        };
        if (!srow || !irow || !contiguous) {
            for (int ox = 0; ox < clipW; ++ox)
                orow[ox] = pixel(ox);
            continue;
        }
        for (int ox = 0; ox < inFrom; ++ox)
            orow[ox] = pixel(ox);
        const std::uint32_t* ip = irow + g.clip.left;
        if (srcW == selW) {
            const std::uint32_t* sp = srow + columns[static_cast<std::size_t>(inFrom)] - inFrom;
            for (int ox = inFrom; ox < inTo; ++ox) {
                const std::uint32_t c = sp[ox] & 0xFFFFFFu;
                orow[ox] = c == seeThrough ? (ip[ox] & 0xFFFFFFu) : c;
            }
        } else {
            for (int ox = inFrom; ox < inTo; ++ox) {
                const std::uint32_t c = srow[columns[static_cast<std::size_t>(ox)]] & 0xFFFFFFu;
                orow[ox] = c == seeThrough ? (ip[ox] & 0xFFFFFFu) : c;
            }
        }
        for (int ox = inTo; ox < clipW; ++ox)
            orow[ox] = pixel(ox);
    }
    return g.clip;
}

} // namespace raster
