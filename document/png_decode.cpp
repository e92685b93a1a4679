// Kapsel - the fast PNG reader (see png_decode.h).
#include "document/png_decode.h"

#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <vector>

namespace png {

namespace {

std::uint32_t BE32(const std::uint8_t* p)
{
    // Reads four bytes as a big-endian number. Bytes 00 00 00 0D give 13.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool Is(const std::uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// Owns a libdeflate decompressor and frees it on scope exit. Allocation can yield null, which the
// caller checks.
struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor()
    {
        if (d)
            libdeflate_free_decompressor(d);
    }
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

} // namespace

bool UnfilterRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* above, std::size_t size, int bpp)
{
    // bpp is bytes per pixel, so the Sub, Average and Paeth filters look back one whole pixel. A
    // missing above row counts as zeros.
    const std::size_t step = static_cast<std::size_t>(bpp);
    switch (type) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = step; i < size; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
        return true;
    case 2:
        if (above)
            for (std::size_t i = 0; i < size; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < size; ++i) {
            const unsigned a = i >= step ? row[i - step] : 0, b = above ? above[i] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + ((a + b) >> 1));
        }
        return true;
    case 4:
        if (!above) { // Paeth with nothing above is Sub
            for (std::size_t i = step; i < size; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
            return true;
        }
        for (std::size_t i = 0; i < step && i < size; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + above[i]); // a = c = 0: the predictor is b
        // A worked example: a = 10, b = 20, c = 15 give pa = 5, pb = 5, pc = 0. The predictor is
        // therefore c = 15.
        for (std::size_t i = step; i < size; ++i) {
            const int a = row[i - step], b = above[i], c = above[i - step];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            row[i] = static_cast<std::uint8_t>(row[i] + pred);
        }
        return true;
    default:
        return false;
    }
}

FastResult DecodeFast(const std::uint8_t* file, std::size_t size, gdi::BitmapPtr& bitmap)
{
    static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    // Anything shorter than the 8-byte signature, or not matching it, is refused.
    if (size < 8 || std::memcmp(file, kSignature, 8) != 0)
        return FastResult::Broken;
    std::size_t pos = 8;
    bool header = false, ended = false, inData = false, dataDone = false;
    std::uint32_t w = 0, h = 0;
    int bpp = 3;
    std::vector<std::uint8_t> data;
    // Each chunk needs 12 bytes around its body: length, type and CRC. If the loop runs out
    // without meeting IEND, the file is refused below.
    while (pos + 12 <= size) {
        const std::uint32_t len = BE32(file + pos);
        const std::uint8_t* type = file + pos + 4;
        // The loop condition keeps size - pos - 12 from underflowing, so this check makes sure the
        // body and its CRC lie inside the file.
        if (len > 0x7FFFFFFFu || len > size - pos - 12)
            return FastResult::Broken;
        const std::uint8_t* body = type + 4;
        // The CRC covers the type and the body, which is len + 4 bytes.
        if (static_cast<std::uint32_t>(libdeflate_crc32(0, type, len + 4)) != BE32(body + len))
            return FastResult::Broken;
        if (!header) {
            // The first chunk must be a 13-byte IHDR.
            if (!Is(type, "IHDR") || len != 13)
                return FastResult::Broken;
            header = true;
            w = BE32(body);
            h = BE32(body + 4);
            // A size the reader refuses, before any image memory exists.
            if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu ||
                !gdi::ProductWithin(std::int64_t{w} * 4, h, gdi::kMaxBitmapBytes))
                return FastResult::Broken;
            // Only bit depth 8, colour type 2 or 6, and zero compression, filter and interlace
            // take this path. Type 6 carries alpha, so 4 bytes per pixel.
            if (body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return FastResult::NotForUs;
            bpp = body[9] == 6 ? 4 : 3;
        } else if (Is(type, "IDAT")) {
            // dataDone is set by any chunk that follows IDAT, so a later IDAT means the data was
            // split.
            if (dataDone)
                return FastResult::Broken; // image data in two runs
            inData = true;
            data.insert(data.end(), body, body + len);
            // Compressed data alone over the limit sends the file to libpng rather than refusing
            // it.
            if (data.size() > kFastInflateLimit)
                return FastResult::NotForUs;
        } else if (Is(type, "IEND")) {
            ended = true;
            break;
        } else {
            if (inData)
                dataDone = true;
            if (Is(type, "tRNS"))
                return FastResult::NotForUs; // a transparent colour: libpng's conversion
            // A clear bit 5 in the first type byte marks a critical chunk. PLTE is the only
            // critical chunk allowed besides the handled ones.
            if ((type[0] & 0x20) == 0 && !Is(type, "PLTE"))
                return FastResult::Broken; // a critical chunk nobody knows
        }
        pos += 12 + std::size_t{len};
    }
    if (!ended || data.empty())
        return FastResult::Broken;
    const std::size_t rowBytes = std::size_t{w} * static_cast<std::size_t>(bpp);
    const std::size_t stride = rowBytes + 1;
    // Dividing avoids overflowing stride * h. For RGBA 4000 pixels wide, stride is 16001: 6291
    // rows fit, but 6292 do not.
    if (stride > kFastInflateLimit / h)
        return FastResult::NotForUs; // streamed by libpng instead
    const std::size_t expected = stride * h;
    // If the buffer cannot be allocated, the file goes to libpng instead of failing.
    std::unique_ptr<std::uint8_t[]> rows(new (std::nothrow) std::uint8_t[expected]);
    Decompressor inflater;
    if (!rows || !inflater.d)
        return FastResult::NotForUs;
    std::size_t got = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress(inflater.d, data.data(), data.size(), rows.get(), expected, &got);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE)
        return FastResult::NotForUs; // more data than rows: libpng's judgement
    // Any other inflate error, or fewer bytes than the rows need, means a damaged file.
    if (r != LIBDEFLATE_SUCCESS || got != expected)
        return FastResult::Broken;
    // Swapping in an empty vector frees the compressed data before the bitmap is allocated, which
    // lowers peak memory.
    std::vector<std::uint8_t>().swap(data);
    gdi::BitmapPtr bm = gdi::Bitmap::Create(static_cast<int>(w), static_cast<int>(h), 32, false);
    if (!bm)
        return FastResult::Broken;
    const std::uint8_t* above = nullptr;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* line = rows.get() + std::size_t{y} * stride;
        // The first byte of each stored row is its filter type. above points to the previous row,
        // which was already unfiltered in place.
        if (!UnfilterRow(line[0], line + 1, above, rowBytes, bpp))
            return FastResult::Broken;
        const std::uint8_t* p = line + 1;
        auto* out = reinterpret_cast<std::uint32_t*>(bm->Row(static_cast<int>(y)));
        if (bpp == 3) {
            for (std::uint32_t x = 0; x < w; ++x, p += 3)
                out[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        } else {
            // Transparent parts show white, as on a sheet of paper.
            for (std::uint32_t x = 0; x < w; ++x, p += 4) {
                const unsigned a = p[3];
                // For example, value 0 at a = 128 gives (0 + 255 * 127 + 127) / 255 = 127. a = 255
                // keeps the value and a = 0 gives 255.
                out[x] = (OverWhite(p[0], a) << 16) | (OverWhite(p[1], a) << 8) | OverWhite(p[2], a);
            }
        }
        above = line + 1;
    }
    // bitmap is set only here, so every failed return leaves the caller's bitmap unchanged.
    bitmap = std::move(bm);
    return FastResult::Decoded;
}

} // namespace png
