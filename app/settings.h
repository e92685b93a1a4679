// Kapsel - the fourteen user settings and the settings file "kapsel.ini".
#pragma once

#include <string>

struct AppSettings {
    int DelayTime = 500;
    int IncludeFrame = 1;
    int CopyToClipboard = 1;
    int AutoSave = 0;
    std::string AutoSaveFile;
    int RunExternal = 0;
    std::string ExternalProgram;
    std::string EditorTitle;
    std::string EditorProgram;
    std::string EditorWorkFile;
    int StartInTray = 0;
    int PopupAnywhere = 0;
    int MouseCtrlType = 0;
    int UndoDefault = 1;

    // The start-up defaults (texts depend on the user's pictures folder).
    static AppSettings Defaults();
    bool operator==(const AppSettings&) const = default;
};

// The user's pictures folder (XDG), else the home folder; no trailing slash.
std::string PicturesFolder();

// Texts the options dialog stores in place of an empty field.
namespace SettingsReplacement {
std::string AutoSaveFile();
std::string ExternalProgram();
std::string EditorTitle();
std::string EditorProgram();
std::string EditorWorkFile();
} // namespace SettingsReplacement

// The process-wide record and the path of its file ("kapsel.ini" until the
// file has been found or created, then its full path).
AppSettings& Settings();
std::string& SettingsFilePath();

// atoi: leading blanks, optional sign, digits up to the first other
// character; no digits give 0; values beyond int are clamped.
int AtoI(const std::string& text);

// The file's text (CP932, CR LF or LF) into the record; missing lines give 0
// or an empty text, an empty line is an empty value and reading goes on.
AppSettings ParseSettings(const std::string& fileBytes);
// The record as the file holds it: 14 lines, CP932, CR LF.
std::string FormatSettings(const AppSettings& s);

// Where the settings file is: "kapsel.ini" in the current folder when one
// exists there that reads as ours (users who keep one beside the program),
// otherwise $XDG_CONFIG_HOME/kapsel/kapsel.ini (~/.config/kapsel/), whose
// folder is made when missing. Chosen once at start-up. A kapsel.ini of
// another program's is neither read nor written; SettingsNote() then says
// which file is in use.
std::string ChooseSettingsFile();
// Whether a file's bytes read as this program's settings: no "[section]"
// line, and every number line present (1-4, 6, 11-14) a number in its range
// (the delay 0 to 24 hours, the switches 0 or 1, the click type 0 to 3). An
// empty file is ours.
bool LooksLikeOurSettings(const std::string& fileBytes);
// Set by ChooseSettingsFile when it passed over another program's file; ""
// otherwise.
std::string& SettingsNote();

// Reads SettingsFilePath() into Settings(); when the file does not open,
// says so, keeps the defaults and creates the file with them.
void ReadSettings();
// Writes Settings() to SettingsFilePath() by writing a new file beside it
// and renaming it over the old one (a writable file in a folder that takes
// no new file is rewritten in place); a failure shows
// "ファイルが作成できません。", leaves the old file whole and returns false.
// A text line whose bytes no encoding read is written back as it was while
// its text is unchanged.
bool WriteSettings();
