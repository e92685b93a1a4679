// Kapsel - X pixel layouts into 0x00RRGGBB.
#include "platform/x11/pixel_format.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::x11 {

namespace {

// Derives the channel's position from its mask: shift is the lowest set bit and bits is the run of
// ones above it. For the 5-6-5 green mask 0x07E0 that gives shift 5 and bits 6. An empty mask
// leaves both at 0.
struct Channel {
    int shift = 0;
    int bits = 0;
    explicit Channel(std::uint32_t mask)
    {
        if (!mask)
            return;
        shift = std::countr_zero(mask);
        bits = std::countr_one(mask >> shift);
    }
    // The channel as 8 bits.
    [[nodiscard]] std::uint32_t Get(std::uint32_t pixel) const
    {
        // Narrow channels are widened by repeating their bits. For 5 bits with v = 0x10, out grows
        // to 0x210 over 10 bits, and shifting right by 2 gives 0x84. For 6 bits with v = 0x3F the
        // result is 0xFF.
        std::uint32_t v = (pixel >> shift) & ((bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1));
        if (bits >= 8)
            return v >> (bits - 8);
        std::uint32_t out = 0;
        int have = 0;
        while (have < 8) {
            out = (out << bits) | v;
            have += bits;
        }
        return (out >> (have - 8)) & 0xFF;
    }
};

// The set bits must form a single run. Shifted down, such a run plus one is a power of two: 0xF0
// becomes 0xF and passes, while 0x50 becomes 0x5 and fails.
bool Contiguous(std::uint32_t mask)
{
    if (!mask)
        return false;
    const std::uint32_t m = mask >> std::countr_zero(mask);
    return (m & (m + 1)) == 0;
}

} // namespace

bool PixelFormat::Readable() const
{
    if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return false;
    if (scanlinePad != 8 && scanlinePad != 16 && scanlinePad != 32)
        return false;
    // The special case for 32 bits avoids shifting by the full width of the type.
    const std::uint32_t limit = bitsPerPixel == 32 ? 0xFFFFFFFFu : ((1u << bitsPerPixel) - 1);
    for (std::uint32_t m : {redMask, greenMask, blueMask})
        if (!Contiguous(m) || (m & ~limit))
            return false;
    // Channels must not overlap one another.
    return (redMask & greenMask) == 0 && (redMask & blueMask) == 0 && (greenMask & blueMask) == 0;
}

std::size_t PixelFormat::Stride(int width) const
{
    const std::size_t bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel);
    const std::size_t pad = static_cast<std::size_t>(scanlinePad);
    // Rounds the row's bits up to whole pads and converts them to bytes. Width 3 at 24 bits with
    // pad 32 gives 72 bits, then 96 bits, so 12 bytes.
    return (bits + pad - 1) / pad * pad / 8;
}

bool PixelFormat::IsPlain32() const
{
    return bitsPerPixel == 32 && lsbFirst && redMask == 0xFF0000 && greenMask == 0xFF00 && blueMask == 0xFF;
}

void PixelFormat::ConvertRow(const std::uint8_t* in, std::uint32_t* out, int width) const
{
    // On a little-endian host, lsbFirst pixels are already in memory order and only need their top
    // byte masked off.
    if (IsPlain32() && std::endian::native == std::endian::little) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, in + 4 * static_cast<std::size_t>(x), 4);
            out[x] = v & 0xFFFFFFu;
        }
        return;
    }
    const Channel r(redMask), g(greenMask), b(blueMask);
    const int bytes = bitsPerPixel / 8;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = in + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes);
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            // Assembles the pixel value in the image byte order; with lsbFirst the first byte is
            // the least significant.
            const int at = lsbFirst ? i : bytes - 1 - i;
            v |= static_cast<std::uint32_t>(p[at]) << (8 * i);
        }
        out[x] = (r.Get(v) << 16) | (g.Get(v) << 8) | b.Get(v);
    }
}

namespace {

constexpr std::uint32_t kColour = 0x00FFFFFFu;

#if defined(__SSE2__)
// One cache line of 16 pixels: tested, and written only when a byte is set.
inline void ClearLine(std::uint32_t* line)
{
    // pad selects each pixel's top byte. any is all zero only when the top bytes of all 16 pixels
    // are zero, and then nothing is written.
    const __m128i pad = _mm_set1_epi32(static_cast<int>(~kColour));
    __m128i* p = reinterpret_cast<__m128i*>(line);
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2),
                  d = _mm_loadu_si128(p + 3);
    const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), pad);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF)
        return;
    const __m128i colour = _mm_set1_epi32(static_cast<int>(kColour));
    _mm_storeu_si128(p, _mm_and_si128(a, colour));
    _mm_storeu_si128(p + 1, _mm_and_si128(b, colour));
    _mm_storeu_si128(p + 2, _mm_and_si128(c, colour));
    _mm_storeu_si128(p + 3, _mm_and_si128(d, colour));
}
#endif

} // namespace

void ClearUnusedByte(std::uint32_t* pixels, std::size_t count)
{
    std::size_t done = 0;
#if defined(__SSE2__)
    // Reading is what costs: four streams side by side, each fetched ahead,
    // keep more lines on their way than one stream does.
    constexpr std::size_t kStreams = 4, kLine = 16, kAhead = 2048;
    // part is each stream's share, rounded down to whole lines. For count 1000 it is 1000 / 64 ×
    // 16 = 240, so the four streams cover 960 pixels and the last 40 go to the scalar loop.
    const std::size_t part = count / (kStreams * kLine) * kLine;
    for (std::size_t i = 0; i < part; i += kLine)
        for (std::size_t s = 0; s < kStreams; ++s) {
            // Stream s starts s × part pixels in; one line of each stream is handled in turn.
            std::uint32_t* line = pixels + s * part + i;
            // The prefetch reaches 2048 bytes, 32 lines, ahead within the same stream. It is only
            // a hint.
            _mm_prefetch(reinterpret_cast<const char*>(line) + kAhead, _MM_HINT_T0);
            ClearLine(line);
        }
    done = part * kStreams;
#endif
    // This loop handles the remainder, or the whole array without SSE2. It writes only pixels
    // whose top byte is set.
    for (std::size_t i = done; i < count; ++i)
        if (pixels[i] & ~kColour)
            pixels[i] &= kColour;
}

} // namespace platform::x11
