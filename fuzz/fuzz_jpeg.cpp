// Kapsel fuzz target: JPEG input through Conv_JpegToOther. A conversion
// that reports success must leave a BMP that reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "jpegbridge/jpegbridge.h"
#include "raster/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string in = "/tmp/kapsel-fuzz-" + std::to_string(::getpid()) + ".jpg";
    static const std::string out = "/tmp/kapsel-fuzz-" + std::to_string(::getpid()) + ".bmp";
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::string a0 = "jpgtobmp", a1 = "-bmp", a2 = in, a3 = out;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    if (Conv_JpegToOther(4, argv) == 0) {
        gdi::BitmapPtr bm;
        if (!raster::LoadBmpFile(out, bm))
            __builtin_trap();
    }
    std::remove(out.c_str());
    return 0;
}
