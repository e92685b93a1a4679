// Kapsel widget tests - editing: clipboard, floating selection, transparent
// mode, undo and redo, command states and the context menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include "app/command_ids.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "document/divuzo_doc.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"
#include "tests/ui/ui_support.h"
#include "view/divuzo_view.h"

using namespace testing_support;

namespace {

class EditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shell() = ShellState();
        Shell().ProgramDir = dir.Path() + "/prog/";
        Settings() = AppSettings::Defaults();
        auto dc = MakeImageDc(200, 150, Pattern);
        ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("img.bmp"), *dc, gdi::RECT{0, 0, 200, 150}));
        doc = std::make_unique<DivuzoDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(dir.File("img.bmp")));
        view = std::make_unique<DivuzoView>(doc.get());
        view->resize(400, 300);
        view->show();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        DivuzoView::SetContextMenuTracker({});
        view.reset();
        doc.reset();
        QGuiApplication::clipboard()->clear();
    }
    void Drag(gdi::POINT from, gdi::POINT to)
    {
        QWidget* vp = view->viewport();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(from.x, from.y));
        QTest::mouseMove(vp, QPoint((from.x + to.x) / 2, (from.y + to.y) / 2));
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(to.x, to.y));
    }
    static void PutImage(int w, int h, const std::function<QRgb(int, int)>& pixel)
    {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, pixel(x, y));
        QGuiApplication::clipboard()->setImage(img);
    }
    std::uint32_t Shown(int x, int y) { return doc->DisplayDc->Selected()->GetValue(x, y); }

    TempDir dir;
    std::unique_ptr<DivuzoDoc> doc;
    std::unique_ptr<DivuzoView> view;
};

} // namespace

TEST_F(EditTest, CopyTakesTheVisiblePart)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    view->OnRangeSelect();
    doc->Selection = gdi::RECT{300, 300, 340, 330}; // wholly outside
    view->OnEditCopy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
    view->OnSelectAll();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier); // the view itself has no shortcut: the command runs
    view->OnCommand(cmd::Copy);
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(200, 150)); // every pixel
    for (const auto& [x, y] : {std::pair{0, 0}, {199, 0}, {0, 149}, {199, 149}, {57, 33}})
        EXPECT_EQ(copied.pixel(x, y) & 0xFFFFFF, Pattern(x, y)) << x << "," << y;
}

TEST_F(EditTest, SelectAllThenCutTakesTheWholePicture)
{
    view->OnSelectAll();
    view->OnEditCut();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(200, 150));
    for (const auto& [x, y] : {std::pair{0, 0}, {199, 0}, {0, 149}, {199, 149}, {57, 33}}) {
        EXPECT_EQ(Shown(x, y), 0xFFFFFFu) << x << "," << y;
        EXPECT_EQ(doc->BaseDc->Selected()->GetValue(x, y), 0xFFFFFFu) << x << "," << y;
    }
}

TEST_F(EditTest, PasteFloatsAtTheTopLeftAndASecondPasteMerges)
{
    PutImage(50, 40, [](int, int) { return qRgb(10, 20, 30); });
    view->OnEditPaste();
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeFloat);
    EXPECT_EQ(doc->Selection, (gdi::RECT{0, 0, 50, 40}));
    EXPECT_EQ(view->FramesShown().size(), 1u);
    EXPECT_EQ(Shown(5, 5), Pattern(5, 5)); // floating, not in the image yet
    const int before = doc->UndoStore->Count();
    view->OnEditPaste();
    EXPECT_EQ(doc->UndoStore->Count(), before + 1);
    EXPECT_EQ(Shown(5, 5), 0x0A141Eu); // the first one is in the image now
    EXPECT_EQ(doc->BaseDc->Selected()->GetValue(5, 5), 0x0A141Eu);
}

TEST_F(EditTest, TransparentPasteAndToggle)
{
    PutImage(20, 20, [](int x, int) { return x < 10 ? qRgb(255, 255, 255) : qRgb(200, 0, 0); });
    view->OnEditPaste();                                                // transparent mode starts on
    EXPECT_EQ(doc->FloatDc->Selected()->GetValue(3, 3), Pattern(3, 3)); // white lets the image through
    EXPECT_EQ(doc->FloatDc->Selected()->GetValue(15, 3), 0xC80000u);
    view->OnTransparent();
    EXPECT_EQ(doc->Transparent, 0);
    EXPECT_EQ(doc->FloatDc->Selected()->GetValue(3, 3), 0xFFFFFFu); // the white shows
    view->OnDeselect();
    EXPECT_EQ(Shown(3, 3), 0xFFFFFFu);
}

