#include "app/launch.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "app/settings.h"
#include "platform/msgbox.h"

namespace {

ProgramStarter& Starter()
{
    static ProgramStarter starter;
    return starter;
}

void LeftTrim(std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f'))
        ++i;
    s.erase(0, i);
}

// Starts program (found on PATH unless it is a path) detached with args:
// above 32 when it started.
int StartDetached(const QString& program, const QStringList& args)
{
    const QString exe = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return 2; // file not found
    return QProcess::startDetached(exe, args) ? 42 : 31;
}

// A start that failed is said so; 0 either way (a start was attempted).
int Report(int result)
{
    if (result <= 32) {
        QApplication::beep();
        platform::MessageBox("ShellExecute ERROR????????", platform::MB_OK | platform::MB_ICONHAND);
    }
    return 0;
}

} // namespace

ProgramStarter SetProgramStarter(ProgramStarter starter)
{
    std::swap(Starter(), starter);
    return starter;
}

int ShellExecuteOpen(QWidget*, const std::string& program, const std::string& parameters, bool singleArgument)
{
    if (Starter())
        return Starter()(program, parameters);
    QStringList args;
    if (singleArgument)
        args << QString::fromStdString(parameters).mid(parameters.rfind(' ', 0) == 0 ? 1 : 0);
    else
        args = QProcess::splitCommand(QString::fromStdString(parameters));
    return StartDetached(QString::fromStdString(program), args);
}

QStringList ExternalProgramCommand(const std::string& setting, const std::string& autoSaveFile)
{
    // Blanks separate the words and quotes keep a program path or argument
    // with blanks whole, as in a shell; "%BMP" is put into its word after the
    // split, so the file's path is one argument whatever it holds.
    QStringList words = QProcess::splitCommand(QString::fromStdString(setting));
    for (int i = 1; i < words.size(); ++i) {
        const qsizetype at = words[i].indexOf(QStringLiteral("%BMP"));
        if (at >= 0) {
            words[i].replace(at, 4, QString::fromStdString(autoSaveFile));
            break;
        }
    }
    return words;
}

int RunExternalProgram(QWidget*)
{
    AppSettings& s = Settings();
    LeftTrim(s.ExternalProgram);
    if (s.ExternalProgram.empty())
        return -1;
    QStringList words = ExternalProgramCommand(s.ExternalProgram, s.AutoSaveFile);
    if (words.isEmpty())
        return -1;
    const QString program = words.takeFirst();
    return Report(Starter() ? Starter()(program.toStdString(), words.join(QLatin1Char(' ')).toStdString())
                            : StartDetached(program, words));
}

int RunEditor(QWidget* parent)
{
    AppSettings& s = Settings();
    LeftTrim(s.EditorProgram);
    if (s.EditorProgram.empty())
        return -1;
    // The work file is the one argument, blanks and all.
    return Report(ShellExecuteOpen(parent, s.EditorProgram, " " + s.EditorWorkFile, true));
}
