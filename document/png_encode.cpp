// Kapsel - the PNG writer (see png_encode.h).
#include "document/png_encode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <zlib.h>

#include "platform/file_io.h"

namespace png {

namespace {

// The absolute value of a filtered byte taken as signed.
inline std::uint32_t Magnitude(std::uint8_t v)
{
    const int s = static_cast<std::int8_t>(v);
    return static_cast<std::uint32_t>(s < 0 ? -s : s);
}

enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, PaethFilter = 4 };

} // namespace

std::uint64_t FilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, int bpp,
                        std::uint8_t* out)
{
    const std::size_t step = std::min(static_cast<std::size_t>(bpp), size);
    if (above && std::memcmp(row, above, size) == 0) {
        out[0] = Up;
        std::memset(out + 1, 0, size);
        return 0;
    }
    // The sums of each filter's output. The first pixel has nothing to its
    // left; the rest runs without branches, so that the compiler can use
    // vector instructions.
    std::uint64_t noneAll = 0, subAll = 0, upAll = 0, paethAll = 0;
    const std::uint8_t* b = above;
    for (std::size_t i = 0; i < step; ++i) {
        const int x = row[i], bb = b ? b[i] : 0;
        noneAll += Magnitude(static_cast<std::uint8_t>(x));
        subAll += Magnitude(static_cast<std::uint8_t>(x));
        upAll += Magnitude(static_cast<std::uint8_t>(x - bb));
        paethAll += Magnitude(static_cast<std::uint8_t>(x - bb)); // a = c = 0: the predictor is b
    }
    // In blocks whose sums fit 32 bits (the vector lanes), added up in 64.
    for (std::size_t start = step; start < size; start += 1 << 20) {
        const std::size_t end = std::min(size, start + (std::size_t{1} << 20));
        std::uint32_t n = 0, s1 = 0, u = 0, p = 0;
        if (!b) {
            for (std::size_t i = start; i < end; ++i) {
                n += Magnitude(row[i]);
                s1 += Magnitude(static_cast<std::uint8_t>(row[i] - row[i - step]));
            }
            u = n;
            p = s1;
        } else {
            for (std::size_t i = start; i < end; ++i) {
                const int x = row[i], a = row[i - step], bb = b[i], c = b[i - step];
                const int pa = std::abs(bb - c), pb = std::abs(a - c), pc = std::abs(a + bb - 2 * c);
                const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? bb : c);
                n += Magnitude(static_cast<std::uint8_t>(x));
                s1 += Magnitude(static_cast<std::uint8_t>(x - a));
                u += Magnitude(static_cast<std::uint8_t>(x - bb));
                p += Magnitude(static_cast<std::uint8_t>(x - pred));
            }
        }
        noneAll += n;
        subAll += s1;
        upAll += u;
        paethAll += p;
    }
    if (!b) {
        upAll = noneAll;
        paethAll = subAll;
    }
    Filter f = None;
    std::uint64_t best = noneAll;
    if (subAll < best) {
        f = Sub;
        best = subAll;
    }
    if (above && upAll < best) {
        f = Up;
        best = upAll;
    }
    if (above && paethAll < best) {
        f = PaethFilter;
        best = paethAll;
    }
    out[0] = f;
    std::uint8_t* o = out + 1;
    switch (f) {
    case None:
        std::memcpy(o, row, size);
        break;
    case Sub:
        std::memcpy(o, row, step);
        for (std::size_t i = step; i < size; ++i)
            o[i] = static_cast<std::uint8_t>(row[i] - row[i - step]);
        break;
    case Up:
        for (std::size_t i = 0; i < size; ++i)
            o[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        break;
    default:
        for (std::size_t i = 0; i < step; ++i)
            o[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        for (std::size_t i = step; i < size; ++i) {
            const int a = row[i - step], bb = above[i], c = above[i - step];
            const int pa = std::abs(bb - c), pb = std::abs(a - c), pc = std::abs(a + bb - 2 * c);
            const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? bb : c);
            o[i] = static_cast<std::uint8_t>(row[i] - pred);
        }
        break;
    }
    return best;
}

namespace {

// What the bands share: the picture and the row format.
struct Source {
    const gdi::Bitmap& bitmap;
    int width = 0;
    int bpp = 3;
    std::size_t rowBytes = 0;
    const EncodeOptions& options;

