// Kapsel benchmarks - raster core. Each benchmark reports ns per output
// pixel ("ns/px") and, beside it, a plain memcpy of the same output bytes.
// Run by hand: build/bench/bench_raster
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "raster/dib.h"
#include "raster/redact.h"
#include "raster/transform.h"
#include "undo/undo_store.h"

namespace {

// Builds a device context holding a w x h 32-bit bitmap filled by a linear congruential generator
// from a fixed seed, so every run and every benchmark sees the same pixels; bits 8 to 31 of each
// step give the colour, and the top byte stays zero.
std::unique_ptr<gdi::Dc> ImageDc(int w, int h)
{
    auto dc = gdi::Dc::CreateCompatible(nullptr);
    auto bm = gdi::Bitmap::Create(w, h, 32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bm->Row(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = (seed >> 8) & 0xFFFFFF;
        }
    }
    dc->SelectObject(bm);
    return dc;
}

// kIsIterationInvariantRate multiplies the count by the iterations and divides by the elapsed
// time, and kInvert turns that rate into seconds per pixel. Example: 3840 x 2160 = 8,294,400
// pixels in 10 ms an iteration gives about 1.2 ns/px.
void PerPixel(benchmark::State& state, std::int64_t pixels)
{
    // Seconds per output pixel; printed with SI prefixes ("1.5n" is 1.5 ns).
    state.counters["s/px"] = benchmark::Counter(
        static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string TempDir()
{
    // The lambda runs once per process. mkdtemp replaces the XXXXXX in the string's own buffer and
    // creates the directory, and every file-writing benchmark needs it, so failure aborts the run.
    // The directory is left on disk.
    static std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "kapsel-bench-XXXXXX").string();
        if (!::mkdtemp(t.data()))
            std::abort();
        return t;
    }();
    return dir;
}

// Floor: copy the same number of output bytes.
void BM_Memcpy(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    // Used only for the per-pixel counter, so the floor compares with the benchmark whose output
    // has this many pixels.
    const std::size_t pixels = static_cast<std::size_t>(state.range(1));
    std::vector<std::uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        // Without these two calls the copy into an unread buffer could be dropped entirely.
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    PerPixel(state, static_cast<std::int64_t>(pixels));
}

void BM_RotateDib(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const float degrees = static_cast<float>(state.range(2));
    auto dc = ImageDc(w, h);
    // Converted once, outside the loop, so only the rotation is timed.
    raster::PackedDibPtr dib = raster::DcToDib(*dc, gdi::RECT{0, 0, w, h});
    const float r = raster::DegreesToRadians(degrees);
    std::int64_t outPixels = 0;
    for (auto _ : state) {
        raster::PackedDibPtr out = raster::RotateDib(*dib, r, 0x00FFFFFF);
        // Taken from the last output. Input and angle never change, so every iteration gives the
        // same size.
        outPixels = std::int64_t{out->Header().biWidth} * out->Header().biHeight;
        benchmark::DoNotOptimize(out->Data());
    }
    PerPixel(state, outPixels);
    // Three bytes per output pixel, matching the 24-bit form that RotateDib produces.
    state.counters["out_bytes"] = static_cast<double>(outPixels * 3);
}

void BM_ScaleDcToDc(benchmark::State& state)
{
    // Arg(5) gives 0.5 and Arg(20) gives 2.0.
    const double zoom = static_cast<double>(state.range(0)) / 10.0;
    auto src = ImageDc(3840, 2160);
    auto dst = gdi::Dc::CreateCompatible(src.get());
    gdi::RECT out{};
    for (auto _ : state) {
        raster::ScaleDcToDc(zoom, *src, *dst, gdi::RECT{0, 0, 3840, 2160}, out);
        benchmark::DoNotOptimize(dst->Selected()->Bits().data());
    }
    PerPixel(state, std::int64_t{out.Width()} * out.Height());
}

void BM_ComposeSelection(benchmark::State& state)
{
    const bool transparent = state.range(0) != 0;
    auto image = ImageDc(1920, 1080);
    auto source = ImageDc(1920, 1080);
    // A third of the selection is pure white.
    for (int y = 0; y < 1080; y += 3)
        std::memset(source->Selected()->Row(y), 0xFF, source->Selected()->Stride());
    auto output = gdi::Dc::CreateCompatible(nullptr);
    for (auto _ : state) {
        raster::ComposeSelection(*image, gdi::RECT{0, 0, 1920, 1080}, gdi::RECT{0, 0, 1920, 1080},
                                 gdi::RECT{0, 0, 1920, 1080}, *source, *output, transparent);
        benchmark::DoNotOptimize(output->Selected()->Bits().data());
    }
    PerPixel(state, 1920 * 1080);
}

void BM_SaveDcToBmpFile(benchmark::State& state)
{
    auto dc = ImageDc(3840, 2160);
    const std::string path = TempDir() + "/save.bmp";
    for (auto _ : state)
        benchmark::DoNotOptimize(raster::SaveDcToBmpFile(path, *dc, gdi::RECT{0, 0, 3840, 2160}));
    PerPixel(state, 3840 * 2160);
}

// Floor of writing: the same bytes written from memory as they are.
void BM_WriteFloor(benchmark::State& state)
{
    // A 54-byte BMP header (14 file + 40 info) plus 3 bytes a pixel. 3840 * 3 = 11,520 is a
    // multiple of 4, so rows need no padding: 24,883,254 bytes.
    const std::size_t bytes = 54 + 3840u * 3u * 2160u;
    std::vector<std::uint8_t> data(bytes, 7), copy(bytes);
    const std::string path = TempDir() + "/floor.bin";
    for (auto _ : state) {
        std::memcpy(copy.data(), data.data(), bytes);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(copy.data(), 1, bytes, f);
        std::fclose(f);
    }
    PerPixel(state, 3840 * 2160);
}

void BM_LoadBmpFile(benchmark::State& state)
{
    auto dc = ImageDc(3840, 2160);
    const std::string path = TempDir() + "/load.bmp";
    // Written once before the loop. BM_ReadFloor reads this same file, so it needs this benchmark
    // to have run first; registration puts it first, and if the file is absent its loop stops at
    // once.
    raster::SaveDcToBmpFile(path, *dc, gdi::RECT{0, 0, 3840, 2160});
    for (auto _ : state) {
        gdi::BitmapPtr bm;
        benchmark::DoNotOptimize(raster::LoadBmpFile(path, bm));
    }
    PerPixel(state, 3840 * 2160);
}

// Floor of reading: the file's bytes read and copied once.
void BM_ReadFloor(benchmark::State& state)
{
    const std::string path = TempDir() + "/load.bmp";
    const std::size_t bytes = 54 + 3840u * 3u * 2160u;
    std::vector<std::uint8_t> data(bytes), copy(bytes);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            break;
        benchmark::DoNotOptimize(std::fread(data.data(), 1, bytes, f));
        std::fclose(f);
        std::memcpy(copy.data(), data.data(), bytes);
    }
    PerPixel(state, 3840 * 2160);
}

