// Kapsel - the image view: display, zoom and rotation, selection tools.
#include "view/divuzo_view.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "app/command_ids.h"
#include "app/menu_builder.h"
#include "dialogs/dialog_util.h"
#include "dialogs/input_dlgs.h"
#include "document/divuzo_doc.h"
#include "platform/msgbox.h"
#include "platform/paint_image.h"
#include "platform/wait_cursor.h"
#include "raster/transform.h"

namespace {

// Holds the angle input shared by every view in the program; while it is empty, OnRotateAny falls
// back to the rotation dialog. SetInputRunners replaces it.
DivuzoView::AngleRunner& AngleInput()
{
    static DivuzoView::AngleRunner runner;
    return runner;
}

// Holds the zoom input, shared the same way; while it is empty, OnZoomAny shows the zoom dialog.
DivuzoView::ZoomRunner& ZoomInput()
{
    static DivuzoView::ZoomRunner runner;
    return runner;
}

} // namespace

// paintEvent covers every exposed pixel, with grey or picture, so the viewport needs no background
// cleared first. Mouse tracking delivers moves with no button held, which lets HitTest keep the
// cursor shape current.
DivuzoView::DivuzoView(DivuzoDoc* doc, QWidget* parent) : QAbstractScrollArea(parent), m_doc(doc)
{
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
}

// Both runners are replaced for all views at once; passing empty ones brings the dialogs back.
void DivuzoView::SetInputRunners(AngleRunner angle, ZoomRunner zoom)
{
    AngleInput() = std::move(angle);
    ZoomInput() = std::move(zoom);
}

double DivuzoView::PixelRatio() const
{
    // A ratio that is not positive counts as 1, so the divisions and products below stay
    // meaningful.
    const double ratio = viewport()->devicePixelRatioF();
    return ratio > 0 ? ratio : 1.0;
}

QSize DivuzoView::DeviceViewportSize() const
{
    const double ratio = PixelRatio();
    const QSize vp = viewport()->size();
    // The small subtraction keeps a product that lands just above a whole number from rounding up.
    // For example, 800 × 1.5 computed as 1200.0000001 gives 1200, not 1201, while 801 × 1.25 =
    // 1001.25 still gives 1002.
    return QSize(static_cast<int>(std::ceil(vp.width() * ratio - 1e-6)),
                 static_cast<int>(std::ceil(vp.height() * ratio - 1e-6)));
}

QSize DivuzoView::sizeHint() const
{
    // In the window's own (logical) units: the picture's device pixels.
    const gdi::RECT& r = m_doc->DisplayRect;
    const double ratio = PixelRatio();
    // Device pixels become logical units, e.g. 1000 pixels at ratio 1.25 give 800. The hint is
    // capped at 800 × 600, then 4 is added to each side.
    const int w = static_cast<int>(std::ceil(r.Width() / ratio)), h = static_cast<int>(std::ceil(r.Height() / ratio));
    return QSize(std::min(w, 800) + 4, std::min(h, 600) + 4);
}

