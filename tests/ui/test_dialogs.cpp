// Kapsel widget tests - the settings dialogs and the about box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "app/launch.h"
#include "app/settings.h"
#include "dialogs/about_dlg.h"
#include "dialogs/dialog_util.h"
#include "dialogs/input_dlgs.h"
#include "dialogs/options_dlg.h"
#include "dialogs/popup_setting_dlg.h"
#include "dialogs/undo_setting_dlg.h"
#include "tests/ui/ui_support.h"

using ui_support::Control;

namespace {

// Fixture that gives each test the default settings, a freshly written settings file in the
// working directory and an empty message log. This keeps one test's stored values from reaching
// the next through either the in-memory settings or the file.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before the path is set so that the file written next holds only the defaults.
        Settings() = AppSettings::Defaults();
        SettingsFilePath() = (std::filesystem::current_path() / "kapsel.ini").string();
        // ASSERT stops the test here if the file cannot be written, so later FileText comparisons
        // never run against a stale or missing file.
        ASSERT_TRUE(WriteSettings());
        ui_support::Messages().clear();
    }
    // Reads the whole settings file byte for byte. Binary mode keeps line endings as written, so
    // tests can compare the text exactly or parse it with ParseSettings.
    static std::string FileText()
    {
        std::ifstream in(SettingsFilePath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// Finds a control by its object name, which is its numeric id as a decimal string. A missing
// control counts as not shown, so a wrong id fails the expectation instead of crashing. isHidden
// is used because most dialogs here are never put on screen, and isVisible would then be false for
// every child.
bool Shown(QWidget* dlg, int id)
{
    QWidget* w = dlg->findChild<QWidget*>(QString::number(id));
    return w && !w->isHidden();
}

} // namespace

TEST_F(DialogTest, OptionsVisibilityRule)
{
    // Each row gives both settings and the expected visibility of two groups of controls. The
    // table encodes the rule that the first group follows AutoSave alone, while the second group
    // needs both AutoSave and RunExternal; for example, {false, true} hides both groups.
    struct Case {
        bool autoSave, runExternal;
        bool saveRowShown, programRowShown;
    };
    const Case cases[] = {{false, false, false, false},
                          {false, true, false, false},
                          {true, false, true, false},
                          {true, true, true, true}};
    for (const Case& c : cases) {
        Settings().AutoSave = c.autoSave;
        Settings().RunExternal = c.runExternal;
        // A new dialog is built for each case because the test relies on the dialog taking its
        // initial visibility from Settings when it is constructed.
        COptionsDlg dlg;
        for (int id : {1020, 1008, 1004})
            EXPECT_EQ(Shown(&dlg, id), c.saveRowShown) << id << " autoSave " << c.autoSave;
        for (int id : {1006, 1005, 1014})
            EXPECT_EQ(Shown(&dlg, id), c.programRowShown) << id << " run " << c.runExternal;
    }
    // Checking 1003 by hand shows the program row too when 1004 was checked.
    Settings().AutoSave = 0;
    Settings().RunExternal = 1;
    COptionsDlg dlg;
    // The dialog is shown before clicking, so the checkbox handlers act on a live layout.
    dlg.show();
    Control<QCheckBox>(&dlg, 1003)->click();
    for (int id : {1020, 1008, 1004, 1006, 1005, 1014})
        EXPECT_TRUE(Shown(&dlg, id)) << id;
    // Unchecking 1004 hides only the second group; 1020 stays visible because 1003 is still
    // checked.
    Control<QCheckBox>(&dlg, 1004)->click();
    for (int id : {1006, 1005, 1014})
        EXPECT_FALSE(Shown(&dlg, id)) << id;
    EXPECT_TRUE(Shown(&dlg, 1020));
}

TEST_F(DialogTest, OptionsOkStoresReplacementsForEmptyFields)
{
    Settings().DelayTime = 0;
    // Turning AutoSave off hides the first group, yet its cleared fields still get replacement
    // values on OK.
    Settings().AutoSave = 0; // hidden fields are stored too
    COptionsDlg dlg;
    EXPECT_EQ(Control<QLineEdit>(&dlg, 1000)->text(), "");
    // Every field cleared here must come back from OK with a replacement: fixed program strings
    // for some fields, SettingsReplacement paths for the file fields, and 500 for the empty delay
    // field.
    for (int id : {1020, 1005, 1010, 1017, 1018})
        Control<QLineEdit>(&dlg, id)->clear();
    Control<QCheckBox>(&dlg, 1009)->setChecked(true);
    // The button named 1 accepts the dialog; the cancel test uses 2 to reject it.
    Control<QPushButton>(&dlg, 1)->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const AppSettings& s = Settings();
    EXPECT_EQ(s.DelayTime, 500);
    EXPECT_EQ(s.AutoSaveFile, SettingsReplacement::AutoSaveFile());
    EXPECT_EQ(s.ExternalProgram, "xdg-open %BMP");
    EXPECT_EQ(s.EditorTitle, "ﾍﾟｲﾝﾄﾌﾞﾗｼ起動");
    EXPECT_EQ(s.EditorProgram, "xdg-open");
    EXPECT_EQ(s.EditorWorkFile, SettingsReplacement::EditorWorkFile());
    EXPECT_EQ(s.StartInTray, 1);
    // The settings parsed from the file equal the in-memory settings, which shows that OK writes
    // the file immediately.
    EXPECT_EQ(ParseSettings(FileText()), s); // written at once
}

TEST_F(DialogTest, OptionsTypedZeroAndCheckBoxes)
{
    COptionsDlg dlg;
    // A typed "0" is stored as zero, whereas an empty field becomes 500.
    Control<QLineEdit>(&dlg, 1000)->setText(QStringLiteral("0"));
    Control<QCheckBox>(&dlg, 1001)->setChecked(false);
    Control<QCheckBox>(&dlg, 1002)->setChecked(false);
    Control<QLineEdit>(&dlg, 1017)->setText(QStringLiteral("/usr/bin/gimp"));
    // Calling accept() directly is enough to store the fields, without going through the OK
    // button.
    dlg.accept();
    EXPECT_EQ(Settings().DelayTime, 0);
    EXPECT_EQ(Settings().IncludeFrame, 0);
    EXPECT_EQ(Settings().CopyToClipboard, 0);
    EXPECT_EQ(Settings().EditorProgram, "/usr/bin/gimp");
    // The delay field takes digits only.
    EXPECT_FALSE(Control<QLineEdit>(&dlg, 1000)->validator() == nullptr);
}

// Cancel must leave both the in-memory settings and the file's bytes unchanged, even after edits
// in the dialog.
TEST_F(DialogTest, OptionsCancelChangesNothing)
{
    const AppSettings before = Settings();
    const std::string file = FileText();
    COptionsDlg dlg;
    Control<QLineEdit>(&dlg, 1000)->setText(QStringLiteral("9999"));
    Control<QCheckBox>(&dlg, 1003)->setChecked(true);
    Control<QPushButton>(&dlg, 2)->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(Settings(), before);
    EXPECT_EQ(FileText(), file);
}

// The file chooser is replaced by a lambda that records the title and returns answer. This lets
// the test drive both a chosen path and a cancel, which is an empty string. The previous chooser
// is restored at the end.
TEST_F(DialogTest, OptionsBrowseReplacesOrEmptiesTheField)
{
    Settings().AutoSave = 1;
    Settings().RunExternal = 1;
    COptionsDlg dlg;
    QString answer;
    QString askedTitle;
    auto old = dialogs::SetOpenFileChooser([&](QWidget*, const QString& title, const QString&) {
        askedTitle = title;
        return answer;
    });
    answer = QStringLiteral("/opt/viewer");
    // Browse button 1015 asks with the title checked below and puts the answer into field 1017.
    Control<QPushButton>(&dlg, 1015)->click();
    EXPECT_EQ(Control<QLineEdit>(&dlg, 1017)->text(), "/opt/viewer");
    EXPECT_EQ(askedTitle, QStringLiteral("実行ﾌﾟﾛｸﾞﾗﾑの選択"));
    answer.clear(); // cancelled
    // An empty answer empties field 1005 instead of keeping its text. On OK the empty field then
    // gets its replacement, so ExternalProgram ends up as the default command.
    Control<QPushButton>(&dlg, 1014)->click();
    EXPECT_EQ(Control<QLineEdit>(&dlg, 1005)->text(), "");
    dlg.accept();
    EXPECT_EQ(Settings().ExternalProgram, "xdg-open %BMP");
    EXPECT_EQ(Settings().EditorProgram, "/opt/viewer");
    // All checks above are EXPECT, so a failing check does not skip this restore.
    dialogs::SetOpenFileChooser(old);
}

// The two blocks are scoped so each dialog is destroyed before the next settings are prepared.
TEST_F(DialogTest, PopupDialogStoresAndWrites)
{
    {
        Settings().PopupAnywhere = 1;
        Settings().MouseCtrlType = 2;
        CPopupSettingDlg dlg;
        EXPECT_TRUE(Control<QCheckBox>(&dlg, 1030)->isChecked());
        // MouseCtrlType 2 appears as radio 1033 checked, and picking 1034 stores 3.
        EXPECT_TRUE(Control<QRadioButton>(&dlg, 1033)->isChecked());
        Control<QRadioButton>(&dlg, 1034)->setChecked(true);
        dlg.accept();
        EXPECT_EQ(Settings().MouseCtrlType, 3);
        EXPECT_EQ(ParseSettings(FileText()).MouseCtrlType, 3);
    }
    {
        Settings().PopupAnywhere = 0;
        Settings().MouseCtrlType = 0;
        CPopupSettingDlg dlg;
        // With MouseCtrlType 0 no radio button is checked, and accepting without a change keeps 0
        // rather than choosing a default.
        EXPECT_FALSE(Control<QRadioButton>(&dlg, 1032)->isChecked());
        EXPECT_FALSE(Control<QRadioButton>(&dlg, 1033)->isChecked());
        EXPECT_FALSE(Control<QRadioButton>(&dlg, 1034)->isChecked());
        dlg.accept();
        EXPECT_EQ(Settings().PopupAnywhere, 0);
        EXPECT_EQ(Settings().MouseCtrlType, 0);
    }
}

TEST_F(DialogTest, UndoDialogStartsFromTheSetting)
{
    Settings().UndoDefault = 1;
    {
        CUndoSettingDlg dlg;
        EXPECT_TRUE(Control<QRadioButton>(&dlg, 1045)->isChecked());
        Control<QRadioButton>(&dlg, 1046)->setChecked(true);
        // The dialog is scoped so that the second dialog is built from the stored value alone.
        Control<QPushButton>(&dlg, 1)->click();
    }
    EXPECT_EQ(Settings().UndoDefault, 0);
    EXPECT_EQ(ParseSettings(FileText()).UndoDefault, 0);
    CUndoSettingDlg again;
    // The new dialog checks 1046 after UndoDefault became 0, while 1045 was checked for 1.
    EXPECT_TRUE(Control<QRadioButton>(&again, 1046)->isChecked());
    EXPECT_EQ(again.windowTitle(), QStringLiteral("ﾀﾞｲｱﾛｸﾞ"));
}

// All label texts are collected. The second string is searched in the joined text because it may
// sit inside a longer label.
TEST_F(DialogTest, AboutBoxTexts)
{
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(カプセルＶ１．４０)"));
    QStringList texts;
    for (QLabel* l : dlg.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("カプセル Version 1.40")));
    EXPECT_TRUE(texts.join(' ').contains(QStringLiteral("バージョン６ｂ")));
}

