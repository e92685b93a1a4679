// Kapsel - grabbing screen areas into a document's base image.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/gdi.h"

namespace platform::x11 {
class Screen;
}

// The desktop's screen for captures; null where there is no X11 display.
platform::x11::Screen* DesktopScreen();
// A capture run without the toolkit's windows (a scripted capture straight
// to a file on an X11 display): DesktopScreen connects to $DISPLAY itself.
// Set before the first DesktopScreen call.
void UseX11WithoutToolkit();

// Puts a copy of the bitmap on the clipboard as an image.
void PutBitmapOnClipboard(const gdi::Bitmap& bitmap);

class CCaptureWnd {
public:
    enum Type { ClientArea = 0, WholeWindow = 1, Desktop = 2, FromDc = 3 };

    // Type 0 copies the client area of target, 1 its whole rectangle with the
    // frame (both clamped to the screen; X11 windows), 2 the whole desktop
    // (through any capture back end; target unused). The image ends up in a
    // new bitmap selected into a new memory context. Returns 0.
    int CaptureWindow(int type, std::uint32_t target, std::unique_ptr<gdi::Dc>& destDc, gdi::BitmapPtr& destBitmap,
                      int toClipboard);
    // An image grabbed elsewhere (a Wayland back end) into a new memory
    // context, and onto the clipboard when asked.
    static void TakeImage(const gdi::BitmapPtr& image, std::unique_ptr<gdi::Dc>& destDc, gdi::BitmapPtr& destBitmap,
                          int toClipboard);
    // Type 3: the rectangle spanned by (x1, y1) and (x2, y2) out of source.
    int CaptureFromDc(int type, const gdi::Dc& source, std::unique_ptr<gdi::Dc>& destDc, gdi::BitmapPtr& destBitmap,
                      int toClipboard, int x1, int y1, int x2, int y2);

    // The window an active-window capture takes: with a window manager its
    // active window; without one the window focused when the command was
    // given (focusAtCommand) while it is viewable, else the current focus.
    static std::uint32_t ActiveTarget(std::uint32_t focusAtCommand);
    // The rectangle type 0 or 1 takes of target, clamped to the desktop.
    static gdi::RECT TargetRect(int type, std::uint32_t target);
    static gdi::RECT ClampToDesktop(gdi::RECT r);
};
