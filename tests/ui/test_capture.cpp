// Kapsel widget tests - the countdown, the range overlay, new images.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <filesystem>

#include "app/command_ids.h"
#include "app/command_line.h"
#include "app/doc_template.h"
#include "app/kapsel_app.h"
#include "app/main_frame.h"
#include "app/scripted_capture.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "capture/countdown_dlg.h"
#include "capture/range_select_dlg.h"
#include "capture/scroll_capture.h"
#include "dialogs/dialog_util.h"
#include "document/divuzo_doc.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"
#include "tests/ui/ui_support.h"

// With a two-second delay the dialog runs two timers: a 500 ms tick that updates the
// remaining-time text and picture, and a delay timer that first sets the flash picture and only on
// its second firing completes and accepts the dialog.
TEST(Countdown, TextsAndPicturesOfTwoSeconds)
{
    // The dialog reads the delay from the settings when it is built, which is why the delay
    // timer's interval below is 2000.
    Settings().DelayTime = 2000;
    CCountdownDlg dlg;
    EXPECT_EQ(dlg.RemainingText(), ""); // empty until the first tick
    EXPECT_TRUE(dlg.TimerRunning(CCountdownDlg::kTickTimer));
    EXPECT_EQ(dlg.TimerInterval(CCountdownDlg::kTickTimer), 500);
    EXPECT_EQ(dlg.TimerInterval(CCountdownDlg::kDelayTimer), 2000);
    // Each tick takes 500 ms off the 2000: 1500, 1000, 500 and 0 remain, shown in seconds to one
    // decimal with the seconds suffix.
    const char* texts[] = {"1.5秒", "1.0秒", "0.5秒", "0.0秒"};
    // The picture alternates between state 2 and state 0 on each tick.
    const int states[] = {2, 0, 2, 0};
    for (int i = 0; i < 4; ++i) {
        dlg.OnTimer(CCountdownDlg::kTickTimer);
        EXPECT_EQ(dlg.RemainingText(), QString::fromUtf8(texts[i]));
        EXPECT_EQ(dlg.PictureState(), states[i]);
    }
    // The first firing of the delay timer only starts the flash (state 1) and re-arms the same
    // timer with 200 ms. Completed stays 0 until it fires again.
    dlg.OnTimer(CCountdownDlg::kDelayTimer);
    EXPECT_EQ(dlg.PictureState(), 1); // the flash
    EXPECT_EQ(dlg.TimerInterval(CCountdownDlg::kDelayTimer), 200);
    EXPECT_EQ(dlg.Completed(), 0);
    dlg.OnTimer(CCountdownDlg::kDelayTimer);
    EXPECT_EQ(dlg.Completed(), 1);
    EXPECT_EQ(dlg.PictureState(), 0);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.TimerRunning(CCountdownDlg::kTickTimer));
    EXPECT_FALSE(dlg.TimerRunning(CCountdownDlg::kDelayTimer));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// With 1800 ms, three ticks leave 1800 - 3 * 500 = 300 ms, shown as "0.3秒". A fourth tick after
// the flash has begun goes on counting below zero, to -200 ms.
TEST(Countdown, TickDuringTheFlashAndStop)
{
    Settings().DelayTime = 1800;
    CCountdownDlg dlg;
    for (int i = 0; i < 3; ++i)
        dlg.OnTimer(CCountdownDlg::kTickTimer);
    EXPECT_EQ(dlg.RemainingText(), QStringLiteral("0.3秒"));
    dlg.OnTimer(CCountdownDlg::kDelayTimer);
    dlg.OnTimer(CCountdownDlg::kTickTimer);
    EXPECT_EQ(dlg.RemainingText(), QStringLiteral("-0.2秒"));
    EXPECT_EQ(dlg.PictureState(), 1); // a tick does not replace the flash
    // Stopping while the flash is shown still rejects the dialog, and Completed stays 0.
    dlg.reject();                     // STOP during the flash
    EXPECT_EQ(dlg.Completed(), 0);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ｶｳﾝﾄﾀﾞｳﾝ"));
    // SecondsText turns milliseconds into seconds with one decimal: 12345 ms reads "12.3秒".
    EXPECT_EQ(CCountdownDlg::SecondsText(12345), QStringLiteral("12.3秒"));
}

