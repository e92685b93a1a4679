// Kapsel tests - the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/settings.h"
#include "platform/msgbox.h"
#include "platform/textcodec.h"
#include "tests/raster/test_helpers.h"

using namespace testing_support;

namespace {

// Runs each test in a fresh folder with a fresh home, recording messages.
class SettingsTest : public ::testing::Test {
protected:
    // Saves the current folder and HOME, points HOME and XDG_CONFIG_HOME into a temporary home,
    // moves into a temporary folder, resets the settings to defaults with the relative name
    // "kapsel.ini", and records message boxes instead of showing them.
    void SetUp() override
    {
        m_oldCwd = std::filesystem::current_path();
        // getenv may return null; an empty string is kept instead so TearDown can still pass it to
        // setenv.
        m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", m_home.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_home.Path() + "/.config").c_str(), 1);
        std::filesystem::current_path(m_dir.Path());
        // Settings() and SettingsFilePath() return references to shared state, so each test must
        // start from defaults and a path that resolves inside m_dir.
        Settings() = AppSettings::Defaults();
        SettingsFilePath() = "kapsel.ini";
        // Each message text is recorded in order and answered with IDOK, so tests compare the
        // exact sequence; the previous handler is kept for TearDown.
        m_oldBox = platform::SetMessageBoxHandler([this](const std::string& t, unsigned) {
            messages.push_back(t);
            return platform::IDOK;
        });
    }
    void TearDown() override
    {
        platform::SetMessageBoxHandler(m_oldBox);
        std::filesystem::current_path(m_oldCwd);
        ::setenv("HOME", m_oldHome.c_str(), 1);
    }
    std::string Ini() const { return m_dir.File("kapsel.ini"); }
    // Converts UTF-8 to the CP932 bytes the file holds; a failed conversion fails the current test
    // but still returns whatever was produced.
    static std::string Cp932(const std::string& utf8)
    {
        std::string out;
        EXPECT_TRUE(platform::Utf8ToCp932(utf8, out));
        return out;
    }

    TempDir m_dir;
    TempDir m_home;
    std::vector<std::string> messages;

private:
    std::filesystem::path m_oldCwd;
    std::string m_oldHome;
    platform::MessageBoxHandler m_oldBox;
};

// The whole file as a std::string, for substring searches and exact comparisons.
std::string Bytes(const std::string& path)
{
    auto v = ReadFileBytes(path);
    return std::string(v.begin(), v.end());
}

} // namespace

// Test: with no file there is exactly one message, the defaults are written as fourteen CRLF-ended
// lines, the path becomes absolute, and memory holds the defaults.
TEST_F(SettingsTest, MissingFileSaysSoOnceAndWritesTheDefaults)
{
    ReadSettings();
    ASSERT_EQ(messages, std::vector<std::string>{"ファイルが見つかりません。デフォルト値を設定します。"});
    const std::string home = m_home.Path();
    // Line order is the one the other tests rely on: DelayTime first, the auto-save file fifth,
    // EditorTitle eighth in CP932, UndoDefault fourteenth.
    const std::string expected = "500\r\n1\r\n1\r\n0\r\n" + home + "/kapsel.bmp\r\n0\r\nxdg-open %BMP\r\n" +
                                 Cp932("ﾍﾟｲﾝﾄﾌﾞﾗｼ起動") + "\r\nxdg-open\r\n" + home +
                                 "/kapsel.bmp\r\n0\r\n0\r\n0\r\n1\r\n";
    EXPECT_EQ(Bytes(Ini()), expected);
    // After the read the relative name has been replaced by the file's canonical absolute path.
    EXPECT_EQ(SettingsFilePath(), std::filesystem::canonical(Ini()).string());
    EXPECT_EQ(Settings(), AppSettings::Defaults());
}

