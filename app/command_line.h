// Kapsel - the command line: a file to open, or a scripted capture
//   kapsel --capture MODE | --region GEOMETRY | --window ID | --screen N|NAME
//          [--frame | --no-frame] [--delay MS] [--output FILE] [--clipboard]
// with --help and --version.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct CaptureRequest {
    // The modes past the menu's three: an area, a window, a monitor.
    static constexpr int kRegion = 3, kWindow = 4, kScreen = 5;
    // The scrolling capture (with kRegion's area where one is given).
    static constexpr int kScroll = 6;
    bool active = false; // a capture was asked for
    int mode = 1;        // 0 active window, 1 desktop, 2 range, or kRegion, kWindow, kScreen
    int frame = -1;      // -1 as the settings say, 0 without, 1 with the frame
    int regionX = 0, regionY = 0, regionWidth = 0, regionHeight = 0; // kRegion, desktop pixels
    unsigned long window = 0;                                        // kWindow: the X11 window
    QString screen;                                                  // kScreen: a number (from 0) or a name
    int delay = -1; // -1 as the settings say, else milliseconds (0: no countdown)
    QString output; // a file, "-" for PNG on standard output, empty for none
    bool clipboard = false;
    bool scrollByHand = false; // kScroll: the user scrolls, no wheel is sent
    bool hasRegion = false;    // kScroll: the area given by --region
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
