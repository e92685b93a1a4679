// Kapsel widget tests - the main frame, tray notifications, the popup
// anywhere, the menu bars and the application's start-up.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <malloc.h>

#include "app/child_frame.h"
#include "app/command_ids.h"
#include "app/doc_template.h"
#include "app/kapsel_app.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "capture/capture_backend.h"
#include "dialogs/options_dlg.h"
#include "dialogs/undo_setting_dlg.h"
#include "document/divuzo_doc.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"
#include "tests/ui/ui_support.h"
#include "view/divuzo_view.h"

namespace {

// One menu passed to the tracker: its object name, the position it was given, and the texts of its
// items in order, separators left out.
struct Tracked {
    QString menu;
    QPoint pos;
    QStringList items;
};

// Fixture that starts each test from default settings and empty profiles. The application is built
// only by Start, so a test can write settings or profile values first and still have them read at
// start-up.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shell() = ShellState();
        Settings() = AppSettings::Defaults();
        SettingsFilePath() = (std::filesystem::current_path() / "kapsel.ini").string();
        ASSERT_TRUE(WriteSettings());
        // The profile under the versioned name is cleared and the versionless profile's file
        // deleted, so placement and recent files from an earlier run reach no start; the upgrade
        // tests write the versioned profile themselves.
        QSettings(QStringLiteral("hanalab"), QStringLiteral("カプセルV1.40")).clear();
        std::filesystem::remove(
            QSettings(QStringLiteral("hanalab"), QStringLiteral("カプセル")).fileName().toStdString());
        CMainFrame::SetTrayAvailableForTests(1);
        ui_support::Messages().clear();
    }
    void TearDown() override
    {
        // The application goes before the tray override returns to -1.
        app.reset();
        CMainFrame::SetTrayAvailableForTests(-1);
    }
    // Builds and starts a new application with args, the first of which is the program name.
    // Returns null when InitInstance refuses.
    CMainFrame* Start(const QStringList& args = {QStringLiteral("kapsel")})
    {
        app = std::make_unique<CKapselApp>();
        if (!app->InitInstance(args))
            return nullptr;
        CMainFrame* f = app->MainFrame();
        // The pointer is fixed at (700, 500), so the position a popup is given can be compared
        // exactly.
        f->SetCursorSource([] { return QPoint(700, 500); });
        // The tracker only records the menu and never runs it, so the tests continue without
        // waiting on a menu loop.
        f->SetMenuTracker([this](QMenu* menu, QPoint pos) {
            Tracked t{menu->objectName(), pos, {}};
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    t.items << a->text();
            tracked.push_back(t);
        });
        return f;
    }
    std::unique_ptr<CKapselApp> app;
    std::vector<Tracked> tracked;
};

} // namespace

TEST_F(FrameTest, TrayDoubleClickTogglesAndRightClickHidesThenShowsTheMenu)
{
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->isVisible());
    // The tray icon comes with the first turn of the event loop, once the
    // window is on the screen.
    EXPECT_EQ(app->TrayIcon().Id(), 0u);
    // One turn of the event loop adds the icon: its Id is 0 before and 135 after.
    QCoreApplication::processEvents();
    EXPECT_EQ(app->TrayIcon().Tip(), QStringLiteral("画面のハードコピー"));
    EXPECT_EQ(app->TrayIcon().Id(), 135u);
    EXPECT_EQ(app->TrayIcon().CallbackMessage(), 0x464u);

    // Notification 0x203 for id 135 alternates between hiding and showing the frame, and
    // MainWindowShown follows each time.
    f->OnTrayNotify(135, 0x203);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(Shell().MainWindowShown, 0);
    f->OnTrayNotify(135, 0x203);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(Shell().MainWindowShown, 1);

    // These four notifications leave the window as it is and open no menu.
    for (unsigned ignored : {0x200u, 0x201u, 0x202u, 0x205u}) {
        f->OnTrayNotify(135, ignored);
        EXPECT_TRUE(f->isVisible()) << ignored;
    }
    EXPECT_TRUE(tracked.empty());

    // Notification 0x204 hides the frame and opens the menu named "135".
    f->OnTrayNotify(135, 0x204);
    EXPECT_FALSE(f->isVisible()); // hidden before the menu, dismissed or not
    EXPECT_EQ(Shell().MainWindowShown, 0);
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].menu, "135");
    // With the pointer at x 700, an x below 700 means the menu ends at the pointer; the popup
    // anywhere test below gets exactly (700, 500).
    EXPECT_LT(tracked[0].pos.x(), 700); // right edge at the pointer
    EXPECT_EQ(tracked[0].pos.y(), 500);
    EXPECT_EQ(tracked[0].items.first(), QStringLiteral("アクティブウィンドウ"));
    EXPECT_EQ(tracked[0].items.last(), QStringLiteral("終了(&X)"));

    f->show();
    f->OnTrayNotify(0, 0x204); // no identifier: hide only
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(tracked.size(), 1u);
}