namespace {

// Builds a 200x100 image filled by Pattern and hands its selected bitmap to the overlay, which
// shows that picture frozen beneath the band.
std::unique_ptr<CRangeSelectDlg> Overlay()
{
    auto dc = testing_support::MakeImageDc(200, 100, testing_support::Pattern);
    return std::make_unique<CRangeSelectDlg>(dc->Selected());
}

// Two device contexts match when the pixel data of their selected bitmaps is equal.
bool SameBits(const gdi::Dc& a, const gdi::Dc& b)
{
    return a.Selected()->Bits() == b.Selected()->Bits();
}

// The frozen picture with one red dash-dot XOR band from a to b.
std::unique_ptr<gdi::Dc> WithBand(const gdi::Dc& frozen, gdi::POINT a, gdi::POINT b)
{
    // The band is drawn on a fresh copy of the frozen picture, so the expected image holds exactly
    // one band. With the XOR pen, a second band over the same edges would undo the first.
    auto dc = testing_support::MakeImageDc(200, 100, testing_support::Pattern);
    gdi::BitBlt(*dc, 0, 0, 200, 100, &frozen, 0, 0, gdi::SRCCOPY);
    dc->SetROP2(gdi::R2_XORPEN);
    dc->SelectBrush(gdi::Brush{true, gdi::kWhite});
    dc->SelectPen(gdi::Pen{gdi::PS_DASHDOT, 1, gdi::RGB(255, 0, 0)});
    gdi::Rectangle(*dc, a.x, a.y, b.x, b.y);
    return dc;
}

} // namespace

// Each mouse move while the button is held replaces the previous band rather than adding one. The
// result runs from the press to the release point, with left/top the smaller coordinates: a press
// at (150,80) and a release at (50,20) give {50,20,150,80}.
TEST(RangeOverlay, OneBandAtATimeAndNormalisedResult)
{
    auto o = Overlay();
    o->OnMouseMove(gdi::POINT{10, 10}); // no button: nothing drawn
    EXPECT_FALSE(o->BandDrawn());
    EXPECT_TRUE(SameBits(o->Shown(), o->FrozenPicture()));

    o->OnLButtonDown(gdi::POINT{150, 80});
    o->OnMouseMove(gdi::POINT{100, 50});
    EXPECT_TRUE(SameBits(o->Shown(), *WithBand(o->FrozenPicture(), {150, 80}, {100, 50})));
    o->OnMouseMove(gdi::POINT{40, 30});
    EXPECT_TRUE(SameBits(o->Shown(), *WithBand(o->FrozenPicture(), {150, 80}, {40, 30})));
    // The release point decides the result, not the last move at (40,30).
    o->OnLButtonUp(gdi::POINT{50, 20});
    EXPECT_TRUE(o->EndedByDrag());
    EXPECT_EQ(o->Result(), (gdi::RECT{50, 20, 150, 80}));
    EXPECT_EQ(o->result(), QDialog::Accepted);
    // The picture itself never gets a band.
    EXPECT_EQ(o->FrozenPicture().Selected()->GetValue(50, 20), testing_support::Pattern(50, 20));

    // A press and release at one point give an empty rectangle at that point.
    auto click = Overlay();
    click->OnLButtonDown(gdi::POINT{70, 40});
    click->OnLButtonUp(gdi::POINT{70, 40});
    EXPECT_EQ(click->Result(), (gdi::RECT{70, 40, 70, 40}));

    auto esc = Overlay();
    // A release with no press before it neither ends the drag nor closes the dialog, and rejecting
    // afterwards leaves EndedByDrag false.
    esc->OnLButtonUp(gdi::POINT{5, 5}); // a release without a press ends nothing
    EXPECT_FALSE(esc->EndedByDrag());
    esc->reject();
    EXPECT_FALSE(esc->EndedByDrag());
}

namespace {

// Each test starts a fresh application. The shell state, program directory and settings file are
// reset into the current directory, the default settings are written out first, and the tray is
// forced to count as available.
class NewImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shell() = ShellState();
        Shell().ProgramDir = (std::filesystem::current_path() / "prog/").string();
        Settings() = AppSettings::Defaults();
        SettingsFilePath() = (std::filesystem::current_path() / "kapsel.ini").string();
        ASSERT_TRUE(WriteSettings());
        // 1 forces the tray to count as available for these tests. TearDown puts -1 back.
        CMainFrame::SetTrayAvailableForTests(1);
        app = std::make_unique<CKapselApp>();
        ASSERT_TRUE(app->InitInstance({QStringLiteral("kapsel")}));
    }
    void TearDown() override
    {
        // The application goes first, then the clipboard is emptied, so the next test does not see
        // this test's clipboard.
        app.reset();
        QGuiApplication::clipboard()->clear();
        CMainFrame::SetTrayAvailableForTests(-1);
    }
    std::unique_ptr<CKapselApp> app;
};

} // namespace

