// Kapsel fuzz target: PNG files through the reader, and through the fast
// reader with the chunks' CRCs made right. What reads must be a whole
// bitmap of the size the file declares.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "document/png_decode.h"
#include "document/png_file.h"

namespace {

// A whole bitmap of the form the reader promises.
bool Whole(const gdi::BitmapPtr& bm)
{
    return bm && bm->BitsPerPixel() == 32 && bm->Width() > 0 && bm->Height() > 0 &&
           bm->Bits().size() == bm->Stride() * static_cast<std::size_t>(bm->Height());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Declared sizes beyond a few megapixels only make runs slow: the limit
    // itself is tested with fixtures.
    if (size >= 24) {
        const std::uint32_t w = (std::uint32_t{data[16]} << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
        const std::uint32_t h = (std::uint32_t{data[20]} << 24) | (data[21] << 16) | (data[22] << 8) | data[23];
        if (static_cast<std::uint64_t>(w) * h > (1u << 22))
            return 0;
    }
    static const std::string path = "/tmp/kapsel-fuzz-" + std::to_string(::getpid()) + ".png";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    gdi::BitmapPtr bm;
    if (LoadPngFile(path, bm) && !Whole(bm))
        __builtin_trap();
    // The fast reader past its checksums: the same bytes with every chunk's
    // CRC made right, so that inflating and unfiltering see hostile data.
    std::vector<std::uint8_t> fixed(data, data + size);
    for (std::size_t pos = 8; pos + 12 <= fixed.size();) {
        const std::uint32_t len = (std::uint32_t{fixed[pos]} << 24) | (std::uint32_t{fixed[pos + 1]} << 16) |
                                  (std::uint32_t{fixed[pos + 2]} << 8) | fixed[pos + 3];
        if (len > fixed.size() - pos - 12)
            break;
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, fixed.data() + pos + 4, len + 4));
        for (int i = 0; i < 4; ++i)
            fixed[pos + 8 + len + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        pos += 12 + std::size_t{len};
    }
    gdi::BitmapPtr fast;
    if (png::DecodeFast(fixed.data(), fixed.size(), fast) == png::FastResult::Decoded && !Whole(fast))
        __builtin_trap();
    return 0;
}
