// Kapsel - a capture asked for on the command line: taken, written to a file,
// standard output or the clipboard, without any window but the countdown and
// the range overlay; or handed to the running program.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/command_line.h"

// What --output writes, by the name's extension (any case): BMP for .bmp,
// .dib; JPEG for .jpg, .jpeg, .jpe, .jfif; PNG for .png and for a name
// without an extension; any other type a toolkit image plugin writes
// (toolkitFormats, lower case: webp, tiff, ...) through that plugin; else
// Unknown (a usage error).
struct OutputType {
    enum Kind { Png, Bmp, Jpeg, Toolkit, Unknown } kind = Png;
    QByteArray format; // the plugin's format, for Toolkit
    QString extension; // as written, without the dot ("" for none)
};
[[nodiscard]] OutputType OutputTypeFor(const QString& path, const QList<QByteArray>& toolkitFormats);
// The output name with its fields filled: %Y %m %d %H %M %S from when
// (local time), %% a percent sign, %n the smallest number from 1 that makes
// a name no file has yet (taken asks). Other % sequences stay as written.
[[nodiscard]] QString ExpandOutputName(const QString& pattern, const QDateTime& when,
                                       const std::function<bool(const QString&)>& taken);
// "bmp, jpg, png" and the toolkit's types, for the message on Unknown.
[[nodiscard]] QString WritableTypes(const QList<QByteArray>& toolkitFormats);

// Takes the capture and writes it as asked. 0 when written; 1 (with a
// message on standard error) when nothing was captured or it could not be
// written; 2 for an output type nothing can write (said before any
// capture). Needs the QApplication.
int RunScriptedCapture(const CaptureRequest& request);

// Reads the settings file if there is one, without a message and without
// creating it: a scripted capture leaves the settings alone.
void ReadSettingsQuietly();

// Asks the Kapsel running on this display to take the capture as its menu
// command would, and waits for the outcome: the process's exit status, 0
// when the capture is in an image window there, else 1 with the reason on
// standard error.
int HandToRunningInstance(const CaptureRequest& request, const std::string& lockName, const std::string& display);
// Hands files to open to the Kapsel running on this display (none: its
// window comes to the front): 0 once it has taken them over, else 1 with
// the reason.
int HandFilesToRunningInstance(const QStringList& files, const std::string& lockName, const std::string& display);

// Whether a clipboard manager takes over the clipboard when its owner ends.
bool ClipboardManagerRuns();