TEST_F(EditTest, TransformLeavesAHoleAndMergesWhereDropped)
{
    view->OnRangeSelect();
    Drag({20, 20}, {60, 50});
    const int before = doc->UndoStore->Count();
    view->OnTransform();
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeFloat);
    EXPECT_EQ(doc->Selection, (gdi::RECT{20, 20, 60, 50}));
    EXPECT_EQ(Shown(30, 30), 0xFFFFFFu);        // the hole under the floating pixels
    EXPECT_EQ(doc->UndoStore->Count(), before); // no snapshot yet
    Drag({40, 35}, {140, 95});                  // move by (100, 60)
    EXPECT_EQ(doc->Selection, (gdi::RECT{120, 80, 160, 110}));
    view->OnDeselect();
    EXPECT_EQ(doc->UndoStore->Count(), before + 1);
    EXPECT_EQ(Shown(30, 30), 0xFFFFFFu);
    EXPECT_EQ(Shown(120, 80), Pattern(20, 20)); // merged at the new place
    EXPECT_EQ(Shown(159, 109), Pattern(59, 49));
}

TEST_F(EditTest, StretchRotateAndZoomTheFloatingSelection)
{
    PutImage(60, 20, [](int x, int y) { return qRgb(x, y, 7); });
    view->OnEditPaste();
    Drag({59, 10}, {120, 10}); // handle 4: twice the width
    EXPECT_EQ(doc->Selection, (gdi::RECT{0, 0, 120, 20}));
    view->OnEditCopy();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(120, 20));

    doc->Selection = doc->FrameRect = gdi::RECT{100, 100, 160, 120};
    view->OnRotate(cmd::RotateRight);
    EXPECT_EQ(doc->Selection, (gdi::RECT{120, 80, 140, 140}));
    EXPECT_EQ(doc->FloatBaseRect.Width(), 20);

    doc->Selection = doc->FrameRect = gdi::RECT{10, 10, 70, 30};
    view->OnRotate(cmd::RotateLeft); // back to 60 x 20 source
    doc->Selection = doc->FrameRect = gdi::RECT{10, 10, 70, 30};
    view->OnZoomPreset(32808); // 50 %
    EXPECT_EQ(doc->Selection, (gdi::RECT{10, 10, 40, 20}));
    view->OnZoomPreset(cmd::Zoom100);
    EXPECT_EQ(doc->Selection, (gdi::RECT{10, 10, 70, 30}));
}

TEST_F(EditTest, UndoRedoAndTheUndoSwitch)
{
    const gdi::PixelBuffer original = doc->BaseDc->Selected()->Bits();
    view->OnUndo(); // right after the first snapshot: nothing
    EXPECT_EQ(doc->BaseDc->Selected()->Bits(), original);

    view->OnRangeSelect();
    Drag({10, 10}, {50, 40});
    view->OnEditCut(); // edit 1
    const gdi::PixelBuffer after1 = doc->BaseDc->Selected()->Bits();
    view->OnRangeSelect();
    Drag({100, 60}, {150, 90});
    view->OnEditCut(); // edit 2
    const gdi::PixelBuffer after2 = doc->BaseDc->Selected()->Bits();
    ASSERT_NE(after1, after2);

    view->OnUndo();
    EXPECT_EQ(doc->BaseDc->Selected()->Bits(), after1);
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeNone);
    EXPECT_EQ(view->HitCode, 999);
    view->OnUndo();
    EXPECT_EQ(doc->BaseDc->Selected()->Bits(), original);
    EXPECT_EQ(doc->DisplayDc->Selected()->Bits(), original);
    view->OnRedo();
    view->OnRedo();
    EXPECT_EQ(doc->BaseDc->Selected()->Bits(), after2);

    view->OnUndoToggle(); // off: history gone
    EXPECT_EQ(doc->UndoEnabled, 0);
    EXPECT_EQ(doc->UndoStore->Count(), 0);
    EXPECT_FALSE(doc->UndoStore->m_bCanUndo);
    view->OnUndoToggle(); // on: the current image starts a new history
    EXPECT_EQ(doc->UndoStore->Count(), 1);
    EXPECT_FALSE(doc->UndoStore->m_bCanUndo);
}

