// Kapsel - the fourteen user settings and the settings file "kapsel.ini".
#include "app/settings.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_io.h"
#include "platform/msgbox.h"
#include "platform/textcodec.h"

namespace {

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string("/tmp");
}

// The path from the root, with its links left for the save to judge (a link
// resolved here would pass unchecked).
std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd))
        return std::string(cwd) + "/" + path;
    return path;
}

} // namespace

std::string PicturesFolder()
{
    const std::string home = HomeFolder();
    const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string config = xdgConfig && *xdgConfig ? std::string(xdgConfig) : home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_PICTURES_DIR=";
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        struct stat st {};
        if (!value.empty() && value != home && ::stat(value.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return value;
    }
    return home;
}

std::string& SettingsNote()
{
    static std::string note;
    return note;
}

bool LooksLikeOurSettings(const std::string& fileBytes)
{
    // The most each number line may hold; -1 for the text lines.
    static constexpr long kMost[14] = {86400000, 1, 1, 1, -1, 1, -1, -1, -1, -1, 1, 1, 3, 1};
    std::size_t start = 0;
    for (int index = 0; index < 14 && start < fileBytes.size(); ++index) {
        std::size_t end = fileBytes.find('\n', start);
        if (end == std::string::npos)
            end = fileBytes.size();
        std::string line = fileBytes.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        line = first == std::string::npos ? std::string() : line.substr(first);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            return false; // an INI section
        if (kMost[index] < 0)
            continue;
        if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos || line.size() > 9)
            return false; // a number line holding something else ("Width=800")
        if (std::stol(line) > kMost[index])
            return false;
    }
    return true;
}

