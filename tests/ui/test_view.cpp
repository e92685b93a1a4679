// Kapsel widget tests - the image view: zoom, rotation, selection tools.
#include <gtest/gtest.h>

#include <QPrinter>
#include <QTest>
#include <filesystem>

#include "app/command_ids.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "document/divuzo_doc.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"
#include "view/divuzo_view.h"

using namespace testing_support;

namespace {

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shell() = ShellState();
        Shell().ProgramDir = dir.Path() + "/prog/";
        Settings() = AppSettings::Defaults();
        auto dc = MakeImageDc(100, 80, Pattern);
        ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("img.bmp"), *dc, gdi::RECT{0, 0, 100, 80}));
        doc = std::make_unique<DivuzoDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(dir.File("img.bmp")));
        view = std::make_unique<DivuzoView>(doc.get());
        view->resize(300, 200);
        view->show();
    }
    void TearDown() override
    {
        DivuzoView::SetInputRunners({}, {});
        view.reset();
        doc.reset();
    }
    // A drag with real mouse events on the view (no scrolling: image and
    // viewport coordinates agree).
    void Drag(gdi::POINT from, gdi::POINT to)
    {
        QWidget* vp = view->viewport();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(from.x, from.y));
        QTest::mouseMove(vp, QPoint((from.x + to.x) / 2, (from.y + to.y) / 2));
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(to.x, to.y));
    }
    int Size(const gdi::RECT& r) { return r.Width() * 1000 + r.Height(); }

    TempDir dir;
    std::unique_ptr<DivuzoDoc> doc;
    std::unique_ptr<DivuzoView> view;
};

} // namespace

TEST_F(ViewTest, SelectAllLeavesOutColumnAndRowZero)
{
    view->OnSelectAll();
    EXPECT_EQ(doc->Selection, (gdi::RECT{1, 1, 100, 80}));
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeWhole);
    EXPECT_EQ(doc->HasSelection, 1);
    ASSERT_EQ(view->FramesShown().size(), 1u);
    EXPECT_EQ(view->FramesShown()[0], doc->Selection);
    view->OnSelectAll(); // the old frame goes, the new one is drawn
    EXPECT_EQ(view->FramesShown().size(), 1u);
}

TEST_F(ViewTest, RotationAnglesAndSizes)
{
    view->OnRotate(cmd::RotateRight); // no selection tool: nothing
    EXPECT_EQ(view->ImageAngle, 0.0f);
    view->OnSelectAll();
    view->OnRotate(cmd::RotateRight);
    EXPECT_EQ(view->ImageAngle, 270.0f);
    EXPECT_EQ(doc->DisplayRect.Width(), 80);
    EXPECT_EQ(doc->DisplayRect.Height(), 100);
    EXPECT_EQ(doc->Selection, (gdi::RECT{1, 1, 80, 100})); // selected anew
    view->OnRotate(cmd::RotateLeft);
    EXPECT_EQ(view->ImageAngle, 360.0f);
    view->OnRotate(cmd::RotateLeft);
    EXPECT_EQ(view->ImageAngle, 90.0f);
    view->OnRotate(cmd::Rotate180);
    EXPECT_EQ(view->ImageAngle, 270.0f);
    // The base image is untouched by all of this.
    EXPECT_EQ(doc->BaseRect, (gdi::RECT{0, 0, 100, 80}));
    EXPECT_EQ(doc->BaseDc->Selected()->GetValue(5, 5), Pattern(5, 5));
}

TEST_F(ViewTest, ArbitraryAngleAndZoom)
{
    std::pair<bool, float> angle{true, -360.0f};
    std::pair<bool, double> zoom{true, 0.5};
    DivuzoView::SetInputRunners([&](QWidget*) { return angle; }, [&](QWidget*) { return zoom; });
    view->OnRotateAny(); // in every mode
    EXPECT_EQ(view->ImageAngle, 0.0f);
    angle = {true, 400.0f};
    view->OnRotateAny();
    EXPECT_EQ(view->ImageAngle, 0.0f);
    angle = {false, 30.0f};
    view->OnRotateAny();
    EXPECT_EQ(view->ImageAngle, 0.0f);

    view->OnZoomAny();
    EXPECT_EQ(view->ImageZoom, 0.5);
    EXPECT_EQ(doc->DisplayRect, (gdi::RECT{0, 0, 50, 40}));
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeWhole);
    doc->Selection = gdi::RECT{3, 3, 9, 9};
    view->OnZoomAny(); // the same factor: nothing, not even a new selection
    EXPECT_EQ(doc->Selection, (gdi::RECT{3, 3, 9, 9}));
}