TEST_F(FrameTest, PopupAnywhereHidesOnlyForTheConfiguredKeys)
{
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    // With MouseCtrlType 2, the first argument of OnRButtonUp decides: 8 shows the menu without
    // hiding, 4 hides and shows it.
    Settings().MouseCtrlType = 2;
    f->OnRButtonUp(8, QPoint());
    EXPECT_TRUE(f->isVisible()); // Ctrl while Shift is configured: menu, no hiding
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].menu, "135");
    EXPECT_EQ(tracked[0].pos, QPoint(700, 500)); // left edge at the pointer
    f->OnRButtonUp(4, QPoint());
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(Shell().MainWindowShown, 1); // not changed by the popup anywhere
    EXPECT_EQ(tracked.size(), 2u);
    // With MouseCtrlType 3, 8 alone no longer hides, while 12, which is 4 and 8 together, does.
    Settings().MouseCtrlType = 3;
    f->show();
    f->OnRButtonUp(8, QPoint());
    EXPECT_TRUE(f->isVisible());
    f->OnRButtonUp(12, QPoint());
    EXPECT_FALSE(f->isVisible());
}

TEST_F(FrameTest, CloseHidesExitEndsAndSavesPlacement)
{
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    f->setGeometry(40, 50, 640, 480);
    // Closing only hides: no exit is requested and no placement is written yet.
    f->close();
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(Shell().MainWindowShown, 0);
    EXPECT_EQ(Shell().ExitRequested, 0);
    EXPECT_FALSE(QSettings(QStringLiteral("hanalab"), QStringLiteral("カプセル")).contains("Settings/WindowPos"));

    // Exit sets the flag, and the placement is written once the event loop has turned.
    f->Dispatch(cmd::AppExit);
    EXPECT_EQ(Shell().ExitRequested, 1);
    QApplication::processEvents();
    const QString pos =
        QSettings(QStringLiteral("hanalab"), QStringLiteral("カプセル")).value("Settings/WindowPos").toString();
    // The last four numbers are left, top, right and bottom: 40 + 640 = 680 and 50 + 480 = 530.
    EXPECT_EQ(pos, QStringLiteral("0:1:-1:-1:-1:-1:40:50:680:530"));
    EXPECT_TRUE(ui_support::Messages().empty()); // no question about open images

    // The next start takes the saved rectangle.
    app.reset();
    // Shell state is process-wide, so it is reset before the second start reads the saved
    // rectangle.
    Shell() = ShellState();
    CMainFrame* again = Start();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->geometry(), QRect(40, 50, 640, 480));
}

