// Kapsel widget tests - the image view: zoom, rotation, selection tools.
#include <gtest/gtest.h>

#include <QPrintDialog>
#include <QPrinter>
#include <QTest>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/command_ids.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "document/divuzo_doc.h"
#include "platform/msgbox.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"
#include "view/divuzo_view.h"

using namespace testing_support;

namespace {

// Fixture for the view tests: each test gets fresh global shell state and settings, a 100x80 BMP
// of the Pattern helper saved into a temp folder, a document opened from it and a shown 300x200
// view over that document.
class ViewTest : public ::testing::Test {
protected:
    // Shell state and settings are globals, so they are reset first and no earlier test's values
    // reach the document opened below; ProgramDir points into the temp folder, and the snapshot
    // test later looks for KPSTMP under it.
    void SetUp() override
    {
        Shell() = ShellState();
        Shell().ProgramDir = dir.Path() + "/prog/";
        Settings() = AppSettings::Defaults();
        // Pattern gives each pixel a known value, so later checks can compare a pixel after
        // zooming or turning with Pattern(x, y).
        auto dc = MakeImageDc(100, 80, Pattern);
        ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("img.bmp"), *dc, gdi::RECT{0, 0, 100, 80}));
        doc = std::make_unique<DivuzoDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(dir.File("img.bmp")));
        view = std::make_unique<DivuzoView>(doc.get());
        // The viewport is larger than the 100x80 picture, so points such as (250,150) fall beyond
        // it and the drags need no scrolling.
        view->resize(300, 200);
        view->show();
    }
    // The input runners are static on DivuzoView, so a runner that captures a test's locals must
    // not outlive that test; the view is dropped before the document it was built on.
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
        // Press, one move at the midpoint, then release, so the tool sees a real drag and not just
        // a click.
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

TEST_F(ViewTest, SelectAllTakesEveryPixel)
{
    // Select all takes the whole 100x80 picture, switches to whole mode and draws one frame on it.
    view->OnSelectAll();
    EXPECT_EQ(doc->Selection, (gdi::RECT{0, 0, 100, 80}));
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeWhole);
    EXPECT_EQ(doc->HasSelection, 1);
    ASSERT_EQ(view->FramesShown().size(), 1u);
    EXPECT_EQ(view->FramesShown()[0], doc->Selection);
    // A second call must replace the frame, not stack one more.
    view->OnSelectAll(); // the old frame goes, the new one is drawn
    EXPECT_EQ(view->FramesShown().size(), 1u);
}

TEST_F(ViewTest, RotationAnglesAndSizes)
{
    // With no selection tool active the turn is ignored and the angle stays 0.
    view->OnRotate(cmd::RotateRight); // no selection tool: nothing
    EXPECT_EQ(view->ImageAngle, 0.0f);
    view->OnSelectAll();
    view->OnRotate(cmd::RotateRight);
    // A right turn gives 270 and swaps the sizes: 100x80 becomes 80x100, and the selection is
    // taken anew at the new size.
    EXPECT_EQ(view->ImageAngle, 270.0f);
    EXPECT_EQ(doc->DisplayRect.Width(), 80);
    EXPECT_EQ(doc->DisplayRect.Height(), 100);
    EXPECT_EQ(doc->Selection, (gdi::RECT{0, 0, 80, 100})); // selected anew
    view->OnRotate(cmd::RotateLeft);
    // Left turns add 90: 270 + 90 is kept as 360, and the next left turn gives 90, so the wrap to
    // 0 happens before adding; 180 then brings 90 to 270.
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
    // Both input dialogs are replaced by lambdas returning (accepted, value); the lambdas read
    // angle and zoom by reference, so changing them below changes the next answer.
    DivuzoView::SetInputRunners([&](QWidget*) { return angle; }, [&](QWidget*) { return zoom; });
    view->OnRotateAny(); // in every mode
    EXPECT_EQ(view->ImageAngle, 0.0f);
    // The test expects 400 to leave the angle at 0, as -360 did.
    angle = {true, 400.0f};
    view->OnRotateAny();
    EXPECT_EQ(view->ImageAngle, 0.0f);
    // A cancelled dialog changes nothing.
    angle = {false, 30.0f};
    view->OnRotateAny();
    EXPECT_EQ(view->ImageAngle, 0.0f);

    // Zoom 0.5 of 100x80 gives a 50x40 display and selects the whole picture.
    view->OnZoomAny();
    EXPECT_EQ(view->ImageZoom, 0.5);
    EXPECT_EQ(doc->DisplayRect, (gdi::RECT{0, 0, 50, 40}));
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeWhole);
    doc->Selection = gdi::RECT{3, 3, 9, 9};
    // Asking for the factor already in use is a no-op, so the hand-set selection survives.
    view->OnZoomAny(); // the same factor: nothing, not even a new selection
    EXPECT_EQ(doc->Selection, (gdi::RECT{3, 3, 9, 9}));
}

