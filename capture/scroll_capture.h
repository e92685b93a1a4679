// Kapsel - the scrolling capture: an area chosen on the frozen desktop is
// scrolled by wheel notches (or by the user's hand) and its frames joined
// into one tall picture.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "platform/gdi/gdi.h"

// Where the frames come from and where the wheel goes.
struct ScrollTarget {
    std::function<gdi::BitmapPtr()> read; // the area as it is now (32-bit), null when it cannot be read
    std::function<void()> pointTo;        // the pointer put over the area (for the wheel)
    std::function<void(int)> turn;        // wheel notches; empty: the user scrolls
    // Whether the pointer is over the area (where the notches go); empty
    // where it cannot be known. While it is elsewhere no notch is sent.
    std::function<bool()> pointerOver;
    // The area in the toolkit's global coordinates (for the panel beside it);
    // empty: no panel (where windows cannot be placed).
    QRect onScreen;
    // Whether the user's keys and clicks anywhere can be seen (X11).
    bool watchInput = false;
};

struct ScrollOptions {
    int maxHeight = 50000;
    // The user scrolls by hand; otherwise after this long without movement
    // (once something moved; where no panel can end it).
    int idleEndMs = 0;
};

struct ScrollOutcome {
    gdi::BitmapPtr image; // null: cancelled, or nothing could be read
    bool cancelled = false;
    QString message; // why it ended early or failed (for the status bar)
};

// Runs the capture until the page ends, the height limit, 完了, a click or
// key of the user's (the automatic scrolling), or Esc/中止 (cancelled).
ScrollOutcome RunScrollCapture(const ScrollTarget& target, const ScrollOptions& options);

// The rows a picture of this width may have: the limit asked for, lowered
// to what the memory available now can hold (a quarter of it, leaving room
// for the copies a capture makes: the document, the clipboard).
int ScrollHeightLimit(int width, int asked, long long availableBytes);
// MemAvailable of /proc/meminfo in bytes; -1 when unknown.
long long AvailableMemory();

// The capture as the menu and the command line take it: the range overlay
// on the frozen desktop, then RunScrollCapture on the chosen area through
// the back end's reading and its wheel (byHand: none). The message says why
// there is no picture where it is not cancelled.
ScrollOutcome CaptureScrollingArea(bool byHand, const gdi::RECT* presetArea = nullptr);

// Where a scrolling capture can run: "" when it can, else why not (said
// before any countdown).
QString ScrollCaptureUnavailable();
