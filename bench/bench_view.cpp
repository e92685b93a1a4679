// Kapsel benchmark - a zoom and a 45-degree rotation of a 3840 x 2160 image
// through the view's command path (RefreshDisplay: derive, scroll sizes,
// repaint, select all) beside the raw RenderZoomRotate of the same work.
// Runs on the offscreen platform. Run each case on its own
// (--benchmark_filter=BM_ViewZoom ...): the cases share the heap.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_ids.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "bench/resident.h"
#include "document/divuzo_doc.h"
#include "raster/transform.h"
#include "view/divuzo_view.h"

namespace {

std::unique_ptr<DivuzoDoc> Document(int w = 3840, int h = 2160)
{
    Shell().NewBlankImage = 1;
    auto doc = std::make_unique<DivuzoDoc>();
    doc->UndoEnabled = 0;
    auto bm = gdi::Bitmap::Create(w, h, 32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bm->Row(y));
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<std::uint32_t>((x * 7) ^ (y * 13)) & 0xFFFFFFu;
    }
    doc->BaseDc->SelectObject(bm);
    doc->BaseBitmap = bm;
    doc->BaseRect = gdi::RECT{0, 0, w, h};
    raster::CopyDcToDc(*doc->BaseDc, *doc->DisplayDc, doc->BaseRect, doc->DisplayRect);
    return doc;
}

// Resident memory now and at its peak since the last reset, in MiB.
long StatusMiB(const char* field)
{
    return bench::StatusKiB(field) / 1024;
}
using bench::ResetPeak;

// Counters: the peak above what was resident before the step, and the
// 32-bit output image, both in MiB.
void ReportPeak(benchmark::State& state, long before, const gdi::RECT& out)
{
    state.counters["peak_MiB"] = static_cast<double>(StatusMiB("VmHWM:") - before);
    state.counters["output_MiB"] = static_cast<double>(std::int64_t{out.Width()} * out.Height() * 4 >> 20);
}

// The raw work of a 45-degree turn of a 10000 x 10000 image: RotateDib of its
// 24-bit DIB and one conversion to the display's 32-bit form.
void BM_RawRotate45Huge(benchmark::State& state)
{
    auto doc = Document(10000, 10000);
    doc->DisplayDc->SelectObject(nullptr);
    doc->DisplayBitmap.reset();
    raster::PackedDibPtr dib = raster::DcToDib(*doc->BaseDc, doc->BaseRect);
    gdi::RECT out{};
    long before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        before = StatusMiB("VmRSS:");
        ResetPeak();
        state.ResumeTiming();
        raster::PackedDibPtr turned = raster::RotateDib(*dib, raster::DegreesToRadians(45.0f), 0x00FFFFFF);
        turned = raster::PackedDibPtr(turned.release()); // keeps the order: turn, then convert
        gdi::BitmapPtr bm = raster::DibToBitmap(turned.get());
        out = gdi::RECT{0, 0, bm->Width(), bm->Height()};
        benchmark::DoNotOptimize(bm->Row(0));
    }
    ReportPeak(state, before, out);
}

// The same turn through "任意角回転" of an image window, undo on.
void BM_ViewRotate45Huge(benchmark::State& state)
{
    auto doc = Document(10000, 10000);
    doc->UndoEnabled = 1;
    DivuzoView view(doc.get());
    view.resize(800, 600);
    view.show();
    DivuzoView::SetInputRunners([&](QWidget*) { return std::pair<bool, float>{true, 45.0f}; }, {});
    long before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view.ImageAngle = 0.0f;
        raster::CopyDcToDc(*doc->BaseDc, *doc->DisplayDc, doc->BaseRect, doc->DisplayRect);
        doc->DisplayBitmap = doc->DisplayDc->Selected();
        view.OnSelectAll();
        before = StatusMiB("VmRSS:");
        ResetPeak();
        state.ResumeTiming();
        view.OnRotateAny();
    }
    ReportPeak(state, before, doc->DisplayRect);
}

void BM_RawZoom(benchmark::State& state)
{
    auto doc = Document();
    for (auto _ : state)
        raster::RenderZoomRotate(0.5, 0.0f, *doc->BaseDc, *doc->DisplayDc, doc->BaseRect, doc->DisplayRect);
}

void BM_ViewZoom(benchmark::State& state)
{
    auto doc = Document();
    DivuzoView view(doc.get());
    view.resize(800, 600);
    view.show();
    view.OnSelectAll();
    for (auto _ : state) {
        view.OnZoomPreset(32808); // 50 %
        state.PauseTiming();
        view.ImageZoom = 0.0; // the next preset derives again
        state.ResumeTiming();
    }
}

void BM_RawRotate45(benchmark::State& state)
{
    auto doc = Document();
    for (auto _ : state)
        raster::RenderZoomRotate(1.0, 45.0f, *doc->BaseDc, *doc->DisplayDc, doc->BaseRect, doc->DisplayRect);
}

void BM_ViewRotate45(benchmark::State& state)
{
    auto doc = Document();
    DivuzoView view(doc.get());
    view.resize(800, 600);
    view.show();
    float angle = 45.0f;
    DivuzoView::SetInputRunners([&](QWidget*) { return std::pair<bool, float>{true, angle}; }, {});
    for (auto _ : state) {
        state.PauseTiming();
        view.ImageAngle = 0.0f;
        state.ResumeTiming();
        view.OnRotateAny();
    }
}

// One step of dragging a 1000 x 1000 transparent floating selection over
// the image: the composition at the new place (what the end of a drag does).
void BM_FloatDragStep(benchmark::State& state)
{
    auto doc = Document();
    doc->Transparent = 1;
    auto src = gdi::Bitmap::Create(1000, 1000, 32);
    for (int y = 0; y < 1000; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(src->Row(y));
        for (int x = 0; x < 1000; ++x)
            row[x] = (y % 3 == 0) ? 0xFFFFFFu : static_cast<std::uint32_t>(x * y) & 0xFFFFFFu;
    }
    doc->FloatBaseDc->SelectObject(src);
    doc->FloatBaseBitmap = src;
    doc->FloatBaseRect = gdi::RECT{0, 0, 1000, 1000};
    DivuzoView view(doc.get());
    view.ToolMode = DivuzoView::ModeFloat;
    int x = 0;
    for (auto _ : state) {
        x = (x + 7) % 2800;
        doc->Selection = gdi::RECT{x, 500, x + 1000, 1500};
        benchmark::DoNotOptimize(view.ComposeFloat());
    }
}

} // namespace

BENCHMARK(BM_RawRotate45Huge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ViewRotate45Huge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FloatDragStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawZoom)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ViewZoom)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawRotate45)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ViewRotate45)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    gdi::TunePixelAllocator();
    QApplication app(argc, argv);
    Shell().ProgramDir = "/tmp/kapsel-bench-view/";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