TEST_F(EditTest, UpdateRulesAndTheContextMenu)
{
    auto state = [&](unsigned id) {
        CmdUI ui;
        ui.id = id;
        view->OnUpdateCommand(ui);
        return ui;
    };
    EXPECT_FALSE(state(cmd::Copy).enabled); // no selection
    EXPECT_FALSE(state(cmd::RotateRight).enabled);
    EXPECT_FALSE(state(32804).enabled);
    EXPECT_TRUE(state(cmd::Transparent).checked);
    view->OnRangeSelect();
    Drag({20, 20}, {80, 70});
    EXPECT_TRUE(state(cmd::Copy).enabled);
    EXPECT_FALSE(state(cmd::RotateRight).enabled); // range tool
    EXPECT_FALSE(state(cmd::ZoomAny).enabled);
    EXPECT_FALSE(state(cmd::ZoomLast).enabled);
    view->OnSelectAll();
    EXPECT_TRUE(state(cmd::RotateRight).enabled);
    EXPECT_TRUE(state(cmd::Zoom110).enabled);
    // The four shapes have no handler: greyed in the menu bar.
    for (unsigned id : {cmd::ShapeCircle, cmd::ShapeEllipse, cmd::ShapeTriangle, cmd::ShapeStar})
        EXPECT_FALSE(state(id).enabled) << id;

    std::map<unsigned, bool> enabled;
    DivuzoView::SetContextMenuTracker([&](QMenu* menu, QPoint) {
        enabled.clear();
        std::function<void(QMenu*)> walk = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                if (a->menu())
                    walk(a->menu());
                else if (!a->isSeparator())
                    enabled[a->property("kapselCommand").toUInt()] = a->isEnabled();
            }
        };
        walk(menu);
    });
    view->HitCode = 9; // inside the selection
    view->OnContextMenu(QPoint());
    EXPECT_TRUE(enabled[cmd::Copy]);
    EXPECT_TRUE(enabled[cmd::Transform]);
    EXPECT_TRUE(enabled[cmd::ShapeStar]);
    EXPECT_FALSE(enabled[cmd::Properties]);
    EXPECT_FALSE(enabled[cmd::Undo]); // only the first snapshot
    EXPECT_EQ(view->HitCode, 999);
    view->HitCode = 1; // on a handle
    view->OnContextMenu(QPoint());
    EXPECT_FALSE(enabled[cmd::Copy]);
    EXPECT_FALSE(enabled[cmd::Transparent]);
    EXPECT_TRUE(enabled[cmd::Deselect]);

    Shell().NewBlankImage = 1;
    DivuzoDoc fresh;
    ASSERT_TRUE(fresh.OnNewDocument());
    DivuzoView freshView(&fresh);
    freshView.OnContextMenu(QPoint());
    EXPECT_FALSE(enabled[cmd::Deselect]);
    EXPECT_FALSE(enabled[cmd::Undo]);
    EXPECT_FALSE(enabled[cmd::Redo]);
}

TEST_F(EditTest, AClipboardPictureOverTheToolkitsLimitIsPastedNeverTheOneBefore)
{
    PutImage(50, 40, [](int, int) { return qRgb(10, 20, 30); });
    view->OnEditPaste();
    view->OnDeselect();
    // 6000 x 6000 (144 MB of pixels) as another program offers it: encoded.
    QImage big(6000, 6000, QImage::Format_RGB32);
    big.fill(qRgb(1, 2, 3));
    big.setPixel(5999, 5999, qRgb(9, 8, 7));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(big.save(&buffer, "PNG", 0));
    }
    auto offer = [](const QByteArray& bytes) {
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("application/x-qt-image"), bytes);
        mime->setData(QStringLiteral("image/png"), bytes);
        QGuiApplication::clipboard()->setMimeData(mime);
    };
    offer(png);
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull()) << "the toolkit's own reading takes it after all";
    ui_support::Messages().clear();
    view->OnEditPaste();
    EXPECT_TRUE(ui_support::Messages().empty());
    EXPECT_EQ(view->ToolMode, DivuzoView::ModeFloat);
    EXPECT_EQ(doc->FloatBaseRect, (gdi::RECT{0, 0, 6000, 6000}));
    EXPECT_EQ(doc->FloatBaseDc->Selected()->GetValue(0, 0), 0x010203u);
    EXPECT_EQ(doc->FloatBaseDc->Selected()->GetValue(5999, 5999), 0x090807u);
    view->OnDeselect();

    // What cannot be read at all is said so; nothing is pasted.
    offer(QByteArray("\x89PNG\r\n\x1a\n not really", 20));
    const int before = doc->UndoStore->Count();
    view->OnEditPaste();
    EXPECT_EQ(ui_support::Messages().size(), 1u);
    EXPECT_NE(view->ToolMode, DivuzoView::ModeFloat);
    EXPECT_EQ(doc->UndoStore->Count(), before);
}

namespace {

// Pixels a context holds: 1 for a fresh one, the picture's for a picture.
std::int64_t Held(const gdi::Dc& dc)
{
    const gdi::BitmapPtr& bm = dc.Selected();
    return bm ? std::int64_t{bm->Width()} * bm->Height() : 0;
}

} // namespace