TEST_F(ViewTest, ZoomPresetsDeriveFromTheBase)
{
    // Preset factors come from the command id alone, with no view needed.
    EXPECT_DOUBLE_EQ(DivuzoView::PresetFactor(32804), 0.1);
    EXPECT_DOUBLE_EQ(DivuzoView::PresetFactor(cmd::Zoom100), 1.0);
    EXPECT_DOUBLE_EQ(DivuzoView::PresetFactor(cmd::Zoom110), 1.1);
    EXPECT_DOUBLE_EQ(DivuzoView::PresetFactor(cmd::ZoomLast), 2.0);
    view->OnRangeSelect();
    // With the range tool active, presets are ignored and the zoom stays 1.0.
    view->OnZoomPreset(32804); // range tool: nothing
    EXPECT_EQ(view->ImageZoom, 1.0);
    view->OnSelectAll();
    view->OnZoomPreset(32804);
    // 0.1 of 100x80 gives 10x8.
    EXPECT_EQ(doc->DisplayRect, (gdi::RECT{0, 0, 10, 8}));
    view->OnZoomPreset(cmd::Zoom100);
    // Back at 100 % the display is rebuilt from the base, so the far corner pixel matches Pattern
    // exactly despite the earlier 10 % step.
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
    // Dragging from bottom right to top left is normalised to left < right and top < bottom.
    Drag({60, 50}, {20, 10}); // up and to the left
    EXPECT_EQ(doc->Selection, (gdi::RECT{20, 10, 60, 50}));
    ASSERT_EQ(view->FramesShown().size(), 1u);
    EXPECT_EQ(view->FramesShown()[0], (gdi::RECT{20, 10, 60, 50}));

    // HitTest stores its answer in HitCode: 1 for the top-left corner handle, 2 for the top edge
    // handle, 9 inside, 0 outside the selection and its handles.
    view->HitTest({20, 10});
    EXPECT_EQ(view->HitCode, 1);
    view->HitTest({40, 12});
    EXPECT_EQ(view->HitCode, 2);
    view->HitTest({30, 30});
    EXPECT_EQ(view->HitCode, 9);
    view->HitTest({90, 70});
    EXPECT_EQ(view->HitCode, 0);

    // Starting inside moves the whole rectangle by the drag, (5,3): {20,10,60,50} becomes
    // {25,13,65,53}.
    Drag({30, 30}, {35, 33}); // inside: move by (5, 3)
    EXPECT_EQ(doc->Selection, (gdi::RECT{25, 13, 65, 53}));
    // Handle 1 dragged to (80,70), beyond the opposite corner (65,53), first gives {80,70,65,53};
    // normalising swaps it into {65,53,80,70}.
    Drag({25, 13}, {80, 70}); // handle 1 past handle 5: flipped, then normalised
    EXPECT_EQ(doc->Selection, (gdi::RECT{65, 53, 80, 70}));
    EXPECT_EQ(view->FramesShown().size(), 1u);

    // A press and release at one point leaves an empty selection.
    Drag({5, 5}, {5, 5}); // a click: empty selection
    EXPECT_TRUE(gdi::IsRectEmpty(doc->Selection));

    // On a tiny selection the handles overlap: the lowest number wins.
    doc->Selection = gdi::RECT{10, 10, 12, 12};
    // On a 2x2 selection several handles cover (11,11); the lowest code is tested first and wins.
    view->HitTest({11, 11});
    EXPECT_EQ(view->HitCode, 1);
}