    // Row y as R, G, B (and alpha) bytes.
    void Row(int y, std::uint8_t* out) const
    {
        const int inside = y < bitmap.Height() ? std::min(width, bitmap.Width()) : 0;
        const std::uint8_t* src = inside > 0 ? bitmap.Row(y) : nullptr;
        std::uint8_t* o = out;
        if (bpp == 3) {
            for (int x = 0; x < inside; ++x, src += 4, o += 3) {
                o[0] = src[2];
                o[1] = src[1];
                o[2] = src[0];
            }
        } else {
            for (int x = 0; x < inside; ++x, src += 4, o += 4) {
                o[0] = src[2];
                o[1] = src[1];
                o[2] = src[0];
                o[3] = 0;
            }
        }
        std::memset(o, 0, rowBytes - static_cast<std::size_t>(o - out)); // black beyond the bitmap
        if (bpp == 4)
            for (const gdi::RECT& r : options.shown) {
                if (y < r.top || y >= r.bottom)
                    continue;
                for (int x = std::max(0, r.left); x < std::min(width, r.right); ++x)
                    out[static_cast<std::size_t>(x) * 4 + 3] = 255;
            }
    }
};

struct Band {
    int top = 0, bottom = 0;
    bool last = false;
    std::vector<std::uint8_t> data; // raw deflate, ending on a byte boundary
    uLong adler = 1;
    std::size_t length = 0; // filtered bytes in
    bool ok = false;
};

// Deflates the band's filtered rows. The band above's last filtered bytes
// are the dictionary, so that the joint stream loses nothing at the seam.
void DeflateBand(const Source& s, Band& band)
{
    z_stream zs{};
    int strategy = Z_DEFAULT_STRATEGY;
    if (deflateInit2(&zs, s.options.level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        return;
    const std::size_t filtered = s.rowBytes + 1;
    std::vector<std::uint8_t> cur(s.rowBytes), prev(s.rowBytes), out(filtered);
    bool ok = true;
    if (band.top > 0) {
        const int rows = static_cast<int>(std::min<std::size_t>(32768 / filtered + 1, band.top));
        std::vector<std::uint8_t> dict;
        dict.reserve(static_cast<std::size_t>(rows) * filtered);
        const int first = band.top - rows;
        if (first > 0)
            s.Row(first - 1, prev.data());
        for (int y = first; y < band.top; ++y) {
            s.Row(y, cur.data());
            FilterRow(cur.data(), y > 0 ? prev.data() : nullptr, s.rowBytes, s.bpp, out.data());
            dict.insert(dict.end(), out.begin(), out.end());
            std::swap(cur, prev);
        }
        const std::size_t n = std::min<std::size_t>(dict.size(), 32768);
        ok = deflateSetDictionary(&zs, dict.data() + dict.size() - n, static_cast<uInt>(n)) == Z_OK;
    }
    // Room for the output; grown when deflate fills it.
    std::size_t used = 0;
    band.data.resize(std::max<std::size_t>(4096, filtered * static_cast<std::size_t>(band.bottom - band.top) / 3));
    auto run = [&](int flush) {
        for (;;) {
            if (band.data.size() - used < 64)
                band.data.resize(band.data.size() * 2);
            zs.next_out = band.data.data() + used;
            zs.avail_out = static_cast<uInt>(std::min<std::size_t>(band.data.size() - used, 1u << 30));
            const uInt before = zs.avail_out;
            const int r = deflate(&zs, flush);
            used += before - zs.avail_out;
            if (r == Z_STREAM_ERROR)
                return false;
            if (flush == Z_FINISH) {
                if (r == Z_STREAM_END)
                    return true;
                continue;
            }
            if (zs.avail_in == 0 && zs.avail_out != 0)
                return true;
        }
    };
    // Groups of rows, each deflated the way its content asks: rows of a
    // screen filter to mostly zeros (flat areas, repeated rows) and repeat
    // (glyphs, icons), where string matching pays; rows of a photograph
    // filter to small, varied values that matching barely shortens at great
    // cost, where run-length matching alone gives the same size in a
    // fraction of the time.
    constexpr int kGroup = 16;
    std::vector<std::uint8_t> group(filtered * kGroup);
    // (prev holds the row above the band: the dictionary's last.)
    for (int y0 = band.top; ok && y0 < band.bottom; y0 += kGroup) {
        const int n = std::min(kGroup, band.bottom - y0);
        std::size_t zeros = 0;
        for (int k = 0; k < n; ++k) {
            const int y = y0 + k;
            std::uint8_t* o = group.data() + filtered * static_cast<std::size_t>(k);
            s.Row(y, cur.data());
            FilterRow(cur.data(), y > 0 ? prev.data() : nullptr, s.rowBytes, s.bpp, o);
            std::size_t z = 0;
            for (std::size_t i = 1; i < filtered; ++i)
                z += o[i] == 0;
            zeros += z;
            std::swap(cur, prev);
        }
        const std::size_t bytes = filtered * static_cast<std::size_t>(n);
        const int want = zeros * 10 < bytes * 3 ? Z_RLE : Z_DEFAULT_STRATEGY;
        if (want != strategy) {
            // What came before goes out with the old way first; room for it.
            if (band.data.size() - used < bytes * 2 + 65536)
                band.data.resize(used + bytes * 2 + 65536);
            zs.next_out = band.data.data() + used;
            zs.avail_out = static_cast<uInt>(std::min<std::size_t>(band.data.size() - used, 1u << 30));
            const uInt before = zs.avail_out;
            ok = deflateParams(&zs, s.options.level, want) == Z_OK;
            used += before - zs.avail_out;
            strategy = want;
        }
        band.adler = adler32(band.adler, group.data(), static_cast<uInt>(bytes));
        band.length += bytes;
        zs.next_in = group.data();
        zs.avail_in = static_cast<uInt>(bytes);
        ok = ok && run(Z_NO_FLUSH);
    }
    if (ok)
        ok = run(band.last ? Z_FINISH : Z_SYNC_FLUSH);
    deflateEnd(&zs);
    band.data.resize(used);
    band.ok = ok;
}

void PutBE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// One chunk: length, type, data, CRC of type and data.
bool WriteChunk(int fd, const char* type, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[8];
    PutBE32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size)
        crc = crc32(crc, data, static_cast<uInt>(size));
    std::uint8_t tail[4];
    PutBE32(tail, static_cast<std::uint32_t>(crc));
    return fileio::WriteAll(fd, head, 8) && (size == 0 || fileio::WriteAll(fd, data, size)) &&
           fileio::WriteAll(fd, tail, 4);
}

} // namespace

bool EncodeToFd(int fd, const gdi::Bitmap& bitmap, int width, int height, const EncodeOptions& options)
{
    if (width <= 0 || height <= 0 || bitmap.BitsPerPixel() != 32 || width > (1 << 28) || height > (1 << 28))
        return false;
    const bool alpha = !options.shown.empty();
    const int bpp = alpha ? 4 : 3;
    const Source source{bitmap, width, bpp, static_cast<std::size_t>(width) * bpp, options};
    // Bands of at least a quarter megabyte of rows, one per core.
    int bands = options.bands;
    if (bands <= 0) {
        const std::size_t total = source.rowBytes * static_cast<std::size_t>(height);
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        bands = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(cores), total / (256 * 1024) + 1));
    }
    bands = std::clamp(bands, 1, height);
    std::vector<Band> parts(static_cast<std::size_t>(bands));
    for (int i = 0; i < bands; ++i) {
        Band& b = parts[static_cast<std::size_t>(i)];
        b.top = static_cast<int>(static_cast<std::int64_t>(height) * i / bands);
        b.bottom = static_cast<int>(static_cast<std::int64_t>(height) * (i + 1) / bands);
        b.last = i == bands - 1;
    }
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < parts.size(); ++i)
            workers.emplace_back([&source, &band = parts[i]] { DeflateBand(source, band); });
        DeflateBand(source, parts[0]);
    }
    uLong adler = parts[0].adler;
    for (const Band& b : parts) {
        if (!b.ok)
            return false;
        if (&b != &parts[0])
            adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.length));
    }

    static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::uint8_t ihdr[13];
    PutBE32(ihdr, static_cast<std::uint32_t>(width));
    PutBE32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8;             // bits per channel
    ihdr[9] = alpha ? 6 : 2; // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!fileio::WriteAll(fd, kSignature, 8) || !WriteChunk(fd, "IHDR", ihdr, sizeof ihdr))
        return false;
    // The zlib header (32 KB window, the level's class, no dictionary), the
    // bands, the checksum: in chunks of at most a megabyte.
    const int level = options.level;
    const std::uint8_t flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 || level < 0 ? 2 : 3;
    std::uint8_t header[2] = {0x78, static_cast<std::uint8_t>(flevel << 6)};
    header[1] = static_cast<std::uint8_t>(header[1] + 31 - (header[0] * 256 + header[1]) % 31);
    std::uint8_t checksum[4];
    PutBE32(checksum, static_cast<std::uint32_t>(adler));
    std::vector<std::uint8_t> chunk;
    constexpr std::size_t kChunk = 1 << 20;
    chunk.reserve(kChunk);
    auto add = [&](const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const std::size_t take = std::min(n, kChunk - chunk.size());
            chunk.insert(chunk.end(), p, p + take);
            p += take;
            n -= take;
            if (chunk.size() == kChunk) {
                if (!WriteChunk(fd, "IDAT", chunk.data(), chunk.size()))
                    return false;
                chunk.clear();
            }
        }
        return true;
    };
    if (!add(header, 2))
        return false;
    for (const Band& b : parts)
        if (!add(b.data.data(), b.data.size()))
            return false;
    if (!add(checksum, 4) || (!chunk.empty() && !WriteChunk(fd, "IDAT", chunk.data(), chunk.size())))
        return false;
    return WriteChunk(fd, "IEND", nullptr, 0);
}

} // namespace png
