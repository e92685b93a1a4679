// Kapsel widget tests - the image view on a screen of scale 2 (this test
// binary sets QT_SCALE_FACTOR=2 before its application starts): one image
// pixel a device pixel at 100 %, the mouse and the scroll bars in image
// pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "app/settings.h"
#include "app/shell_state.h"
#include "document/divuzo_doc.h"
#include "markup/tool_styles.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"
#include "tests/ui/ui_support.h"
#include "view/divuzo_view.h"

using namespace testing_support;

namespace {

const bool kScaleTwo = [] { return ::setenv("QT_SCALE_FACTOR", "2", 1) == 0; }();

class HiDpiViewTest : public ::testing::Test {
protected:
    void Open(int w, int h)
    {
        Shell() = ShellState();
        Shell().ProgramDir = dir.Path() + "/prog/";
        Settings() = AppSettings::Defaults();
        auto dc = MakeImageDc(w, h, Pattern);
        ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("img.bmp"), *dc, gdi::RECT{0, 0, w, h}));
        doc = std::make_unique<DivuzoDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(dir.File("img.bmp")));
        view = std::make_unique<DivuzoView>(doc.get());
        view->resize(400, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(kScaleTwo);
        ASSERT_DOUBLE_EQ(view->viewport()->devicePixelRatioF(), 2.0);
    }
    TempDir dir;
    std::unique_ptr<DivuzoDoc> doc;
    std::unique_ptr<DivuzoView> view;
};

} // namespace

TEST_F(HiDpiViewTest, OneImagePixelADevicePixelAtOneHundredPercent)
{
    Open(200, 150);
    const QImage shown = view->viewport()->grab().toImage();
    ASSERT_GE(shown.width(), 200);
    ASSERT_GE(shown.height(), 150);
    for (const QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1), QPoint(57, 33), QPoint(199, 149)})
        EXPECT_EQ(shown.pixel(p) & 0xFFFFFFu, Pattern(p.x(), p.y())) << p.x() << "," << p.y();
    EXPECT_EQ(shown.pixel(200, 10) & 0xFFFFFFu, 0xC8C8C8u); // grey beside the picture
    // The window asks for the picture's size in its own units.
    EXPECT_EQ(view->sizeHint(), QSize(104, 79));
}

TEST_F(HiDpiViewTest, TheMouseAndTheScrollBarsCountImagePixels)
{
    Open(2000, 1500);
    const QSize vp = view->viewport()->size();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 2000 - 2 * vp.width());
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 1500 - 2 * vp.height());
    EXPECT_EQ(view->horizontalScrollBar()->pageStep(), 2 * vp.width());

    view->horizontalScrollBar()->setValue(300);
    view->verticalScrollBar()->setValue(100);
    view->OnRangeSelect();
    QWidget* port = view->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(port, QPoint(35, 30));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
    EXPECT_EQ(doc->Selection, (gdi::RECT{320, 120, 420, 200}));

    const QImage shown = port->grab().toImage();
    EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFFu, Pattern(300, 100));
    EXPECT_EQ(shown.pixel(1, 1) & 0xFFFFFFu, Pattern(301, 101));
}

TEST_F(HiDpiViewTest, MarksLieUnderThePointerAndTheEditorOverTheText)
{
    // Scrolled, at scale 2: a rectangle dragged from logical (10,10) to
    // (30,20) is on picture pixels (320,120) to (360,140), and the screen
    // shows it there, partial repaints included.
    Open(2000, 1500);
    view->horizontalScrollBar()->setValue(300);
    view->verticalScrollBar()->setValue(100);
    QWidget* port = view->viewport();
    QTest::keyClick(view.get(), Qt::Key_R);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(port, QPoint(20, 15));
    QTest::mouseMove(port, QPoint(30, 20));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    ASSERT_EQ(doc->Marks.size(), 1u);
    EXPECT_EQ(doc->Marks[0].points[0], QPointF(320.5, 120.5));
    EXPECT_EQ(doc->Marks[0].points[1], QPointF(360.5, 140.5));
    const gdi::BitmapPtr shown = view->ShownPicture();
    const std::uint32_t edge = reinterpret_cast<const std::uint32_t*>(shown->Row(130))[320];
    EXPECT_EQ(edge & 0xFFFFFFu, markup::ToolStyle(markup::Kind::Rect).colour.rgb() & 0xFFFFFFu);
    const QImage screen = port->grab().toImage();
    EXPECT_EQ(screen.pixel(20, 30) & 0xFFFFFFu, edge & 0xFFFFFFu);  // device (20,30) = picture (320,130)
    EXPECT_EQ(screen.pixel(30, 30) & 0xFFFFFFu, Pattern(330, 130)); // inside, untouched

    // The text editor sits where the text will be, its letters at the
    // picture's size (half as many logical pixels).
    QTest::keyClick(view.get(), Qt::Key_T);
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QPlainTextEdit* editor = view->TextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->pos(), QPoint(50, 40));
    markup::Mark text;
    text.kind = markup::Kind::Text;
    text.style = markup::ToolStyle(markup::Kind::Text);
    EXPECT_NEAR(editor->font().pixelSize() * 2, markup::FontOf(text).pixelSize(), 1); // whole logical pixels
    QTest::keyClicks(editor, QStringLiteral("A"));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_EQ(doc->Marks.size(), 2u);
    EXPECT_EQ(doc->Marks[1].points[0], QPointF(400, 180));
}
