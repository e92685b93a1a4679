// Kapsel - screenshots through the desktop portal (org.freedesktop.portal.
// Screenshot on the session bus), for Wayland desktops whose compositor lends
// no screen copy to clients (GNOME, KDE Plasma).
#pragma once

#include <QString>

#include "platform/gdi/gdi.h"

struct PortalShot {
    enum Status { Ok, Denied, Cancelled, Failed, Unavailable };
    Status status = Unavailable;
    gdi::BitmapPtr image; // 32-bit device form, set when status is Ok
};

// Whether the session bus has the portal (running or activatable).
bool PortalAvailable();
// The Screenshot interface's version, and its AvailableTargets bits
// (version 3: 1 screen, 2 a chosen window, 4 an area, 8 the active window);
// 0 where unknown.
unsigned PortalVersion();
unsigned PortalTargets();
constexpr unsigned kPortalTargetActiveWindow = 8;

// Asks the portal for a screenshot and waits for its answer (the event loop
// runs meanwhile). target 0 leaves the target to the portal. The file the
// portal hands over is read and, where it lies in a temporary folder or the
// portal's own runtime folder, removed.
PortalShot TakePortalScreenshot(bool interactive, unsigned target = 0);

// Whether a file the portal handed over lies where it may be removed: a
// temporary folder, the user's runtime folder or cache (not the pictures
// folder or elsewhere).
bool IsPortalScratchFile(const QString& path);