// Test: an XDG_PICTURES_DIR line in user-dirs.dirs, with $HOME expanded to the temporary home,
// picks the folder of the default auto-save file and of the editor work file.
TEST_F(SettingsTest, PicturesFolderFromUserDirs)
{
    std::filesystem::create_directories(m_home.Path() + "/.config");
    std::filesystem::create_directories(m_home.Path() + "/Bilder");
    WriteFileBytes(m_home.Path() + "/.config/user-dirs.dirs",
                   {'X', 'D', 'G', '_', 'P', 'I', 'C', 'T', 'U', 'R', 'E', 'S', '_', 'D', 'I', 'R',
                    '=', '"', '$', 'H', 'O', 'M', 'E', '/', 'B', 'i', 'l', 'd', 'e', 'r', '"', '\n'});
    EXPECT_EQ(AppSettings::Defaults().AutoSaveFile, m_home.Path() + "/Bilder/kapsel.bmp");
    EXPECT_EQ(SettingsReplacement::EditorWorkFile(), m_home.Path() + "/Bilder/bmpeditor.bmp");
}

// Test: every field survives WriteSettings then both ParseSettings and ReadSettings, including a
// negative delay, a switch value of 7 and Japanese paths.
TEST_F(SettingsTest, RoundTripKeepsJapaneseAndEveryField)
{
    AppSettings s;
    s.DelayTime = -1200;
    s.IncludeFrame = 0;
    s.CopyToClipboard = 7;
    s.AutoSave = 1;
    s.AutoSaveFile = "/home/ユーザー/画像/自動.bmp";
    s.RunExternal = 1;
    s.ExternalProgram = "gimp %BMP";
    s.EditorTitle = "ﾍﾟｲﾝﾄ";
    s.EditorProgram = "/usr/bin/kolourpaint";
    s.EditorWorkFile = "C:\\temp\\back\\slash.bmp"; // 0x5C stays a backslash
    s.StartInTray = 1;
    s.PopupAnywhere = 1;
    s.MouseCtrlType = 3;
    s.UndoDefault = 0;
    Settings() = s;
    SettingsFilePath() = Ini();
    ASSERT_TRUE(WriteSettings());
    const std::string bytes = Bytes(Ini());
    // On disk the path is in CP932, not the UTF-8 held in memory.
    EXPECT_NE(bytes.find(Cp932("/home/ユーザー/画像/自動.bmp") + "\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("C:\\temp\\back\\slash.bmp\r\n"), std::string::npos);
    // ParseSettings decodes the bytes without touching the disk; ReadSettings then reads the same
    // file and must show no message.
    EXPECT_EQ(ParseSettings(bytes), s);
    Settings() = AppSettings::Defaults();
    ReadSettings();
    EXPECT_EQ(Settings(), s);
    EXPECT_TRUE(messages.empty());
}

// Test: text CP932 cannot represent, such as accented Latin letters and an emoji, still comes back
// unchanged after a write and a parse.
TEST_F(SettingsTest, TextsCp932CannotHoldSurvive)
{
    AppSettings s = AppSettings::Defaults();
    s.AutoSaveFile = "/home/zoë/Café/ünïcode.bmp";
    s.EditorTitle = "編集 😀";
    Settings() = s;
    SettingsFilePath() = Ini();
    ASSERT_TRUE(WriteSettings());
    EXPECT_EQ(ParseSettings(Bytes(Ini())), s);
}

// Test: AtoI skips leading blanks, takes one sign, reads decimal digits up to the first other
// character and clamps to the int range; "- 5" gives 0 since a blank follows the sign, and "0x10"
// gives 0 because reading stops at x.
TEST_F(SettingsTest, AtoiRules)
{
    const std::pair<const char*, int> cases[] = {
        {"500", 500},
        {"  42abc", 42},
        {"\t-7", -7},
        {"+13", 13},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(AtoI(text), value) << '"' << text << '"';
}

TEST_F(SettingsTest, ShortEmptyAndMalformedFiles)
{
    // Test: missing lines leave their fields at zero or empty rather than at the defaults.
    AppSettings three = ParseSettings("1000\r\n0\r\n0\r\n");
    EXPECT_EQ(three.DelayTime, 1000);
    EXPECT_EQ(three.IncludeFrame, 0);
    EXPECT_EQ(three.AutoSave, 0);
    EXPECT_EQ(three.AutoSaveFile, "");
    // The defaults file ends in 1 for UndoDefault, yet a three-line file leaves it 0.
    EXPECT_EQ(three.UndoDefault, 0); // not its default 1

    AppSettings empty = ParseSettings("");
    EXPECT_EQ(empty.DelayTime, 0);
    EXPECT_EQ(empty.IncludeFrame, 0);
    EXPECT_EQ(empty.EditorProgram, "");

    // LF alone is accepted; blanks then digits then letters give the digits.
    AppSettings lf = ParseSettings("  250ms\n1\n1\n0\nx.bmp\n0\nprog\n");
    EXPECT_EQ(lf.DelayTime, 250);
    EXPECT_EQ(lf.AutoSaveFile, "x.bmp");
    EXPECT_EQ(lf.ExternalProgram, "prog");
}

// Test: an empty line counts as one line and does not end the read.
TEST_F(SettingsTest, EmptyLineDoesNotCutTheFileShort)
{
    // Fifth line (the auto-save file) empty: everything after it still reads.
    const std::string file =
        "500\r\n1\r\n1\r\n1\r\n\r\n1\r\nprog %BMP\r\n" + Cp932("ﾀｲﾄﾙ") + "\r\neditor\r\n/w.bmp\r\n1\r\n1\r\n2\r\n1\r\n";
    AppSettings s = ParseSettings(file);
    EXPECT_EQ(s.AutoSaveFile, "");
    EXPECT_EQ(s.RunExternal, 1);
    EXPECT_EQ(s.ExternalProgram, "prog %BMP");
    EXPECT_EQ(s.EditorTitle, "ﾀｲﾄﾙ");
    EXPECT_EQ(s.EditorProgram, "editor");
    EXPECT_EQ(s.EditorWorkFile, "/w.bmp");
    EXPECT_EQ(s.StartInTray, 1);
    EXPECT_EQ(s.PopupAnywhere, 1);
    EXPECT_EQ(s.MouseCtrlType, 2);
    EXPECT_EQ(s.UndoDefault, 1);
}

// Test: a 610-character path line is read whole, lines after the fourteenth are ignored, and the
// result round-trips through a write.
TEST_F(SettingsTest, LongLinesAndManyLines)
{
    const std::string longPath = "/" + std::string(600, 'a') + "/file.bmp";
    std::string file = "500\r\n1\r\n1\r\n0\r\n" + longPath + "\r\n0\r\nprog\r\nt\r\ne\r\nw\r\n0\r\n0\r\n0\r\n1\r\n";
    for (int i = 0; i < 100; ++i)
        file += "extra line " + std::to_string(i) + "\r\n";
    AppSettings s = ParseSettings(file);
    EXPECT_EQ(s.AutoSaveFile, longPath);
    EXPECT_EQ(s.ExternalProgram, "prog");
    EXPECT_EQ(s.UndoDefault, 1);
    Settings() = s;
    SettingsFilePath() = Ini();
    ASSERT_TRUE(WriteSettings());
    EXPECT_EQ(ParseSettings(Bytes(Ini())), s);
}

// Test: with a read-only file, WriteSettings fails with one message, keeps the new value in memory
// and leaves the file's bytes and folder exactly as they were.
TEST_F(SettingsTest, ReadOnlyFileKeepsNewValuesInMemoryOnly)
{
    Settings() = AppSettings::Defaults();
    SettingsFilePath() = Ini();
    ASSERT_TRUE(WriteSettings());
    const std::string before = Bytes(Ini());
    ASSERT_EQ(::chmod(Ini().c_str(), 0444), 0);
    ReadSettings();
    EXPECT_TRUE(messages.empty());
    Settings().DelayTime = 1234;
    EXPECT_FALSE(WriteSettings());
    EXPECT_EQ(messages, std::vector<std::string>{"ファイルが作成できません。"});
    EXPECT_EQ(Settings().DelayTime, 1234);
    EXPECT_EQ(Bytes(Ini()), before);
    // Nothing is left beside it.
    int files = 0;
    // Counts everything in m_dir; only kapsel.ini may be there, so no temporary file was left
    // behind.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(m_dir.Path()))
        ++files;
    EXPECT_EQ(files, 1);
}

// Test: once the file has been read its path is absolute, so a later change of folder still saves
// to the original file.
TEST_F(SettingsTest, SaveGoesToTheFoundFileWhereverTheFolderMoves)
{
    Settings() = AppSettings::Defaults();
    SettingsFilePath() = "kapsel.ini";
    ASSERT_TRUE(WriteSettings());
    ReadSettings();
    TempDir elsewhere;
    std::filesystem::current_path(elsewhere.Path());
    Settings().DelayTime = 777;
    ASSERT_TRUE(WriteSettings());
    EXPECT_FALSE(std::filesystem::exists(elsewhere.File("kapsel.ini")));
    EXPECT_EQ(ParseSettings(Bytes(Ini())).DelayTime, 777);
    std::filesystem::current_path(m_dir.Path());
}

// Test: a path whose folders do not exist gives the not-found message, then the cannot-create one,
// and leaves the defaults in memory.
TEST_F(SettingsTest, FileThatCannotBeCreatedAtStartUp)
{
    SettingsFilePath() = m_dir.File("no/such/folder/kapsel.ini");
    ReadSettings();
    EXPECT_EQ(messages, (std::vector<std::string>{"ファイルが見つかりません。デフォルト値を設定します。",
                                                  "ファイルが作成できません。なぜかな？"}));
    EXPECT_EQ(Settings(), AppSettings::Defaults());
}

// Test: an existing empty file reads as all zeros without a message and is not filled with
// defaults.
TEST_F(SettingsTest, ExistingEmptyFileGivesZerosWithoutMessage)
{
    WriteFileBytes(Ini(), {});
    ReadSettings();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Settings().DelayTime, 0);
    EXPECT_EQ(Settings().UndoDefault, 0);
    EXPECT_EQ(Settings().AutoSaveFile, "");
    EXPECT_EQ(Bytes(Ini()), "");
}

// Test: a FIFO at the settings path must block neither reading nor writing; both report it as a
// file that cannot be used.
TEST_F(SettingsTest, AFifoOrDeviceAsTheFileDoesNotHoldTheStart)
{
    ASSERT_EQ(::mkfifo(Ini().c_str(), 0600), 0);
    ::alarm(20); // a blocked open would end the test here
    ReadSettings();
    ::alarm(0);
    EXPECT_EQ(messages, (std::vector<std::string>{"ファイルが見つかりません。デフォルト値を設定します。",
                                                  "ファイルが作成できません。なぜかな？"}));
    EXPECT_EQ(Settings(), AppSettings::Defaults());
    // Cleared so only the write's messages are compared.
    messages.clear();
    SettingsFilePath() = Ini();
    ::alarm(20);
    EXPECT_FALSE(WriteSettings());
    ::alarm(0);
    EXPECT_EQ(messages, std::vector<std::string>{"ファイルが作成できません。"});
}

// Test: each line is decoded as CP932 or else as UTF-8; a line that is neither keeps its raw bytes
// and is written back unchanged until its field gets a new value.
TEST_F(SettingsTest, LinesInUtf8ReadAsUtf8AndUndecodableLinesRoundTrip)
{
    // Line 5 edited in a UTF-8 editor; line 8 neither CP932 nor UTF-8.
    const std::string utf8Path = "/home/ユーザー/ピクチャ/画像.bmp";
    const std::string garbage = "\x81\x20\xFF\xFE tool";
    std::string file = "500\r\n1\r\n1\r\n0\r\n" + utf8Path + "\r\n0\r\nxdg-open %BMP\r\n" + garbage +
                       "\r\nxdg-open\r\n" + Cp932("/tmp/作業.bmp") + "\r\n0\r\n0\r\n0\r\n1\r\n";
    WriteFileBytes(Ini(), std::vector<std::uint8_t>(file.begin(), file.end()));
    ReadSettings();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Settings().AutoSaveFile, utf8Path);
    EXPECT_EQ(Settings().EditorWorkFile, "/tmp/作業.bmp");
    // Saved unchanged: the UTF-8 line now in CP932, the undecodable one byte for byte.
    ASSERT_TRUE(WriteSettings());
    const std::string saved = Bytes(Ini());
    // The undecodable EditorTitle line is written back byte for byte between CRLFs.
    EXPECT_NE(saved.find("\r\n" + garbage + "\r\n"), std::string::npos);
    EXPECT_NE(saved.find(Cp932(utf8Path)), std::string::npos);
    ReadSettings();
    EXPECT_EQ(Settings().AutoSaveFile, utf8Path);
    // A new value for that line replaces the bytes.
    Settings().EditorTitle = "編集";
    ASSERT_TRUE(WriteSettings());
    // Assigning EditorTitle discards the kept raw bytes.
    EXPECT_EQ(Bytes(Ini()).find(garbage), std::string::npos);
    ReadSettings();
    EXPECT_EQ(Settings().EditorTitle, "編集");
}

// Test: with the folder made 0555, saving still succeeds by writing the existing file in place.
TEST_F(SettingsTest, AWritableFileInAFolderWithoutWriteRightsIsSaved)
{
    if (::geteuid() != 0 && ::access("/", W_OK) == 0)
        GTEST_SKIP();
    std::filesystem::create_directory(m_dir.File("ro"));
    const std::string ini = m_dir.File("ro/kapsel.ini");
    SettingsFilePath() = ini;
    ASSERT_TRUE(WriteSettings());
    const uid_t nobody = 65534;
    // Root ignores folder permissions, so as root the file and folder go to uid 65534 and the
    // child switches to it; m_dir becomes 0755 so that user can reach them.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(ini.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(m_dir.File("ro").c_str(), nobody, nobody), 0);
        ::chmod(m_dir.Path().c_str(), 0755);
    }
    ASSERT_EQ(::chmod(m_dir.File("ro").c_str(), 0555), 0);
    // Forked so the identity change and the new DelayTime stay in the child; only its exit code
    // and the file reach the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(3);
        Settings().DelayTime = 4321;
        ::_exit(WriteSettings() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit 0 means WriteSettings succeeded; the file itself must then hold 4321.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ParseSettings(Bytes(ini)).DelayTime, 4321);
    ::chmod(m_dir.File("ro").c_str(), 0755);
}

