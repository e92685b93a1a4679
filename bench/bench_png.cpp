// Kapsel benchmark - saving and opening a 3840 x 2160 picture as PNG the way
// the program does, beside ImageMagick (`convert x.bmp x.png`, and its decode
// `convert x.png null:`) and libspng's decode of the same file, in the same
// run. Two desktops: "typical" (a real desktop capture with windows, text and
// flat colours, tiled to 4K) and "photo" (a plasma fractal, the hardest case
// for a screenshot tool). Counters give the file sizes.
//   bench_png --benchmark_filter=typical   (or photo)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <spng.h>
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

constexpr int kW = 3840, kH = 2160;

gdi::BitmapPtr Load(const std::string& path)
{
    gdi::BitmapPtr bm;
    if (!LoadPngFile(path, bm)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::abort();
    }
    return bm;
}

// The picture of a desktop (0: typical, 1: photo) at 4K.
const gdi::BitmapPtr& Desktop(int kind)
{
    static std::map<int, gdi::BitmapPtr> made;
    gdi::BitmapPtr& big = made[kind];
    if (big)
        return big;
    gdi::BitmapPtr tile;
    if (kind == 0) {
        tile = Load(std::string(KAPSEL_BENCH_FIXTURES) + "/desktop.png");
    } else {
        const std::string plasma = Dir() + "/plasma.png";
        const std::string cmd = "convert -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                                " -seed 7 plasma:fractal -type truecolor 'PNG24:" + plasma + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "ImageMagick's convert is needed for the photo-like desktop\n");
            std::abort();
        }
        tile = Load(plasma);
    }
    big = gdi::Bitmap::Create(kW, kH, 32, false);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            reinterpret_cast<std::uint32_t*>(big->Row(y))[x] =
                reinterpret_cast<const std::uint32_t*>(tile->Row(y % tile->Height()))[x % tile->Width()] & 0x00FFFFFF;
    return big;
}

const char* Name(int kind)
{
    return kind == 0 ? "typical" : "photo";
}

long FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The program's save of the picture (the default level unless given).
std::string SaveKapsel(int kind, int level = kPngDefaultLevel)
{
    const std::string out = Dir() + "/kapsel-" + Name(kind) + "-" + std::to_string(level) + ".png";
    const gdi::BitmapPtr& bm = Desktop(kind);
    if (!fileio::ReplaceFile(out, [&](int fd, const std::string&) { return WritePngFd(fd, *bm, kW, kH, level); }))
        return {};
    return out;
}

void BM_KapselSavePng(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0)), level = static_cast<int>(state.range(1));
    state.SetLabel(Name(kind));
    Desktop(kind);
    std::string out;
    for (auto _ : state)
        if ((out = SaveKapsel(kind, level)).empty())
            state.SkipWithError("save failed");
    state.counters["bytes"] = static_cast<double>(FileSize(out));
}

void BM_ImageMagickConvert(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(Name(kind));
    auto dc = gdi::Dc::CreateCompatible(nullptr);
    dc->SelectObject(Desktop(kind));
    const std::string in = Dir() + "/in-" + Name(kind) + ".bmp", out = Dir() + "/magick-" + Name(kind) + ".png";
    raster::SaveDcToBmpFile(in, *dc, gdi::RECT{0, 0, kW, kH});
    const std::string cmd = "convert '" + in + "' '" + out + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("convert failed (ImageMagick missing?)");
    state.counters["bytes"] = static_cast<double>(FileSize(out));
}

// Opening: the same file (the program's own) read by each.
void BM_KapselOpenPng(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(Name(kind));
    const std::string path = SaveKapsel(kind);
    for (auto _ : state) {
        gdi::BitmapPtr bm;
        if (!LoadPngFile(path, bm))
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(bm);
    }
}

void BM_SpngDecode(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(Name(kind));
    const std::string path = SaveKapsel(kind);
    std::vector<std::uint8_t> file;
    for (auto _ : state) {
        // As an opening program does: the file read, then decoded to RGBA.
        if (!fileio::ReadRegularFile(path, file, 1u << 30)) {
            state.SkipWithError("read failed");
            break;
        }
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, file.data(), file.size());
        std::size_t size = 0;
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
        std::vector<std::uint8_t> out(size);
        if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, 0) != 0)
            state.SkipWithError("libspng failed");
        benchmark::DoNotOptimize(out.data());
        spng_ctx_free(ctx);
    }
}

void BM_ImageMagickDecode(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(Name(kind));
    const std::string path = SaveKapsel(kind);
    const std::string cmd = "convert '" + path + "' null:";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("convert failed (ImageMagick missing?)");
}

} // namespace

// range(0): 0 typical, 1 photo; range(1): zlib level.
BENCHMARK(BM_KapselSavePng)
    ->ArgsProduct({{0, 1}, {1, 3, kPngDefaultLevel}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ImageMagickConvert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KapselOpenPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SpngDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImageMagickDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