TEST_F(ViewTest, PressesOutsideInWholeModeCommitAndSnapshot)
{
    view->OnSelectAll();
    // At 50 % the display image is 50x40 while the base is still 100x80, so a commit can be seen
    // in BaseRect.
    view->OnZoomPreset(32808); // 50 %: the display image differs from the base
    const int before = doc->UndoStore->Count();
    // A press outside the selection in whole mode commits the display image into the base, adds
    // one undo snapshot and starts a new selection from the drag.
    Drag({45, 60}, {48, 70}); // below the selection (1, 1, 50, 40) and its handles
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeWhole);
    EXPECT_EQ(doc->UndoStore->Count(), before + 1);
    EXPECT_EQ(doc->BaseRect, (gdi::RECT{0, 0, 50, 40})); // committed
    EXPECT_EQ(doc->Selection, (gdi::RECT{45, 60, 48, 70}));
    // Each later press outside the current selection commits again, so the count grows by one
    // more.
    Drag({10, 5}, {20, 15}); // outside the new small selection: again
    EXPECT_EQ(doc->UndoStore->Count(), before + 2);
    EXPECT_EQ(view->FramesShown().size(), 1u);
}

TEST_F(ViewTest, DeselectCommitsAndEndsTheTool)
{
    view->OnSelectAll();
    view->OnZoomPreset(32808); // 50 %
    const int before = doc->UndoStore->Count();
    // Deselect commits the 50 % display into the base with one snapshot, ends the tool (HitCode
    // 999, arrow cursor) and removes the frame.
    view->OnDeselect();
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeNone);
    EXPECT_EQ(view->HitCode, 999);
    EXPECT_TRUE(gdi::IsRectEmpty(doc->Selection));
    EXPECT_TRUE(view->FramesShown().empty());
    EXPECT_EQ(doc->BaseRect, (gdi::RECT{0, 0, 50, 40})); // the display image committed
    EXPECT_EQ(doc->UndoStore->Count(), before + 1);
    EXPECT_EQ(view->CursorFor(), Qt::ArrowCursor);
    // With no tool the mouse leaves the selection empty.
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
    // Opposite handles share a cursor: 1 and 5, 2 and 6, 3 and 7, 4 and 8; 9 moves and 999 is the
    // arrow.
    for (const auto& [code, shape] : cases) {
        view->HitCode = code;
        EXPECT_EQ(view->CursorFor(), shape) << code;
    }
    view->HitCode = 0;
    // Code 0 gives the arrow with no tool but a cross once the range tool is active.
    EXPECT_EQ(view->CursorFor(), Qt::ArrowCursor); // no tool
    view->OnRangeSelect();
    EXPECT_EQ(view->CursorFor(), Qt::CrossCursor);
    // The true argument is the over-a-scroll-bar case, which always gets the arrow in this check.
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
    // A written PDF starts with the header %PDF-.
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");

    // Pages much smaller than the image: several pages, later ones starting
    // 30 printer pixels early.
    QPrinter small(QPrinter::HighResolution);
    small.setOutputFormat(QPrinter::PdfFormat);
    small.setOutputFileName(QString::fromStdString(dir.File("small.pdf")));
    small.setResolution(1200);
    // Tiny 12 mm pages with no margins force the image across several pages.
    small.setPageSize(QPageSize(QSizeF(12, 12), QPageSize::Millimeter));
    small.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    const int pages = view->PrintPages(&small);
    EXPECT_GT(pages, 1);
    // The PDF holds exactly that many pages.
    const auto bytes = ReadFileBytes(dir.File("small.pdf"));
    const std::string text(bytes.begin(), bytes.end());
    int found = 0;
    // Each page object contains "/Type /Page"; the page tree node contains "/Type /Pages", 12
    // characters, so matches that continue with s are not counted.
    for (std::size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
        if (text.compare(at, 12, "/Type /Pages") != 0)
            ++found;
    EXPECT_EQ(found, pages);
    ASSERT_EQ(static_cast<int>(view->PageTargetRects.size()), pages);
    // Neighbouring pages overlap by 30 printer pixels, so the second starts 30 before the first
    // ends and content cut at a page edge shows on both.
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
    // After the release no drag is being tracked, so the following moves only update the cursor.
    EXPECT_EQ(view->Tracking, 0);
    QTest::mouseMove(vp, QPoint(30, 20));
    // Over the top-left handle of {30,20,70,60} the cursor is the diagonal resize; inside it
    // moves; outside the range tool shows a cross.
    EXPECT_EQ(vp->cursor().shape(), Qt::SizeFDiagCursor); // over handle 1
    QTest::mouseMove(vp, QPoint(50, 40));
    EXPECT_EQ(vp->cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseMove(vp, QPoint(90, 75));
    EXPECT_EQ(vp->cursor().shape(), Qt::CrossCursor);
}

namespace {

// Counts page objects in a written PDF the same way the tiled-print test does.
int PdfPages(const std::string& path)
{
    const auto bytes = ReadFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    int found = 0;
    for (std::size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
        if (text.compare(at, 12, "/Type /Pages") != 0)
            ++found;
    return found;
}

// Messages shown while the object lives, instead of boxes.
class MessageLog {
public:
    // Replaces message boxes with a handler that records each text and answers IDOK; the
    // destructor restores the previous handler, and copying is deleted so that restore runs once.
    MessageLog()
    {
        m_old = platform::SetMessageBoxHandler([this](const std::string& t, unsigned) {
            shown.push_back(t);
            return platform::IDOK;
        });
    }
    ~MessageLog() { platform::SetMessageBoxHandler(m_old); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    std::vector<std::string> shown;

private:
    platform::MessageBoxHandler m_old;
};

// Asks the view's update handler for the Undo command's state, as the menu bar would, and returns
// whether it is enabled.
bool UndoInMenuBar(DivuzoView& view)
{
    CmdUI ui;
    ui.id = cmd::Undo;
    view.OnUpdateCommand(ui);
    return ui.enabled;
}

} // namespace

TEST_F(ViewTest, PrintsOnlyThePagesChosenWithinTheJobsBounds)
{
    // First run: the printer gets small pages (four or more of them) and the
    // dialog is cancelled.
    std::string pdf = dir.File("range.pdf");
    DivuzoView::SetPrintDialogRunner([&](QPrintDialog& dlg) {
        QPrinter* p = dlg.printer();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(pdf));
        p->setResolution(1200);
        p->setPageSize(QPageSize(QSizeF(12, 12), QPageSize::Millimeter));
        p->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        // Returning false is a cancelled dialog: nothing is printed, so no PDF file appears.
        return false;
    });
    view->OnFilePrint();
    EXPECT_FALSE(std::filesystem::exists(pdf));

    int minPage = 0, maxPage = 0, pages = 0;
    DivuzoView::SetPrintDialogRunner([&](QPrintDialog& dlg) {
        minPage = dlg.minPage();
        maxPage = dlg.maxPage();
        // The job's bounds offered by the dialog run from 1 to the page count for this printer.
        pages = view->PageCount(dlg.printer());
        dlg.printer()->setPrintRange(QPrinter::PageRange);
        // Only page 2 chosen, so the PDF holds one page.
        dlg.printer()->setFromTo(2, 2);
        return true;
    });
    view->OnFilePrint();
    ASSERT_GE(pages, 4);
    EXPECT_EQ(minPage, 1);
    EXPECT_EQ(maxPage, pages);
    EXPECT_EQ(PdfPages(pdf), 1);

    // Pages 3 to 99 of the job: the pages that exist from 3 on.
    pdf = dir.File("tail.pdf");
    DivuzoView::SetPrintDialogRunner([&](QPrintDialog& dlg) {
        dlg.printer()->setOutputFileName(QString::fromStdString(pdf));
        dlg.printer()->setPrintRange(QPrinter::PageRange);
        // A range past the last page is cut to the pages that exist: 3 to the end gives pages - 2.
        dlg.printer()->setFromTo(3, 99);
        return true;
    });
    view->OnFilePrint();
    EXPECT_EQ(PdfPages(pdf), pages - 2);

    // The next print starts from all pages again.
    pdf = dir.File("all.pdf");
    DivuzoView::SetPrintDialogRunner([&](QPrintDialog& dlg) {
        // The range chosen for the previous job is not kept; a new print starts with all pages.
        EXPECT_EQ(dlg.printer()->printRange(), QPrinter::AllPages);
        dlg.printer()->setOutputFileName(QString::fromStdString(pdf));
        return true;
    });
    view->OnFilePrint();
    DivuzoView::SetPrintDialogRunner({});
    EXPECT_EQ(PdfPages(pdf), pages);
}

TEST_F(ViewTest, ATinyImageZoomedDownKeepsOnePixelAndSavesAsAValidBmp)
{
    auto dc = MakeImageDc(2, 2, Pattern);
    ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("tiny.bmp"), *dc, gdi::RECT{0, 0, 2, 2}));
    DivuzoDoc tiny;
    ASSERT_TRUE(tiny.OnOpenDocument(dir.File("tiny.bmp")));
    tiny.SetPathName(dir.File("tiny.bmp"));
    DivuzoView v(&tiny);
    v.OnSelectAll();
    // 10 % of 2x2 would round to 0x0; the display keeps at least one pixel, 1x1.
    v.OnZoomPreset(cmd::ZoomFirst); // 10 %
    EXPECT_EQ(tiny.DisplayRect, (gdi::RECT{0, 0, 1, 1}));
    // SetPathName made the temp file the document's path, so the save writes over it.
    v.OnFileSave(); // Ctrl+S over the user's file
    gdi::BitmapPtr back;
    ASSERT_TRUE(raster::LoadBmpFile(dir.File("tiny.bmp"), back));
    EXPECT_EQ(back->Width(), 1);
    EXPECT_EQ(back->Height(), 1);
    EXPECT_EQ(back->GetValue(0, 0), Pattern(1, 1)); // the source pixel under the centre
    // 14-byte file header plus 40-byte info header plus one 4-byte row for the single pixel gives
    // 58 bytes.
    EXPECT_EQ(ReadFileBytes(dir.File("tiny.bmp")).size(), 58u);
}