// A capture that fails while the window is hidden says why in the status
// bar; once the window is back the message stands alone (the "レディ" pane
// under it would print over it) and the pane returns when it ends.
TEST_F(FrameTest, AMessageShownWhileHiddenIsNotPrintedOverTheReadyPane)
{
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    f->show();
    // The status bar's label named MessagePane shows the idle text.
    QLabel* ready = f->statusBar()->findChild<QLabel*>(QStringLiteral("MessagePane"));
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->isVisible());
    f->hide();
    // Reported while the frame is hidden.
    ReportCaptureStatus(QStringLiteral("デスクトップのポータルから画像を受け取れませんでした。"));
    f->show();
    EXPECT_EQ(f->statusBar()->currentMessage(),
              QStringLiteral("デスクトップのポータルから画像を受け取れませんでした。"));
    EXPECT_FALSE(ready->isVisible());
    f->statusBar()->clearMessage(); // what the message's time running out does
    EXPECT_TRUE(ready->isVisible());
    EXPECT_EQ(ready->text(), QStringLiteral("レディ"));
}

// An upgrade keeps the placement and the recent files: the profile of the
// versioned name is read once into the versionless one, then left alone.
TEST_F(FrameTest, AnUpgradeKeepsThePlacementAndTheRecentFiles)
{
    testing_support::TempDir dir;
    const QString picture = QString::fromStdString(dir.File("old.bmp"));
    {
        QSettings earlier(QStringLiteral("hanalab"), QStringLiteral("カプセルV1.40"));
        earlier.setValue("Settings/WindowPos", QStringLiteral("0:1:-1:-1:-1:-1:60:70:700:550"));
        earlier.setValue("Recent File List/File1", picture);
    }
    // The first start reads the versioned profile: 60, 70 to 700, 550 gives 640 x 480 at (60, 70).
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->geometry(), QRect(60, 70, 640, 480));
    EXPECT_EQ(app->RecentFiles(), QStringList{picture});
    QSettings kept(QStringLiteral("hanalab"), QStringLiteral("カプセル"));
    // Starting creates the versionless profile's file and copies the recent files into it.
    EXPECT_TRUE(QFileInfo::exists(kept.fileName()));
    EXPECT_EQ(kept.value("Recent File List/File1").toString(), picture);

    // Read once: what the earlier release's file says later is not taken.
    f->setGeometry(80, 90, 640, 480);
    f->Dispatch(cmd::AppExit);
    QApplication::processEvents();
    app.reset();
    QSettings(QStringLiteral("hanalab"), QStringLiteral("カプセルV1.40"))
        .setValue("Settings/WindowPos", QStringLiteral("0:1:-1:-1:-1:-1:10:10:650:490"));
    Shell() = ShellState();
    CMainFrame* again = Start();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->geometry(), QRect(80, 90, 640, 480));
    EXPECT_EQ(QSettings(QStringLiteral("hanalab"), QStringLiteral("カプセルV1.40"))
                  .value("Recent File List/File1")
                  .toString(),
              picture); // the earlier file stays for the earlier release
}

TEST_F(FrameTest, NineNumbersAreIgnored)
{
    // The placement has nine numbers, one short of the ten written on exit.
    QSettings(QStringLiteral("hanalab"), QStringLiteral("カプセルV1.40"))
        .setValue("Settings/WindowPos", QStringLiteral("0:1:-1:-1:-1:-1:40:50:680"));
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    EXPECT_NE(f->geometry(), QRect(40, 50, 640, 0));
    // The short list is not used, and the frame does not end up with zero height.
    EXPECT_GT(f->geometry().height(), 0);
}

TEST_F(FrameTest, WithoutATrayTheWindowMinimisesInsteadOfVanishing)
{
    CMainFrame::SetTrayAvailableForTests(0);
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    // With no tray, closing minimises the frame and leaves it visible.
    f->close();
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->isMinimized());
    EXPECT_EQ(Shell().MainWindowShown, 0);
}

TEST_F(FrameTest, StartInTrayStartsHidden)
{
    // Written to the settings file before Start, since InitInstance reads the file.
    Settings().StartInTray = 1;
    WriteSettings();
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isVisible());
    // The frame is hidden at start, yet MainWindowShown reads 1.
    EXPECT_EQ(Shell().MainWindowShown, 1);
}

