// Kapsel benchmark - saving a 3840 x 2160 screenshot (a real desktop
// capture, tiled to 4K) as PNG the way the save command does, at zlib levels
// 1, 3 and 6, beside ImageMagick's `convert x.bmp x.png` on the same image
// in the same run. Counters give the file sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/bench_dir.h"
#include "document/image_file.h"
#include "document/png_file.h"
#include "platform/file_io.h"
#include "raster/dib.h"

#ifndef KAPSEL_BENCH_FIXTURES
#define KAPSEL_BENCH_FIXTURES "bench/fixtures"
#endif

namespace {

using bench::Dir;

// The desktop capture, repeated over 3840 x 2160.
std::unique_ptr<gdi::Dc> Screenshot()
{
    static gdi::BitmapPtr big;
    if (!big) {
        gdi::BitmapPtr tile;
        if (!LoadPngFile(std::string(KAPSEL_BENCH_FIXTURES) + "/desktop.png", tile)) {
            std::fprintf(stderr, "cannot read the desktop fixture\n");
            std::abort();
        }
        big = gdi::Bitmap::Create(3840, 2160, 32, false);
        for (int y = 0; y < 2160; ++y)
            for (int x = 0; x < 3840; ++x)
                reinterpret_cast<std::uint32_t*>(big->Row(y))[x] =
                    reinterpret_cast<const std::uint32_t*>(tile->Row(y % tile->Height()))[x % tile->Width()];
    }
    auto dc = gdi::Dc::CreateCompatible(nullptr);
    dc->SelectObject(big);
    return dc;
}

long FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void BM_KapselSavePng(benchmark::State& state)
{
    auto dc = Screenshot();
    const int level = static_cast<int>(state.range(0));
    const std::string out = Dir() + "/kapsel-" + std::to_string(level) + ".png";
    for (auto _ : state) {
        const bool ok = fileio::ReplaceFile(
            out, [&](int fd, const std::string&) { return WritePngFd(fd, *dc->Selected(), 3840, 2160, level); });
        if (!ok)
            state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(FileSize(out));
}

void BM_ImageMagickConvert(benchmark::State& state)
{
    auto dc = Screenshot();
    const std::string in = Dir() + "/in.bmp", out = Dir() + "/magick.png";
    raster::SaveDcToBmpFile(in, *dc, gdi::RECT{0, 0, 3840, 2160});
    const std::string cmd = "convert '" + in + "' '" + out + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("convert failed (ImageMagick missing?)");
    state.counters["bytes"] = static_cast<double>(FileSize(out));
}

void BM_KapselOpenPng(benchmark::State& state)
{
    auto dc = Screenshot();
    const std::string path = Dir() + "/open.png";
    SaveImageFileFromDc(*dc, gdi::RECT{0, 0, 3840, 2160}, path, 0);
    for (auto _ : state) {
        gdi::BitmapPtr bm;
        benchmark::DoNotOptimize(LoadPngFile(path, bm));
    }
}

} // namespace

BENCHMARK(BM_KapselSavePng)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KapselOpenPng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