TEST_F(ViewTest, AResultOverTheSizeLimitSaysSoAndKeepsTheImage)
{
    // At x 5 the result is 16500x16500; times 4 bytes that is 1,089,000,000 bytes, above 1 GiB
    // (1,073,741,824).
    auto dc = MakeImageDc(3300, 3300, Pattern); // x 5 is over 1 GiB as 32 bits
    ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("big.bmp"), *dc, gdi::RECT{0, 0, 3300, 3300}));
    dc.reset();
    DivuzoDoc big;
    ASSERT_TRUE(big.OnOpenDocument(dir.File("big.bmp")));
    DivuzoView v(&big);
    v.OnSelectAll();
    const gdi::BitmapPtr before = big.DisplayDc->Selected();
    MessageLog log;
    DivuzoView::SetInputRunners({}, [](QWidget*) { return std::pair<bool, double>(true, 5.0); });
    v.OnZoomAny();
    // The zoom is refused with a message, and the view keeps its zoom, size and the very same
    // display bitmap object.
    EXPECT_EQ(log.shown, std::vector<std::string>{"画像が大きすぎます。処理を中止します。"});
    EXPECT_EQ(v.ImageZoom, 1.0);
    EXPECT_EQ(big.DisplayRect, (gdi::RECT{0, 0, 3300, 3300}));
    EXPECT_EQ(big.DisplayDc->Selected(), before);
    DivuzoView::SetInputRunners({}, {});
}