TEST_F(FrameTest, MenuBarFollowsTheImageWindowsAndToolBarStates)
{
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    // Menu 128 is current while there is no image window; 129 once one exists.
    EXPECT_EQ(f->CurrentMenuId(), 128);
    // Enabled states are read after an idle update, which refreshes them.
    f->OnIdleUpdate();
    // Finds the tool bar action whose object name is the command id in decimal; null when none
    // matches.
    auto toolAction = [f](unsigned id) {
        for (QAction* a : f->ToolBar()->actions())
            if (a->objectName() == QString::number(id))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_EQ(f->ToolBar()->actions().size(), 11);
    EXPECT_TRUE(toolAction(cmd::FileNew)->isEnabled());
    EXPECT_FALSE(toolAction(cmd::FileSave)->isEnabled()); // nobody handles it without an image

    f->Dispatch(cmd::FileNew);
    EXPECT_EQ(f->CurrentMenuId(), 129);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("カプセル  V１．４０ - KPS_DOC1"));
    // A new blank image is 500 x 500.
    EXPECT_EQ(Shell().NewBlankImage, 1);
    ASSERT_EQ(app->Template()->Documents().size(), 1u);
    EXPECT_EQ(app->Template()->Documents()[0]->DisplayRect, (gdi::RECT{0, 0, 500, 500}));
    f->Dispatch(cmd::FileNew);
    // Each new image takes the next number in its default name.
    EXPECT_EQ(f->windowTitle(), QStringLiteral("カプセル  V１．４０ - KPS_DOC2"));

    // Closing every sub-window and turning the event loop empties the document list and brings
    // back menu 128 and the bare title.
    for (QMdiSubWindow* w : f->MdiArea()->subWindowList())
        w->close();
    QApplication::processEvents();
    EXPECT_TRUE(app->Template()->Documents().empty());
    EXPECT_EQ(f->CurrentMenuId(), 128);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("カプセル  V１．４０"));
}

TEST_F(FrameTest, DialogCommandsOpenAtMostOnce)
{
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    int seen = 0;
    // Runs while the options dialog is open. A second Options command at that point must not open
    // another, so the visible top-level options dialogs are counted.
    ui_support::WhenDialogOpens<COptionsDlg>([&](COptionsDlg*) {
        EXPECT_EQ(Shell().OptionsDlgOpen, 1);
        f->Dispatch(cmd::Options); // from the tray menu, say: nothing happens
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            open += qobject_cast<COptionsDlg*>(w) && w->isVisible();
        seen = open;
    });
    f->Dispatch(cmd::Options);
    EXPECT_EQ(seen, 1);
    // The open flag is cleared once the dialog has closed.
    EXPECT_EQ(Shell().OptionsDlgOpen, 0);

    bool undoSeen = false;
    // Same check for the undo setting dialog: a second UndoDefault while it is open must add
    // nothing.
    ui_support::WhenDialogOpens<CUndoSettingDlg>([&](CUndoSettingDlg*) {
        undoSeen = Shell().UndoDlgOpen == 1;
        f->Dispatch(cmd::UndoDefault);
    });
    f->Dispatch(cmd::UndoDefault);
    EXPECT_TRUE(undoSeen);
    EXPECT_EQ(Shell().UndoDlgOpen, 0);
}