std::string ChooseSettingsFile()
{
    SettingsNote().clear();
    struct stat st {};
    if (::lstat("kapsel.ini", &st) == 0 && !S_ISDIR(st.st_mode)) {
        std::vector<std::uint8_t> bytes;
        if (fileio::ReadRegularFile("kapsel.ini", bytes, 1 << 20) &&
            LooksLikeOurSettings(std::string(bytes.begin(), bytes.end())))
            return AbsolutePath("kapsel.ini");
        // Another program's file (or one that cannot be read as a file): left
        // as it is, and said.
        SettingsNote() = AbsolutePath("kapsel.ini");
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string config = (xdg && *xdg == '/') ? std::string(xdg) : HomeFolder() + "/.config";
    const std::string folder = config + "/kapsel";
    ::mkdir(config.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    const std::string chosen = folder + "/kapsel.ini";
    if (!SettingsNote().empty())
        SettingsNote() =
            "起動フォルダの " + SettingsNote() + " は他のプログラムのファイルのため使わず、" + chosen + " を使います。";
    return chosen;
}

namespace SettingsReplacement {
std::string AutoSaveFile()
{
    return PicturesFolder() + "/verevezad.bmp";
}
std::string ExternalProgram()
{
    return "xdg-open %BMP";
}
std::string EditorTitle()
{
    return "ﾍﾟｲﾝﾄﾌﾞﾗｼ起動";
}
std::string EditorProgram()
{
    return "xdg-open";
}
std::string EditorWorkFile()
{
    return PicturesFolder() + "/bmpeditor.bmp";
}
} // namespace SettingsReplacement

AppSettings AppSettings::Defaults()
{
    AppSettings s;
    s.AutoSaveFile = PicturesFolder() + "/kapsel.bmp";
    s.ExternalProgram = "xdg-open %BMP";
    s.EditorTitle = "ﾍﾟｲﾝﾄﾌﾞﾗｼ起動";
    s.EditorProgram = "xdg-open";
    s.EditorWorkFile = s.AutoSaveFile;
    return s;
}

AppSettings& Settings()
{
    static AppSettings settings = AppSettings::Defaults();
    return settings;
}

std::string& SettingsFilePath()
{
    static std::string path = "kapsel.ini";
    return path;
}

int AtoI(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

namespace {

// Lines of the last file read whose bytes no encoding reads: the bytes and
// the text they were read as. While the text stays as it was read, the line
// is written back byte for byte, so that a save never destroys it.
struct KeptLine {
    std::string bytes;
    std::string text;
};
std::array<std::optional<KeptLine>, 14>& KeptLines()
{
    static std::array<std::optional<KeptLine>, 14> kept;
    return kept;
}

} // namespace

AppSettings ParseSettings(const std::string& fileBytes)
{
    KeptLines() = {};
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < fileBytes.size() && lines.size() < 14) {
        std::size_t end = fileBytes.find('\n', start);
        if (end == std::string::npos)
            end = fileBytes.size();
        std::string line = fileBytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(platform::DecodeSettingsLine(line));
        if (!platform::IsDecodableSettingsLine(line))
            KeptLines()[lines.size() - 1] = KeptLine{line, lines.back()};
        start = end + 1;
    }
    lines.resize(14);
    AppSettings s;
    s.DelayTime = AtoI(lines[0]);
    s.IncludeFrame = AtoI(lines[1]);
    s.CopyToClipboard = AtoI(lines[2]);
    s.AutoSave = AtoI(lines[3]);
    s.AutoSaveFile = lines[4];
    s.RunExternal = AtoI(lines[5]);
    s.ExternalProgram = lines[6];
    s.EditorTitle = lines[7];
    s.EditorProgram = lines[8];
    s.EditorWorkFile = lines[9];
    s.StartInTray = AtoI(lines[10]);
    s.PopupAnywhere = AtoI(lines[11]);
    s.MouseCtrlType = AtoI(lines[12]);
    s.UndoDefault = AtoI(lines[13]);
    return s;
}

std::string FormatSettings(const AppSettings& s)
{
    // A line break inside a text would shift every later line: it is written
    // as a blank.
    auto text = [](std::string t, int line) {
        const std::optional<KeptLine>& kept = KeptLines()[static_cast<std::size_t>(line)];
        if (kept && kept->text == t)
            return kept->bytes;
        for (char& c : t)
            if (c == '\n' || c == '\r')
                c = ' ';
        return platform::EncodeSettingsLine(t);
    };
    std::ostringstream o;
    const char* nl = "\r\n";
    o << s.DelayTime << nl << s.IncludeFrame << nl << s.CopyToClipboard << nl << s.AutoSave << nl
      << text(s.AutoSaveFile, 4) << nl << s.RunExternal << nl << text(s.ExternalProgram, 6) << nl
      << text(s.EditorTitle, 7) << nl << text(s.EditorProgram, 8) << nl << text(s.EditorWorkFile, 9) << nl
      << s.StartInTray << nl << s.PopupAnywhere << nl << s.MouseCtrlType << nl << s.UndoDefault << nl;
    return o.str();
}

namespace {

bool ReadWholeFile(const std::string& path, std::string& out)
{
    // A regular file only: a FIFO or device of that name would hold the
    // start-up for good.
    std::vector<std::uint8_t> bytes;
    if (!fileio::ReadRegularFile(path, bytes, 1 << 20))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

void ReadSettings()
{
    std::string& path = SettingsFilePath();
    std::string bytes;
    if (ReadWholeFile(path, bytes)) {
        Settings() = ParseSettings(bytes);
        // Later saves go to this very file, wherever the current folder moves.
        path = AbsolutePath(path);
        return;
    }
    platform::MessageBox("ファイルが見つかりません。デフォルト値を設定します。",
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    // Created only as a regular file: whatever else has the name (a FIFO, a
    // device) is a file that cannot be made, without waiting on it.
    // A dangling link is followed only where a save would follow it.
    const std::string real = fileio::ResolveLinks(path);
    fileio::UniqueFd fd;
    if (!real.empty())
        fd = fileio::UniqueFd(
            ::open(real.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        platform::MessageBox("ファイルが作成できません。なぜかな？", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    fd.Reset();
    path = AbsolutePath(path);
    WriteSettings();
}

bool WriteSettings()
{
    const std::string path = AbsolutePath(SettingsFilePath());
    auto fail = [] {
        platform::MessageBox("ファイルが作成できません。", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // A file marked read-only is left alone, whoever runs the program.
        if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::access(path.c_str(), W_OK) != 0)
            return fail();
    }
    // A new file beside the old one renamed over it; where the folder takes
    // no new file, the writable file itself is rewritten.
    const std::string text = FormatSettings(Settings());
    if (!fileio::ReplaceFile(
            path, [&text](int fd, const std::string&) { return fileio::WriteAll(fd, text.data(), text.size()); }))
        return fail();
    return true;
}
