// Kapsel widget tests - marks in an image window, driven with real mouse
// and key events: each tool at each zoom, the life of a mark as an object,
// one history with the picture's steps, the step numbers, typed text, and
// covering boxes that keep nothing of what they cover.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>
#include <cstring>
#include <random>

#include "app/command_ids.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "document/divuzo_doc.h"
#include "document/image_file.h"
#include "markup/tool_styles.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"
#include "view/divuzo_view.h"

using namespace testing_support;
using Tool = DivuzoView::DrawTool;

namespace {

constexpr std::uint32_t kWhite = 0x00FFFFFFu;

std::uint32_t At(const gdi::Bitmap& bm, int x, int y)
{
    return reinterpret_cast<const std::uint32_t*>(bm.Row(y))[x];
}

bool SameBytes(const gdi::Bitmap& a, const gdi::Bitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.Width()) * 4) != 0)
            return false;
    return true;
}

gdi::BitmapPtr Copy(const gdi::Bitmap& from)
{
    auto copy = gdi::Bitmap::Create(from.Width(), from.Height(), 32);
    for (int y = 0; y < from.Height(); ++y)
        std::memcpy(copy->Row(y), from.Row(y), static_cast<std::size_t>(from.Width()) * 4);
    return copy;
}

bool IsRed(std::uint32_t p)
{
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
}

class MarkupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shell() = ShellState();
        Shell().ProgramDir = dir.Path() + "/prog/";
        Settings() = AppSettings::Defaults();
        markup::ForgetToolStyles();
        // Every tool red, three pixels wide, unless a test says otherwise.
        for (int k = 0; k <= static_cast<int>(markup::Kind::Blur); ++k) {
            const auto kind = static_cast<markup::Kind>(k);
            markup::Style s = markup::ToolStyle(kind);
            if (kind != markup::Kind::Solid && kind != markup::Kind::Marker)
                s.colour = QColor(255, 0, 0);
            s.width = 3;
            s.filled = false;
            markup::SetToolStyle(kind, s);
        }
        markup::SetFirstNumber(1);
        Open(200, 150, [](int, int) { return kWhite; });
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear(); // a copy made here is no other test's
        DivuzoView::SetStyleInputs({});
        view.reset();
        doc.reset();
    }
    void Open(int w, int h, const std::function<std::uint32_t(int, int)>& pixel, const std::string& name = "img.bmp")
    {
        view.reset();
        doc.reset();
        auto dc = MakeImageDc(w, h, pixel);
        ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File(name), *dc, gdi::RECT{0, 0, w, h}));
        doc = std::make_unique<DivuzoDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(dir.File(name)));
        view = std::make_unique<DivuzoView>(doc.get());
        view->resize(500, 400);
        view->show();
        view->setFocus();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view.get(), key, mods); }
    // Mouse events at display pixels (the view is not scrolled).
    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* vp = view->viewport();
        QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), button, buttons, mods);
        QApplication::sendEvent(vp, &e);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
        Send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, mods);
        Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
        Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
    }
    void Click(QPoint at)
    {
        Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    gdi::BitmapPtr Shown() { return view->ShownPicture(); }
    // The picture as a file shows it after a save.
    gdi::BitmapPtr SavedAndRead(const std::string& name)
    {
        EXPECT_EQ(view->SaveImageFile(dir.File(name), 95), 0);
        gdi::BitmapPtr bm;
        EXPECT_EQ(LoadImageFile(dir.File(name), bm), LoadResult::Loaded);
        return bm;
    }
    int Steps() const { return doc->UndoStore->Current(); }

    TempDir dir;
    std::unique_ptr<DivuzoDoc> doc;
    std::unique_ptr<DivuzoView> view;
};

} // namespace