// Test, root only: a symbolic link named kapsel.ini, created by uid 65534 in a shared start
// folder, is read through when its target exists but saving fails and leaves the target's bytes; a
// dangling link makes ChooseSettingsFile use the config folder's file and the target is never
// created.
TEST_F(SettingsTest, ALinkAnotherUserPlantedAsTheFileInASharedStartFolderIsNeverWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // Started from a shared folder (/tmp) where user 65534 left kapsel.ini
    // pointing at a file of ours: first at one that exists, then dangling.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 01777), 0);
    const std::string victim = m_home.File("victim.txt");
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "existing target" : "dangling");
        std::filesystem::remove(victim);
        if (exists)
            WriteFileBytes(victim, {'5', '\r', '\n'});
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(::symlink(victim.c_str(), "kapsel.ini") == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        messages.clear();
        SettingsFilePath() = ChooseSettingsFile();
        ReadSettings();
        Settings().DelayTime = 999;
        if (exists) {
            // Read through the link (it reads as ours), never written through.
            EXPECT_FALSE(WriteSettings());
            EXPECT_EQ(Bytes(victim), "5\r\n");
            EXPECT_NE(std::find(messages.begin(), messages.end(), "ファイルが作成できません。"), messages.end());
        } else {
            // Nothing to read there: the config folder's file instead.
            EXPECT_TRUE(WriteSettings());
            EXPECT_EQ(SettingsFilePath(), m_home.Path() + "/.config/kapsel/kapsel.ini");
            EXPECT_FALSE(std::filesystem::exists(victim));
        }
        // The link itself is neither removed nor replaced by the settings code; the test removes
        // it before the next case.
        EXPECT_TRUE(std::filesystem::is_symlink(Ini()));
        std::filesystem::remove(Ini());
    }
}

