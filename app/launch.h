// Kapsel - starting outside programs (the external program after a capture,
// the editing program on the current image).
#pragma once

#include <QStringList>
#include <functional>
#include <string>

class QWidget;

// Starts program detached with its parameters split like a shell does (or,
// with singleArgument, as one argument after the leading blank); the program
// is found on PATH or given as a path. Returns a value above 32 when it
// started, 32 or less when it could not be started.
int ShellExecuteOpen(QWidget* parent, const std::string& program, const std::string& parameters,
                     bool singleArgument = false);

// Replaceable starter, for tests: receives program and parameters.
using ProgramStarter = std::function<int(const std::string&, const std::string&)>;
ProgramStarter SetProgramStarter(ProgramStarter starter);

// The program and arguments that the ExternalProgram setting names, "%BMP"
// (its first appearance) standing for autoSaveFile inside one argument.
[[nodiscard]] QStringList ExternalProgramCommand(const std::string& setting, const std::string& autoSaveFile);

// Starts ExternalProgram ("%BMP" in its arguments stands for AutoSaveFile):
// 0 when a start was attempted, -1 when the setting is empty.
int RunExternalProgram(QWidget* parent);
// Starts EditorProgram on EditorWorkFile: 0 when attempted, -1 when empty.
int RunEditor(QWidget* parent);
