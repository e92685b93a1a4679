// Kapsel benchmark - what an open image window costs in resident memory:
// after the file is opened into a shown view (100 %, no turn), after a zoom
// to 50 %, after a floating selection of the whole picture is made (back at
// 100 %) and after it is committed, each beside the picture's pixel bytes
// (four bytes a pixel). Undo is on, as by default; its snapshots go to a
// folder of their own.
//
// Run one size per process (bench/memory.sh does): freed heap memory of one
// case would otherwise be reused by the next and hide its cost.
//   bench_memory --benchmark_filter=BM_OpenWindow/3840/2160
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/command_ids.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "bench/resident.h"
#include "document/divuzo_doc.h"
#include "view/divuzo_view.h"

namespace {

using bench::ResetPeak;
using bench::StatusKiB;

void Put16(std::uint8_t* p, unsigned v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// A 24-bit BMP of a photo-like pattern, written a row at a time so that
// making it leaves nothing large behind in this process's heap.
bool WriteFixture(const std::string& path, int w, int h)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const std::uint32_t row = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
    std::uint8_t head[54] = {'B', 'M'};
    Put32(head + 2, 54 + row * static_cast<std::uint32_t>(h));
    Put32(head + 10, 54);
    Put32(head + 14, 40);
    Put32(head + 18, static_cast<std::uint32_t>(w));
    Put32(head + 22, static_cast<std::uint32_t>(h));
    Put16(head + 26, 1);
    Put16(head + 28, 24);
    Put32(head + 34, row * static_cast<std::uint32_t>(h));
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    std::vector<std::uint8_t> line(row);
    for (int y = 0; y < h && ok; ++y) {
        for (int x = 0; x < w; ++x) {
            line[3 * x] = static_cast<std::uint8_t>(x * 7 + y);
            line[3 * x + 1] = static_cast<std::uint8_t>((x ^ y) * 3);
            line[3 * x + 2] = static_cast<std::uint8_t>(y * 5 - x);
        }
        ok = std::fwrite(line.data(), 1, row, f) == row;
    }
    return std::fclose(f) == 0 && ok;
}

void Settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

void BM_OpenWindow(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    char folder[] = "/tmp/kapsel-bench-memory-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = folder;
    const std::string file = dir + "/picture.bmp";
    Shell().ProgramDir = dir + "/";
    if (!WriteFixture(file, w, h)) {
        state.SkipWithError("the fixture could not be written");
        return;
    }
    const double pixelKiB = static_cast<double>(w) * h * 4 / 1024.0;
    long idle = 0, open = 0, openPeak = 0, zoom = 0, floating = 0, floatPeak = 0, commit = 0;
    for (auto _ : state) {
        Settle();
        idle = StatusKiB("VmRSS:");
        ResetPeak();
        auto doc = std::make_unique<DivuzoDoc>();
        doc->UndoEnabled = 1;
        if (!doc->OnOpenDocument(file)) {
            state.SkipWithError("the fixture did not open");
            break;
        }
        DivuzoView view(doc.get());
        view.resize(800, 600);
        view.show();
        view.OnInitialUpdate();
        Settle();
        open = StatusKiB("VmRSS:");
        openPeak = StatusKiB("VmHWM:");

        view.OnSelectAll();
        view.OnZoomPreset(cmd::Zoom100 - 5); // 50 %
        Settle();
        zoom = StatusKiB("VmRSS:");

        view.OnZoomPreset(cmd::Zoom100);
        view.OnSelectAll();
        ResetPeak();
        view.OnTransform(); // the whole picture floats
        Settle();
        floating = StatusKiB("VmRSS:");
        floatPeak = StatusKiB("VmHWM:");

        view.OnDeselect(); // committed where it lies
        Settle();
        commit = StatusKiB("VmRSS:");
    }
    auto above = [&](long kb) { return static_cast<double>(kb - idle) / 1024.0; };
    state.counters["pixel_MiB"] = pixelKiB / 1024.0;
    state.counters["open_MiB"] = above(open);
    state.counters["open_x"] = (open - idle) / pixelKiB;
    state.counters["open_peak_x"] = (openPeak - idle) / pixelKiB;
    state.counters["zoom50_MiB"] = above(zoom);
    state.counters["float_MiB"] = above(floating);
    state.counters["float_peak_x"] = (floatPeak - idle) / pixelKiB;
    state.counters["commit_MiB"] = above(commit);
    state.counters["commit_x"] = (commit - idle) / pixelKiB;
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0)
        state.SkipWithError("the temporary folder stayed");
}

} // namespace

BENCHMARK(BM_OpenWindow)
    ->Args({3840, 2160})
    ->Args({10000, 10000})
    ->Args({1920, 50000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    gdi::TunePixelAllocator();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