// Test: ChooseSettingsFile prefers kapsel.ini in the current folder, else
// $XDG_CONFIG_HOME/kapsel/kapsel.ini, creating that folder, and ~/.config when the variable is
// unset.
TEST_F(SettingsTest, TheFileBesideTheStartFolderElseTheConfigFolder)
{
    // None in the current folder: the config folder's, made when missing.
    const std::string config = m_home.Path() + "/.config/kapsel";
    // Choosing alone creates the kapsel folder, before anything is read or written.
    EXPECT_EQ(ChooseSettingsFile(), config + "/kapsel.ini");
    EXPECT_TRUE(std::filesystem::is_directory(config));
    // Read there: the not-found message once, then the file exists there only.
    SettingsFilePath() = ChooseSettingsFile();
    ReadSettings();
    EXPECT_EQ(messages, std::vector<std::string>{"ファイルが見つかりません。デフォルト値を設定します。"});
    EXPECT_TRUE(std::filesystem::exists(config + "/kapsel.ini"));
    EXPECT_FALSE(std::filesystem::exists(Ini()));
    // From any other folder the same file, without a message.
    messages.clear();
    TempDir elsewhere;
    std::filesystem::current_path(elsewhere.Path());
    SettingsFilePath() = ChooseSettingsFile();
    ReadSettings();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(SettingsFilePath(), std::filesystem::canonical(config + "/kapsel.ini").string());
    // A kapsel.ini in the start folder wins.
    WriteFileBytes(elsewhere.File("kapsel.ini"), {'7', '\r', '\n'});
    // The start folder's file is returned as built from that folder, without canonicalising it.
    EXPECT_EQ(ChooseSettingsFile(), elsewhere.File("kapsel.ini"));
    // Without XDG_CONFIG_HOME: ~/.config.
    std::filesystem::remove(elsewhere.File("kapsel.ini"));
    ::unsetenv("XDG_CONFIG_HOME");
    // The variable and folder are restored afterwards so TearDown and later tests see SetUp's
    // state.
    EXPECT_EQ(ChooseSettingsFile(), m_home.Path() + "/.config/kapsel/kapsel.ini");
    ::setenv("XDG_CONFIG_HOME", (m_home.Path() + "/.config").c_str(), 1);
    std::filesystem::current_path(m_dir.Path());
}