TEST_F(DialogTest, OptionsDialogKeepsOneSizeAndItsControlsInPlace)
{
    Settings().AutoSave = 0;
    Settings().RunExternal = 0;
    COptionsDlg dlg;
    dlg.show();
    // Pending events are processed so the layout settles before any size or position is recorded.
    QCoreApplication::processEvents();
    const QSize size = dlg.size();
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize()); // a fixed frame
    auto place = [&](int id) { return dlg.findChild<QWidget*>(QString::number(id))->geometry(); };
    auto* okButton = dlg.findChild<QWidget*>(QStringLiteral("1"));
    // The OK button is measured in dialog coordinates because its own geometry is relative to
    // whatever parent widget holds it.
    const QPoint okAt = okButton->mapTo(&dlg, QPoint(0, 0));
    const QRect editorTitle = dlg.findChild<QWidget*>(QStringLiteral("1010"))->geometry();
    const QRect runBox = place(1004);
    Control<QCheckBox>(&dlg, 1003)->click(); // 自動保存をする。
    Control<QCheckBox>(&dlg, 1004)->click(); // 外部ﾌﾟﾛｸﾞﾗﾑを実行する。
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.size(), size);
    EXPECT_EQ(okButton->mapTo(&dlg, QPoint(0, 0)), okAt);
    EXPECT_EQ(dlg.findChild<QWidget*>(QStringLiteral("1010"))->geometry(), editorTitle);
    EXPECT_EQ(place(1004), runBox); // the box just ticked did not move under the pointer
    // Edit boxes and buttons at their full height.
    for (int id : {1020, 1005, 1014, 1010, 1017, 1015, 1018, 1000}) {
        QWidget* w = dlg.findChild<QWidget*>(QString::number(id));
        EXPECT_GE(w->height(), w->sizeHint().height()) << id;
    }
}

