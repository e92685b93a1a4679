/*
 * Creates a document's image in one of three ways: a white blank, a loaded file, or one of four
 * screen capture modes. It also keeps the base, display and floating-selection device contexts
 * that go with that image. Every path first puts the picture into BaseDc and BaseBitmap and sets
 * BaseRect. ShowBase() then makes the display share the base bitmap or hold a copy of it.
 * ReleaseWorkBuffers() empties the floating contexts against the new DisplayDc.
 * PushFirstSnapshot() records the first undo entry from BaseDc. Capture paths run this tail
 * through CompleteCapture(), which also handles auto-save, the main window, the external program
 * and the CaptureBusy flag. Shell() flags such as FocusAtCommand and ScrollByHand are read once
 * and then cleared.
 */
#include "document/divuzo_doc.h"

#include <QImage>

#include "app/launch.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "capture/capture_backend.h"
#include "capture/capture_wnd.h"
#include "capture/range_select_dlg.h"
#include "capture/scroll_capture.h"
#include "document/image_file.h"
#include "platform/msgbox.h"
#include "platform/paint_image.h"
#include "platform/sleep.h"
#include "raster/dib.h"
#include "raster/transform.h"

#include <cstdio>

// UndoEnabled is 1 only when the UndoDefault setting is exactly 1. All four device contexts start
// out compatible with a null context and have no bitmap chosen for them yet.
DivuzoDoc::DivuzoDoc()
    : DisplayDc(gdi::Dc::CreateCompatible(nullptr)), BaseDc(gdi::Dc::CreateCompatible(nullptr)),
      FloatBaseDc(gdi::Dc::CreateCompatible(nullptr)), FloatDc(gdi::Dc::CreateCompatible(nullptr)),
      UndoEnabled(Settings().UndoDefault == 1 ? 1 : 0), UndoStore(std::make_unique<CUndoStore>(Shell().ProgramDir))
{
}

DivuzoDoc::~DivuzoDoc()
{
    // The snapshots go first, then the images.
    UndoStore.reset();
}

gdi::RECT DivuzoDoc::BlankImageSize()
{
    // A bitmap that is announced but cannot be read gives the usual size.
    const QImage image = platform::ClipboardImage();
    // A null image, or one with a zero or negative side, falls back to 500 x 500. A readable 800 x
    // 600 clipboard bitmap gives {0, 0, 800, 600}.
    if (!image.isNull() && image.width() > 0 && image.height() > 0)
        return gdi::RECT{0, 0, image.width(), image.height()};
    return gdi::RECT{0, 0, 500, 500};
}

bool DivuzoDoc::OnNewDocument()
{
    if (Shell().NewBlankImage == 0) {
        // Only modes 0, 1, 2 and 6 capture. Any other mode returns false and leaves the document
        // unchanged.
        switch (Shell().CaptureMode) {
        case 0:
            return CaptureActiveWindow();
        case 1:
            return CaptureDesktop();
        case 2:
            return CaptureRange();
        case 6:
            return CaptureScroll();
        default:
            return false;
        }
    }
    const gdi::RECT size = BlankImageSize();
    DisplayRect = BaseRect = size;
    BaseBitmap = gdi::CreateCompatibleBitmap(*gdi::Dc::CreateDisplay(), size.Width(), size.Height());
    if (!BaseBitmap)
        return false;
    BaseDc->SelectObject(BaseBitmap);
    // The WHITENESS raster operation needs no source context, so the null source fills the whole
    // blank image with white.
    gdi::BitBlt(*BaseDc, 0, 0, size.Width(), size.Height(), nullptr, 0, 0, gdi::WHITENESS);
    ShowBase();
    // ShowBase leaves DisplayBitmap null when it could neither share nor copy the base. That
    // counts as failure.
    if (!DisplayBitmap)
        return false;
    // This order matters: the floating contexts are made compatible with DisplayDc, so DisplayDc
    // must be ready first. The undo snapshot comes last so that it records the finished base.
    ReleaseWorkBuffers();
    PushFirstSnapshot();
    return true;
}