TEST_F(ViewTest, ZoomPresetsDeriveFromTheBase)
{
    EXPECT_DOUBLE_EQ(DivuzoView::PresetFactor(32804), 0.1);
    EXPECT_DOUBLE_EQ(DivuzoView::PresetFactor(cmd::Zoom100), 1.0);
    EXPECT_DOUBLE_EQ(DivuzoView::PresetFactor(cmd::Zoom110), 1.1);
    EXPECT_DOUBLE_EQ(DivuzoView::PresetFactor(cmd::ZoomLast), 2.0);
    view->OnRangeSelect();
    view->OnZoomPreset(32804); // range tool: nothing
    EXPECT_EQ(view->ImageZoom, 1.0);
    view->OnSelectAll();
    view->OnZoomPreset(32804);
    EXPECT_EQ(doc->DisplayRect, (gdi::RECT{0, 0, 10, 8}));
    view->OnZoomPreset(cmd::Zoom100);
    EXPECT_EQ(doc->DisplayRect, (gdi::RECT{0, 0, 100, 80}));
    EXPECT_EQ(doc->DisplayDc->Selected()->GetValue(99, 79), Pattern(99, 79));
    view->OnZoomPreset(cmd::ZoomLast);
    EXPECT_EQ(doc->DisplayRect, (gdi::RECT{0, 0, 200, 160}));
    // 180 degrees sits between the presets and rotates.
    EXPECT_TRUE(view->OnCommand(cmd::Rotate180));
    EXPECT_EQ(view->ImageAngle, 180.0f);
    EXPECT_EQ(view->ImageZoom, 2.0);
}

TEST_F(ViewTest, RubberBandHandlesAndMoves)
{
    view->OnRangeSelect();
    Drag({60, 50}, {20, 10}); // up and to the left
    EXPECT_EQ(doc->Selection, (gdi::RECT{20, 10, 60, 50}));
    ASSERT_EQ(view->FramesShown().size(), 1u);
    EXPECT_EQ(view->FramesShown()[0], (gdi::RECT{20, 10, 60, 50}));

    view->HitTest({20, 10});
    EXPECT_EQ(view->HitCode, 1);
    view->HitTest({40, 12});
    EXPECT_EQ(view->HitCode, 2);
    view->HitTest({30, 30});
    EXPECT_EQ(view->HitCode, 9);
    view->HitTest({90, 70});
    EXPECT_EQ(view->HitCode, 0);

    Drag({30, 30}, {35, 33}); // inside: move by (5, 3)
    EXPECT_EQ(doc->Selection, (gdi::RECT{25, 13, 65, 53}));
    Drag({25, 13}, {80, 70}); // handle 1 past handle 5: flipped, then normalised
    EXPECT_EQ(doc->Selection, (gdi::RECT{65, 53, 80, 70}));
    EXPECT_EQ(view->FramesShown().size(), 1u);

    Drag({5, 5}, {5, 5}); // a click: empty selection
    EXPECT_TRUE(gdi::IsRectEmpty(doc->Selection));

    // On a tiny selection the handles overlap: the lowest number wins.
    doc->Selection = gdi::RECT{10, 10, 12, 12};
    view->HitTest({11, 11});
    EXPECT_EQ(view->HitCode, 1);
}

TEST_F(ViewTest, PressesOutsideInWholeModeCommitAndSnapshot)
{
    view->OnSelectAll();
    view->OnZoomPreset(32808); // 50 %: the display image differs from the base
    const int before = doc->UndoStore->Count();
    Drag({45, 60}, {48, 70}); // below the selection (1, 1, 50, 40) and its handles
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeWhole);
    EXPECT_EQ(doc->UndoStore->Count(), before + 1);
    EXPECT_EQ(doc->BaseRect, (gdi::RECT{0, 0, 50, 40})); // committed
    EXPECT_EQ(doc->Selection, (gdi::RECT{45, 60, 48, 70}));
    Drag({10, 5}, {20, 15}); // outside the new small selection: again
    EXPECT_EQ(doc->UndoStore->Count(), before + 2);
    EXPECT_EQ(view->FramesShown().size(), 1u);
}