TEST_F(DialogTest, SmallDialogsAreFixedAndWideEnoughForTheirTitles)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    // Each dialog must be wider than its title measured in the bold application font plus 60
    // pixels; for example, a title 200 pixels wide needs a dialog at least 260 wide.
    const QFontMetrics fm(bold);
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<CRotateAngleDlg>());
    dialogs.push_back(std::make_unique<CZoomRateDlg>());
    dialogs.push_back(std::make_unique<CPopupSettingDlg>());
    dialogs.push_back(std::make_unique<CUndoSettingDlg>());
    dialogs.push_back(std::make_unique<CAboutDlg>());
    dialogs.push_back(std::make_unique<COptionsDlg>());
    for (const auto& d : dialogs) {
        const QString title = d->windowTitle();
        EXPECT_GE(d->width(), fm.horizontalAdvance(title) + 60) << title.toStdString();
        // Equal minimum and maximum sizes mean the dialog cannot be resized, and the flags below
        // allow only a close button.
        EXPECT_EQ(d->minimumSize(), d->maximumSize()) << title.toStdString();
        const Qt::WindowFlags f = d->windowFlags();
        EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint) << title.toStdString();
        EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint) << title.toStdString();
        EXPECT_TRUE(f & Qt::WindowCloseButtonHint) << title.toStdString();
    }
}