bool DivuzoDoc::OnOpenDocument(const std::string& path)
{
    gdi::BitmapPtr bm;
    // The file is read into a local bitmap, so any failure returns before the document's members
    // change. Only GIF gets a message. Unsupported and Failed results are silent.
    switch (LoadImageFile(path, bm)) {
    case LoadResult::Loaded:
        break;
    case LoadResult::Gif:
        platform::MessageBox("未対応のフォーマットです。処理を中止します。",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    default:
        return false;
    }
    BaseBitmap = bm;
    BaseDc->SelectObject(bm);
    DisplayRect = BaseRect = gdi::RECT{0, 0, bm->Width(), bm->Height()};
    ShowBase();
    if (!DisplayBitmap)
        return false;
    ReleaseWorkBuffers();
    PushFirstSnapshot();
    return true;
}

void DivuzoDoc::SetPathName(const std::string& path)
{
    m_pathName = path;
    // The title is whatever follows the last '/'. For example, "a/b/c.png" gives "c.png". A path
    // with no slash is used whole, and a trailing slash gives an empty title.
    const auto slash = path.find_last_of('/');
    m_title = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool DivuzoDoc::CaptureActiveWindow()
{
    platform::SettleScreen(500);
    // Any back end other than X11 goes through the Wayland grab. Its status text is passed to
    // ReportCaptureStatus whether or not an image came back.
    if (ActiveCaptureBackend() != CaptureBackend::X11) {
        QString why;
        gdi::BitmapPtr image = GrabActiveWindowOnWayland(Settings().IncludeFrame == 1, &why);
        ReportCaptureStatus(why);
        return TakeCapturedImage(image);
    }
    const std::uint32_t target = CCaptureWnd::ActiveTarget(Shell().FocusAtCommand);
    // Clearing the value means a later capture cannot pick up a target left over from an earlier
    // command.
    Shell().FocusAtCommand = 0; // used once
    if (!target)
        return false; // no active window: nothing to capture
    // IncludeFrame 1 captures the whole window. Any other value captures only the client area.
    const int type = Settings().IncludeFrame == 1 ? CCaptureWnd::WholeWindow : CCaptureWnd::ClientArea;
    DisplayRect = CCaptureWnd::TargetRect(type, target);
    BaseRect = DisplayRect;
    if (gdi::IsRectEmpty(DisplayRect))
        return false; // gone, or wholly off the screen
    CCaptureWnd wnd;
    wnd.CaptureWindow(type, target, BaseDc, BaseBitmap, Settings().CopyToClipboard);
    // CaptureWindow fills BaseDc and BaseBitmap itself, so a null bitmap afterwards is how a
    // failed grab shows up.
    if (!BaseBitmap)
        return false;
    CompleteCapture();
    return true;
}

bool DivuzoDoc::TakeCapturedImage(const gdi::BitmapPtr& image)
{
    if (!image)
        return false;
    // The rectangles are set from the image's own size before it becomes the base, because
    // CompleteCapture reads DisplayRect.
    DisplayRect = BaseRect = gdi::RECT{0, 0, image->Width(), image->Height()};
    CCaptureWnd::TakeImage(image, BaseDc, BaseBitmap, Settings().CopyToClipboard);
    CompleteCapture();
    return true;
}

bool DivuzoDoc::CaptureDesktop()
{
    platform::SettleScreen(500);
    CCaptureWnd wnd;
    wnd.CaptureWindow(CCaptureWnd::Desktop, 0, BaseDc, BaseBitmap, Settings().CopyToClipboard);
    if (!BaseBitmap)
        return false;
    // The desktop's size is known only from the captured bitmap, so the rectangles are set after
    // the grab here.
    DisplayRect = BaseRect = gdi::RECT{0, 0, BaseBitmap->Width(), BaseBitmap->Height()};
    CompleteCapture();
    return true;
}

bool DivuzoDoc::CaptureRange()
{
    platform::SettleScreen(500);
    // No picture of the desktop, no overlay: an empty box holding the keyboard
    // would only make a black image.
    QString why;
    const DesktopShot shot = GrabDesktopShot(&why);
    if (!shot.picture) {
        ReportCaptureStatus(why);
        return false;
    }
    // The second argument is true only for the X11 back end.
    const RangeChoice choice = ChooseRange(shot, ActiveCaptureBackend() == CaptureBackend::X11);
    const gdi::RECT r = choice.rect;
    // Ended by Esc or Enter, or a click without a drag: no capture.
    if (!choice.endedByDrag || gdi::IsRectEmpty(r))
        return false;
    // The document's rectangles start at the origin with the range's size, while r keeps screen
    // coordinates for the copy. A range of (100, 50)-(400, 250) gives {0, 0, 300, 200}.
    DisplayRect = BaseRect = gdi::RECT{0, 0, r.Width(), r.Height()};
    auto source = gdi::Dc::CreateCompatible(nullptr);
    // A range on one output of a smaller scale: that output's own pixels.
    const bool own = choice.output >= 0 && shot.own[static_cast<std::size_t>(choice.output)];
    source->SelectObject(own ? shot.own[static_cast<std::size_t>(choice.output)] : shot.picture);
    CCaptureWnd wnd;
    wnd.CaptureFromDc(CCaptureWnd::FromDc, *source, BaseDc, BaseBitmap, Settings().CopyToClipboard, r.left, r.top,
                      r.right, r.bottom);
    if (!BaseBitmap)
        return false;
    CompleteCapture();
    return true;
}

bool DivuzoDoc::CaptureScroll()
{
    platform::SettleScreen(500);
    const bool byHand = Shell().ScrollByHand != 0;
    // The flag is read and then cleared, so a later scroll capture is automatic unless the flag is
    // set again.
    Shell().ScrollByHand = 0; // for this capture only
    ScrollOutcome outcome = CaptureScrollingArea(byHand);
    if (!outcome.message.isEmpty())
        ReportCaptureStatus(outcome.message);
    // A null outcome image ends in TakeCapturedImage returning false, after any message has been
    // reported.
    return TakeCapturedImage(outcome.image);
}

void DivuzoDoc::CompleteCapture()
{
    // The auto-save writes this width and height of the display, starting at (0, 0).
    const int w = DisplayRect.Width(), h = DisplayRect.Height();
    // A fresh display context, compatible with the base, replaces the old one before ShowBase
    // chooses a bitmap for it.
    DisplayDc = gdi::Dc::CreateCompatible(BaseDc.get());
    ShowBase();
    if (Settings().AutoSave == 1)
        SaveWorkFileFromDc(*DisplayDc, gdi::RECT{0, 0, w, h}, Settings().AutoSaveFile);
    if (MainFrameWnd)
        MainFrameWnd->BringBack();
    Shell().MainWindowShown = 1;
    // The external program runs only when auto-save is also on.
    if (Settings().RunExternal == 1 && Settings().AutoSave == 1)
        RunExternalProgram(MainFrameWnd);
    Shell().CaptureBusy = 0;
    ReleaseWorkBuffers();
    PushFirstSnapshot();
}

void DivuzoDoc::ShowBase()
{
    const gdi::BitmapPtr& base = BaseDc->Selected();
    const int w = BaseRect.Width(), h = BaseRect.Height();
    // The display shares the base bitmap only when that bitmap is a 32-bit, non-display bitmap
    // exactly BaseRect's size. DisplayRect then keeps its origin and takes that size. For example,
    // {10, 10, ...} with a 200 x 100 base becomes {10, 10, 210, 110}.
    if (base && !BaseDc->IsDisplay() && base->BitsPerPixel() == 32 && base->Width() == w && base->Height() == h) {
        DisplayDc->SelectObject(base);
        DisplayBitmap = base;
        DisplayRect = gdi::RECT{DisplayRect.left, DisplayRect.top, DisplayRect.left + w, DisplayRect.top + h};
        return;
    }
    // A base bitmap of another size or form than its area: a copy of the area.
    if (raster::CopyDcToDc(*BaseDc, *DisplayDc, BaseRect, DisplayRect))
        DisplayBitmap = DisplayDc->Selected();
}

bool DivuzoDoc::DisplaySharesBase() const
{
    const gdi::BitmapPtr& display = DisplayDc->Selected();
    // Two null selections do not count as sharing.
    return display && display == BaseDc->Selected();
}

void DivuzoDoc::ReleaseWorkBuffers()
{
    // "Large" means at least 1 << 20 pixels, for example 1024 x 1024. The 64-bit product cannot
    // overflow. This is checked before the contexts are replaced.
    const auto large = [](const std::unique_ptr<gdi::Dc>& dc) {
        const gdi::BitmapPtr* bm = dc ? &dc->Selected() : nullptr;
        return bm && *bm && std::int64_t{(*bm)->Width()} * (*bm)->Height() >= (1 << 20);
    };
    const bool held = large(FloatBaseDc) || large(FloatDc);
    FloatBaseDc = gdi::Dc::CreateCompatible(DisplayDc.get());
    FloatDc = gdi::Dc::CreateCompatible(DisplayDc.get());
    FloatBaseBitmap.reset();
    FloatBitmap.reset();
    if (held)
        gdi::ReturnFreedPixels(); // megapixels that the next selection need not find resident
}

void DivuzoDoc::PushFirstSnapshot()
{
    // The first entry covers BaseRect with an empty second part. UndoEnabled decides the last
    // argument.
    UndoStore->Push(UndoEntry{BaseRect, {}}, *BaseDc, UndoEnabled != 0);
}