void BM_UndoPush(benchmark::State& state)
{
    auto dc = ImageDc(3840, 2160);
    CUndoStore store(TempDir() + "/");
    for (auto _ : state) {
        // Each push covers the whole image. The store is cleared with the timer paused, so every
        // timed push starts from an empty store.
        benchmark::DoNotOptimize(store.Push(UndoEntry{gdi::RECT{0, 0, 3840, 2160}, {}}, *dc, true));
        state.PauseTiming();
        store.Clear();
        state.ResumeTiming();
    }
    PerPixel(state, 3840 * 2160);
}

} // namespace

// Rotation: output sizes of 45 degrees are about twice the input pixels.
BENCHMARK(BM_RotateDib)
    ->Args({1920, 1080, 45})
    ->Args({1920, 1080, 90})
    ->Args({3840, 2160, 45})
    ->Args({3840, 2160, 90})
    ->Unit(benchmark::kMillisecond);
// 3 bytes a pixel, sized like BM_RotateDib's 1920 x 1080 outputs: at 45 degrees, (1920 + 1080) /
// sqrt(2) is about 2121, giving 2123 x 2122, and at 90 degrees 1080 x 1920.
BENCHMARK(BM_Memcpy)
    ->Args({2123 * 3 * 2122, 2123 * 2122})
    ->Args({1080 * 3 * 1920, 1080 * 1920})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleDcToDc)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
// 4 bytes a pixel, like BM_ComposeSelection's 1920 x 1080 output and a 2.0 zoom of 3840 x 2160,
// which is 7680 x 4320.
BENCHMARK(BM_Memcpy)
    ->Args({1920 * 1080 * 4, 1920 * 1080})
    ->Args({7680 * 4320 * 4, 7680 * 4320})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeSelection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDcToBmpFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBmpFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoPush)->Unit(benchmark::kMillisecond);

// Redaction: pixelating a 1000 x 1000 area of a 4K picture (squares of 16
// from the border), and a solid box of the same size.
void BM_Pixelate1000(benchmark::State& state)
{
    auto dc = ImageDc(3840, 2160);
    gdi::Bitmap& bm = *dc->Selected();
    for (auto _ : state) {
        // The area is 1000 x 1000. Each iteration works on the previous one's result in the same
        // bitmap, and ClobberMemory keeps the writes from being discarded.
        raster::PixelateFromBorder(bm, gdi::RECT{1000, 500, 2000, 1500}, 16);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Pixelate1000)->Unit(benchmark::kMillisecond);

void BM_BlurBox1000(benchmark::State& state)
{
    auto dc = ImageDc(3840, 2160);
    gdi::Bitmap& bm = *dc->Selected();
    for (auto _ : state) {
        // As with pixelation, the box is blurred in place, again and again on the same bitmap.
        raster::BlurBox(bm, gdi::RECT{1000, 500, 2000, 1500}, 6);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlurBox1000)->Unit(benchmark::kMillisecond);