// A new blank image takes the clipboard image's size when there is one and 500x500 otherwise. It
// is always white, and the clipboard is left as it was.
TEST_F(NewImageTest, BlankImageTakesTheClipboardBitmapsSize)
{
    QGuiApplication::clipboard()->clear();
    app->MainFrame()->Dispatch(cmd::FileNew);
    DivuzoDoc* first = app->Template()->Documents().back();
    EXPECT_EQ(first->DisplayRect, (gdi::RECT{0, 0, 500, 500}));
    // White reads 0x00FFFFFF: the top byte of the stored value is zero.
    EXPECT_EQ(first->BaseDc->Selected()->GetValue(499, 499), 0x00FFFFFFu);
    EXPECT_TRUE(first->DisplaySharesBase()); // one bitmap for the plain picture
    EXPECT_FALSE(first->FloatBitmap);        // nothing floats yet
    // The new document holds one snapshot, yet there is nothing to undo back to.
    EXPECT_EQ(first->UndoStore->Count(), 1); // the first snapshot
    EXPECT_FALSE(first->UndoStore->m_bCanUndo);

    QImage clip(320, 200, QImage::Format_RGB32);
    clip.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(clip);
    app->MainFrame()->Dispatch(cmd::FileNew);
    DivuzoDoc* second = app->Template()->Documents().back();
    EXPECT_EQ(second->DisplayRect, (gdi::RECT{0, 0, 320, 200}));
    EXPECT_EQ(second->DisplayDc->Selected()->GetValue(0, 0), 0x00FFFFFFu);    // white, not the clipboard's pixels
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(320, 200)); // clipboard untouched

    // Announced but unreadable: the usual size.
    auto* bad = new QMimeData;
    // The clipboard takes ownership of the QMimeData, so it is not deleted here. Data that claims
    // to be PNG but cannot be decoded counts as no image.
    bad->setData(QStringLiteral("image/png"), QByteArray("not a png"));
    QGuiApplication::clipboard()->setMimeData(bad);
    EXPECT_EQ(DivuzoDoc::BlankImageSize(), (gdi::RECT{0, 0, 500, 500}));
}

// Whether undo is on is copied from the setting when each image is created. Changing the setting
// later does not touch images that are already open.
TEST_F(NewImageTest, UndoFollowsTheSettingAtCreation)
{
    Settings().UndoDefault = 0;
    app->MainFrame()->Dispatch(cmd::FileNew);
    DivuzoDoc* off = app->Template()->Documents().back();
    EXPECT_EQ(off->UndoEnabled, 0);
    // With undo off, not even the first snapshot is stored.
    EXPECT_EQ(off->UndoStore->Count(), 0);
    Settings().UndoDefault = 1;
    EXPECT_EQ(off->UndoEnabled, 0); // an open image keeps its own state
    app->MainFrame()->Dispatch(cmd::FileNew);
    EXPECT_EQ(app->Template()->Documents().back()->UndoEnabled, 1);
}

// Opening a path that is already open adds no second document. A name differing only in letter
// case counts as a different path, and an empty answer from the chooser is treated as a cancel.
TEST_F(NewImageTest, OpeningTheSamePathTwiceOpensOnce)
{
    testing_support::TempDir dir;
    auto dc = testing_support::MakeImageDc(8, 6, testing_support::Pattern);
    ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("a.bmp"), *dc, gdi::RECT{0, 0, 8, 6}));
    std::filesystem::create_directory(dir.File("sub"));
    ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("A.bmp"), *dc, gdi::RECT{0, 0, 8, 6}));
    QString answer = QString::fromStdString(dir.File("a.bmp"));
    // The chooser is replaced by one that returns whatever answer holds at the time of each open.
    // The previous chooser is returned and put back at the end.
    auto old = dialogs::SetOpenFileChooser([&](QWidget*, const QString&, const QString&) { return answer; });
    app->MainFrame()->Dispatch(cmd::FileOpen);
    app->MainFrame()->Dispatch(cmd::FileOpen);
    EXPECT_EQ(app->Template()->Documents().size(), 1u);
    DivuzoDoc* doc = app->Template()->Documents()[0];
    EXPECT_EQ(doc->GetTitle(), "a.bmp");
    EXPECT_EQ(doc->BaseDc->Selected()->GetValue(7, 5), testing_support::Pattern(7, 5));
    answer = QString::fromStdString(dir.File("A.bmp")); // differs in case only: a second window
    app->MainFrame()->Dispatch(cmd::FileOpen);
    EXPECT_EQ(app->Template()->Documents().size(), 2u);
    answer.clear(); // cancelled
    app->MainFrame()->Dispatch(cmd::FileOpen);
    EXPECT_EQ(app->Template()->Documents().size(), 2u);
    dialogs::SetOpenFileChooser(old);
}