TEST_F(ViewTest, ALongThinImageTurnedPastTheLimitSaysSoAndKeepsItsAngle)
{
    // At 45 degrees the bounding box is about (30000 + 2) x 0.707 = 21214 on each side, about
    // 1.8e9 bytes at 4 bytes a pixel.
    auto dc = MakeImageDc(30000, 2, Pattern); // at 45 degrees: 21214 x 21214
    ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("thin.bmp"), *dc, gdi::RECT{0, 0, 30000, 2}));
    DivuzoDoc thin;
    ASSERT_TRUE(thin.OnOpenDocument(dir.File("thin.bmp")));
    DivuzoView v(&thin);
    v.OnSelectAll();
    MessageLog log;
    DivuzoView::SetInputRunners([](QWidget*) { return std::pair<bool, float>(true, 45.0f); }, {});
    v.OnRotateAny();
    DivuzoView::SetInputRunners({}, {});
    EXPECT_EQ(log.shown, std::vector<std::string>{"画像が大きすぎます。処理を中止します。"});
    EXPECT_EQ(v.ImageAngle, 0.0f);
    EXPECT_EQ(thin.DisplayRect, (gdi::RECT{0, 0, 30000, 2}));
    // A 180 degree turn keeps the picture long and thin, so it fits and is applied.
    v.OnRotate(cmd::Rotate180); // a turn that fits still works
    EXPECT_EQ(v.ImageAngle, 180.0f);
    EXPECT_GE(thin.DisplayRect.Width(), 30000);
    EXPECT_LE(thin.DisplayRect.Height(), 4);
}