TEST_F(FrameTest, CommandLineFileOpensOrIsNamedInAMessage)
{
    testing_support::TempDir dir;
    auto dc = testing_support::MakeImageDc(30, 20, testing_support::Pattern);
    ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("shot.bmp"), *dc, gdi::RECT{0, 0, 30, 20}));
    // The "-x" argument comes before the path, and the file still opens as a document and enters
    // the recent list.
    CMainFrame* f =
        Start({QStringLiteral("kapsel"), QStringLiteral("-x"), QString::fromStdString(dir.File("shot.bmp"))});
    ASSERT_TRUE(f);
    ASSERT_EQ(app->Template()->Documents().size(), 1u);
    EXPECT_EQ(app->Template()->Documents()[0]->GetTitle(), "shot.bmp");
    EXPECT_EQ(app->RecentFiles().value(0), QString::fromStdString(dir.File("shot.bmp")));
    app.reset();
    Shell() = ShellState();
    // A file that does not open is named in a message, and the program starts.
    ui_support::Messages().clear();
    // Start still succeeds; the message is the fixed text, a newline, and the path.
    ASSERT_TRUE(Start({QStringLiteral("kapsel"), QString::fromStdString(dir.File("missing.bmp"))}));
    EXPECT_EQ(ui_support::Messages(),
              std::vector<std::string>{"ファイルを開けませんでした。\n" + dir.File("missing.bmp")});
    EXPECT_TRUE(app->Template()->Documents().empty());

    // A recent-file entry that no longer opens: its message, then it leaves the list.
    ui_support::Messages().clear();
    // Opening again puts shot.bmp first in the recent list; FileMru1 then takes that first entry,
    // now deleted on disk.
    ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(dir.File("shot.bmp"))));
    std::filesystem::remove(dir.File("shot.bmp"));
    ASSERT_EQ(app->RecentFiles().value(0), QString::fromStdString(dir.File("shot.bmp")));
    app->OnCommand(cmd::FileMru1);
    EXPECT_EQ(ui_support::Messages(),
              std::vector<std::string>{"ファイルを開けませんでした。\n" + dir.File("shot.bmp")});
    EXPECT_FALSE(app->RecentFiles().contains(QString::fromStdString(dir.File("shot.bmp"))));
}

TEST_F(FrameTest, SecondInstanceEndsAtOnce)
{
    ASSERT_TRUE(Start());
    // Started from a folder without a settings file: no message about it,
    // no file made; the running instance is asked instead.
    testing_support::TempDir elsewhere;
    // The settings path points at an empty directory for the second instance and is put back at
    // the end.
    const std::string kept = SettingsFilePath();
    SettingsFilePath() = elsewhere.File("kapsel.ini");
    ui_support::Messages().clear();
    CKapselApp second;
    // The second instance refuses to start and builds no frame, no tray icon and no settings file.
    EXPECT_FALSE(second.InitInstance({QStringLiteral("kapsel")}));
    EXPECT_TRUE(second.AnotherInstanceRuns());
    EXPECT_EQ(second.MainFrame(), nullptr);
    EXPECT_FALSE(second.TrayIcon().IsAdded());
    EXPECT_TRUE(ui_support::Messages().empty());
    EXPECT_FALSE(std::filesystem::exists(elsewhere.File("kapsel.ini")));
    SettingsFilePath() = kept;
}

