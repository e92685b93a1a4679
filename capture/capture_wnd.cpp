/*
 * Holds the X11 side of capturing: a lazily opened desktop screen, window rectangles and grabs,
 * and the hand-off of each image into a new memory context and optionally the clipboard.
 * UseX11WithoutToolkit must run before the first DesktopScreen call, because the screen is opened
 * once and kept. CaptureWindow sends desktop captures to GrabDesktopPicture and window captures to
 * the X11 screen, while CaptureFromDc copies from a given context; both finish in TakeImage.
 */
#include "capture/capture_wnd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "capture/capture_backend.h"
#include "capture/capture_log.h"
#include "platform/paint_image.h"
#include "platform/sleep.h"
#include "platform/x11/screen.h"

// Messages below warning level are off unless logging rules enable them.
Q_LOGGING_CATEGORY(lcCapture, "kapsel.capture", QtWarningMsg)

namespace {
bool& WithoutToolkit()
{
    static bool without = false;
    return without;
}
} // namespace

void UseX11WithoutToolkit()
{
    WithoutToolkit() = true;
}

platform::x11::Screen* DesktopScreen()
{
    // Opened once on the first call; with Qt on another platform and no toolkit-free capture
    // requested, it stays null for the program's life.
    static std::unique_ptr<platform::x11::Screen> screen = [] {
        if (!WithoutToolkit() && QGuiApplication::platformName() != QLatin1String("xcb"))
            return std::unique_ptr<platform::x11::Screen>();
        return platform::x11::Screen::Open();
    }();
    return screen.get();
}

void PutBitmapOnClipboard(const gdi::Bitmap& bitmap)
{
    // Bitmaps of any other depth are left off the clipboard.
    if (bitmap.BitsPerPixel() != 32)
        return;
    QGuiApplication::clipboard()->setImage(
        platform::OpaqueImage(bitmap, gdi::RECT{0, 0, bitmap.Width(), bitmap.Height()}));
}

gdi::RECT CCaptureWnd::ClampToDesktop(gdi::RECT r)
{
    platform::x11::Screen* s = DesktopScreen();
    // Without a screen the right and bottom limits become 0.
    const gdi::RECT d = s ? s->RootRect() : gdi::RECT{};
    if (r.left < 0)
        r.left = 0;
    if (r.top < 0)
        r.top = 0;
    if (r.right > d.right)
        r.right = d.right;
    if (r.bottom > d.bottom)
        r.bottom = d.bottom;
    return r;
}

std::uint32_t CCaptureWnd::ActiveTarget(std::uint32_t focusAtCommand)
{
    platform::x11::Screen* s = DesktopScreen();
    if (!s)
        return 0;
    // With a window manager, its active window wins, and focusAtCommand is ignored.
    if (s->HasWindowManager())
        return s->ActiveWindow();
    // Without a window manager the focus falls to the root when our windows
    // hide: the window that had it when the command was given counts.
    return s->IsViewable(focusAtCommand) ? focusAtCommand : s->FocusTopLevel();
}

gdi::RECT CCaptureWnd::TargetRect(int type, std::uint32_t target)
{
    platform::x11::Screen* s = DesktopScreen();
    if (!s)
        return gdi::RECT{};
    // An unknown window gives no rectangle, and the result is then empty.
    const std::optional<gdi::RECT> r = type == ClientArea ? s->ClientRect(target) : s->WindowRect(target);
    return r ? ClampToDesktop(*r) : gdi::RECT{};
}

void CCaptureWnd::TakeImage(const gdi::BitmapPtr& image, std::unique_ptr<gdi::Dc>& destDc, gdi::BitmapPtr& destBitmap,
                            int toClipboard)
{
    // A new context is made even for a null image; destBitmap is then null and nothing is
    // selected.
    destDc = gdi::Dc::CreateCompatible(nullptr);
    destBitmap = image;
    if (image)
        destDc->SelectObject(image);
    if (toClipboard == 1 && image)
        PutBitmapOnClipboard(*image); // the clipboard gets a copy of its own
}

int CCaptureWnd::CaptureWindow(int type, std::uint32_t target, std::unique_ptr<gdi::Dc>& destDc,
                               gdi::BitmapPtr& destBitmap, int toClipboard)
{
    gdi::BitmapPtr image;
    if (type == Desktop) {
        // Whichever way the desktop is read (X11, screen copy, portal).
        QString why;
        image = GrabDesktopPicture(&why);
        ReportCaptureStatus(why);
    } else if (platform::x11::Screen* s = DesktopScreen()) {
        const gdi::RECT r = TargetRect(type, target);
        // An empty rectangle (unknown window or wholly off screen) gives no image instead of a
        // grab.
        image = gdi::IsRectEmpty(r) ? nullptr : s->Grab(r);
    } else {
        return 0;
    }
    TakeImage(image, destDc, destBitmap, toClipboard);
    return 0;
}

int CCaptureWnd::CaptureFromDc(int, const gdi::Dc& source, std::unique_ptr<gdi::Dc>& destDc, gdi::BitmapPtr& destBitmap,
                               int toClipboard, int x1, int y1, int x2, int y2)
{
    platform::Sleep(1000);
    // The size comes from the absolute differences, so the two corners may be given in either
    // order for width and height.
    const int w = std::abs(x1 - x2), h = std::abs(y1 - y2);
    gdi::BitmapPtr image = gdi::CreateCompatibleBitmap(source, w, h);
    if (image) {
        std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateCompatible(&source);
        dc->SelectObject(image);
        gdi::BitBlt(*dc, 0, 0, w, h, &source, x1, y1, gdi::SRCCOPY);
    }
    TakeImage(image, destDc, destBitmap, toClipboard);
    return 0;
}
