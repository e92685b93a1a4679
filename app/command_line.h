// Kapsel - the command line: a file to open, or a scripted capture
//   kapsel --capture MODE [--frame | --no-frame] [--delay MS]
//          [--output FILE] [--clipboard]
// with --help and --version.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct CaptureRequest {
    bool active = false; // --capture was given
    int mode = 1;        // 0 active window, 1 desktop, 2 range
    int frame = -1;      // -1 as the settings say, 0 without, 1 with the frame
    int delay = -1;      // -1 as the settings say, else milliseconds (0: no countdown)
    QString output;      // a file, "-" for PNG on standard output, empty for none
    bool clipboard = false;
    // Neither output nor clipboard: the capture opens as an image window.
    [[nodiscard]] bool ToWindow() const { return output.isEmpty() && !clipboard; }
};

struct ParsedCommandLine {
    // Set when the program ends at once with this status (0 after --help or
    // --version, 2 after a usage error), having printed text.
    std::optional<int> exitCode;
    QString text;  // for standard output (help, version)
    QString error; // for standard error
    CaptureRequest capture;
    QString file; // a file to open (no --capture)
};

ParsedCommandLine ParseCommandLine(const QStringList& arguments);
