// Kapsel - packed device-independent bitmaps and BMP files.
#include "raster/dib.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace raster {

namespace {

std::uint16_t Get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int TableEntriesForDepth(int bpp)
{
    switch (bpp) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

} // namespace

bool BITMAPINFOHEADER::Read(const std::uint8_t* p, std::size_t size)
{
    if (size < 40)
        return false;
    biSize = Get32(p);
    biWidth = static_cast<std::int32_t>(Get32(p + 4));
    biHeight = static_cast<std::int32_t>(Get32(p + 8));
    biPlanes = Get16(p + 12);
    biBitCount = Get16(p + 14);
    biCompression = Get32(p + 16);
    biSizeImage = Get32(p + 20);
    biXPelsPerMeter = static_cast<std::int32_t>(Get32(p + 24));
    biYPelsPerMeter = static_cast<std::int32_t>(Get32(p + 28));
    biClrUsed = Get32(p + 32);
    biClrImportant = Get32(p + 36);
    return true;
}

void BITMAPINFOHEADER::Write(std::uint8_t* p) const
{
    Put32(p, biSize);
    Put32(p + 4, static_cast<std::uint32_t>(biWidth));
    Put32(p + 8, static_cast<std::uint32_t>(biHeight));
    Put16(p + 12, biPlanes);
    Put16(p + 14, biBitCount);
    Put32(p + 16, biCompression);
    Put32(p + 20, biSizeImage);
    Put32(p + 24, static_cast<std::uint32_t>(biXPelsPerMeter));
    Put32(p + 28, static_cast<std::uint32_t>(biYPelsPerMeter));
    Put32(p + 32, biClrUsed);
    Put32(p + 36, biClrImportant);
}

BITMAPINFOHEADER PackedDib::Header() const
{
    BITMAPINFOHEADER h;
    h.Read(block.data(), block.size());
    return h;
}

std::uint32_t FileBitsOffset(const BITMAPINFOHEADER& h)
{
    return 14 + h.biSize + 4u * static_cast<std::uint32_t>(TableEntriesForDepth(h.biBitCount));
}

namespace {

// The header and masks are read from the first `available` bytes; the image
// must fit in `size` bytes (the whole block, of which only the start may be
// in memory).
bool ParseLayout(const std::uint8_t* block, std::size_t available, std::size_t size, DibLayout* out)
{
    DibLayout L;
    if (!block || available < 4 || available > size)
        return false;
    L.headerSize = Get32(block);
    if (L.headerSize == 12) {
        // OS/2 core header: 16-bit sizes, no compression, 3-byte colour entries.
        if (available < 12)
            return false;
        L.width = Get16(block + 4);
        L.height = Get16(block + 6);
        L.bitCount = Get16(block + 10);
        L.compression = BI_RGB;
        L.colorEntrySize = 3;
        if (L.bitCount != 1 && L.bitCount != 4 && L.bitCount != 8 && L.bitCount != 24)
            return false;
        L.colorCount = L.bitCount <= 8 ? (1u << L.bitCount) : 0;
    } else {
        if (L.headerSize != 40 && L.headerSize != 52 && L.headerSize != 56 && L.headerSize != 108 &&
            L.headerSize != 124)
            return false;
        BITMAPINFOHEADER h;
        if (available < L.headerSize || !h.Read(block, available))
            return false;
        L.width = h.biWidth;
        L.topDown = h.biHeight < 0;
        L.height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
        L.bitCount = h.biBitCount;
        L.compression = h.biCompression;
        switch (L.bitCount) {
        case 1:
        case 4:
        case 8:
            if (h.biClrUsed > (1u << L.bitCount))
                return false;
            L.colorCount = h.biClrUsed ? h.biClrUsed : (1u << L.bitCount);
            break;
        case 16:
        case 24:
        case 32:
            if (h.biClrUsed > 256)
                return false;
            L.colorCount = h.biClrUsed;
            break;
        default:
            return false;
        }
        const bool rleOk =
            (L.compression == BI_RLE8 && L.bitCount == 8) || (L.compression == BI_RLE4 && L.bitCount == 4);
        const bool fieldsOk = L.compression == BI_BITFIELDS && (L.bitCount == 16 || L.bitCount == 32);
        if (L.compression != BI_RGB && !rleOk && !fieldsOk)
            return false;
        if (rleOk && L.topDown)
            return false;
    }
    if (L.width <= 0 || L.height <= 0)
        return false;
    L.rowBytes = gdi::PaddedRowBytes(L.width, L.bitCount);
    // The decoded image must fit: rows of the block and a 32-bit bitmap.
    if (L.rowBytes < 0 || !gdi::ProductWithin(L.rowBytes, L.height, gdi::kMaxBitmapBytes) ||
        !gdi::ProductWithin(L.width * 4, L.height, gdi::kMaxBitmapBytes))
        return false;

    L.colorTableOffset = L.headerSize;
    std::size_t offset = L.headerSize + static_cast<std::size_t>(L.colorEntrySize) * L.colorCount;
    if (L.compression == BI_BITFIELDS) {
        std::size_t maskAt = 40;
        if (L.headerSize == 40) {
            // The three masks follow the header, before any colour table.
            L.colorTableOffset = 52;
            offset += 12;
        }
        if (available < maskAt + 12)
            return false;
        L.masks[0] = Get32(block + maskAt);
        L.masks[1] = Get32(block + maskAt + 4);
        L.masks[2] = Get32(block + maskAt + 8);
    } else if (L.bitCount == 16) {
        L.masks[0] = 0x7C00;
        L.masks[1] = 0x03E0;
        L.masks[2] = 0x001F;
    } else if (L.bitCount == 32) {
        L.masks[0] = 0x00FF0000;
        L.masks[1] = 0x0000FF00;
        L.masks[2] = 0x000000FF;
    }
    L.bitsOffset = offset;
    if (offset > size)
        return false;
    if (L.compression == BI_RGB || L.compression == BI_BITFIELDS) {
        if (static_cast<std::uint64_t>(L.rowBytes) * static_cast<std::uint64_t>(L.height) > size - offset)
            return false;
    }
    *out = L;
    return true;
}

} // namespace

bool ParseDibLayout(const std::uint8_t* block, std::size_t size, DibLayout* out)
{
    return ParseLayout(block, size, size, out);
}

// ---------------------------------------------------------------------------
// Bitmap to block

namespace {

// The header and colour table of a w x h block of bpp bits taken from src
// (40 + 4 x table entries bytes at p).
void WriteDibHead(const gdi::Bitmap& src, int w, int h, int bpp, std::size_t image, std::uint8_t* p)
{
    const int n = TableEntriesForDepth(bpp);
    BITMAPINFOHEADER hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = static_cast<std::uint16_t>(bpp);
    hd.biSizeImage = static_cast<std::uint32_t>(image);
    hd.Write(p);
    for (int i = 0; i < n; ++i) {
        gdi::RGBQUAD q = i < static_cast<int>(src.colorTable.size()) ? src.colorTable[i] : gdi::RGBQUAD{};
        q.rgbReserved = 0;
        std::memcpy(p + 40 + 4 * i, &q, 4);
    }
}

// Row y of the area (top-down) in the block's form: bpp 1 (monochrome
// source), 24 (colour source) or the source's own indexed depth. drow holds
// row bytes, cleared; pixels outside src stay 0.
void FillDibRow(const gdi::Bitmap& src, int y, int w, int bpp, std::int64_t row, std::uint8_t* drow)
{
    if (y >= src.Height())
        return;
    const int cw = std::min(w, src.Width());
    const std::uint8_t* srow = src.Row(y);
    if (bpp == 24 && src.BitsPerPixel() == 32) {
        for (int x = 0; x < cw; ++x) {
            drow[3 * x] = srow[4 * x];
            drow[3 * x + 1] = srow[4 * x + 1];
            drow[3 * x + 2] = srow[4 * x + 2];
        }
    } else if (bpp == 24) {
        for (int x = 0; x < cw; ++x) {
            const std::uint32_t rgb = src.GetRgb(x, y);
            drow[3 * x] = static_cast<std::uint8_t>(rgb);
            drow[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
            drow[3 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
        }
    } else if (bpp == src.BitsPerPixel() && cw == src.Width()) {
        std::memcpy(drow, srow, std::min<std::size_t>(static_cast<std::size_t>(row), src.Stride()));
        // Bits beyond the width stay as the source had them only up to the
        // last whole byte; clear the rest of a partial last byte.
        const int usedBits = cw * bpp;
        if (usedBits % 8)
            drow[usedBits / 8] &= static_cast<std::uint8_t>(0xFF00 >> (usedBits % 8));
        std::memset(drow + (usedBits + 7) / 8, 0, static_cast<std::size_t>(row) - (usedBits + 7) / 8);
    } else {
        for (int x = 0; x < cw; ++x) {
            const std::uint32_t v = src.GetValue(x, y);
            if (bpp == 1)
                drow[x >> 3] =
                    static_cast<std::uint8_t>((drow[x >> 3] & ~(0x80 >> (x & 7))) | ((v & 1) << (7 - (x & 7))));
            else if (bpp == 4)
                drow[x >> 1] = (x & 1) ? static_cast<std::uint8_t>((drow[x >> 1] & 0xF0) | (v & 0xF))
                                       : static_cast<std::uint8_t>((drow[x >> 1] & 0x0F) | ((v & 0xF) << 4));
            else
                drow[x] = static_cast<std::uint8_t>(v);
        }
    }
}

// Bytes of the rows of a w x h block of bpp bits, or false when too large.
bool DibImageBytes(int w, int h, int bpp, std::int64_t* row, std::size_t* image)
{
    *row = gdi::PaddedRowBytes(w, bpp);
    if (w < 0 || h < 0 || *row < 0 || !gdi::ProductWithin(*row, h, gdi::kMaxBitmapBytes))
        return false;
    *image = static_cast<std::size_t>(*row * h);
    return true;
}

// Rows bottom-up of a w x h area of src (pixels outside src are 0) at
// bpp 1 (monochrome source), 24 (colour source), or the source's own
// indexed depth when keepIndexed.
PackedDibPtr MakeDib(const gdi::Bitmap& src, int w, int h, int bpp)
{
    std::int64_t row = 0;
    std::size_t image = 0;
    if (!DibImageBytes(w, h, bpp, &row, &image))
        return nullptr;
    const std::size_t head = 40 + 4 * static_cast<std::size_t>(TableEntriesForDepth(bpp));
    auto dib = std::make_unique<PackedDib>();
    try {
        dib->block.resize(head + image);
        std::memset(dib->block.data(), 0, dib->block.size());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    WriteDibHead(src, w, h, bpp, image, dib->Data());
    std::uint8_t* bits = dib->Data() + head;
    for (int y = 0; y < std::min(h, src.Height()); ++y)
        FillDibRow(src, y, w, bpp, row, bits + static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(row));
    return dib;
}

} // namespace

PackedDibPtr BitmapToDib(const gdi::Bitmap& bitmap, std::uint32_t compression, const Palette* /*palette*/)
{
    // The display is true colour: the default palette serves every
    // conversion, so a given palette changes nothing.
    if (compression != BI_RGB)
        return nullptr; // BI_BITFIELDS is refused; compressing on the way out is not offered
    int bpp = bitmap.BitsPerPixel();
    if (bpp == 16 || bpp == 32)
        bpp = 24;
    return MakeDib(bitmap, bitmap.Width(), bitmap.Height(), bpp);
}

// ---------------------------------------------------------------------------
// Block to bitmap

namespace {

struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    void Set(std::uint32_t m)
    {
        mask = m;
        if (!m)
            return;
        shift = std::countr_zero(m);
        bits = std::countr_one(m >> shift);
    }
    [[nodiscard]] std::uint32_t Extract(std::uint32_t v) const
    {
        if (!bits)
            return 0;
        std::uint32_t c = (v & mask) >> shift;
        if (bits >= 8)
            return (c >> (bits - 8)) & 0xFF;
        std::uint32_t out = 0;
        int have = 0;
        while (have < 8) { // replicate the high bits into the low ones
            out = (out << bits) | c;
            have += bits;
        }
        return (out >> (have - 8)) & 0xFF;
    }
};

void DecodeRle(const std::uint8_t* p, std::size_t size, const DibLayout& L, gdi::Bitmap& idx)
{
    // Indices land in idx (8 bits per pixel, rows bottom-up as stored);
    // everything not written stays 0.
    const bool four = L.compression == BI_RLE4;
    std::size_t i = 0;
    std::int64_t x = 0, y = 0;
    auto put = [&](std::uint32_t v) {
        if (x >= 0 && x < L.width && y >= 0 && y < L.height)
            idx.Row(static_cast<int>(L.height - 1 - y))[x] = static_cast<std::uint8_t>(v);
        ++x;
    };
    while (i + 1 < size && y < L.height) {
        const std::uint8_t count = p[i], value = p[i + 1];
        i += 2;
        if (count) {
            for (int k = 0; k < count; ++k)
                put(four ? ((k & 1) ? (value & 0xF) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (i + 1 >= size)
                break;
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else { // absolute run
            const std::size_t bytes = four ? (value + 1u) / 2u : value;
            if (i + bytes > size)
                break;
            for (int k = 0; k < value; ++k)
                put(four ? ((k & 1) ? (p[i + k / 2] & 0xF) : (p[i + k / 2] >> 4)) : p[i + k]);
            i += bytes;
            if (bytes & 1)
                ++i; // runs are padded to 16 bits
        }
    }
}

} // namespace

namespace {

// One row of 24-bit pixels (blue, green, red) into 0x00RRGGBB.
void Row24To32Plain(const std::uint8_t* in, std::uint32_t* out, int w)
{
    // Four-byte loads; the last pixel is read bytewise so that no read passes
    // the end of the row.
    const int last = w - 1;
    for (int x = 0; x < last; ++x) {
        std::uint32_t v;
        std::memcpy(&v, in + 3 * x, 4);
        out[x] = v & 0xFFFFFFu;
    }
    out[last] = (static_cast<std::uint32_t>(in[3 * last + 2]) << 16) |
                (static_cast<std::uint32_t>(in[3 * last + 1]) << 8) | in[3 * last];
}

#if defined(__x86_64__) || defined(__i386__)
// The same, four pixels a shuffle; rowBytes bounds the 16-byte loads. With
// stream set, the stores bypass the cache where the row is 16-byte aligned:
// a bitmap larger than the cache is not read back into it line by line only
// to be overwritten (the caller fences before the pixels are used).
__attribute__((target("ssse3"))) void Row24To32Ssse3(const std::uint8_t* in, std::uint32_t* out, int w,
                                                     std::size_t rowBytes, bool stream)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const bool streamed = stream && (reinterpret_cast<std::uintptr_t>(out) & 15) == 0;
    int x = 0;
    for (; x + 4 <= w && static_cast<std::size_t>(3 * x) + 16 <= rowBytes; x += 4) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x)), spread);
        auto* to = reinterpret_cast<__m128i*>(out + x);
        streamed ? _mm_stream_si128(to, v) : _mm_storeu_si128(to, v);
    }
    if (x < w)
        Row24To32Plain(in + 3 * x, out + x, w - x);
}

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

void Row24To32(const std::uint8_t* in, std::uint32_t* out, int w, std::size_t rowBytes, bool stream = false)
{
#if defined(__x86_64__) || defined(__i386__)
    if (HasSsse3()) {
        Row24To32Ssse3(in, out, w, rowBytes, stream);
        return;
    }
#endif
    (void)rowBytes;
    (void)stream;
    Row24To32Plain(in, out, w);
}

// Bitmaps of this many bytes and more are written past the cache.
constexpr std::size_t kStreamBytes = std::size_t{8} << 20;

// Orders streamed stores before anything that follows its end of scope.
struct StreamFence {
    StreamFence() = default;
    StreamFence(const StreamFence&) = delete;
    StreamFence& operator=(const StreamFence&) = delete;
    ~StreamFence()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_sfence();
#endif
    }
};

gdi::BitmapPtr LayoutToBitmap(const std::uint8_t* block, std::size_t size, const DibLayout& L)
{
    // Every pixel of the new bitmap is written below.
    gdi::BitmapPtr bm = gdi::Bitmap::Create(static_cast<int>(L.width), static_cast<int>(L.height), 32, false);
    if (!bm)
        return nullptr;
    const int W = static_cast<int>(L.width), H = static_cast<int>(L.height);

    std::uint32_t table[256] = {};
    for (std::uint32_t i = 0; i < L.colorCount && i < 256; ++i) {
        const std::size_t at = L.colorTableOffset + static_cast<std::size_t>(i) * L.colorEntrySize;
        if (at + 3 > size)
            break;
        table[i] = (static_cast<std::uint32_t>(block[at + 2]) << 16) |
                   (static_cast<std::uint32_t>(block[at + 1]) << 8) | block[at];
    }
    const std::uint32_t tableSize = std::min<std::uint32_t>(L.colorCount, 256);
    auto lookup = [&](std::uint32_t i) { return i < tableSize ? table[i] : 0u; };

    if (L.compression == BI_RLE4 || L.compression == BI_RLE8) {
        gdi::BitmapPtr idx = gdi::Bitmap::Create(W, H, 8);
        if (!idx)
            return nullptr;
        DecodeRle(block + L.bitsOffset, size - L.bitsOffset, L, *idx);
        for (int y = 0; y < H; ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(bm->Row(y));
            const std::uint8_t* in = idx->Row(y);
            for (int x = 0; x < W; ++x)
                out[x] = lookup(in[x]);
        }
        return bm;
    }

    Channel r, g, b;
    r.Set(L.masks[0]);
    g.Set(L.masks[1]);
    b.Set(L.masks[2]);
    const bool plain32 = L.bitCount == 32 && L.masks[0] == 0xFF0000 && L.masks[1] == 0xFF00 && L.masks[2] == 0xFF;
    const std::uint8_t* bits = block + L.bitsOffset;
    for (int y = 0; y < H; ++y) {
        // Stored rows run bottom-up unless the height was negative.
        const int stored = L.topDown ? y : H - 1 - y;
        const std::uint8_t* in = bits + static_cast<std::size_t>(stored) * static_cast<std::size_t>(L.rowBytes);
        auto* out = reinterpret_cast<std::uint32_t*>(bm->Row(y));
        switch (L.bitCount) {
        case 1:
            for (int x = 0; x < W; ++x)
                out[x] = lookup((in[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            for (int x = 0; x < W; ++x)
                out[x] = lookup((x & 1) ? (in[x >> 1] & 0xF) : (in[x >> 1] >> 4));
            break;
        case 8:
            for (int x = 0; x < W; ++x)
                out[x] = lookup(in[x]);
            break;
        case 24:
            Row24To32(in, out, W, static_cast<std::size_t>(L.rowBytes));
            break;
        case 16:
            for (int x = 0; x < W; ++x) {
                const std::uint32_t v = Get16(in + 2 * x);
                out[x] = (r.Extract(v) << 16) | (g.Extract(v) << 8) | b.Extract(v);
            }
            break;
        default:
            if (plain32) {
                for (int x = 0; x < W; ++x)
                    out[x] = Get32(in + 4 * x) & 0xFFFFFFu;
            } else {
                for (int x = 0; x < W; ++x) {
                    const std::uint32_t v = Get32(in + 4 * x);
                    out[x] = (r.Extract(v) << 16) | (g.Extract(v) << 8) | b.Extract(v);
                }
            }
            break;
        }
    }
    return bm;
}

} // namespace

gdi::BitmapPtr DibToBitmap(const std::uint8_t* block, std::size_t size)
{
    DibLayout L;
    if (!ParseDibLayout(block, size, &L))
        return nullptr;
    return LayoutToBitmap(block, size, L);
}

gdi::BitmapPtr DibToBitmap(const PackedDib* dib)
{
    if (!dib)
        return nullptr;
    return DibToBitmap(dib->Data(), dib->Size());
}

// ---------------------------------------------------------------------------
// Files

namespace {

std::array<std::uint8_t, 14> FileHeader(const PackedDib& dib)
{
    std::array<std::uint8_t, 14> fh = {'B', 'M'};
    Put32(fh.data() + 2, static_cast<std::uint32_t>(dib.Size() + 14));
    Put32(fh.data() + 10, FileBitsOffset(dib.Header()));
    return fh;
}

// Nothing that no program opens is ever written: a file needs pixels.
bool Writable(const PackedDib* dib)
{
    if (!dib || dib->Size() < 40)
        return false;
    const BITMAPINFOHEADER h = dib->Header();
    return h.biWidth != 0 && h.biHeight != 0;
}

} // namespace

bool WriteDibFd(int fd, const PackedDib* dib)
{
    if (!Writable(dib))
        return false;
    const auto fh = FileHeader(*dib);
    return fileio::WriteAll(fd, fh.data(), fh.size()) && fileio::WriteAll(fd, dib->Data(), dib->Size());
}

bool WriteDibFile(const std::string& path, const PackedDib* dib)
{
    if (!Writable(dib))
        return false;
    return fileio::ReplaceFile(path, [dib](int fd, const std::string&) { return WriteDibFd(fd, dib); });
}

PackedDibPtr DcToDib(const gdi::Dc& dc, const gdi::RECT& rect)
{
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const gdi::BitmapPtr& src = dc.Selected();
    if (dc.IsDisplay() || !src || w < 0 || h < 0)
        return nullptr;
    // Equivalent to copying the area from (0, 0) into a bitmap compatible
    // with dc and converting that: monochrome stays 1 bit, colour becomes 24
    // bits, and whatever lies beyond the source bitmap is 0.
    return MakeDib(*src, w, h, src->IsMonochrome() ? 1 : 24);
}

bool WriteDcToBmpFd(int fd, const gdi::Dc& dc, const gdi::RECT& rect)
{
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const gdi::BitmapPtr& src = dc.Selected();
    if (dc.IsDisplay() || !src || w <= 0 || h <= 0)
        return false;
    const int bpp = src->IsMonochrome() ? 1 : 24;
    std::int64_t row = 0;
    std::size_t image = 0;
    if (!DibImageBytes(w, h, bpp, &row, &image))
        return false;
    const std::size_t info = 40 + 4 * static_cast<std::size_t>(TableEntriesForDepth(bpp));
    std::vector<std::uint8_t> head(14 + info, 0);
    WriteDibHead(*src, w, h, bpp, image, head.data() + 14);
    BITMAPINFOHEADER hd;
    hd.Read(head.data() + 14, info);
    head[0] = 'B';
    head[1] = 'M';
    Put32(head.data() + 2, static_cast<std::uint32_t>(14 + info + image));
    Put32(head.data() + 10, FileBitsOffset(hd));
    if (!fileio::WriteAll(fd, head.data(), head.size()))
        return false;
    // Bands of about 1 MB, bottom row first.
    const std::size_t rowBytes = static_cast<std::size_t>(row);
    const int band = static_cast<int>(std::clamp<std::size_t>((std::size_t{1} << 20) / rowBytes, 1, h));
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(static_cast<std::size_t>(band) * rowBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int done = 0; done < h; done += band) {
        const int rows = std::min(band, h - done);
        std::memset(buffer.data(), 0, static_cast<std::size_t>(rows) * rowBytes);
        for (int i = 0; i < rows; ++i)
            FillDibRow(*src, h - 1 - (done + i), w, bpp, row, buffer.data() + static_cast<std::size_t>(i) * rowBytes);
        if (!fileio::WriteAll(fd, buffer.data(), static_cast<std::size_t>(rows) * rowBytes))
            return false;
    }
    return true;
}

bool SaveDcToBmpFile(const std::string& path, const gdi::Dc& dc, const gdi::RECT& rect)
{
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (dc.IsDisplay() || !dc.Selected() || w <= 0 || h <= 0)
        return false;
    return fileio::ReplaceFile(path, [&](int fd, const std::string&) { return WriteDcToBmpFd(fd, dc, rect); });
}

namespace {

// Where the rows start: the file's bfOffBits when it points past the header
// and colour table and the rows fit from there; else right after the table,
// as our own writer puts them.
void ApplyBitsOffset(std::uint32_t bfOffBits, std::size_t blockSize, DibLayout& L)
{
    if (bfOffBits < 14)
        return;
    const std::size_t at = bfOffBits - 14;
    if (at < L.bitsOffset || at >= blockSize)
        return;
    if (L.compression == BI_RGB || L.compression == BI_BITFIELDS) {
        if (static_cast<std::uint64_t>(L.rowBytes) * static_cast<std::uint64_t>(L.height) > blockSize - at)
            return;
    }
    L.bitsOffset = at;
}

void FillPalette(const std::uint8_t* block, std::size_t available, const DibLayout& L, Palette* palette)
{
    if (!palette || L.colorCount == 0 || L.colorCount > 256)
        return;
    palette->palVersion = 0x300;
    palette->entries.clear();
    for (std::uint32_t i = 0; i < L.colorCount; ++i) {
        const std::size_t at = L.colorTableOffset + static_cast<std::size_t>(i) * L.colorEntrySize;
        if (at + 3 > available)
            break;
        palette->entries.push_back(PALETTEENTRY{block[at + 2], block[at + 1], block[at], 0});
    }
}

// 24- and 32-bit rows straight from the file into the bitmap, in large
// sequential reads, without holding the file's bytes as a whole.
gdi::BitmapPtr ReadRowsDirect(int fd, std::size_t bitsAt, const DibLayout& L)
{
    const int W = static_cast<int>(L.width), H = static_cast<int>(L.height);
    gdi::BitmapPtr bm = gdi::Bitmap::Create(W, H, 32, false); // every pixel is written below
    if (!bm)
        return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(L.rowBytes);
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes);
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(rowsPerChunk * rowBytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (::lseek(fd, static_cast<off_t>(bitsAt), SEEK_SET) < 0)
        return nullptr;
    const bool stream = bm->Bits().size() >= kStreamBytes;
    const StreamFence fence;
    for (int first = 0; first < H;) {
        const int rows = static_cast<int>(std::min<std::size_t>(rowsPerChunk, static_cast<std::size_t>(H - first)));
        if (!fileio::ReadAll(fd, chunk.data(), static_cast<std::size_t>(rows) * rowBytes))
            return nullptr;
        for (int k = 0; k < rows; ++k) {
            const int stored = first + k;
            const int y = L.topDown ? stored : H - 1 - stored;
            const std::uint8_t* in = chunk.data() + static_cast<std::size_t>(k) * rowBytes;
            auto* out = reinterpret_cast<std::uint32_t*>(bm->Row(y));
            if (L.bitCount == 32) {
                for (int x = 0; x < W; ++x)
                    out[x] = Get32(in + 4 * x) & 0xFFFFFFu;
                continue;
            }
            Row24To32(in, out, W, rowBytes, stream);
        }
        first += rows;
    }
    return bm;
}

} // namespace

bool LoadBmpFile(const std::string& path, gdi::BitmapPtr& bitmap, Palette* palette)
{
    // Only a regular file: a FIFO or a device named like a picture is refused
    // without waiting on it.
    fileio::UniqueFd fd = fileio::OpenRegularForRead(path);
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0)
        return false;
    const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
    if (length < 14 + 4 || length - 14 > static_cast<std::uint64_t>(gdi::kMaxBitmapBytes + (1 << 20)))
        return false;
    const std::size_t blockSize = static_cast<std::size_t>(length - 14);

    // The file header, the information header and (usually) the colour table.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(length, 14 + 65536)));
    if (!fileio::ReadAll(fd.Get(), head.data(), head.size()) || Get16(head.data()) != 0x4D42)
        return false;
    const std::uint8_t* block = head.data() + 14;
    const std::size_t available = head.size() - 14;
    DibLayout L;
    if (!ParseLayout(block, available, blockSize, &L))
        return false;
    ApplyBitsOffset(Get32(head.data() + 10), blockSize, L);

    const std::size_t tableEnd = L.colorTableOffset + static_cast<std::size_t>(L.colorEntrySize) * L.colorCount;
    if (L.compression == BI_RGB && (L.bitCount == 24 || L.bitCount == 32) && tableEnd <= available) {
        gdi::BitmapPtr bm = ReadRowsDirect(fd.Get(), 14 + L.bitsOffset, L);
        if (!bm)
            return false;
        FillPalette(block, available, L, palette);
        bitmap = std::move(bm);
        return true;
    }

    // Everything else (indexed, 16 bits, masks, run lengths) from the whole block.
    gdi::PixelBuffer whole;
    try {
        whole.resize(blockSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(whole.data(), block, available);
    if (!fileio::ReadAll(fd.Get(), whole.data() + available, blockSize - available))
        return false;
    fd.Reset();
    gdi::BitmapPtr bm = LayoutToBitmap(whole.data(), whole.size(), L);
    if (!bm)
        return false;
    FillPalette(whole.data(), whole.size(), L, palette);
    bitmap = std::move(bm);
    return true;
}

} // namespace raster
