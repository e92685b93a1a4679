// Kapsel fuzz target: BMP files through the reader and the block decoder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "raster/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Declared sizes beyond a few megapixels only make runs slow: the
    // limits themselves are tested with fixtures.
    raster::DibLayout L;
    if (size > 14 && raster::ParseDibLayout(data + 14, size - 14, &L) && L.width * L.height > (1 << 22))
        return 0;
    static const std::string path = "/tmp/kapsel-fuzz-" + std::to_string(::getpid()) + ".bmp";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    gdi::BitmapPtr bm;
    raster::Palette pal;
    if (raster::LoadBmpFile(path, bm, &pal)) {
        // What was read must be a whole bitmap.
        if (!bm || bm->Bits().size() != bm->Stride() * static_cast<std::size_t>(bm->Height()))
            __builtin_trap();
    }
    if (size > 14)
        (void)raster::DibToBitmap(data + 14, size - 14);
    return 0;
}