// Test: LooksLikeOurSettings accepts an empty file and files whose number lines hold valid values,
// and rejects section headers, key=value lines, out-of-range numbers and empty number lines; a
// foreign file in the start folder is left alone and the config folder's file is used with a note.
TEST_F(SettingsTest, AnotherProgramsKapselIniIsNeitherReadNorWritten)
{
    struct Case {
        const char* bytes;
        bool ours;
    } cases[] = {
        {"", true},
        {"7\r\n", true},
        {"500\r\n1\r\n1\r\n0\r\n/p/k.bmp\r\n0\r\nxdg-open %BMP\r\nt\r\nxdg-open\r\n/p/k.bmp\r\n0\r\n0\r\n3\r\n1\r\n",
         true},
        {"500\n1\n1\n0\nA=B [x]\n0\nprog --opt=1 %BMP\n", true}, // texts may hold anything
        {"[Window]\r\nWidth=800\r\n", false},
        {"500\r\n1\r\n[Section]\r\n", false},
        {"Width=800\n", false},
        {"500\n2\n", false},                                  // a switch that is not 0 or 1
        {"500\n1\n1\n0\nx\n0\np\nt\ne\nw\n0\n0\n4\n", false}, // click type 4
        {"99999999999\n", false},                             // beyond 24 hours
        {"-5\n", false},
        {"500\n\n", false}, // a number line left empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(LooksLikeOurSettings(c.bytes), c.ours) << c.bytes;

    // In the start folder: the config folder's file is used instead, the
    // foreign one stays as it was, and the note says so.
    const std::string foreign = "[Window]\nWidth=800\nUser=alice\nLastFile=/home/alice/x\n";
    WriteFileBytes(Ini(), std::vector<std::uint8_t>(foreign.begin(), foreign.end()));
    const std::string config = m_home.Path() + "/.config/kapsel/kapsel.ini";
    SettingsFilePath() = ChooseSettingsFile();
    EXPECT_EQ(SettingsFilePath(), config);
    EXPECT_NE(SettingsNote().find("他のプログラムのファイル"), std::string::npos) << SettingsNote();
    EXPECT_NE(SettingsNote().find(config), std::string::npos) << SettingsNote();
    ReadSettings();
    EXPECT_NE(Settings().EditorTitle, "User=alice");
    Settings().DelayTime = 1500;
    EXPECT_TRUE(WriteSettings());
    const std::vector<std::uint8_t> after = ReadFileBytes(Ini());
    // The foreign file is unchanged byte for byte; the save went to the config folder.
    EXPECT_EQ(std::string(after.begin(), after.end()), foreign);
    EXPECT_TRUE(std::filesystem::exists(config));
    // Ours in the start folder: used, no note.
    WriteFileBytes(Ini(), {'7', '\r', '\n'});
    // Absolute rather than canonical here, and the note is empty again, so every call sets the
    // note anew.
    EXPECT_EQ(ChooseSettingsFile(), std::filesystem::absolute(Ini()).string());
    EXPECT_TRUE(SettingsNote().empty());
}