TEST(ExternalProgram, TheAutoSavePathIsOneArgumentAndQuotesKeepBlanks)
{
    struct Case {
        std::string setting, file;
        QStringList want;
    } cases[] = {
        {"xdg-open %BMP", "/home/u/my pics/a \"b\" 'c'.bmp", {"xdg-open", "/home/u/my pics/a \"b\" 'c'.bmp"}},
        {"viewer --file=%BMP -x", "/t/a b.bmp", {"viewer", "--file=/t/a b.bmp", "-x"}},
        {"\"/opt/My App/view\" %BMP %BMP", "/t/a b.bmp", {"/opt/My App/view", "/t/a b.bmp", "%BMP"}},
        {"gimp", "/t/a.bmp", {"gimp"}},
        {"%BMP", "/t/a.bmp", {"%BMP"}}, // the program itself is never the file
        {"  ", "/t/a.bmp", {}},
    };
    // The cases show that %BMP becomes the file path as one argument, even when the path has
    // blanks or quotes, and also inside a longer argument such as --file=. Only the first %BMP is
    // replaced. Quotes in the setting keep a program path with blanks together, the program word
    // itself is never substituted, and a blank setting gives an empty list.
    for (const Case& c : cases)
        EXPECT_EQ(ExternalProgramCommand(c.setting, c.file), c.want) << c.setting;
}