void DivuzoView::OnInitialUpdate()
{
    // Scroll positions count image pixels: one image pixel a device pixel.
    const gdi::RECT& r = m_doc->DisplayRect;
    // The ranges count device pixels, one per image pixel: an image 1000 wide in a viewport 600
    // wide scrolls over 0..400, and an image narrower than the viewport gets the range 0..0.
    // m_ratioUsed lets paintEvent notice a change of scale.
    const QSize vp = DeviceViewportSize();
    m_ratioUsed = PixelRatio();
    horizontalScrollBar()->setRange(0, std::max(0, r.Width() - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setRange(0, std::max(0, r.Height() - vp.height()));
    verticalScrollBar()->setPageStep(vp.height());
    viewport()->update();
}

void DivuzoView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport size changes both the page steps and the scroll ranges.
    OnInitialUpdate();
}

bool DivuzoView::HandlesCommand(unsigned id) const
{
    // This switch is the single list of what the view takes. OnCommand checks it first, so an id
    // added there must also appear here.
    switch (id) {
    case cmd::FileSave:
    case cmd::FileSaveAs:
    case cmd::FilePrint:
    case cmd::FilePrintPreview:
    case cmd::RotateRight:
    case cmd::RotateLeft:
    case cmd::Rotate180:
    case cmd::RotateAny:
    case cmd::ZoomAny:
    case cmd::SelectAll:
    case cmd::RangeSelect:
    case cmd::Deselect:
    case cmd::Copy:
    case cmd::Cut:
    case cmd::Paste:
    case cmd::Transform:
    case cmd::Transparent:
    case cmd::Undo:
    case cmd::Redo:
    case cmd::UndoToggle:
    case cmd::RunEditor:
    case cmd::ShapeCircle:
    case cmd::ShapeEllipse:
    case cmd::ShapeTriangle:
    case cmd::ShapeStar:
        return true;
    default:
        return cmd::IsZoomPreset(id) || cmd::IsDrawCommand(id);
    }
}

bool DivuzoView::OnCommand(unsigned id)
{
    // False tells the caller the id belongs elsewhere.
    if (!HandlesCommand(id))
        return false;
    switch (id) {
    case cmd::FileSave:
        OnFileSave();
        break;
    case cmd::FileSaveAs:
        OnFileSaveAs();
        break;
    case cmd::FilePrint:
        OnFilePrint();
        break;
    case cmd::FilePrintPreview:
        OnFilePrintPreview();
        break;
    case cmd::RotateRight:
    case cmd::RotateLeft:
    case cmd::Rotate180:
        OnRotate(id);
        break;
    case cmd::RotateAny:
        OnRotateAny();
        break;
    case cmd::ZoomAny:
        OnZoomAny();
        break;
    case cmd::SelectAll:
        OnSelectAll();
        break;
    case cmd::RangeSelect:
        OnRangeSelect();
        break;
    case cmd::Deselect:
        OnDeselect();
        break;
    case cmd::Copy:
        OnEditCopy();
        break;
    case cmd::Cut:
        OnEditCut();
        break;
    case cmd::Paste:
        OnEditPaste();
        break;
    case cmd::Transform:
        OnTransform();
        break;
    case cmd::Transparent:
        OnTransparent();
        break;
    case cmd::Undo:
        OnUndo();
        break;
    case cmd::Redo:
        OnRedo();
        break;
    case cmd::UndoToggle:
        OnUndoToggle();
        break;
    case cmd::RunEditor:
        OnRunEditor();
        break;
    case cmd::ShapeCircle:
    case cmd::ShapeEllipse:
    case cmd::ShapeTriangle:
    case cmd::ShapeStar:
        break; // offered in the menus, doing nothing
    default:
        // Only draw commands and zoom presets reach the default, because both are let through by
        // HandlesCommand.
        if (cmd::IsDrawCommand(id))
            OnDrawCommand(id);
        else
            OnZoomPreset(id);
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Drawing

gdi::POINT DivuzoView::HandlePoint(const gdi::RECT& r, int k)
{
    // Handles are numbered clockwise from the top-left corner: 1 top-left, 2 top middle, 3
    // top-right, 4 right middle, 5 bottom-right, 6 bottom middle, 7 bottom-left, and any other k
    // gives the left middle. With r = {10, 20, 30, 40}, handle 2 is (20, 20).
    const int l = r.left, t = r.top, rr = r.right, b = r.bottom;
    switch (k) {
    case 1:
        return {l, t};
    case 2:
        return {l + (rr - l) / 2, t};
    case 3:
        return {rr, t};
    case 4:
        return {rr, t + (b - t) / 2};
    case 5:
        return {rr, b};
    case 6:
        return {l + (rr - l) / 2, b};
    case 7:
        return {l, b};
    default:
        return {l, t + (b - t) / 2};
    }
}

gdi::RECT DivuzoView::HandleHitRect(const gdi::RECT& r, int k)
{
    // The hit area reaches 3 pixels each way from the handle point, so a press near a handle
    // catches it.
    const gdi::POINT p = HandlePoint(r, k);
    return gdi::RECT{p.x - 3, p.y - 3, p.x + 3, p.y + 3};
}

gdi::RECT DivuzoView::ClipToImage(const gdi::RECT& a, const gdi::RECT& b)
{
    gdi::RECT out;
    // Both rectangles are normalised first, so a band dragged up or to the left still clips
    // correctly.
    gdi::IntersectRect(&out, gdi::NormalizeRect(a), gdi::NormalizeRect(b));
    return out;
}

void DivuzoView::DrawSelectionFrame(const gdi::RECT& r)
{
    // Frames behave like XOR drawing: drawing a rectangle that is already listed removes it.
    // Callers therefore erase a frame by drawing it again before drawing the new one, and an
    // unpaired draw leaves a frame on the screen.
    const gdi::RECT n = gdi::NormalizeRect(r);
    for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
        if (*it == n) {
            m_frames.erase(it); // the same frame again: XOR takes it away
            viewport()->update();
            return;
        }
    }
    m_frames.push_back(n);
    viewport()->update();
}

void DivuzoView::paintEvent(QPaintEvent* event)
{
    if (PixelRatio() != m_ratioUsed)
        OnInitialUpdate(); // moved to a screen of another scale
    QPainter p(viewport());
    // The picture is composed in device pixels, one image pixel each.
    const QSize vp = DeviceViewportSize();
    // With no 32-bit picture, or a viewport of zero size, the whole viewport is plain grey.
    const gdi::BitmapPtr& bm = m_doc->DisplayDc ? m_doc->DisplayDc->Selected() : nullptr;
    if (!bm || bm->BitsPerPixel() != 32 || vp.isEmpty()) {
        p.fillRect(viewport()->rect(), QColor(200, 200, 200));
        return;
    }
    // Only the part asked for is composed: a mark being drawn repaints
    // the few pixels it changed, not the window.
    const double ratio = PixelRatio();
    const QRect exposed = event->rect();
    // The exposed logical rectangle becomes device pixels. For example, left 10 and right 19 at
    // ratio 1.5 give ox 15 and ceil(20 × 1.5) = 30, so bw is 15.
    const int ox = std::max(0, static_cast<int>(std::floor(exposed.left() * ratio)));
    const int oy = std::max(0, static_cast<int>(std::floor(exposed.top() * ratio)));
    const int bw = std::min(vp.width(), static_cast<int>(std::ceil((exposed.right() + 1) * ratio))) - ox;
    const int bh = std::min(vp.height(), static_cast<int>(std::ceil((exposed.bottom() + 1) * ratio))) - oy;
    if (bw <= 0 || bh <= 0)
        return;
    // sx and sy are the image coordinates of the buffer's top-left pixel: the scroll position plus
    // the device offset.
    const int sx = horizontalScrollBar()->value() + ox, sy = verticalScrollBar()->value() + oy;
    // The picture with its marks while there are any.
    const gdi::Dc* picture = m_doc->DisplayDc.get();
    // ShownPicture's result is not used here; the call only brings m_markedDc up to date before it
    // is read.
    if (!ShownMarks().empty()) {
        (void)ShownPicture(); // made again if out of date
        if (m_markedDc)
            picture = m_markedDc.get();
    }
    // The visible part of the view: the grey background, the picture, the
    // floating selection in floating mode, and the XOR frames over all of it,
    // the way they would be drawn on the screen.
    auto screen = gdi::Dc::CreateCompatible(nullptr);
    // The buffer covers only the exposed band, not the whole viewport.
    gdi::BitmapPtr buffer = gdi::Bitmap::Create(bw, bh, 32, false);
    if (!buffer)
        return;
    screen->SelectObject(buffer);
    screen->SelectBrush(gdi::Brush{false, gdi::RGB(200, 200, 200)});
    gdi::PatBlt(*screen, 0, 0, bw, bh, gdi::PATCOPY);
    // Whatever lies past the picture's right or bottom edge keeps the grey. For example, a picture
    // 500 wide, unscrolled, in a band 800 wide copies 500 columns.
    const int w = std::min(bw, m_doc->DisplayRect.Width() - sx);
    const int h = std::min(bh, m_doc->DisplayRect.Height() - sy);
    if (w > 0 && h > 0)
        gdi::BitBlt(*screen, 0, 0, w, h, picture, sx, sy, gdi::SRCCOPY);
    // The floating picture, while there is one (its context holds a colour
    // bitmap from the moment the selection floats until it is committed).
    const gdi::BitmapPtr& floating = m_doc->FloatDc ? m_doc->FloatDc->Selected() : nullptr;
    // The floating copy is shown only in float mode and only when it is 32-bit. It is clipped to
    // the picture, so a selection dragged partly outside draws only its inner part.
    if (!gdi::IsRectEmpty(m_doc->Selection) && ToolMode == ModeFloat && floating && floating->BitsPerPixel() == 32) {
        const gdi::RECT part =
            ClipToImage(gdi::RECT{0, 0, m_doc->DisplayRect.Width(), m_doc->DisplayRect.Height()}, m_doc->Selection);
        if (!gdi::IsRectEmpty(part))
            gdi::BitBlt(*screen, part.left - sx, part.top - sy, part.Width(), part.Height(), m_doc->FloatDc.get(), 0, 0,
                        gdi::SRCCOPY);
    }
    // Each frame's handles are 5 × 5 inverted squares centred on the handle points, so they too
    // vanish when drawn twice.
    screen->SetROP2(gdi::R2_XORPEN);
    screen->SelectBrush(gdi::Brush{true, gdi::kWhite});
    // The outline inverts what it crosses (XOR with white), so it shows on
    // any picture and goes again when drawn twice.
    screen->SelectPen(gdi::Pen{gdi::PS_DASHDOT, 1, gdi::kWhite});
    for (const gdi::RECT& f : m_frames) {
        gdi::Rectangle(*screen, f.left - sx, f.top - sy, f.right - sx, f.bottom - sy);
        for (int k = 1; k <= 8; ++k) {
            const gdi::POINT hp = HandlePoint(f, k);
            gdi::PatBlt(*screen, hp.x - 2 - sx, hp.y - 2 - sy, 5, 5, gdi::DSTINVERT);
        }
    }
    // QImage wraps the buffer's bits without copying them. The buffer stays alive until drawImage
    // has run, and is made opaque first because RGB32 is drawn as it is.
    platform::MakeOpaque(*buffer);
    QImage image(buffer->Bits().data(), bw, bh, static_cast<qsizetype>(buffer->Stride()), QImage::Format_RGB32);
    // With the ratio set, one buffer pixel lands on one device pixel, drawn at the logical
    // position of ox and oy.
    image.setDevicePixelRatio(ratio);
    p.drawImage(QPointF(ox / ratio, oy / ratio), image);
    // The mark overlay is painted with the QPainter on top of the composed picture.
    PaintMarkOverlay(p);
}

// ---------------------------------------------------------------------------
// Zoom and rotation

double DivuzoView::PresetFactor(unsigned id)
{
    // 32804-32813 are 10 % ... 100 %; 32815-32824 the labelled 110 % ... 200 %
    // (32814 between them is the half turn).
    return id <= cmd::Zoom100 ? static_cast<double>(id - 32803) * 0.1 : static_cast<double>(id - 32804) * 0.1;
}

void DivuzoView::ReportTooLarge()
{
    platform::MessageBox("画像が大きすぎます。処理を中止します。", platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

bool DivuzoView::ApplyZoomRotate(double zoom, float angle, bool selectFirst)
{
    // The new values must be in place before RefreshDisplay runs, because it renders from
    // ImageZoom and ImageAngle.
    const double oldZoom = ImageZoom;
    const float oldAngle = ImageAngle;
    ImageZoom = zoom;
    ImageAngle = angle;
    if (RefreshDisplay(selectFirst))
        return true;
    // The image stays as it was, and so do its zoom and angle.
    ImageZoom = oldZoom;
    ImageAngle = oldAngle;
    ReportTooLarge();
    return false;
}

void DivuzoView::SyncWithDocument()
{
    // The state compared is the identity of the display and floating bitmaps, both rectangles and
    // the marks version. Nothing happens when none of these changed, and scroll ranges are reset
    // only when the display rectangle changed.
    const Seen now{m_doc->DisplayDc->Selected().get(), m_doc->FloatDc ? m_doc->FloatDc->Selected().get() : nullptr,
                   m_doc->DisplayRect, m_doc->Selection, m_doc->MarksVersion};
    if (now == m_seen)
        return;
    const bool resized = !(now.displayRect == m_seen.displayRect);
    m_seen = now;
    if (resized)
        OnInitialUpdate();
    viewport()->update();
}

bool DivuzoView::RefreshDisplay(bool selectFirst)
{
    // Only the exact identity transform shows the base directly; any other zoom or angle renders a
    // new display. A failed render, such as a picture too large, returns false and leaves the view
    // as it was.
    if (ImageZoom == 1.0 && ImageAngle == 0.0f) {
        m_doc->ShowBase(); // the base's own pixels, no copy
    } else {
        if (!raster::RenderZoomRotate(ImageZoom, ImageAngle, *m_doc->BaseDc, *m_doc->DisplayDc, m_doc->BaseRect,
                                      m_doc->DisplayRect))
            return false;
        m_doc->DisplayBitmap = m_doc->DisplayDc->Selected();
    }
    OnInitialUpdate();
    // With selectFirst, the immediate repaint already shows the new all-pixel frame. Otherwise the
    // picture is repainted first, and the frame comes with the update that OnSelectAll queues.
    if (selectFirst) {
        OnSelectAll();
        viewport()->repaint();
    } else {
        viewport()->repaint();
        OnSelectAll();
    }
    return true;
}

void DivuzoView::OnRotate(unsigned id)
{
    platform::WaitCursor wait;
    if (ToolMode == ModeFloat) {
        // The floating source turns; the selection turns about its centre.
        FloatAngle = id == cmd::RotateRight ? -90.0f : id == cmd::RotateLeft ? 90.0f : 180.0f;
        raster::RotateDcInPlace(FloatAngle, *m_doc->FloatBaseDc, m_doc->FloatBaseRect, m_doc->FloatBaseBitmap);
        // A quarter turn swaps width and height about the centre. For example, {10, 20, 50, 40}
        // has hw 20, hh 10 and centre (30, 30), so it becomes {20, 10, 40, 50}. A half turn keeps
        // the rectangle.
        if (id != cmd::Rotate180) {
            const gdi::RECT r = m_doc->Selection;
            const int hw = (r.right - r.left) / 2, hh = (r.bottom - r.top) / 2;
            const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
            DrawSelectionFrame(m_doc->FrameRect);
            m_doc->Selection = gdi::RECT{cx - hh, cy - hw, cx - hh + (r.bottom - r.top), cy - hw + (r.right - r.left)};
            DrawSelectionFrame(m_doc->Selection);
        }
        ComposeFloat();
        m_doc->FrameRect = m_doc->Selection;
        viewport()->repaint();
        return;
    }
    // In range mode, or with no tool, rotation does nothing.
    if (ToolMode != ModeWhole)
        return;
    BurnMarks(); // the marks turn with the picture, as its pixels
    // The angle is kept within 0..360 by one wrap step. For example, 0 - 90 gives 270 and 300 + 90
    // gives 30.
    float angle = ImageAngle;
    if (id == cmd::RotateRight) {
        angle += -90.0f;
        if (angle < 0.0f)
            angle += 360.0f;
    } else if (id == cmd::RotateLeft) {
        angle += 90.0f;
        if (angle > 360.0f)
            angle -= 360.0f;
    } else {
        angle += 180.0f;
        if (angle > 360.0f)
            angle -= 360.0f;
    }
    ApplyZoomRotate(ImageZoom, angle);
}

void DivuzoView::OnRotateAny()
{
    // An answer is used only when accepted and within ±360. A single wrap step then suffices, e.g.
    // 300 + 100 becomes 40 and 10 - 50 becomes 320.
    std::pair<bool, float> answer{false, 0.0f};
    if (AngleInput()) {
        answer = AngleInput()(this);
    } else {
        CRotateAngleDlg dlg(this);
        dialogs::KeepTrayUsable(dlg);
        dlg.exec();
        answer = {dlg.m_bAccepted == 1, dlg.m_fAngle};
    }
    const float v = answer.second;
    if (!answer.first || v < -360.0f || v > 360.0f)
        return;
    platform::WaitCursor wait;
    BurnMarks();
    float angle = ImageAngle + v;
    if (angle < 0.0f)
        angle += 360.0f;
    else if (angle > 360.0f)
        angle -= 360.0f;
    ApplyZoomRotate(ImageZoom, angle);
}

void DivuzoView::OnZoomPreset(unsigned id)
{
    // In float mode, the preset factor applies to the floating source, not to the current scale,
    // and any earlier turn is dropped. A failed render is reported, but the frame is still moved
    // to the selection.
    platform::WaitCursor wait;
    if (ToolMode == ModeFloat) {
        // Relative to the floating source, shown as scaled.
        FloatZoom = PresetFactor(id);
        FloatAngle = 0.0f;
        DrawSelectionFrame(m_doc->FrameRect);
        if (!raster::RenderZoomRotate(FloatZoom, 0.0f, *m_doc->FloatBaseDc, *m_doc->FloatDc, m_doc->FloatBaseRect,
                                      m_doc->Selection))
            ReportTooLarge();
        m_doc->FloatBitmap = m_doc->FloatDc->Selected();
        m_doc->FrameRect = m_doc->Selection;
        DrawSelectionFrame(m_doc->Selection);
        viewport()->repaint();
        return;
    }
    // In whole mode, the picture is zoomed with selectFirst set, so the new frame is in place
    // before the repaint.
    if (ToolMode != ModeWhole)
        return;
    BurnMarks();
    ApplyZoomRotate(PresetFactor(id), ImageAngle, true);
}

void DivuzoView::OnZoomAny()
{
    std::pair<bool, double> answer{false, 0.0};
    if (ZoomInput()) {
        answer = ZoomInput()(this);
    } else {
        CZoomRateDlg dlg(this);
        dialogs::KeepTrayUsable(dlg);
        dlg.exec();
        answer = {dlg.m_bAccepted == 1, dlg.m_dZoom};
    }
    // An unchanged factor skips the render, and the marks stay unburnt.
    if (!answer.first || answer.second == ImageZoom)
        return;
    platform::WaitCursor wait;
    BurnMarks();
    ApplyZoomRotate(answer.second, ImageAngle);
}

// ---------------------------------------------------------------------------
// Selection tools

void DivuzoView::TakeSnapshot(const gdi::RECT& rect)
{
    // The base picture is recorded with the current marks. The store writes it from (0, 0) at
    // rect's size, reports its own failures once, and clears both of its flags when undo is
    // disabled. The result is ignored.
    m_doc->UndoStore->Push(UndoEntry{rect, {}, MarksAttachment()}, *m_doc->BaseDc, m_doc->UndoEnabled != 0);
}

void DivuzoView::OnSelectAll()
{
    // Floating buffers are released first, and any old frame is erased before the new one covers
    // the whole display.
    DropFloat();
    m_doc->HasSelection = 1;
    ToolMode = ModeWhole;
    HitCode = 0;
    if (!gdi::IsRectEmpty(m_doc->Selection))
        DrawSelectionFrame(m_doc->Selection);
    // Every pixel; the frame runs along the picture's outermost ones.
    m_doc->FrameRect = m_doc->Selection = gdi::RECT{0, 0, m_doc->DisplayRect.Width(), m_doc->DisplayRect.Height()};
    DrawSelectionFrame(m_doc->Selection);
}

void DivuzoView::OnRangeSelect()
{
    // The selection becomes empty, so the next press starts a rubber band at its point.
    DropFloat();
    m_doc->HasSelection = 1;
    ToolMode = ModeRange;
    HitCode = 0;
    if (!gdi::IsRectEmpty(m_doc->Selection))
        DrawSelectionFrame(m_doc->Selection);
    m_doc->FrameRect = m_doc->Selection = gdi::RECT{};
}

void DivuzoView::CommitDisplay()
{
    const gdi::RECT& d = m_doc->DisplayRect;
    gdi::RECT& b = m_doc->BaseRect;
    const gdi::BitmapPtr display = m_doc->DisplayDc->Selected();
    // When the display bitmap is 32-bit and matches the display rectangle, the base simply adopts
    // it. BaseRect keeps its origin and takes the display's size; any other case copies the
    // pixels.
    if (display && display->BitsPerPixel() == 32 && display->Width() == d.Width() && display->Height() == d.Height()) {
        // The base takes the display's pixels as they are (shared from now
        // on, until a zoom or turn gives the display a bitmap of its own).
        m_doc->BaseDc->SelectObject(display);
        m_doc->BaseBitmap = display;
        b = gdi::RECT{b.left, b.top, b.left + d.Width(), b.top + d.Height()};
        return;
    }
    raster::CopyDcToDc(*m_doc->DisplayDc, *m_doc->BaseDc, m_doc->DisplayRect, m_doc->BaseRect);
    m_doc->BaseBitmap = m_doc->BaseDc->Selected();
}

void DivuzoView::DropFloat()
{
    // Work buffers belong to float mode only, so other modes keep theirs.
    if (ToolMode == ModeFloat)
        m_doc->ReleaseWorkBuffers();
}

void DivuzoView::OnDeselect()
{
    // Whole mode commits the display into the base and records a snapshot, so undo can return to
    // it. HitCode 999 matches no handle, and CursorFor then gives the arrow.
    m_doc->HasSelection = 0;
    const bool any = !gdi::IsRectEmpty(m_doc->Selection);
    if (ToolMode == ModeFloat && any) {
        CommitFloat();
    } else if (ToolMode == ModeWhole && any) {
        CommitDisplay();
        DrawSelectionFrame(m_doc->Selection);
        TakeSnapshot(m_doc->BaseRect);
    } else if (ToolMode == ModeRange && any) {
        DrawSelectionFrame(m_doc->Selection);
    }
    if (ToolMode == ModeWhole || ToolMode == ModeRange || ToolMode == ModeFloat)
        m_doc->FrameRect = m_doc->Selection = gdi::RECT{};
    DropFloat();
    ToolMode = ModeNone;
    HitCode = 999;
    viewport()->setCursor(CursorFor());
}

void DivuzoView::HitTest(gdi::POINT p)
{
    // Handles are tested before the body, so a press on a handle at the edge resizes. The codes
    // are 1-8 for handles, 9 for inside and 0 for outside or no selection.
    const gdi::RECT& s = m_doc->Selection;
    if (gdi::IsRectEmpty(s)) {
        HitCode = 0;
        return;
    }
    for (int k = 1; k <= 8; ++k) {
        if (gdi::PtInRect(HandleHitRect(s, k), p)) {
            HitCode = k;
            return;
        }
    }
    HitCode = gdi::PtInRect(s, p) ? 9 : 0;
}

namespace {

// The edges a handle (1-8) moves to p.
void MoveHandleEdges(gdi::RECT& r, int handle, gdi::POINT p)
{
    // Corner handles move two edges and middle handles one; for example, handle 4 moves only the
    // right edge.
    if (handle == 1 || handle == 7 || handle == 8)
        r.left = p.x;
    if (handle == 3 || handle == 4 || handle == 5)
        r.right = p.x;
    if (handle == 1 || handle == 2 || handle == 3)
        r.top = p.y;
    if (handle == 5 || handle == 6 || handle == 7)
        r.bottom = p.y;
}

} // namespace

void DivuzoView::MoveSelectionEdge(int hitCode, gdi::POINT p)
{
    gdi::RECT& s = m_doc->Selection;
    // Code 0 stretches the band from the corner set on the press. Code 9 moves by the distance
    // since LastPoint and then advances LastPoint, so each step adds only the new movement.
    if (hitCode == 0) { // the rubber band from the press point
        s.right = p.x;
        s.bottom = p.y;
    } else if (hitCode >= 1 && hitCode <= 8) {
        MoveHandleEdges(s, hitCode, p);
    } else if (hitCode == 9) {
        gdi::OffsetRect(s, p.x - LastPoint.x, p.y - LastPoint.y);
        LastPoint = p;
    }
}

void DivuzoView::MoveFrameEdge(int hitCode, gdi::POINT p)
{
    gdi::RECT& f = m_doc->FrameRect;
    // The frame follows the same drag. For code 9 it copies the selection, so MoveSelectionEdge
    // must run first.
    if (hitCode == 0)
        f = gdi::RECT{m_doc->Selection.left, m_doc->Selection.top, p.x, p.y};
    else if (hitCode >= 1 && hitCode <= 8)
        MoveHandleEdges(f, hitCode, p);
    else if (hitCode == 9)
        f = m_doc->Selection;
}

void DivuzoView::Track(TrackEvent event, gdi::POINT p)
{
    // With no tool mode, the mouse does not touch the selection.
    if (ToolMode == ModeNone)
        return;
    if (event == Down) {
        HitTest(p);
        Tracking = 1;
        FrameShown = 0;
        // A press outside any handle first settles the current selection by mode. Float mode
        // commits and falls back to whole mode, and then a new band starts at p.
        if (HitCode == 0) {
            const bool any = !gdi::IsRectEmpty(m_doc->Selection);
            if (ToolMode == ModeRange && any) {
                DrawSelectionFrame(m_doc->Selection);
            } else if (ToolMode == ModeWhole && any) {
                CommitDisplay();
                DrawSelectionFrame(m_doc->Selection);
                TakeSnapshot(m_doc->BaseRect);
            } else if (ToolMode == ModeFloat) {
                if (any)
                    CommitFloat();
                viewport()->repaint();
                DropFloat();
                ToolMode = ModeWhole;
                HitCode = 0;
            }
            m_doc->FrameRect = m_doc->Selection = gdi::RECT{};
            m_doc->Selection.left = p.x;
            m_doc->Selection.top = p.y;
        } else if (HitCode >= 1 && HitCode <= 9) {
            LastPoint = p;
            MoveSelectionEdge(HitCode, p);
            FrameShown = 1;
        }
        return;
    }
    // Without a drag in progress, moves only refresh HitCode for the cursor.
    if (Tracking != 1) {
        if (event == Move)
            HitTest(p);
        return;
    }
    // The order matters: the old frame is erased from FrameRect before MoveFrameEdge changes it,
    // and the new frame is then drawn.
    MoveSelectionEdge(HitCode, p);
    if (FrameShown == 1)
        DrawSelectionFrame(m_doc->FrameRect);
    FrameShown = 1;
    MoveFrameEdge(HitCode, p);
    DrawSelectionFrame(m_doc->Selection);
    if (event == Up) {
        // The frame on screen is the one drawn for the rectangle as dragged;
        // normalising keeps it where it is.
        m_doc->Selection = gdi::NormalizeRect(m_doc->Selection);
        m_doc->FrameRect = gdi::NormalizeRect(m_doc->FrameRect);
        // In float mode, tracking stays set here; mouseReleaseEvent clears it after this call.
        if (ToolMode == ModeRange || ToolMode == ModeWhole) {
            Tracking = 0;
        } else if (ToolMode == ModeFloat) {
            ComposeFloat(); // the source stretched to the new rectangle
            viewport()->repaint();
        }
    }
}

Qt::CursorShape DivuzoView::CursorFor(bool overScrollBar) const
{
    // Scroll bars always get the arrow. Drawing tools get their own cursor, and the selection tool
    // follows HitCode.
    if (overScrollBar)
        return Qt::ArrowCursor;
    if (m_tool == DrawTool::Text)
        return Qt::IBeamCursor;
    if (m_tool != DrawTool::Select)
        return Qt::CrossCursor;
    switch (HitCode) {
    case 0:
        return (ToolMode == ModeRange || ToolMode == ModeWhole || ToolMode == ModeFloat) ? Qt::CrossCursor
                                                                                         : Qt::ArrowCursor;
    case 1:
    case 5:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeVerCursor;
    case 3:
    case 7:
        return Qt::SizeBDiagCursor;
    case 4:
    case 8:
        return Qt::SizeHorCursor;
    case 9:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

gdi::POINT DivuzoView::ToImage(const QPointF& vp) const
{
    // The device pixel under the point, then the scroll position.
    const double ratio = PixelRatio();
    // For example, the logical point (10.4, 3) at ratio 1.5 is the device pixel (15, 4), plus the
    // scroll offsets.
    return gdi::POINT{static_cast<int>(std::floor(vp.x() * ratio)) + horizontalScrollBar()->value(),
                      static_cast<int>(std::floor(vp.y() * ratio)) + verticalScrollBar()->value()};
}

void DivuzoView::mousePressEvent(QMouseEvent* event)
{
    // The marks get each event first; an event they take never reaches selection tracking.
    if (MarkPress(event)) {
        viewport()->setCursor(CursorFor());
        event->accept();
        return;
    }
    // Only the left button starts a drag, yet moves are passed to Track whatever button is held.
    if (event->button() == Qt::LeftButton)
        Track(Down, ToImage(event->position()));
    viewport()->setCursor(CursorFor());
    QAbstractScrollArea::mousePressEvent(event);
}

void DivuzoView::mouseMoveEvent(QMouseEvent* event)
{
    if (MarkMove(event)) {
        event->accept();
        return;
    }
    Track(Move, ToImage(event->position()));
    viewport()->setCursor(CursorFor());
    QAbstractScrollArea::mouseMoveEvent(event);
}

void DivuzoView::mouseReleaseEvent(QMouseEvent* event)
{
    if (MarkRelease(event)) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        Track(Up, ToImage(event->position()));
        // Tracking ends on release in every mode, including float mode, where Track leaves it set.
        Tracking = 0;
    }
    viewport()->setCursor(CursorFor());
    QAbstractScrollArea::mouseReleaseEvent(event);
}
