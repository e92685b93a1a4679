// Kapsel widget tests - opening and saving BMP and JPEG files, and the save
// dialog's quality panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/doc_template.h"
#include "app/kapsel_app.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "dialogs/custm_file_dlg.h"
#include "document/divuzo_doc.h"
#include "document/image_file.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"
#include "tests/ui/ui_support.h"
#include "view/divuzo_view.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Fixture for every file test. Each test gets a fresh shell state, default settings written to
// kapsel.ini in the working directory, TEMP pointed at an empty directory of its own, a tray
// reported as available, a started application, and a 40 x 30 BMP called pic.bmp to open.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shell and settings are process-wide, so they are reset before each test; without this,
        // values left by an earlier test would carry into the next.
        Shell() = ShellState();
        Shell().ProgramDir = (fs::current_path() / "prog/").string();
        Settings() = AppSettings::Defaults();
        SettingsFilePath() = (fs::current_path() / "kapsel.ini").string();
        ASSERT_TRUE(WriteSettings());
        ::setenv("TEMP", temp.Path().c_str(), 1);
        // TEMP was set just above to the test's own directory, so TempFiles sees anything a save
        // or an open leaves there; TearDown returns the tray override to -1.
        CMainFrame::SetTrayAvailableForTests(1);
        app = std::make_unique<CKapselApp>();
        ASSERT_TRUE(app->InitInstance({QStringLiteral("kapsel")}));
        ui_support::Messages().clear();
        // Colour depends on position: x * 6 goes into bits 16-23 and y * 8 into bits 8-15. For the
        // largest pixel (39, 29) these are 234 and 232, both under 256, so no value spills into
        // the next byte.
        auto dc =
            MakeImageDc(40, 30, [](int x, int y) { return (static_cast<std::uint32_t>(x * 6) << 16) | (y * 8u) << 8; });
        ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("pic.bmp"), *dc, gdi::RECT{0, 0, 40, 30}));
    }
    void TearDown() override
    {
        // The application is destroyed before TEMP is unset and the static save dialog hook is
        // cleared, so the next test starts without either.
        app.reset();
        ::unsetenv("TEMP");
        DivuzoView::SetSaveDialogRunner({});
        CMainFrame::SetTrayAvailableForTests(-1);
    }
    // The open of "開く" (the file dialog's choice goes to the template).
    DivuzoDoc* Open(const std::string& path) { return app->Template()->OpenDocumentFile(QString::fromStdString(path)); }
    // doc must be open: the frame FrameOf returns is used without a check.
    DivuzoView* ViewOf(DivuzoDoc* doc) { return app->Template()->FrameOf(doc)->GetView(); }
    // Counts every entry of the private TEMP directory; the tests expect 0 after each open and
    // save.
    int TempFiles() const
    {
        return static_cast<int>(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()));
    }
    // Checks only the first two bytes, the JPEG start marker 0xFF 0xD8; a file shorter than three
    // bytes never counts as JPEG.
    static bool IsJpeg(const std::string& path)
    {
        auto b = ReadFileBytes(path);
        return b.size() > 2 && b[0] == 0xFF && b[1] == 0xD8;
    }
    // Same check as IsJpeg for the two letters that start a BMP.
    static bool IsBmp(const std::string& path)
    {
        auto b = ReadFileBytes(path);
        return b.size() > 2 && b[0] == 'B' && b[1] == 'M';
    }

    // dir holds the pictures the tests open and write; temp is the directory TEMP points at.
    TempDir dir;
    TempDir temp;
    std::unique_ptr<CKapselApp> app;
};

} // namespace