TEST_F(ViewTest, SnapshotsThatCannotBeWrittenAreReportedOnceAndUndoIsGreyed)
{
    // The snapshot folder exists but takes no files: read-only (a read-only
    // bind mount when running as root, whom permissions do not stop).
    const std::string prog = dir.Path() + "/ro/";
    std::filesystem::create_directories(prog + "KPSTMP");
    bool mounted = false;
    // Permissions do not stop root, so as root the folder is bind-mounted on itself and remounted
    // read-only; if that fails the test is skipped.
    if (::geteuid() == 0) {
        const std::string k = prog + "KPSTMP";
        mounted = std::system(("mount --bind '" + k + "' '" + k + "' && mount -o remount,ro,bind '" + k + "' '" + k +
                               "' 2>/dev/null")
                                  .c_str()) == 0;
        if (!mounted)
            GTEST_SKIP() << "cannot make a read-only folder as root here";
    } else {
        ::chmod((prog + "KPSTMP").c_str(), 0555);
    }
    Shell().ProgramDir = prog;
    {
        MessageLog log;
        DivuzoDoc d;
        ASSERT_TRUE(d.OnOpenDocument(dir.File("img.bmp")));
        DivuzoView v(&d);
        EXPECT_FALSE(UndoInMenuBar(v));
        // Three commits each try to write a snapshot, yet the message appears once and no step is
        // stored.
        for (int i = 0; i < 3; ++i) { // three edits: select all, commit
            v.OnSelectAll();
            v.OnDeselect();
        }
        EXPECT_EQ(log.shown, std::vector<std::string>{"UNDO用のファイルを作成できませんでした。"});
        EXPECT_EQ(d.UndoStore->Count(), 0);
        EXPECT_FALSE(UndoInMenuBar(v));
        EXPECT_FALSE(v.PopupState(cmd::Undo).enabled);
        // A second window says it once for itself.
        DivuzoDoc d2;
        ASSERT_TRUE(d2.OnOpenDocument(dir.File("img.bmp")));
        EXPECT_EQ(log.shown.size(), 2u);
    }
    // The read-only mount is detached so the temp folder can be removed afterwards.
    if (mounted)
        ::umount2((prog + "KPSTMP").c_str(), MNT_DETACH);

    // A folder that cannot be made at all: its message, once as well.
    WriteFileBytes(dir.File("notafolder"), {1});
    // A ProgramDir under a plain file means the snapshot folder cannot be created at all, which
    // has its own message.
    Shell().ProgramDir = dir.File("notafolder") + "/";
    MessageLog log;
    DivuzoDoc d;
    ASSERT_TRUE(d.OnOpenDocument(dir.File("img.bmp")));
    DivuzoView v(&d);
    v.OnSelectAll();
    v.OnDeselect();
    EXPECT_EQ(log.shown, std::vector<std::string>{"ディレクトリが作成できませんでした。"});
    EXPECT_FALSE(UndoInMenuBar(v));
}

TEST_F(ViewTest, AFreshWindowStartsWithUndoGreyed)
{
    // A new window has no step to go back to, so Undo is greyed in both the menu bar and the
    // popup.
    EXPECT_FALSE(UndoInMenuBar(*view));
    EXPECT_FALSE(view->PopupState(cmd::Undo).enabled);
    view->OnSelectAll();
    view->OnDeselect(); // an edit: one step to go back to
    EXPECT_TRUE(UndoInMenuBar(*view));
    EXPECT_TRUE(view->PopupState(cmd::Undo).enabled);
}

TEST_F(ViewTest, PaintsOpaquePixelsOnSurfacesWithAlpha)
{
    // Wayland windows are premultiplied ARGB: the device pixels' unused byte
    // 0 would make the picture transparent there and the compositor would
    // add what lies below.
    QImage surface(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    // The viewport is painted onto a fully transparent surface, so any pixel the view paints with
    // alpha 0 would stay transparent and fail the check.
    view->viewport()->render(&surface);
    for (QPoint p : {QPoint(0, 0), QPoint(37, 21), QPoint(99, 79)}) {
        const QRgb got = surface.pixel(p);
        EXPECT_EQ(qAlpha(got), 255) << p.x() << "," << p.y();
        // Painted picture pixels must be opaque and keep the picture's colour.
        EXPECT_EQ(got & 0xFFFFFFu, Pattern(p.x(), p.y())) << p.x() << "," << p.y();
    }
    // Beyond the 100x80 picture the view paints a grey of (200,200,200).
    EXPECT_EQ(surface.pixel(250, 150), qRgb(200, 200, 200)); // beyond the image
}