TEST_F(MarkupTest, EachToolDrawsWhereThePointerWasAtEveryZoom)
{
    // A drag from picture pixel (10,10) to (50,30), at 100 %, 200 % and 50 %:
    // the display pixels under the pointer are those pixels times the zoom.
    struct Case {
        Qt::Key key;
        const char* name;
        std::function<void(const gdi::Bitmap&, double)> check;
    };
    auto px = [](double v, double z) { return static_cast<int>(v * z); };
    const std::vector<Case> cases = {
        {Qt::Key_R, "rectangle",
         [&](const gdi::Bitmap& bm, double z) {
             EXPECT_TRUE(IsRed(At(bm, px(10, z), px(20, z))));
             EXPECT_TRUE(IsRed(At(bm, px(50, z), px(20, z))));
             EXPECT_TRUE(IsRed(At(bm, px(30, z), px(10, z))));
             EXPECT_TRUE(IsRed(At(bm, px(30, z), px(30, z))));
             EXPECT_EQ(At(bm, px(30, z), px(20, z)), kWhite);
             EXPECT_EQ(At(bm, px(10, z) - 4, px(20, z)), kWhite);
             EXPECT_EQ(At(bm, px(50, z) + 4, px(20, z)), kWhite);
         }},
        {Qt::Key_E, "ellipse",
         [&](const gdi::Bitmap& bm, double z) {
             EXPECT_TRUE(IsRed(At(bm, px(10, z), px(20, z))));
             EXPECT_TRUE(IsRed(At(bm, px(30, z), px(10, z))));
             EXPECT_EQ(At(bm, px(30, z), px(20, z)), kWhite);
             EXPECT_EQ(At(bm, px(10, z), px(10, z)), kWhite); // the box's corner stays
         }},
        {Qt::Key_L, "line",
         [&](const gdi::Bitmap& bm, double z) {
             EXPECT_TRUE(IsRed(At(bm, px(10, z), px(10, z))));
             EXPECT_TRUE(IsRed(At(bm, px(30, z), px(20, z))));
             EXPECT_TRUE(IsRed(At(bm, px(50, z), px(30, z))));
             EXPECT_EQ(At(bm, px(30, z), px(20, z) + 6), kWhite);
         }},
        {Qt::Key_A, "arrow",
         [&](const gdi::Bitmap& bm, double z) {
             EXPECT_TRUE(IsRed(At(bm, px(10, z) + 1, px(10, z) + 1)));
             // The head at the end of the drag: wider than the shaft there.
             const int hx = px(50, z) - 8, hy = px(30, z) - 4;
             int red = 0;
             for (int d = -6; d <= 6; ++d)
                 red += IsRed(At(bm, hx - d / 2, hy + d)) ? 1 : 0;
             EXPECT_GE(red, 6);
             EXPECT_EQ(At(bm, px(10, z) + 1, px(10, z) + 8), kWhite);
         }},
        {Qt::Key_P, "pen",
         [&](const gdi::Bitmap& bm, double z) {
             EXPECT_TRUE(IsRed(At(bm, px(10, z), px(10, z))));
             EXPECT_TRUE(IsRed(At(bm, px(50, z), px(30, z))));
         }},
        {Qt::Key_M, "marker",
         [&](const gdi::Bitmap& bm, double z) {
             // Yellow through: neither white nor the pure colour.
             const std::uint32_t p = At(bm, px(30, z), px(20, z));
             EXPECT_NE(p, kWhite);
             EXPECT_NE(p & 0xFF, 0u) << std::hex << p;
             EXPECT_LT(p & 0xFF, 0xF0u) << std::hex << p;
         }},
        {Qt::Key_K, "solid box",
         [&](const gdi::Bitmap& bm, double z) {
             EXPECT_EQ(At(bm, px(10, z), px(10, z)), 0u);
             EXPECT_EQ(At(bm, px(30, z), px(20, z)), 0u);
             EXPECT_EQ(At(bm, px(50, z), px(30, z)), 0u);
             EXPECT_EQ(At(bm, px(10, z) - 1, px(20, z)), kWhite);
             EXPECT_EQ(At(bm, px(50, z) + 1, px(20, z)), kWhite);
         }},
    };
    for (double zoom : {1.0, 2.0, 0.5}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(zoom));
            SetUp();
            if (zoom != 1.0) {
                ASSERT_TRUE(view->ApplyZoomRotate(zoom, 0.0f));
            }
            Key(c.key);
            Drag(QPoint(px(10, zoom), px(10, zoom)), QPoint(px(50, zoom), px(30, zoom)));
            ASSERT_EQ(doc->Marks.size(), 1u);
            c.check(*Shown(), zoom);
            // The saved file shows what the window showed, byte for byte.
            const gdi::BitmapPtr copy = Copy(*Shown());
            const gdi::BitmapPtr saved = SavedAndRead("zoom.png");
            ASSERT_TRUE(saved);
            EXPECT_TRUE(SameBytes(*saved, *copy));
            EXPECT_TRUE(doc->Marks.empty());
            c.check(*saved, zoom);
        }
    }
}

