// Kapsel - a capture asked for on the command line: taken, written to a file,
// standard output or the clipboard, without any window but the countdown and
// the range overlay; or handed to the running program.
#pragma once

#include "app/command_line.h"

// Takes the capture and writes it as asked. 0 when written; 1 (with a
// message on standard error) when nothing was captured or it could not be
// written. Needs the QApplication.
int RunScriptedCapture(const CaptureRequest& request);

// Reads the settings file if there is one, without a message and without
// creating it: a scripted capture leaves the settings alone.
void ReadSettingsQuietly();

// Asks the Kapsel running on this display to take the capture as its menu
// command would. False when none answers.
bool HandToRunningInstance(const CaptureRequest& request, const std::string& lockName, const std::string& display);

// Whether a clipboard manager takes over the clipboard when its owner ends.
bool ClipboardManagerRuns();
