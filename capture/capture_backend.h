// Kapsel - which way captures read the desktop, chosen once at start-up: the
// X server (MIT-SHM) on a real X11 display; the screen-copy protocol where a
// Wayland compositor lends it; else the desktop portal; else none, and the
// capture commands say so.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/wayland/screencopy.h"

enum class CaptureBackend { None, X11, ScreenCopy, Portal };

// KAPSEL_CAPTURE=x11|screencopy|portal|none chooses one (for tests, and for
// desktops where the choice goes wrong); one that is not there means none.
CaptureBackend ChooseCaptureBackend();
// The rule itself: what the session is, and probes for the screen copy and
// the portal (asked only when needed: opening the screen copy connects).
struct CaptureSession {
    bool x11 = false;             // Qt on xcb with a server that answers
    bool xwayland = false;        // that server is XWayland
    bool waylandPlatform = false; // Qt on Wayland
};
CaptureBackend DecideCaptureBackend(const QByteArray& forced, const CaptureSession& session,
                                    const std::function<bool()>& screenCopy, const std::function<bool()>& portal);
CaptureBackend ActiveCaptureBackend();
const char* CaptureBackendName(CaptureBackend backend);
// What the capture commands say when no back end can read the desktop.
QString NoCaptureMessage();
// True on a Wayland session: Qt on Wayland, or Qt on X11 served by XWayland.
bool IsWaylandSession();

// Where a capture's explanation goes (the main window's status bar, or
// standard error for a scripted capture); nowhere until set.
void SetCaptureStatusSink(std::function<void(const QString&)> sink);
void ReportCaptureStatus(const QString& text);

// Whether clicks anywhere on the desktop can reach the program (the popup
// anywhere): on a real X11 display only.
bool GlobalClicksAvailable();

// The screen-copy connection of the chosen back end; null for the others.
platform::wayland::ScreenCopy* DesktopScreenCopy();

// A picture of the whole desktop in device pixels; null when none could be
// had, with the reason (for the status bar and standard error) in why.
gdi::BitmapPtr GrabDesktopPicture(QString* why = nullptr);

// A picture of the whole desktop with each output's place in it and, where
// an output's own pixels are not its part of the picture (a smaller scale
// than the largest, scaled up there), its own frame.
struct DesktopShot {
    gdi::BitmapPtr picture;
    std::vector<platform::wayland::Output> outputs; // as PictureOutputs gives them
    std::vector<gdi::BitmapPtr> own;                // one per output; null where the picture's part is its own
    double scale = 1.0;                             // picture pixels per logical pixel of the layout
    gdi::RECT bounds{};                             // the layout's logical bounding box
    bool fromCompositor = false;                    // the outputs' places are the compositor's own
};
// GrabDesktopPicture with the outputs; no picture when none could be had.
DesktopShot GrabDesktopShot(QString* why = nullptr);

// A part of a shot: of output's own frame where output names one that has
// it, else of the picture.
struct ShotArea {
    int output = -1;
    gdi::RECT rect{};
};
gdi::BitmapPtr CropShot(const DesktopShot& shot, const ShotArea& area);
// A rectangle of the compositor's layout (logical): in the own pixels of
// the output it lies on, else (across outputs) in the picture's.
ShotArea AreaOfLayoutRect(const DesktopShot& shot, const gdi::RECT& logical);
// One output whole, in its own pixels.
ShotArea AreaOfOutput(const DesktopShot& shot, std::size_t index);
// The parts of area (of the picture) that outputs show, relative to area's
// corner; empty when they cover it all or the compositor did not place them
// (the gaps between a compositor's outputs are nothing, saved transparent).
std::vector<gdi::RECT> ShownParts(const DesktopShot& shot, const gdi::RECT& area);

// The part of a picture within area (clipped to it); null when none.
gdi::BitmapPtr CropPicture(const gdi::BitmapPtr& picture, const gdi::RECT& area);

// The outputs with their places in a picture of the desktop that
// GrabDesktopPicture gave: from the compositor for the screen copy, from
// Qt's screens for the portal (one output covering the picture when they do
// not add up to its size).
std::vector<platform::wayland::Output> PictureOutputs(const gdi::Bitmap& picture);

// The active window on a Wayland back end: from the compositor where it
// tells (cropped from a desktop picture, with or without the frame), else
// the portal's active-window target, else the portal's own choice; null
// when there is nothing, with the reason in why.
gdi::BitmapPtr GrabActiveWindowOnWayland(bool withFrame, QString* why);