TEST_F(MarkupTest, AMarkStaysAnObjectUntilThePictureIsUsed)
{
    Key(Qt::Key_R);
    Drag({20, 20}, {60, 50});
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_EQ(doc->Marks[0].kind, markup::Kind::Rect);
    const int afterDraw = Steps();
    // Picked with 選択 (V) and moved by 30 pixels.
    Key(Qt::Key_V);
    Drag({20, 35}, {50, 45});
    EXPECT_EQ(view->SelectedMark(), 0);
    EXPECT_EQ(Steps(), afterDraw + 1);
    EXPECT_TRUE(IsRed(At(*Shown(), 50, 40)));
    EXPECT_EQ(At(*Shown(), 20, 35), kWhite); // nothing left where it was
    // Resized by its bottom-right handle, now at (90,60).
    Drag({90, 60}, {120, 90});
    EXPECT_EQ(Steps(), afterDraw + 2);
    EXPECT_TRUE(IsRed(At(*Shown(), 120, 70)));
    EXPECT_TRUE(IsRed(At(*Shown(), 100, 90)));
    // Recoloured from the palette (blue), one step.
    view->OnCommand(cmd::DrawPalette + 4);
    EXPECT_EQ(Steps(), afterDraw + 3);
    EXPECT_EQ(At(*Shown(), 120, 70) & 0x00FFFFFFu, markup::Palette()[4].rgb() & 0x00FFFFFFu);
    // The rectangle tool keeps the colour for the next mark, across restarts.
    markup::ForgetToolStyles();
    EXPECT_EQ(markup::ToolStyle(markup::Kind::Rect).colour, markup::Palette()[4]);
    EXPECT_EQ(markup::ToolStyle(markup::Kind::Arrow).colour, QColor(255, 0, 0));
    // Deleted with Del; undo gives it back, editable.
    Key(Qt::Key_Delete);
    EXPECT_TRUE(doc->Marks.empty());
    EXPECT_EQ(At(*Shown(), 120, 70), kWhite);
    view->OnUndo();
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_NE(At(*Shown(), 120, 70), kWhite);
    // The picture's pixels never held the mark: the display image is white.
    EXPECT_EQ(At(*doc->DisplayDc->Selected(), 120, 70), kWhite);
    // Copying uses the picture: the mark is burned, one step, and gone as an object.
    const int before = Steps();
    view->OnSelectAll();
    view->OnEditCopy();
    EXPECT_TRUE(doc->Marks.empty());
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_NE(At(*doc->DisplayDc->Selected(), 120, 70), kWhite);
}

TEST_F(MarkupTest, UndoRunsThroughMarksAndPictureStepsInOneOrder)
{
    // Draw an arrow, turn right, draw a box; Ctrl+Z undoes the box, the
    // turn, then the arrow.
    Key(Qt::Key_A);
    Drag({20, 20}, {80, 60});
    view->OnSelectAll();
    view->OnCommand(cmd::RotateRight);
    EXPECT_TRUE(doc->Marks.empty());
    EXPECT_EQ(doc->DisplayRect.Width(), 150);
    Key(Qt::Key_R);
    Drag({10, 100}, {60, 140});
    ASSERT_EQ(doc->Marks.size(), 1u);
    // The turned picture with the arrow in it, as the marks stand on it.
    const gdi::BitmapPtr turned = Copy(*Shown());
    auto arrowPixels = [&] {
        const gdi::Bitmap& bm = *Shown();
        int red = 0;
        for (int y = 0; y < bm.Height(); ++y)
            for (int x = 0; x < bm.Width(); ++x)
                red += IsRed(At(bm, x, y)) ? 1 : 0;
        return red;
    };
    const int withBoth = arrowPixels();

    view->OnUndo(); // the box
    EXPECT_TRUE(doc->Marks.empty());
    EXPECT_EQ(doc->DisplayRect.Width(), 150);
    const int arrowOnly = arrowPixels();
    EXPECT_GT(arrowOnly, 50);
    EXPECT_LT(arrowOnly, withBoth);
    view->OnUndo(); // the turn: the arrow is in the pixels
    EXPECT_EQ(doc->DisplayRect.Width(), 200);
    EXPECT_TRUE(doc->Marks.empty());
    EXPECT_EQ(arrowPixels(), arrowOnly);
    view->OnUndo(); // the arrow
    EXPECT_EQ(arrowPixels(), 0);
    EXPECT_TRUE(doc->Marks.empty());
    EXPECT_FALSE(doc->UndoStore->CanUndoNow());

    view->OnRedo(); // the arrow, editable again
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_EQ(doc->Marks[0].kind, markup::Kind::Arrow);
    view->OnRedo(); // the turn
    EXPECT_EQ(doc->DisplayRect.Width(), 150);
    EXPECT_TRUE(doc->Marks.empty());
    view->OnRedo(); // the box
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_EQ(doc->Marks[0].kind, markup::Kind::Rect);
    EXPECT_TRUE(SameBytes(*Shown(), *turned));
}