TEST_F(FrameTest, TheDrawMenuAndBarFollowTheActiveImageWindow)
{
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    f->show();
    // Returns the texts of the menu bar's top-level menus in order.
    auto titles = [f] {
        QStringList t;
        for (QAction* a : f->menuBar()->actions())
            t << a->text();
        return t;
    };
    // Finds the draw tool bar action whose object name is the command id in decimal, or null.
    auto drawAction = [f](unsigned id) {
        for (QAction* a : f->DrawToolBar()->actions())
            if (a->objectName() == QString::number(id))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    EXPECT_FALSE(titles().contains(QStringLiteral("描画(&D)")));
    f->OnIdleUpdate();
    // The bar's actions exist before any image window, but stay disabled.
    ASSERT_TRUE(drawAction(cmd::DrawSelect + 1));
    EXPECT_FALSE(drawAction(cmd::DrawSelect + 1)->isEnabled()); // no image window
    EXPECT_FALSE(drawAction(cmd::DrawPalette)->isEnabled());

    f->Dispatch(cmd::FileNew);
    QApplication::processEvents();
    // The draw menu appears only with an image window, placed right after the edit menu.
    EXPECT_EQ(titles().indexOf(QStringLiteral("描画(&D)")), titles().indexOf(QStringLiteral("編集(&E)")) + 1);
    f->OnIdleUpdate();
    EXPECT_TRUE(drawAction(cmd::DrawSelect + 1)->isEnabled());
    // The tool at DrawSelect is checked in a new image window.
    EXPECT_TRUE(drawAction(cmd::DrawSelect)->isChecked());
    // A tool's key in the image window checks its button.
    DivuzoView* view = f->ActiveChild()->GetView();
    // The A key picks the Arrow tool; its button, DrawSelect + 4, is checked only after the idle
    // update.
    QTest::keyClick(view, Qt::Key_A);
    f->OnIdleUpdate();
    EXPECT_EQ(view->CurrentDrawTool(), DivuzoView::DrawTool::Arrow);
    EXPECT_TRUE(drawAction(cmd::DrawSelect + 4)->isChecked());
    EXPECT_FALSE(drawAction(cmd::DrawSelect)->isChecked());
    // The width button shows the tool's width; its menu sets it.
    EXPECT_EQ(f->WidthButton()->text(), QStringLiteral("太さ %1").arg(view->CurrentStyle().width));
    QMenu* widths = f->WidthButton()->menu();
    // Emitted by hand so the width menu fills its entries without being shown.
    Q_EMIT widths->aboutToShow();
    QAction* twelve = nullptr;
    for (QAction* a : widths->actions())
        if (a->text() == QStringLiteral("12"))
            twelve = a;
    ASSERT_TRUE(twelve);
    twelve->trigger();
    EXPECT_EQ(view->CurrentStyle().width, 12);
    f->OnIdleUpdate();
    EXPECT_EQ(f->WidthButton()->text(), QStringLiteral("太さ 12"));
    // The bar shows and hides from 表示 like the first one.
    EXPECT_TRUE(f->DrawToolBar()->isVisible());
    // The menu command's checked state follows the bar's visibility.
    EXPECT_TRUE(f->Update(cmd::ViewDrawToolbar).checked);
    f->Dispatch(cmd::ViewDrawToolbar);
    QApplication::processEvents();
    EXPECT_FALSE(f->DrawToolBar()->isVisible());
    EXPECT_FALSE(f->Update(cmd::ViewDrawToolbar).checked);
    EXPECT_TRUE(f->ToolBar()->isVisible());
}

TEST_F(FrameTest, APlacementNoScreenShowsIsRestoredOnScreen)
{
    // A placement far outside any screen: 5000, 4000 to 5300, 4200, so 300 x 200.
    QSettings(QStringLiteral("hanalab"), QStringLiteral("カプセルV1.40"))
        .setValue(QStringLiteral("Settings/WindowPos"), QStringLiteral("0:1:-1:-1:-1:-1:5000:4000:5300:4200"));
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(f->geometry().topLeft())) << f->geometry().x() << "," << f->geometry().y();
    EXPECT_TRUE(screen.contains(f->geometry().topRight()));
    // The size is kept while the position moves onto the screen; on failure the sizes of the frame
    // and its bars are printed.
    EXPECT_EQ(f->geometry().size(), QSize(300, 200))
        << f->geometry().width() << "x" << f->geometry().height() << " min " << f->minimumSizeHint().width() << "x"
        << f->minimumSizeHint().height() << " bars " << f->ToolBar()->sizeHint().height() << " "
        << f->DrawToolBar()->sizeHint().height() << " " << f->DrawToolBar()->minimumSizeHint().height();
}