// The floating selection's bitmaps come with it, sized to it, and go however
// it ends: committed by 選択解除 or a click beside it, cut, dropped by
// 全選択, undone.
TEST_F(EditTest, FloatingBitmapsLiveOnlyWhileASelectionFloats)
{
    const auto none = [&] {
        return Held(*doc->FloatBaseDc) <= 1 && Held(*doc->FloatDc) <= 1 && !doc->FloatBaseBitmap && !doc->FloatBitmap;
    };
    EXPECT_TRUE(none()); // an open picture has no floating bitmaps

    view->OnRangeSelect();
    Drag({20, 20}, {60, 50});
    view->OnTransform();
    EXPECT_EQ(Held(*doc->FloatBaseDc), 40 * 30);
    EXPECT_EQ(Held(*doc->FloatDc), 40 * 30);
    view->OnDeselect();
    EXPECT_TRUE(none());
    EXPECT_EQ(Shown(20, 20), Pattern(20, 20)); // merged back where it was

    PutImage(50, 40, [](int, int) { return qRgb(10, 20, 30); });
    view->OnEditPaste();
    EXPECT_EQ(Held(*doc->FloatDc), 50 * 40);
    Drag({150, 120}, {151, 121}); // a click beside it commits it
    EXPECT_TRUE(none());
    EXPECT_EQ(Shown(5, 5), 0x0A141Eu);
    const QImage shown = view->viewport()->grab().toImage();
    EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFFu, 0x0A141Eu); // and the view shows it

    PutImage(30, 20, [](int, int) { return qRgb(200, 0, 0); });
    view->OnEditPaste();
    view->OnEditCut(); // on the clipboard only
    EXPECT_TRUE(none());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(30, 20));
    EXPECT_EQ(Shown(5, 5), 0x0A141Eu);

    view->OnEditPaste();
    view->OnSelectAll(); // dropped, as before: the picture stays as it was
    EXPECT_TRUE(none());
    EXPECT_EQ(Shown(5, 5), 0x0A141Eu);

    view->OnEditPaste();
    view->OnUndo();
    EXPECT_TRUE(none());
}

// The display shares the base's pixels at 100 % and no turn; a zoom or a
// turn gives it a bitmap of its own and leaves the base's bytes as they are;
// a commit makes the base the display's pixels.
TEST_F(EditTest, TheDisplaySharesTheBaseAndAZoomOrTurnNeverChangesIt)
{
    const gdi::BitmapPtr base = doc->BaseDc->Selected();
    const gdi::PixelBuffer original = base->Bits();
    EXPECT_TRUE(doc->DisplaySharesBase());

    view->OnSelectAll();
    view->OnZoomPreset(32808); // 50 %
    EXPECT_FALSE(doc->DisplaySharesBase());
    EXPECT_EQ(doc->DisplayRect, (gdi::RECT{0, 0, 100, 75}));
    EXPECT_EQ(Shown(10, 10), Pattern(21, 21)); // the source pixel under the centre
    DivuzoView::SetInputRunners([](QWidget*) { return std::pair<bool, float>(true, 45.0f); }, {});
    view->OnRotateAny();
    DivuzoView::SetInputRunners({}, {});
    EXPECT_FALSE(doc->DisplaySharesBase());
    EXPECT_EQ(doc->BaseDc->Selected(), base);
    EXPECT_EQ(base->Bits(), original);

    ASSERT_TRUE(view->ApplyZoomRotate(1.0, 0.0f));
    EXPECT_TRUE(doc->DisplaySharesBase());
    EXPECT_EQ(doc->DisplayDc->Selected(), base); // the same pixels, no copy
    EXPECT_EQ(doc->DisplayRect, (gdi::RECT{0, 0, 200, 150}));
    EXPECT_EQ(base->Bits(), original);

    // An edit at 100 % goes to the picture at once, and both stay one.
    view->OnRangeSelect();
    Drag({10, 10}, {30, 20});
    view->OnEditCut();
    EXPECT_TRUE(doc->DisplaySharesBase());
    EXPECT_EQ(doc->BaseDc->Selected()->GetValue(15, 15), 0xFFFFFFu);
    EXPECT_EQ(doc->BaseDc->Selected()->GetValue(35, 15), Pattern(35, 15));

    // Committed at 50 %: the base is the half-size picture, shared again.
    view->OnSelectAll();
    view->OnZoomPreset(32808);
    const gdi::PixelBuffer half = doc->DisplayDc->Selected()->Bits();
    view->OnDeselect();
    EXPECT_TRUE(doc->DisplaySharesBase());
    EXPECT_EQ(doc->BaseRect, (gdi::RECT{0, 0, 100, 75}));
    EXPECT_EQ(doc->BaseDc->Selected()->Bits(), half);
}