TEST_F(MarkupTest, TheNextNumberIsOneAboveTheHighestPresent)
{
    Key(Qt::Key_N);
    for (int i = 0; i < 3; ++i)
        Click(QPoint(30 + 40 * i, 40));
    ASSERT_EQ(doc->Marks.size(), 3u);
    EXPECT_EQ(doc->Marks[2].number, 3);
    view->OnUndo(); // the third goes: its number comes back
    Click(QPoint(150, 100));
    EXPECT_EQ(doc->Marks.back().number, 3);
    // The second deleted: the next is still one above the highest (4).
    Key(Qt::Key_V);
    Click(QPoint(70, 40));
    ASSERT_EQ(view->SelectedMark(), 1);
    Key(Qt::Key_Delete);
    Key(Qt::Key_N);
    Click(QPoint(150, 130));
    EXPECT_EQ(doc->Marks.back().number, 4);
    // With no numbers present the set first number starts.
    markup::SetFirstNumber(7);
    Open(
        200, 150, [](int, int) { return kWhite; }, "second.bmp");
    Key(Qt::Key_N);
    Click(QPoint(40, 40));
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_EQ(doc->Marks[0].number, 7);
}

TEST_F(MarkupTest, TextTypedThroughTheInputMethodAndEditedAgain)
{
    Key(Qt::Key_T);
    Click(QPoint(20, 30));
    QPlainTextEdit* editor = view->TextEditor();
    ASSERT_NE(editor, nullptr);
    // What an input method sends: a preedit, then the committed text.
    QInputMethodEvent preedit(QStringLiteral("にほんご"), {});
    QApplication::sendEvent(editor, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本語"));
    QApplication::sendEvent(editor, &commit);
    QTest::keyClicks(editor, QStringLiteral(" OK"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(view->TextEditor(), nullptr);
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_EQ(doc->Marks[0].text, QStringLiteral("日本語 OK"));
    EXPECT_EQ(doc->Marks[0].points[0], QPointF(20, 30));
    const QRect area = markup::PixelBounds(doc->Marks[0]);
    int red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = std::max(0, area.left()); x <= area.right(); ++x)
            red += IsRed(At(*Shown(), x, y)) ? 1 : 0;
    EXPECT_GT(red, 30);
    const int steps = Steps();
    // A double click with 選択 opens it again; what is typed replaces it in one step.
    Key(Qt::Key_V);
    const QPoint inside(area.center().x(), area.center().y());
    Send(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    Send(QEvent::MouseButtonDblClick, inside, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    editor = view->TextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("日本語 OK"));
    QTest::keyClicks(editor, QStringLiteral("!"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_EQ(doc->Marks[0].text, QStringLiteral("日本語 OK!"));
    EXPECT_EQ(Steps(), steps + 1);
    view->OnUndo();
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_EQ(doc->Marks[0].text, QStringLiteral("日本語 OK"));
}

TEST_F(MarkupTest, ShiftConstrainsAndRightClickOrEscCancels)
{
    Key(Qt::Key_L);
    Drag({20, 20}, {100, 24}, Qt::ShiftModifier);
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_DOUBLE_EQ(doc->Marks[0].points[1].y(), doc->Marks[0].points[0].y()); // level
    Key(Qt::Key_R);
    Drag({20, 60}, {60, 80}, Qt::ShiftModifier);
    ASSERT_EQ(doc->Marks.size(), 2u);
    const QRectF box = QRectF(doc->Marks[1].points[0], doc->Marks[1].points[1]);
    EXPECT_DOUBLE_EQ(box.width(), box.height());
    const int steps = Steps();
    const gdi::BitmapPtr copy = Copy(*Shown());
    // A right click in the middle of a drag: no mark, no step, no menu.
    int menus = 0;
    DivuzoView::SetContextMenuTracker([&](QMenu*, QPoint) { ++menus; });
    Send(QEvent::MouseButtonPress, {120, 100}, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseMove, {160, 130}, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonPress, {160, 130}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(160, 130),
                              view->viewport()->mapToGlobal(QPoint(160, 130)));
    QApplication::sendEvent(view->viewport(), &context);
    Send(QEvent::MouseButtonRelease, {160, 130}, Qt::LeftButton, Qt::RightButton);
    Send(QEvent::MouseButtonRelease, {160, 130}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(menus, 0);
    // Esc in the middle of a drag.
    Send(QEvent::MouseButtonPress, {120, 100}, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseMove, {160, 130}, Qt::NoButton, Qt::LeftButton);
    Key(Qt::Key_Escape);
    Send(QEvent::MouseButtonRelease, {160, 130}, Qt::LeftButton, Qt::NoButton);
    DivuzoView::SetContextMenuTracker({});
    EXPECT_EQ(doc->Marks.size(), 2u);
    EXPECT_EQ(Steps(), steps);
    EXPECT_TRUE(SameBytes(*Shown(), *copy));
    EXPECT_EQ(view->CurrentDrawTool(), Tool::Rect); // Esc while dragging only cancels
    Key(Qt::Key_Escape);
    EXPECT_EQ(view->CurrentDrawTool(), Tool::Select);
}

TEST_F(MarkupTest, CoveringBoxesKeepNothingOfWhatTheyCover)
{
    // Two pictures that differ only inside the box give the same bytes
    // once saved, for 黒塗り and モザイク; the blur is no such cover.
    std::mt19937 random(7);
    auto outside = [](int x, int y) {
        return static_cast<std::uint32_t>(((x * 37) ^ (y * 91)) * 2654435761u) & 0xFFFFFFu;
    };
    auto inBox = [](int x, int y) { return x >= 40 && x <= 120 && y >= 30 && y <= 90; };
    for (Qt::Key key : {Qt::Key_K, Qt::Key_X, Qt::Key_B}) {
        std::vector<std::vector<std::uint8_t>> files;
        for (int picture = 0; picture < 2; ++picture) {
            const std::uint32_t seed = random();
            Open(200, 150, [&](int x, int y) {
                return inBox(x, y) ? (seed * static_cast<std::uint32_t>(x * 131 + y * 7919 + 1)) & 0xFFFFFFu
                                   : outside(x, y);
            });
            Key(key);
            Drag({40, 30}, {120, 90});
            ASSERT_EQ(doc->Marks.size(), 1u);
            const std::string name = "cover" + std::to_string(picture) + ".png";
            ASSERT_EQ(view->SaveImageFile(dir.File(name), 95), 0);
            files.push_back(ReadFileBytes(dir.File(name)));
        }
        if (key == Qt::Key_B)
            EXPECT_NE(files[0], files[1]) << "a blur keeps something of what it covers";
        else
            EXPECT_EQ(files[0], files[1]) << "key " << key;
    }
}

TEST_F(MarkupTest, ShownPictureMatchesAFullBurnWhileMarksChange)
{
    // The window makes only the changed part again; what it shows must be
    // what burning all marks at once gives, covering boxes over strokes
    // and strokes over covering boxes included.
    Open(200, 150, [](int x, int y) { return Pattern(x, y); });
    Key(Qt::Key_P);
    Send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i < 60; ++i)
        Send(QEvent::MouseMove, {10 + i * 3, 10 + (i * 7) % 40}, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, {190, 40}, Qt::LeftButton, Qt::NoButton);
    Key(Qt::Key_X);
    Drag({50, 20}, {110, 70});
    Key(Qt::Key_A);
    Drag({20, 120}, {100, 30});
    Key(Qt::Key_V);
    Drag({75, 45}, {95, 75}); // the mosaic moved under the arrow
    Key(Qt::Key_L);
    Drag({125, 95}, {140, 110}); // over the mosaic's far corner, away from the arrow
    ASSERT_EQ(doc->Marks.size(), 4u);
    auto full = gdi::Bitmap::Create(200, 150, 32);
    const gdi::BitmapPtr display = doc->DisplayDc->Selected();
    for (int y = 0; y < 150; ++y)
        std::memcpy(full->Row(y), display->Row(y), 200 * 4);
    markup::Burn(*full, doc->Marks);
    EXPECT_TRUE(SameBytes(*Shown(), *full));
}

TEST_F(MarkupTest, CropCutsThePictureToTheSelectionInOneStep)
{
    Key(Qt::Key_R);
    Drag({60, 50}, {100, 80});
    view->OnRangeSelect();
    Key(Qt::Key_V);
    Drag({50, 40}, {150, 110}); // outside the mark: the selection tools take it
    ASSERT_EQ(doc->Selection, (gdi::RECT{50, 40, 150, 110}));
    view->OnCommand(cmd::Crop);
    EXPECT_EQ(doc->DisplayRect.Width(), 100);
    EXPECT_EQ(doc->DisplayRect.Height(), 70);
    EXPECT_TRUE(doc->Marks.empty());
    EXPECT_TRUE(IsRed(At(*Shown(), 10, 20))); // the rectangle's left edge at 60 - 50
    view->OnUndo();
    EXPECT_EQ(doc->DisplayRect.Width(), 200);
    EXPECT_TRUE(IsRed(At(*Shown(), 60, 60))); // burned before the crop
    view->OnUndo();
    EXPECT_EQ(doc->Marks.size(), 0u);
    EXPECT_EQ(At(*Shown(), 60, 60), kWhite);
}

TEST_F(MarkupTest, UsesOfThePictureBurnTheMarksAndWhatIsCancelledDoesNot)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        bool burns;
    };
    const std::string pdf = dir.File("marks.pdf");
    const std::vector<Case> cases = {
        {"名前を付けて保存 cancelled",
         [&] {
             DivuzoView::SetSaveDialogRunner([](QWidget*, const QString&) { return DivuzoView::SaveChoice{}; });
             view->OnFileSaveAs();
             DivuzoView::SetSaveDialogRunner({});
         },
         false},
        {"印刷 cancelled",
         [&] {
             DivuzoView::SetPrintDialogRunner([](QPrintDialog&) { return false; });
             view->OnFilePrint();
             DivuzoView::SetPrintDialogRunner({});
         },
         false},
        {"コピー without a selection", [&] { view->OnEditCopy(); }, false},
        {"貼り付け with nothing to paste",
         [&] {
             QGuiApplication::clipboard()->clear();
             view->OnEditPaste();
         },
         false},
        {"印刷",
         [&] {
             DivuzoView::SetPrintDialogRunner([&](QPrintDialog& dlg) {
                 dlg.printer()->setOutputFormat(QPrinter::PdfFormat);
                 dlg.printer()->setOutputFileName(QString::fromStdString(pdf));
                 return true;
             });
             view->OnFilePrint();
             DivuzoView::SetPrintDialogRunner({});
         },
         true},
        {"貼り付け",
         [&] {
             QImage blue(20, 10, QImage::Format_RGB32);
             blue.fill(Qt::blue);
             QGuiApplication::clipboard()->setImage(blue);
             view->OnEditPaste();
         },
         true},
        {"50 %",
         [&] {
             view->OnSelectAll();
             view->OnCommand(cmd::ZoomFirst + 4);
         },
         true},
        {"変形",
         [&] {
             view->OnSelectAll();
             view->OnTransform();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Key(Qt::Key_R);
        Drag({20, 20}, {60, 50});
        ASSERT_EQ(doc->Marks.size(), 1u);
        const int steps = Steps();
        c.act();
        if (c.burns) {
            EXPECT_TRUE(doc->Marks.empty());
            EXPECT_GT(Steps(), steps);
        } else {
            EXPECT_EQ(doc->Marks.size(), 1u);
            EXPECT_EQ(Steps(), steps);
            EXPECT_EQ(At(*doc->DisplayDc->Selected(), 20, 35), kWhite); // not in the pixels
        }
    }
}
