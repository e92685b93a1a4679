// Kapsel widget tests - the view's input dialogs and the print tiling.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>

#include "dialogs/input_dlgs.h"
#include "tests/ui/ui_support.h"
#include "view/print_tiling.h"

using ui_support::Control;

TEST(ZoomRateDialog, RangeAndResult)
{
    struct Case {
        const char* text;
        bool accepted;
        double zoom;
    };
    const Case cases[] = {{"9", false, 0},   {"501", false, 0},  {"", false, 0},
                          {"10", true, 0.1}, {"500", true, 5.0}, {"150", true, 1.5}};
    for (const Case& c : cases) {
        ui_support::Messages().clear();
        CZoomRateDlg dlg;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("任意倍率入力ダイアログ"));
        Control<QLineEdit>(&dlg, 1026)->setText(QString::fromUtf8(c.text));
        dlg.accept();
        EXPECT_EQ(dlg.m_bAccepted, c.accepted ? 1 : 0) << c.text;
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(dlg.m_dZoom, c.zoom) << c.text;
            EXPECT_TRUE(ui_support::Messages().empty());
        } else {
            EXPECT_EQ(ui_support::Messages(), std::vector<std::string>{"入力可能倍率は１０％～５００％までです"});
            EXPECT_EQ(dlg.result(), 0); // still open, text in place
            EXPECT_EQ(Control<QLineEdit>(&dlg, 1026)->text(), QString::fromUtf8(c.text));
        }
    }
    CZoomRateDlg cancelled;
    Control<QLineEdit>(&cancelled, 1026)->setText(QStringLiteral("200"));
    cancelled.reject();
    EXPECT_EQ(cancelled.m_bAccepted, 0);
    EXPECT_EQ(cancelled.m_dZoom, 0.0);
}

TEST(RotateAngleDialog, RangeDirectionAndResult)
{
    struct Case {
        const char* text;
        bool clockwise;
        bool accepted;
        float angle;
    };
    const Case cases[] = {{"360", true, true, -360.0f}, {"0", false, true, 0.0f}, {"90", false, true, 90.0f},
                          {"45", true, true, -45.0f},   {"361", true, false, 0},  {"", true, true, -0.0f}};
    for (const Case& c : cases) {
        ui_support::Messages().clear();
        CRotateAngleDlg dlg;
        EXPECT_TRUE(Control<QRadioButton>(&dlg, 1028)->isChecked()); // clockwise at the start
        Control<QLineEdit>(&dlg, 1027)->setText(QString::fromUtf8(c.text));
        Control<QRadioButton>(&dlg, c.clockwise ? 1028 : 1029)->setChecked(true);
        dlg.accept();
        EXPECT_EQ(dlg.m_bAccepted, c.accepted ? 1 : 0) << c.text;
        if (c.accepted)
            EXPECT_EQ(dlg.m_fAngle, c.angle) << c.text;
        else
            EXPECT_EQ(ui_support::Messages(), std::vector<std::string>{"入力可能角度は０から＋３６０度までです"});
    }
    CRotateAngleDlg zero;
    Control<QLineEdit>(&zero, 1027)->setText(QStringLiteral("0"));
    zero.accept();
    EXPECT_TRUE(std::signbit(zero.m_fAngle)); // -0.0 with clockwise
    CRotateAngleDlg cancelled;
    cancelled.reject();
    EXPECT_EQ(cancelled.m_bAccepted, 0);
    EXPECT_EQ(cancelled.m_fAngle, 0.0f);
}

TEST(PrintTiling, OnePageAndTwoAcross)
{
    // A screen of 96 pixels per inch (1920 px over 508 mm); a printer of 600
    // dpi with a page of 4800 x 6600 printer pixels.
    const ScreenDevice screen{508.0, 285.75, 1920, 1080};
    const PrintDevice printer{4800, 6600, 600, 600};
    const PrintTiling small = ComputePrintTiling(96, 48, printer, screen);
    ASSERT_EQ(small.Pages(), 1);
    EXPECT_EQ(small.target[0], (gdi::RECT{0, 0, 600, 300})); // one inch by half an inch
    EXPECT_EQ(small.source[0], (gdi::RECT{0, 0, 96, 48}));

    // 1000 px wide = 6250 printer pixels: two pages across, one down.
    const PrintTiling wide = ComputePrintTiling(1000, 100, printer, screen);
    ASSERT_EQ(wide.pagesAcross, 2);
    ASSERT_EQ(wide.pagesDown, 1);
    EXPECT_EQ(wide.target[0], (gdi::RECT{0, 0, 4800, 625}));
    EXPECT_EQ(wide.source[0], (gdi::RECT{0, 0, 768, 100})); // 4800 x 0.16
    // Page 2 starts 30 printer pixels before the first page's right edge.
    EXPECT_EQ(wide.target[1], (gdi::RECT{4770, 0, 6250, 625}));
    EXPECT_EQ(wide.source[1], (gdi::RECT{763, 0, 1000, 100})); // trunc(4770 x 0.16)

    const PrintTiling grid = ComputePrintTiling(1000, 1200, printer, screen);
    EXPECT_EQ(grid.Pages(), 4);
    EXPECT_EQ(grid.target[2].top, 6570); // row 1 starts 30 before the page boundary
    EXPECT_EQ(grid.target[3].left, 4770);
}
