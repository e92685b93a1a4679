// Kapsel benchmark - marks on a 3840 x 2160 picture: a pen stroke of 1,000
// pointer moves through the image view (each move: the mark's update, the
// changed part of the shown picture made again, and its repaint) beside a
// repaint of the whole window's view; burning 200 mixed marks. Runs on the
// offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/settings.h"
#include "app/shell_state.h"
#include "document/divuzo_doc.h"
#include "markup/marks.h"
#include "raster/transform.h"
#include "view/divuzo_view.h"

namespace {

using Clock = std::chrono::steady_clock;

gdi::BitmapPtr Picture(int w, int h)
{
    auto bm = gdi::Bitmap::Create(w, h, 32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bm->Row(y));
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<std::uint32_t>((x * 7) ^ (y * 13)) & 0xFFFFFFu;
    }
    return bm;
}

std::unique_ptr<DivuzoDoc> Document(int w = 3840, int h = 2160)
{
    Shell().NewBlankImage = 1;
    auto doc = std::make_unique<DivuzoDoc>();
    doc->UndoEnabled = 0;
    auto bm = Picture(w, h);
    doc->BaseDc->SelectObject(bm);
    doc->BaseBitmap = bm;
    doc->BaseRect = gdi::RECT{0, 0, w, h};
    doc->ShowBase();
    return doc;
}

void Mouse(QWidget* vp, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, vp->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

// The view of a window of 1920 x 1080 on the picture, shown.
struct Window {
    std::unique_ptr<DivuzoDoc> doc = Document();
    std::unique_ptr<DivuzoView> view;
    Window()
    {
        view = std::make_unique<DivuzoView>(doc.get());
        view->resize(1920, 1080);
        view->show();
        QApplication::processEvents();
    }
};

// Counts the paint events a widget gets and the pixels they cover.
struct PaintCounter : QObject {
    long paints = 0;
    double pixels = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            const QRect r = static_cast<QPaintEvent*>(e)->rect();
            pixels += static_cast<double>(r.width()) * r.height();
        }
        return false;
    }
};

// One stroke of 1,000 moves a run: the time of each move with its repaint.
void BM_PenStrokeMove4K(benchmark::State& state)
{
    Window w;
    w.view->SetDrawTool(DivuzoView::DrawTool::Pen);
    QWidget* vp = w.view->viewport();
    PaintCounter counter;
    vp->installEventFilter(&counter);
    double total = 0, worst = 0, last100 = 0;
    long moves = 0;
    for (auto _ : state) {
        Mouse(vp, QEvent::MouseButtonPress, QPointF(100, 500), Qt::LeftButton, Qt::LeftButton);
        QApplication::processEvents();
        for (int i = 1; i <= 1000; ++i) {
            const QPointF at(100 + i * 1.7, 500 + 300 * std::sin(i / 40.0));
            const auto t0 = Clock::now();
            Mouse(vp, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            QApplication::processEvents(); // the repaint of what changed
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            total += ms;
            worst = std::max(worst, ms);
            if (i > 900)
                last100 += ms;
            ++moves;
        }
        state.PauseTiming();
        // The stroke is cancelled, not kept: every run starts from nothing.
        Mouse(vp, QEvent::MouseButtonPress, QPointF(100, 500), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
        Mouse(vp, QEvent::MouseButtonRelease, QPointF(100, 500), Qt::LeftButton, Qt::RightButton);
        Mouse(vp, QEvent::MouseButtonRelease, QPointF(100, 500), Qt::RightButton, Qt::NoButton);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    vp->removeEventFilter(&counter);
    // Every move painted (its own paint event), and how much of the view.
    state.counters["paints_per_move"] = static_cast<double>(counter.paints) / static_cast<double>(moves);
    state.counters["px_per_paint"] = counter.pixels / static_cast<double>(std::max(1L, counter.paints));
    state.counters["ms_per_move"] = total / static_cast<double>(moves);
    state.counters["ms_worst_move"] = worst;
    state.counters["ms_per_move_last100"] = last100 / (static_cast<double>(state.iterations()) * 100.0);
}

// The whole view painted again (what a move would cost without partial repaints).
void BM_FullViewRepaint4K(benchmark::State& state)
{
    Window w;
    QWidget* vp = w.view->viewport();
    for (auto _ : state) {
        vp->update();
        QApplication::processEvents();
    }
}

std::vector<markup::Mark> MixedMarks(int count, int w, int h)
{
    std::vector<markup::Mark> marks;
    std::uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int i = 0; i < count; ++i) {
        markup::Mark m;
        m.kind = static_cast<markup::Kind>(i % 11);
        m.style.colour = QColor::fromRgb(static_cast<QRgb>(0xFF000000u | static_cast<std::uint32_t>(next(0xFFFFFF))));
        m.style.width = 1 + next(8);
        const QPointF a(next(w - 400), next(h - 300));
        const QPointF b = a + QPointF(40 + next(300), 30 + next(200));
        switch (m.kind) {
        case markup::Kind::Pen:
        case markup::Kind::Marker:
            for (int k = 0; k < 50; ++k)
                m.points.push_back(a + QPointF(k * 6, 40 * std::sin(k / 5.0)));
            break;
        case markup::Kind::Text:
            m.points = {a};
            m.text = QStringLiteral("手順 %1: ここをクリック").arg(i);
            break;
        case markup::Kind::Number:
            m.points = {a};
            m.number = i;
            break;
        default:
            m.points = {a, b};
            break;
        }
        marks.push_back(std::move(m));
    }
    return marks;
}

void BM_Burn200Marks4K(benchmark::State& state)
{
    const auto original = Picture(3840, 2160);
    auto work = gdi::Bitmap::Create(3840, 2160, 32);
    const auto marks = MixedMarks(200, 3840, 2160);
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < 2160; ++y)
            std::memcpy(work->Row(y), original->Row(y), 3840 * 4);
        state.ResumeTiming();
        markup::Burn(*work, marks);
        benchmark::DoNotOptimize(work->Row(0));
    }
}

} // namespace

BENCHMARK(BM_PenStrokeMove4K)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullViewRepaint4K)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Burn200Marks4K)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    gdi::TunePixelAllocator();
    QApplication app(argc, argv);
    Shell().ProgramDir = "/tmp/kapsel-bench-markup/";
    Settings() = AppSettings::Defaults();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
