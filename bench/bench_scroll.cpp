// Kapsel benchmarks - matching and joining the frames of a scrolling
// capture: a 1920 x 1080 area of a text-like page (blank lines between lines
// of glyph-like texture, a side panel, a scroll bar) moved by one wheel
// notch. Run by hand: build/bench/bench_scroll
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "raster/scroll_stitch.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kNotch = 57; // three lines of 19 rows

std::uint32_t Glyph(int x, int r)
{
    std::uint32_t h =
        static_cast<std::uint32_t>(x / 7) * 0x9E3779B1u ^ static_cast<std::uint32_t>(r / 19) * 0x85EBCA6Bu;
    h ^= h >> 15;
    h *= 0xC2B2AE35u;
    h ^= h >> 13;
    // Ink on white in the middle rows of each 19-row line, blank between.
    const int inLine = r % 19;
    if (inLine < 4 || inLine > 15 || (h & 3u) == 0)
        return 0x00FFFFFF;
    return ((h ^ static_cast<std::uint32_t>(x * 31 + inLine * 17)) & 1u) ? 0x00202020 : 0x00FFFFFF;
}

gdi::BitmapPtr Frame(int offset)
{
    auto bm = gdi::Bitmap::Create(kWidth, kHeight, 32, false);
    const int thumb = offset / 20;
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bm->Row(y));
        for (int x = 0; x < 300; ++x) // side panel
            row[x] = (x + y) % 40 < 2 ? 0x00C0C0C0 : 0x00F0F0F0;
        for (int x = 300; x < kWidth - 16; ++x)
            row[x] = y < 60 ? 0x00336699 : Glyph(x, offset + y);
        for (int x = kWidth - 16; x < kWidth; ++x)
            row[x] = (y >= thumb && y < thumb + 80) ? 0x00808080 : 0x00E8E8E8;
    }
    return bm;
}

// One frame matched against the last: the changed columns, the hashes of
// the new frame, the shift search (the last frame's hashes kept, as the
// stitcher keeps them).
void BM_MatchFrame1080p(benchmark::State& state)
{
    const auto a = Frame(1000);
    const auto b = Frame(1000 + kNotch);
    const auto columns = raster::ChangedColumns(*a, *b);
    const auto rowsA = raster::HashFrame(*a, columns);
    for (auto _ : state) {
        const auto cols = raster::ChangedColumns(*a, *b);
        const auto rowsB = raster::HashFrame(*b, cols);
        const auto m = raster::MatchFrames(rowsA, rowsB, kNotch);
        benchmark::DoNotOptimize(m);
        if (m.shift != kNotch)
            state.SkipWithError("wrong shift");
    }
}
BENCHMARK(BM_MatchFrame1080p)->Unit(benchmark::kMillisecond);

// The same without a movement to go by (the first pair of a capture).
void BM_MatchFrame1080pFirstPair(benchmark::State& state)
{
    const auto a = Frame(1000);
    const auto b = Frame(1000 + kNotch);
    for (auto _ : state) {
        const auto m = raster::MatchFrames(*a, *b, 0);
        benchmark::DoNotOptimize(m);
        if (m.shift != kNotch)
            state.SkipWithError("wrong shift");
    }
}
BENCHMARK(BM_MatchFrame1080pFirstPair)->Unit(benchmark::kMillisecond);

// A whole 20,000-row page through the stitcher, notch by notch (frames made
// beforehand; the time is the stitcher's alone).
void BM_Stitch20000Rows(benchmark::State& state)
{
    std::vector<gdi::BitmapPtr> frames;
    for (int offset = 0; offset + kHeight < 20000 + kNotch; offset += kNotch)
        frames.push_back(Frame(std::min(offset, 20000 - kHeight)));
    for (auto _ : state) {
        raster::ScrollStitcher st(kWidth, kHeight, 50000);
        for (const auto& f : frames)
            st.Add(f);
        auto out = st.Finish();
        if (!out || out->Height() != 20000)
            state.SkipWithError("wrong height");
        benchmark::DoNotOptimize(out);
    }
    state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_Stitch20000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