// The extension is matched without regard to case. No extension means PNG, and a dot in a
// directory name or a leading dot is not an extension. bmp/dib and the JPEG names are handled
// directly. Other extensions go to the toolkit writer, with the format spelled as written in lower
// case, only if that format is in the plugin list. Anything else, including a bare trailing dot,
// is Unknown.
TEST(ScriptedOutput, TheTypeComesFromTheExtensionAndUnknownOnesAreRefused)
{
    const QList<QByteArray> plugins{"bmp", "jpeg", "jpg", "png", "tif", "tiff", "webp"};
    using K = OutputType::Kind;
    struct Case {
        const char* path;
        K kind;
        const char* format;
    } cases[] = {
        {"shot", K::Png, ""},
        {"/tmp/a.b/shot", K::Png, ""},
        {".hidden", K::Png, ""},
        {"x.png", K::Png, ""},
        {"x.PNG", K::Png, ""},
        {"x.bmp", K::Bmp, ""},
        {"x.Dib", K::Bmp, ""},
        {"x.jpg", K::Jpeg, ""},
        {"x.JPEG", K::Jpeg, ""},
        {"x.jpe", K::Jpeg, ""},
        {"x.jfif", K::Jpeg, ""},
        {"x.webp", K::Toolkit, "webp"},
        {"x.TIFF", K::Toolkit, "tiff"},
        {"x.tif", K::Toolkit, "tif"},
        {"x.xyz", K::Unknown, ""},
        {"x.", K::Unknown, ""},
        {"dir.webp/x.gif", K::Unknown, ""},
    };
    for (const Case& c : cases) {
        const OutputType t = OutputTypeFor(QString::fromUtf8(c.path), plugins);
        EXPECT_EQ(t.kind, c.kind) << c.path;
        EXPECT_EQ(t.format, QByteArray(c.format)) << c.path;
    }
    // The directly handled bmp, jpg and png are always listed, even with no plugins. Plugin
    // formats are added in sorted order, and jpeg does not appear beside jpg.
    EXPECT_EQ(WritableTypes(plugins), QStringLiteral("bmp, jpg, png, tif, tiff, webp"));
    EXPECT_EQ(WritableTypes({}), QStringLiteral("bmp, jpg, png"));
}

