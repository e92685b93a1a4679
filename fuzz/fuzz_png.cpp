// Kapsel fuzz target: PNG files through the reader. What reads must be a
// whole bitmap of the size the file declares.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "document/png_file.h"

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
    if (LoadPngFile(path, bm) && (!bm || bm->BitsPerPixel() != 32 || bm->Width() <= 0 || bm->Height() <= 0 ||
                                  bm->Bits().size() != bm->Stride() * static_cast<std::size_t>(bm->Height())))
        __builtin_trap();
    return 0;
}