TEST_F(ViewTest, DeselectCommitsAndEndsTheTool)
{
    view->OnSelectAll();
    view->OnZoomPreset(32808); // 50 %
    const int before = doc->UndoStore->Count();
    view->OnDeselect();
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeNone);
    EXPECT_EQ(view->HitCode, 999);
    EXPECT_TRUE(gdi::IsRectEmpty(doc->Selection));
    EXPECT_TRUE(view->FramesShown().empty());
    EXPECT_EQ(doc->BaseRect, (gdi::RECT{0, 0, 50, 40})); // the display image committed
    EXPECT_EQ(doc->UndoStore->Count(), before + 1);
    EXPECT_EQ(view->CursorFor(), Qt::ArrowCursor);
    Drag({5, 5}, {20, 20}); // the mouse does nothing now
    EXPECT_TRUE(gdi::IsRectEmpty(doc->Selection));
}

TEST_F(ViewTest, CursorsFollowTheHitCode)
{
    const std::pair<int, Qt::CursorShape> cases[] = {
        {1, Qt::SizeFDiagCursor}, {5, Qt::SizeFDiagCursor}, {2, Qt::SizeVerCursor}, {6, Qt::SizeVerCursor},
        {3, Qt::SizeBDiagCursor}, {7, Qt::SizeBDiagCursor}, {4, Qt::SizeHorCursor}, {8, Qt::SizeHorCursor},
        {9, Qt::SizeAllCursor},   {999, Qt::ArrowCursor},
    };
    for (const auto& [code, shape] : cases) {
        view->HitCode = code;
        EXPECT_EQ(view->CursorFor(), shape) << code;
    }
    view->HitCode = 0;
    EXPECT_EQ(view->CursorFor(), Qt::ArrowCursor); // no tool
    view->OnRangeSelect();
    EXPECT_EQ(view->CursorFor(), Qt::CrossCursor);
    EXPECT_EQ(view->CursorFor(true), Qt::ArrowCursor); // over a scroll bar
}

TEST_F(ViewTest, PrintsTiledPagesToPdf)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir.File("out.pdf")));
    printer.setResolution(600);
    // A small image: one page, the image at its screen size at the top left.
    EXPECT_EQ(view->PrintPages(&printer), 1);
    ASSERT_EQ(view->PageTargetRects.size(), 1u);
    EXPECT_EQ(view->PageTargetRects[0].left, 0);
    EXPECT_EQ(view->PageSourceRects[0], (gdi::RECT{0, 0, 100, 80}));
    const auto pdf = ReadFileBytes(dir.File("out.pdf"));
    ASSERT_GT(pdf.size(), 100u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");

    // Pages much smaller than the image: several pages, later ones starting
    // 30 printer pixels early.
    QPrinter small(QPrinter::HighResolution);
    small.setOutputFormat(QPrinter::PdfFormat);
    small.setOutputFileName(QString::fromStdString(dir.File("small.pdf")));
    small.setResolution(1200);
    small.setPageSize(QPageSize(QSizeF(12, 12), QPageSize::Millimeter));
    small.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    const int pages = view->PrintPages(&small);
    EXPECT_GT(pages, 1);
    // The PDF holds exactly that many pages.
    const auto bytes = ReadFileBytes(dir.File("small.pdf"));
    const std::string text(bytes.begin(), bytes.end());
    int found = 0;
    for (std::size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
        if (text.compare(at, 12, "/Type /Pages") != 0)
            ++found;
    EXPECT_EQ(found, pages);
    ASSERT_EQ(static_cast<int>(view->PageTargetRects.size()), pages);
    EXPECT_EQ(view->PageTargetRects[1].left, view->PageTargetRects[0].right - 30);
    EXPECT_EQ(view->PageTargetRects[1].top, 0);
}

TEST_F(ViewTest, RealMouseEventsDriveTheRangeTool)
{
    view->show();
    view->OnRangeSelect();
    QWidget* vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(70, 60));
    QTest::mouseMove(vp, QPoint(50, 40));
    QTest::mouseMove(vp, QPoint(30, 20));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    EXPECT_EQ(doc->Selection, (gdi::RECT{30, 20, 70, 60}));
    EXPECT_EQ(view->Tracking, 0);
    QTest::mouseMove(vp, QPoint(30, 20));
    EXPECT_EQ(vp->cursor().shape(), Qt::SizeFDiagCursor); // over handle 1
    QTest::mouseMove(vp, QPoint(50, 40));
    EXPECT_EQ(vp->cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseMove(vp, QPoint(90, 75));
    EXPECT_EQ(vp->cursor().shape(), Qt::CrossCursor);
}