// Exit -1 means parsing goes on, 0 is for help and version, and 2 is a usage error whose message
// starts with "kapsel: ". Frame and delay stay -1 when not given. The bare mode names map to 0
// (active), 1 (desktop) and 2 (range).
TEST(CommandLine, EveryOptionBadValuesAndConflicts)
{
    struct Case {
        QStringList args;
        int exit = -1; // -1: goes on
        int mode = 1, frame = -1, delay = -1;
        QString output = {};
        bool clipboard = false;
        QString file = {};
    } cases[] = {
        {{}, -1, 1, -1, -1, "", false, ""},
        {{"pic.png"}, -1, 1, -1, -1, "", false, "pic.png"},
        {{"--help"}, 0, 1, -1, -1, "", false, ""},
        {{"--version"}, 0, 1, -1, -1, "", false, ""},
        {{"--capture", "active", "--frame", "--delay", "0", "--output", "-"}, -1, 0, 1, 0, "-", false, ""},
        {{"--capture", "desktop", "--no-frame", "--clipboard"}, -1, 1, 0, -1, "", true, ""},
        {{"--capture", "range", "--delay", "1500"}, -1, 2, -1, 1500, "", false, ""},
        {{"--region", "1,2,3x4", "--output", "a.png"}, -1, CaptureRequest::kRegion, -1, -1, "a.png", false, ""},
        {{"--window", "0x1a00007", "--output", "a.png"}, -1, CaptureRequest::kWindow, -1, -1, "a.png", false, ""},
        {{"--screen", "HDMI-1", "--clipboard"}, -1, CaptureRequest::kScreen, -1, -1, "", true, ""},
        {{"--capture", "scroll"}, -1, CaptureRequest::kScroll, -1, -1, "", false, ""},
        {{"--capture", "scroll", "--scroll-by-hand", "--delay", "0", "--output", "p.png"},
         -1,
         CaptureRequest::kScroll,
         -1,
         0,
         "p.png",
         false,
         ""},
        {{"--capture", "scroll", "--region", "1,2,3x4", "--output", "p.png"},
         -1,
         CaptureRequest::kScroll,
         -1,
         -1,
         "p.png",
         false,
         ""},
        // Usage errors.
        {{"--capture", "foo"}, 2},
        {{"--capture"}, 2},
        {{"--frame"}, 2},
        {{"--output", "x.png"}, 2},
        {{"--capture", "desktop", "--delay", "-5"}, 2},
        {{"--capture", "desktop", "--delay", "soon"}, 2},
        {{"--capture", "active", "--frame", "--no-frame"}, 2},
        {{"--capture", "desktop", "--output", ""}, 2},
        {{"--capture", "desktop", "pic.png"}, 2},
        {{"--no-such-option"}, 2},
        {{"--region", "1,2,0x4", "--output", "a.png"}, 2},
        {{"--region", "3x4", "--output", "a.png"}, 2},
        {{"--region", "1,2,3x4"}, 2}, // nowhere to put it
        {{"--region", "1,2,3x4", "--capture", "desktop", "--output", "a.png"}, 2},
        {{"--window", "0", "--output", "a.png"}, 2},
        {{"--window", "0x1FFFFFFFF", "--output", "a.png"}, 2},
        {{"--window", "12ab", "--output", "a.png"}, 2},
        {{"--screen", "", "--output", "a.png"}, 2},
        {{"--screen", "1", "--window", "5", "--output", "a.png"}, 2},
        {{"--capture", "scroll", "--region", "1,2,3x4"}, 2}, // an area only for a file or the clipboard
        {{"--capture", "desktop", "--scroll-by-hand"}, 2},
        {{"--region", "1,2,3x4", "--scroll-by-hand", "--output", "a.png"}, 2},
        {{"--capture", "scroll", "--region", "1,2,0x4", "--output", "a.png"}, 2},
    };
    for (const Case& c : cases) {
        // The parser expects the full argument list, program name first.
        QStringList args{QStringLiteral("kapsel")};
        args << c.args;
        const ParsedCommandLine r = ParseCommandLine(args);
        const QString what = c.args.join(' ');
        EXPECT_EQ(r.exitCode.value_or(-1), c.exit) << what.toStdString();
        if (c.exit == 2) {
            EXPECT_TRUE(r.error.startsWith(QStringLiteral("kapsel: "))) << what.toStdString();
        }
        if (c.exit != -1)
            continue;
        EXPECT_EQ(r.file, c.file) << what.toStdString();
        // Any arguments other than a single file to open start a capture.
        EXPECT_EQ(r.capture.active, !c.args.isEmpty() && c.file.isEmpty()) << what.toStdString();
        if (!r.capture.active)
            continue;
        EXPECT_EQ(r.capture.mode, c.mode) << what.toStdString();
        EXPECT_EQ(r.capture.frame, c.frame) << what.toStdString();
        EXPECT_EQ(r.capture.delay, c.delay) << what.toStdString();
        EXPECT_EQ(r.capture.output, c.output) << what.toStdString();
        EXPECT_EQ(r.capture.clipboard, c.clipboard) << what.toStdString();
    }
    // The values the three new ways carry.
    const CaptureRequest region =
        ParseCommandLine({"kapsel", "--region", "200x100+30+-4", "--output", "a.png"}).capture;
    // The X-geometry form WxH+X+Y accepts a negative offset: 200x100+30+-4 gives x 30, y -4.
    EXPECT_EQ((std::vector<int>{region.regionX, region.regionY, region.regionWidth, region.regionHeight}),
              (std::vector<int>{30, -4, 200, 100}));
    // The other form is "X,Y WxH", here with a negative x.
    const CaptureRequest grim = ParseCommandLine({"kapsel", "--region", "-5,7 640x480", "--output", "a.png"}).capture;
    EXPECT_EQ((std::vector<int>{grim.regionX, grim.regionY, grim.regionWidth, grim.regionHeight}),
              (std::vector<int>{-5, 7, 640, 480}));
    // Window ids are read as hexadecimal with 0x and as decimal without it: 0x1a00007 and 27262983
    // are the same id.
    EXPECT_EQ(ParseCommandLine({"kapsel", "--window", "0x1a00007", "--output", "a.png"}).capture.window, 0x1a00007ul);
    EXPECT_EQ(ParseCommandLine({"kapsel", "--window", "27262983", "--output", "a.png"}).capture.window, 27262983ul);
    EXPECT_EQ(ParseCommandLine({"kapsel", "--screen", "HDMI-1", "--clipboard"}).capture.screen,
              QStringLiteral("HDMI-1"));
    // The scrolling capture's area and the hand-scrolled way.
    const CaptureRequest scroll =
        ParseCommandLine({"kapsel", "--capture", "scroll", "--region", "10,20,300x400", "--output", "p.png"}).capture;
    EXPECT_TRUE(scroll.hasRegion);
    EXPECT_FALSE(scroll.scrollByHand);
    EXPECT_EQ((std::vector<int>{scroll.regionX, scroll.regionY, scroll.regionWidth, scroll.regionHeight}),
              (std::vector<int>{10, 20, 300, 400}));
    const CaptureRequest byHand = ParseCommandLine({"kapsel", "--capture", "scroll", "--scroll-by-hand"}).capture;
    EXPECT_TRUE(byHand.scrollByHand);
    EXPECT_FALSE(byHand.hasRegion);
}