TEST_F(FrameTest, CloseNewWindowTheWindowListAndCtrlF6)
{
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    f->show();
    CDocTemplate* t = app->Template();
    // Close and New Window need an image window.
    EXPECT_FALSE(f->Update(cmd::FileClose).enabled); // no image window
    EXPECT_FALSE(f->Update(cmd::WindowNew).enabled);
    for (int i = 0; i < 3; ++i)
        app->OnFileNew();
    ASSERT_EQ(t->Documents().size(), 3u);
    DivuzoDoc* third = t->Documents()[2];
    EXPECT_TRUE(f->Update(cmd::FileClose).enabled);
    EXPECT_TRUE(f->Update(cmd::WindowNew).enabled);

    // A second window on the active (third) image: same document, titled :1 and :2.
    f->Dispatch(cmd::WindowNew);
    ASSERT_EQ(t->FramesOf(third).size(), 2u);
    EXPECT_EQ(t->Documents().size(), 3u);
    EXPECT_EQ(t->FramesOf(third)[0]->windowTitle(), QStringLiteral("KPS_DOC3:1"));
    EXPECT_EQ(t->FramesOf(third)[1]->windowTitle(), QStringLiteral("KPS_DOC3:2"));
    EXPECT_EQ(t->FramesOf(third)[1]->GetView()->GetDocument(), third);

    // A change made in one window shows in the other: it follows the new size.
    DivuzoView* a = t->FramesOf(third)[0]->GetView();
    DivuzoView* b = t->FramesOf(third)[1]->GetView();
    f->OnIdleUpdate();
    // Select all and a zoom in window a; after the idle update, window b's horizontal scroll range
    // matches.
    a->OnSelectAll();
    a->OnZoomPreset(cmd::ZoomFirst + 4); // 50 %
    f->OnIdleUpdate();
    EXPECT_EQ(b->horizontalScrollBar()->maximum(), a->horizontalScrollBar()->maximum());

    // The ウィンドウ menu lists the four windows, the active one checked.
    QMenu* windowMenu = nullptr;
    for (QAction* act : f->menuBar()->actions())
        if (act->menu() && act->menu()->title().startsWith(QStringLiteral("ウィンドウ")))
            windowMenu = act->menu();
    ASSERT_TRUE(windowMenu);
    // Entries added by FillWindowList carry the kapselWindowList property and are numbered from &1
    // in window order; the newest window is active.
    f->FillWindowList(windowMenu);
    QStringList listed;
    QString checked;
    for (QAction* act : windowMenu->actions())
        if (act->property("kapselWindowList").toBool() && !act->isSeparator()) {
            listed << act->text();
            if (act->isChecked())
                checked = act->text();
        }
    EXPECT_EQ(listed, (QStringList{QStringLiteral("&1 KPS_DOC1"), QStringLiteral("&2 KPS_DOC2"),
                                   QStringLiteral("&3 KPS_DOC3:1"), QStringLiteral("&4 KPS_DOC3:2")}));
    EXPECT_EQ(checked, QStringLiteral("&4 KPS_DOC3:2"));
    f->FillWindowList(windowMenu); // filled anew, not twice
    int count = 0;
    for (QAction* act : windowMenu->actions())
        count += act->property("kapselWindowList").toBool() && !act->isSeparator();
    EXPECT_EQ(count, 4);
    // Choosing an entry activates that window.
    for (QAction* act : windowMenu->actions())
        if (act->text() == QStringLiteral("&1 KPS_DOC1"))
            act->trigger();
    EXPECT_EQ(f->MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("KPS_DOC1"));

    // Ctrl+F6 and Ctrl+Shift+F6 step through the windows.
    QApplication::setActiveWindow(f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    QTest::keyClick(f, Qt::Key_F6, Qt::ControlModifier);
    const QString afterNext = f->MdiArea()->activeSubWindow()->windowTitle();
    EXPECT_NE(afterNext, QStringLiteral("KPS_DOC1"));
    QTest::keyClick(f, Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f->MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("KPS_DOC1"));

    // Closing one window of the third image leaves the other with the image.
    f->MdiArea()->setActiveSubWindow(t->FramesOf(third)[1]);
    t->FramesOf(third)[1]->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(t->FramesOf(third).size(), 1u);
    // The remaining window drops the ":1" suffix.
    EXPECT_EQ(t->FramesOf(third)[0]->windowTitle(), QStringLiteral("KPS_DOC3"));
    // 閉じる closes the active image.
    f->MdiArea()->setActiveSubWindow(t->FrameOf(third));
    f->Dispatch(cmd::FileClose);
    QCoreApplication::processEvents();
    EXPECT_EQ(t->Documents().size(), 2u);
    EXPECT_TRUE(t->FramesOf(third).empty());
}

namespace {

// Records the commands it is given; its context is an object of its own.
struct RecordingDispatcher : CommandDispatcher {
    // Commands received by Dispatch, in order.
    std::vector<unsigned> given;
    // Replaced by the test to make the old context object go away.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    void Dispatch(unsigned id) override { given.push_back(id); }
    CmdUI Update(unsigned id) override
    {
        CmdUI ui;
        ui.id = id;
        ui.enabled = true;
        return ui;
    }
    QObject* Context() override { return context.get(); }
};

} // namespace

TEST(MenuCommands, RunFromTheEventLoopAfterTheMenuHasClosedAndNotOnceTheirTargetHasGone)
{
    RecordingDispatcher dispatcher;
    // The first popup of the tray menu resource is built with the recording dispatcher as target.
    const res::Menu& tray = res::GetMenu(res::kMenuTray);
    for (const bool targetGoes : {false, true}) {
        SCOPED_TRACE(targetGoes ? "target gone" : "target kept");
        dispatcher.given.clear();
        std::unique_ptr<QMenu> menu(BuildPopup(tray.popups.front(), nullptr, &dispatcher));
        QAction* capture = nullptr;
        for (QAction* a : menu->actions())
            if (CommandOf(a) == cmd::CaptureDesktop)
                capture = a;
        ASSERT_NE(capture, nullptr);
        // Triggering does not dispatch at once; the command waits for the event loop.
        capture->trigger();
        EXPECT_TRUE(dispatcher.given.empty()) << "run inside the menu's own handler";
        menu.reset(); // the menu goes as a tracked popup does after exec
        if (targetGoes)
            dispatcher.context = std::make_unique<QObject>();
        QCoreApplication::processEvents();
        EXPECT_EQ(dispatcher.given, targetGoes ? std::vector<unsigned>{} : std::vector<unsigned>{cmd::CaptureDesktop});
    }
}

TEST_F(FrameTest, OpeningAndClosingImageWindowsKeepsMemoryFlat)
{
    CMainFrame* f = Start();
    ASSERT_TRUE(f);
    // A picture file of 1200 x 1600, opened and closed, and a new image.
    const std::string picture = (std::filesystem::current_path() / "memory.bmp").string();
    {
        auto dc = testing_support::MakeImageDc(1200, 1600, testing_support::Pattern);
        ASSERT_TRUE(raster::SaveDcToBmpFile(picture, *dc, gdi::RECT{0, 0, 1200, 1600}));
    }
    // One round: open the large picture, close it, make a new image, close that, and deliver
    // deferred deletes so the closed windows are freed before anything is measured.
    auto cycle = [&] {
        ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(picture)));
        f->Dispatch(cmd::FileClose);
        f->Dispatch(cmd::FileNew);
        f->Dispatch(cmd::FileClose);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Counts the menus owned directly by the menu bar; this must not grow from round to round.
    auto ownedMenus = [f] { return f->menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(); };
    for (int i = 0; i < 10; ++i) // caches of the toolkit fill on the first rounds
        cycle();
    ASSERT_EQ(f->CurrentMenuId(), 128);
    // Measured after ten warm-up rounds, once the toolkit's caches have filled.
    const qsizetype menusBefore = ownedMenus();
    ::malloc_trim(0);
    // mallinfo2's uordblks counts bytes in use in the heap and hblkhd bytes in separately mapped
    // blocks; the trim just before hands free memory back first.
    const std::size_t heapBefore = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
    for (int i = 0; i < 50; ++i)
        cycle();
    ::malloc_trim(0);
    const std::size_t heapAfter = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
    EXPECT_TRUE(app->Template()->Documents().empty());
    EXPECT_EQ(ownedMenus(), menusBefore) << "menus of earlier menu bars are kept";
    // Each round built and dropped four menu bars and images of 8 MB and 1 MB
    // (in use: allocated from the heap and mapped alone).
    EXPECT_LT(heapAfter, heapBefore + 1024 * 1024) << heapBefore << " -> " << heapAfter << " bytes in use";
}