TEST_F(FileTest, JpegOpensUnderItsOwnNameAndLeavesNoTemporaryFile)
{
    DivuzoDoc* bmp = Open(dir.File("pic.bmp"));
    ASSERT_TRUE(bmp);
    // 0 is success; a failed save returns -1, as FailedSaveSaysSoAndKeepsTheName shows.
    ASSERT_EQ(ViewOf(bmp)->SaveImageFile(dir.File("photo.JPEG"), 100), 0);
    EXPECT_TRUE(IsJpeg(dir.File("photo.JPEG")));
    EXPECT_EQ(TempFiles(), 0); // no kpstmpbmp.bmp left
    // The extension in upper case still opens as a JPEG, and the title is the file's own name.
    DivuzoDoc* jpeg = Open(dir.File("photo.JPEG"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->GetTitle(), "photo.JPEG");
    EXPECT_EQ(jpeg->DisplayRect, (gdi::RECT{0, 0, 40, 30}));
    EXPECT_EQ(TempFiles(), 0);
    // The newest recent-file entry is at index 0.
    EXPECT_EQ(app->RecentFiles().value(0), QString::fromStdString(dir.File("photo.JPEG")));
}

TEST_F(FileTest, UnsupportedAndBrokenFilesOpenNothing)
{
    WriteFileBytes(dir.File("x.gif"), {'G', 'I', 'F', '8', '9', 'a'});
    EXPECT_EQ(Open(dir.File("x.gif")), nullptr);
    EXPECT_EQ(ui_support::Messages(), std::vector<std::string>{"未対応のフォーマットです。処理を中止します。"});
    ui_support::Messages().clear();
    // The same BMP content under the mixed-case name pic.Bmp; unlike x.gif it gets no message.
    fs::copy_file(dir.File("pic.bmp"), dir.File("pic.Bmp"));
    EXPECT_EQ(Open(dir.File("pic.Bmp")), nullptr); // mixed case: refused silently
    // A file that starts like a JPEG but ends after ten bytes.
    WriteFileBytes(dir.File("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'});
    EXPECT_EQ(Open(dir.File("broken.jpg")), nullptr); // a corrupt JPEG fails the open, the program goes on
    // A FIFO named like a picture is refused at once instead of freezing the program.
    ASSERT_EQ(::mkfifo(dir.File("fifo.bmp").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo.jpg").c_str(), 0600), 0);
    ::alarm(20);
    // The alarm(20) above ends the process by SIGALRM if an open blocks on the FIFO, so a hang
    // stops the run instead of stalling it; alarm(0) below cancels it.
    EXPECT_EQ(Open(dir.File("fifo.bmp")), nullptr);
    EXPECT_EQ(Open(dir.File("fifo.jpg")), nullptr);
    ::alarm(0);
    // After the GIF's message was cleared, none of the later refusals added one.
    EXPECT_TRUE(ui_support::Messages().empty());
    EXPECT_EQ(TempFiles(), 0);
    // No refused file left a document behind.
    EXPECT_TRUE(app->Template()->Documents().empty());
}

TEST_F(FileTest, SaveWritesByNameAndFollowsTheTitle)
{
    DivuzoDoc* doc = Open(dir.File("pic.bmp"));
    ASSERT_TRUE(doc);
    DivuzoView* view = ViewOf(doc);
    ASSERT_EQ(view->SaveImageFile(dir.File("x.png"), 100), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("x.png"))[1], 'P'); // a PNG name: PNG content
    EXPECT_EQ(doc->GetTitle(), "x.png");
    EXPECT_EQ(app->Template()->FrameOf(doc)->windowTitle(), QStringLiteral("x.png"));
    // The main frame's title carries the program name and version before " - " and the document
    // title.
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("カプセル  V１．４０ - x.png"));
    ASSERT_EQ(view->SaveImageFile(dir.File("x.tif"), 100), 0);
    EXPECT_TRUE(IsBmp(dir.File("x.tif"))); // any other name: BMP content
    // Only some spellings of the extension pick JPEG: y.Jpg is written as BMP, while photo.JPEG
    // above came out as JPEG.
    ASSERT_EQ(view->SaveImageFile(dir.File("y.Jpg"), 100), 0);
    EXPECT_TRUE(IsBmp(dir.File("y.Jpg")));
    gdi::BitmapPtr back;
    // Reads the PNG back and compares its bottom-right pixel (39, 29) with the document's display
    // bitmap.
    ASSERT_EQ(LoadImageFile(dir.File("x.png"), back), LoadResult::Loaded);
    EXPECT_EQ(back->GetValue(39, 29), doc->DisplayDc->Selected()->GetValue(39, 29));
}

TEST_F(FileTest, FailedSaveSaysSoAndKeepsTheName)
{
    DivuzoDoc* doc = Open(dir.File("pic.bmp"));
    ASSERT_TRUE(doc);
    const std::string before = doc->GetPathName();
    // A missing directory fails the save for both the BMP and the JPEG path.
    EXPECT_EQ(ViewOf(doc)->SaveImageFile(dir.File("no/such/dir/a.bmp"), 100), -1);
    EXPECT_EQ(ViewOf(doc)->SaveImageFile(dir.File("no/such/dir/a.jpg"), 90), -1);
    // One message per failed save; only the first one's leading text is checked.
    ASSERT_EQ(ui_support::Messages().size(), 2u);
    EXPECT_EQ(ui_support::Messages()[0].rfind("ファイルを保存できませんでした。", 0), 0u);
    EXPECT_EQ(doc->GetPathName(), before);
    EXPECT_EQ(doc->GetTitle(), "pic.bmp");
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(FileTest, SaveCommandsAndTheDialogsAnswer)
{
    // Declared outside the block so the JPEG document is still reachable after it.
    DivuzoDoc* jpeg = nullptr;
    {
        DivuzoDoc* doc = Open(dir.File("pic.bmp"));
        ASSERT_EQ(ViewOf(doc)->SaveImageFile(dir.File("p.jpg"), 30), 0);
        jpeg = Open(dir.File("p.jpg"));
        ASSERT_TRUE(jpeg);
    }
    // "上書き保存" of a JPEG writes it again as JPEG, at quality 100: larger than at 30.
    const auto small = ReadFileBytes(dir.File("p.jpg")).size();
    // Called on the view directly rather than through Dispatch.
    app->Template()->FrameOf(jpeg)->GetView()->OnFileSave();
    EXPECT_TRUE(IsJpeg(dir.File("p.jpg")));
    EXPECT_GT(ReadFileBytes(dir.File("p.jpg")).size(), small);

    // A new image has no name: "上書き保存" asks, like "名前を付けて保存".
    int asked = 0;
    QString initial;
    // The save dialog is not shown; this runner is called instead. It counts its calls, keeps the
    // path it was offered, and answers OK with new.jpg at quality 50.
    DivuzoView::SetSaveDialogRunner([&](QWidget*, const QString& path) {
        ++asked;
        initial = path;
        return DivuzoView::SaveChoice{true, QString::fromStdString(dir.File("new.jpg")), 50};
    });
    app->MainFrame()->Dispatch(cmd::FileNew);
    // FileNew appends its document at the end of the template's list.
    DivuzoDoc* fresh = app->Template()->Documents().back();
    ASSERT_EQ(app->MainFrame()->ActiveChild()->GetDocument(), fresh);
    app->MainFrame()->Dispatch(cmd::FileSave);
    EXPECT_EQ(asked, 1);
    // An image that has never been saved offers the dialog an empty path.
    EXPECT_TRUE(initial.isEmpty());
    EXPECT_TRUE(IsJpeg(dir.File("new.jpg")));
    EXPECT_EQ(fresh->GetTitle(), "new.jpg");
    app->MainFrame()->Dispatch(cmd::FileSaveAs);
    EXPECT_EQ(asked, 2);
    // Save As offers the document's current path.
    EXPECT_EQ(initial, QString::fromStdString(dir.File("new.jpg")));
    DivuzoView::SetSaveDialogRunner([&](QWidget*, const QString&) { return DivuzoView::SaveChoice{}; }); // cancelled
    app->MainFrame()->Dispatch(cmd::FileSaveAs);
    // A cancelled Save As leaves the title as it was.
    EXPECT_EQ(fresh->GetTitle(), "new.jpg");
}

TEST(SaveDialog, QualityPanelKeepsInStep)
{
    CcustmFileDlg dlg(QStringLiteral("bmp"), QString(), QStringLiteral("ビットマップファイル(*.bmp) (*.bmp)"),
                      QStringLiteral("画像ファイルの保存"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("画像ファイルの保存"));
    // Quality starts at 95, which is also the slider's maximum; the field takes at most two
    // characters.
    EXPECT_EQ(dlg.m_nQuality, 95);
    EXPECT_EQ(dlg.Slider()->value(), 95);
    EXPECT_EQ(dlg.Slider()->maximum(), 95);
    EXPECT_EQ(dlg.Slider()->tickInterval(), 10);
    EXPECT_EQ(dlg.Spin()->value(), 95);
    EXPECT_EQ(dlg.Field()->text(), "95");
    EXPECT_EQ(dlg.Field()->maxLength(), 2);
    EXPECT_FALSE(dlg.m_bEditFocus);
    // The dialog must hold a child widget with the object name "1041".
    ASSERT_TRUE(dlg.findChild<QWidget*>(QStringLiteral("1041")));

    dlg.Slider()->setValue(40); // dragged, the field without focus
    EXPECT_EQ(dlg.m_nQuality, 40);
    EXPECT_EQ(dlg.Field()->text(), "40");
    EXPECT_EQ(dlg.Spin()->value(), 95); // the spin follows on release
    // Called by hand to act as the slider's release.
    dlg.OnReleasedCaptureSlider();
    EXPECT_EQ(dlg.Spin()->value(), 40);

    // From here the field counts as focused, so typing moves both the slider and the spin.
    dlg.OnSetFocusQualityEdit();
    dlg.Field()->setText(QString());
    EXPECT_EQ(dlg.m_nQuality, 0); // cleared
    dlg.Field()->setText(QStringLiteral("7"));
    EXPECT_EQ(dlg.m_nQuality, 7);
    EXPECT_EQ(dlg.Slider()->value(), 7);
    EXPECT_EQ(dlg.Spin()->value(), 7);
    dlg.Slider()->setValue(95);
    dlg.Field()->setText(QStringLiteral("99"));
    EXPECT_EQ(dlg.m_nQuality, 99); // above the slider's range while typed
    EXPECT_EQ(dlg.Slider()->value(), 95);
    // Focus leaves the field before the spin is used.
    dlg.OnKillFocusQualityEdit();

    dlg.Spin()->setValue(60); // the spin's arrows
    EXPECT_EQ(dlg.m_nQuality, 60);
    EXPECT_EQ(dlg.Slider()->value(), 60);
    EXPECT_EQ(dlg.Field()->text(), "60");

    // The folder label shows the path after a "Path:" and a tab.
    dlg.OnFolderChange(QStringLiteral("/home/user/画像"));
    EXPECT_EQ(dlg.FolderText()->text(), QStringLiteral("Path:\t/home/user/画像"));
}
