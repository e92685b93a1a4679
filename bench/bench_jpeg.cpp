// Kapsel benchmark - saving a 3840 x 2160 image as JPEG at 95 the way the
// save command does (through the temporary BMP and the converter) against
// cjpeg on the same BMP, and opening it against djpeg -bmp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/bench_dir.h"
#include "document/image_file.h"
#include "raster/dib.h"

namespace {

using bench::Dir;

// Times the program's JPEG save and open of one synthetic 3840 x 2160 picture against cjpeg and
// djpeg. Photo builds the source DC, and each benchmark builds its own outside the timed loop. All
// files go into the run's own folder from Dir(). Both open benchmarks first write open.jpg with
// the program's save, so both decoders read the same file.
std::unique_ptr<gdi::Dc> Photo()
{
    // Smooth gradients with some texture, like a screen capture of a photo.
    auto dc = gdi::Dc::CreateCompatible(nullptr);
    auto bm = gdi::Bitmap::Create(3840, 2160, 32);
    for (int y = 0; y < 2160; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bm->Row(y));
        // Each pixel packs red, green and blue as 0xRRGGBB; for example x = 30, y = 1 gives red
        // 30/15 + 30%7 = 4, green 1/9 = 0 and blue 31/23 = 1, so 0x040001.
        for (int x = 0; x < 3840; ++x)
            row[x] = (static_cast<std::uint32_t>((x / 15 + (x * y) % 7) & 0xFF) << 16) |
                     (static_cast<std::uint32_t>((y / 9) & 0xFF) << 8) |
                     static_cast<std::uint32_t>(((x + y) / 23) & 0xFF);
    }
    // Selected into the DC because the save reads its pixels from the DC, not from the bitmap.
    dc->SelectObject(bm);
    return dc;
}

void BM_KapselSaveJpeg(benchmark::State& state)
{
    auto dc = Photo();
    const std::string out = Dir() + "/kapsel.jpg";
    for (auto _ : state)
        if (!SaveImageFileFromDc(*dc, gdi::RECT{0, 0, 3840, 2160}, out, 95))
            state.SkipWithError("save failed");
}

void BM_Cjpeg(benchmark::State& state)
{
    auto dc = Photo();
    // Written once, so cjpeg's time is the encode and its process start, without this BMP.
    raster::SaveDcToBmpFile(Dir() + "/in.bmp", *dc, gdi::RECT{0, 0, 3840, 2160});
    const std::string cmd = "cjpeg -quality 95 -outfile " + Dir() + "/cjpeg.jpg " + Dir() + "/in.bmp";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("cjpeg failed");
}

void BM_KapselOpenJpeg(benchmark::State& state)
{
    auto dc = Photo();
    const std::string jpg = Dir() + "/open.jpg";
    SaveImageFileFromDc(*dc, gdi::RECT{0, 0, 3840, 2160}, jpg, 95);
    for (auto _ : state) {
        gdi::BitmapPtr bm;
        // A fresh bitmap each run, released at the end of the loop body, so every open pays for
        // its own allocation.
        if (LoadImageFile(jpg, bm) != LoadResult::Loaded)
            state.SkipWithError("open failed");
    }
}

void BM_Djpeg(benchmark::State& state)
{
    auto dc = Photo();
    const std::string jpg = Dir() + "/open.jpg";
    SaveImageFileFromDc(*dc, gdi::RECT{0, 0, 3840, 2160}, jpg, 95);
    const std::string cmd = "djpeg -bmp -outfile " + Dir() + "/djpeg.bmp " + jpg;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("djpeg failed");
}

} // namespace

BENCHMARK(BM_KapselSaveJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KapselOpenJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
