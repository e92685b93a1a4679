// Kapsel widget tests - the image view on a screen of scale 2 (this test
// binary sets QT_SCALE_FACTOR=2 before its application starts): one image
// pixel a device pixel at 100 %, the mouse and the scroll bars in image
// pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "app/settings.h"
#include "app/shell_state.h"
#include "document/divuzo_doc.h"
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
