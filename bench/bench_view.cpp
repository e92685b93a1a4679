// Kapsel benchmark - a zoom and a 45-degree rotation of a 3840 x 2160 image
// through the view's command path (RefreshDisplay: derive, scroll sizes,
// repaint, select all) beside the raw RenderZoomRotate of the same work.
// Runs on the offscreen platform. Run each case on its own
// (--benchmark_filter=BM_ViewZoom ...): the cases share the heap.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "app/command_ids.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "document/divuzo_doc.h"
#include "raster/transform.h"
#include "view/divuzo_view.h"

namespace {

std::unique_ptr<DivuzoDoc> Document()
{
    Shell().NewBlankImage = 1;
    auto doc = std::make_unique<DivuzoDoc>();
    doc->UndoEnabled = 0;
    auto bm = gdi::Bitmap::Create(3840, 2160, 32);
    for (int y = 0; y < 2160; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bm->Row(y));
        for (int x = 0; x < 3840; ++x)
            row[x] = static_cast<std::uint32_t>((x * 7) ^ (y * 13)) & 0xFFFFFFu;
    }
    doc->BaseDc->SelectObject(bm);
    doc->BaseBitmap = bm;
    doc->BaseRect = gdi::RECT{0, 0, 3840, 2160};
    raster::CopyDcToDc(*doc->BaseDc, *doc->DisplayDc, doc->BaseRect, doc->DisplayRect);
    return doc;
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