// %Y, %m, %d, %H, %M and %S take their values from the given time. %n becomes the lowest number
// from 1 up whose resulting name is not taken: shot-1 and shot-2 exist, so shot-3. %% gives a
// single percent sign, and any other percent sequence stays as written. Without %n, an existing
// name is used as is.
TEST(ScriptedOutput, NamesGetTheTimeAndAFreeNumber)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QStringList existing{"/p/shot-1.png", "/p/shot-2.png", "/p/2026-1.png"};
    auto taken = [&](const QString& n) { return existing.contains(n); };
    struct Case {
        const char* pattern;
        const char* name;
    } cases[] = {
        {"/p/%Y-%m-%d_%H%M%S.png", "/p/2026-03-04_050607.png"},
        {"/p/shot-%n.png", "/p/shot-3.png"},
        {"/p/new-%n.png", "/p/new-1.png"},
        {"/p/%Y-%n.png", "/p/2026-2.png"},
        {"/p/plain.png", "/p/plain.png"}, // replaced, as always
        {"/p/100%%-%n.png", "/p/100%-1.png"},
        {"/p/%%n.png", "/p/%n.png"},  // a percent sign and an n: no number
        {"/p/%q%.png", "/p/%q%.png"}, // others stay as written
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandOutputName(QString::fromUtf8(c.pattern), when, taken), QString::fromUtf8(c.name)) << c.pattern;
}

// The number of rows is capped both by a quarter of the available memory at 4 bytes a pixel and by
// a 1 GiB picture. Unknown memory (-1) leaves only the second cap, and no whole row fitting gives
// 0.
TEST(ScrollCapture, TheHeightLimitFollowsTheMemoryAndTheLargestPicture)
{
    struct Case {
        int width, asked;
        long long available;
        int rows;
    } cases[] = {
        {1920, 50000, -1, 50000},         // memory unknown: as asked
        {1920, 50000, 64LL << 30, 50000}, // plenty
        {1920, 50000, 1LL << 30, 34952},  // a quarter of 1 GiB, 7680 bytes a row
        {1920, 50000, 1000, 0},           // almost nothing: not a row
        {40000, 50000, -1, 6710},         // the largest picture made: 1 GiB
        {0, 50000, -1, 0},
    };
    // At 40000 pixels wide a row takes 160000 bytes, and 1073741824 / 160000 = 6710.9, so 6710
    // rows. At 1920 wide with 1 GiB free, 268435456 / 7680 = 34952.5, so 34952.
    for (const Case& c : cases)
        EXPECT_EQ(ScrollHeightLimit(c.width, c.asked, c.available), c.rows) << c.width << " " << c.available;
}
