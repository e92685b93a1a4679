// Kapsel - the image view's marks: the drawing tools, picking, moving and
// resizing marks, text typed in place, and burning them into the picture.
#include <QColorDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/command_ids.h"
#include "dialogs/dialog_util.h"
#include "document/divuzo_doc.h"
#include "markup/tool_styles.h"
#include "view/divuzo_view.h"

using markup::Kind;
using markup::Mark;

namespace {

using MarkList = std::vector<Mark>;

// The pixels a change of the mark reaches, with the ring a covering box
// reads its colours from.
QRect Reach(const Mark& m)
{
    return markup::PixelBounds(m).adjusted(-1, -1, 1, 1);
}

// The part of a stroke the newest point changes: the smoothed piece from
// the middle of the last pair but one, and the end cap.
QRect StrokeTail(const Mark& m)
{
    const std::size_t n = m.points.size();
    // Takes the last three points, or fewer on a shorter stroke; with 5 points, indices 2 to 4.
    const std::size_t from = n >= 3 ? n - 3 : 0;
    double x0 = m.points[from].x(), y0 = m.points[from].y(), x1 = x0, y1 = y0;
    for (std::size_t i = from; i < n; ++i) {
        x0 = std::min(x0, m.points[i].x());
        y0 = std::min(y0, m.points[i].y());
        x1 = std::max(x1, m.points[i].x());
        y1 = std::max(y1, m.points[i].y());
    }
    // Half the width plus 3 pixels, with a tripled half-width for the marker: width 8 gives 7 for
    // a pen and 15 for a marker.
    const double half = (m.kind == Kind::Marker ? 1.5 : 0.5) * m.style.width + 3.0;
    return QRectF(QPointF(x0 - half, y0 - half), QPointF(x1 + half, y1 + half)).toAlignedRect();
}

// One set of inputs for every view; an empty member means the Qt dialog is used.
DivuzoView::StyleInputs& Inputs()
{
    static DivuzoView::StyleInputs inputs;
    return inputs;
}

// A dialog run as every dialog of the program is; true when accepted.
bool Accepted(QDialog& dlg)
{
    dialogs::KeepTrayUsable(dlg);
    return dlg.exec() == QDialog::Accepted;
}

std::pair<bool, QColor> AskColour(QWidget* parent, QColor now)
{
    if (Inputs().colour)
        return Inputs().colour(parent, now);
    QColorDialog dlg(now, parent);
    const bool ok = Accepted(dlg);
    // The colour is returned even when cancelled; callers check the flag first.
    return {ok, dlg.selectedColor()};
}

std::pair<bool, int> AskNumber(QWidget* parent, const QString& label, int value, int low, int high)
{
    if (Inputs().number)
        return Inputs().number(parent, label, value, low, high);
    QInputDialog dlg(parent);
    dlg.setInputMode(QInputDialog::IntInput);
    dlg.setWindowTitle(QStringLiteral("描画"));
    dlg.setLabelText(label);
    dlg.setIntRange(low, high);
    dlg.setIntValue(value);
    const bool ok = Accepted(dlg);
    return {ok, dlg.intValue()};
}

std::pair<bool, QFont> AskFont(QWidget* parent, QFont now)
{
    if (Inputs().font)
        return Inputs().font(parent, now);
    QFontDialog dlg(now, parent);
    const bool ok = Accepted(dlg);
    return {ok, dlg.selectedFont()};
}

} // namespace

void DivuzoView::SetStyleInputs(StyleInputs inputs)
{
    // Replaces all three inputs at once; members left empty fall back to the dialogs.
    Inputs() = std::move(inputs);
}

markup::Style DivuzoView::CurrentStyle() const
{
    // A picked mark's style wins over the tool's; the index is checked because m_selected can be
    // -1.
    if (m_selected >= 0 && m_selected < static_cast<int>(m_doc->Marks.size()))
        return m_doc->Marks[static_cast<std::size_t>(m_selected)].style;
    // The selection tool has no kind of its own and borrows the rectangle's style.
    return markup::ToolStyle(m_tool == DrawTool::Select ? Kind::Rect : KindOf(m_tool));
}

void DivuzoView::ApplyStyle(const markup::Style& style)
{
    // The picked mark takes it and so does its kind's tool; else the
    // current tool (選択 with nothing picked: the rectangle's).
    Kind kind = m_tool == DrawTool::Select ? Kind::Rect : KindOf(m_tool);
    if (m_selected >= 0 && m_selected < static_cast<int>(m_doc->Marks.size())) {
        kind = m_doc->Marks[static_cast<std::size_t>(m_selected)].kind;
        // The mark is restyled and recorded as an undo step; the kind's tool style changes too, so
        // the next mark of that kind looks the same.
        RestyleSelectedMark(style);
    }
    markup::SetToolStyle(kind, style);
}

void DivuzoView::OnDrawCommand(unsigned id)
{
    if (cmd::IsDrawTool(id)) {
        // Tool ids follow DrawSelect in DrawTool's order, so the offset is the tool's value.
        SetDrawTool(static_cast<DrawTool>(id - cmd::DrawSelect));
        return;
    }
    markup::Style style = CurrentStyle();
    // Palette ids are consecutive, so the offset from DrawPalette indexes the palette.
    if (id >= cmd::DrawPalette && id <= cmd::DrawPaletteLast) {
        style.colour = markup::Palette()[id - cmd::DrawPalette];
        ApplyStyle(style);
        return;
    }
    switch (id) {
    case cmd::DrawColour:
        // A cancelled or invalid colour leaves the style as it was.
        if (auto [ok, c] = AskColour(this, style.colour); ok && c.isValid()) {
            style.colour = c;
            ApplyStyle(style);
        }
        break;
    case cmd::DrawWidth:
        if (auto [ok, w] = AskNumber(this, QStringLiteral("線の太さ (1～64):"), style.width, 1, 64); ok) {
            // Clamped again because a replacement number input need not keep to the range.
            style.width = std::clamp(w, 1, 64);
            ApplyStyle(style);
        }
        break;
    case cmd::DrawFill:
        style.filled = !style.filled;
        ApplyStyle(style);
        break;
    case cmd::DrawTextBox:
        style.textBox = !style.textBox;
        ApplyStyle(style);
        break;
    case cmd::DrawFont: {
        Mark shape;
        shape.kind = Kind::Text;
        shape.style = style;
        QFont now = markup::FontOf(shape);
        // The dialog opens on the font FontOf builds, with the style's point size set on it.
        now.setPointSizeF(style.pointSize);
        if (auto [ok, f] = AskFont(this, now); ok) {
            style.family = f.family();
            // A font without a point size falls back to 16, and the result is held within 4 to
            // 400; 10.6 rounds to 11.
            style.pointSize =
                std::clamp(static_cast<int>(std::lround(f.pointSizeF() > 0 ? f.pointSizeF() : 16.0)), 4, 400);
            ApplyStyle(style);
        }
        break;
    }
    case cmd::DrawFirstNumber:
        // The first number is a setting of its own, not part of the style, so no mark changes.
        if (auto [ok, n] = AskNumber(this, QStringLiteral("最初の番号:"), markup::FirstNumber(), 0, 9999); ok)
            markup::SetFirstNumber(n);
        break;
    case cmd::DrawStrength:
        if (auto [ok, n] = AskNumber(this, QStringLiteral("強さ (2～64):"), style.strength, 2, 64); ok) {
            style.strength = n;
            ApplyStyle(style);
        }
        break;
    case cmd::DrawDelete:
        DeleteSelectedMark();
        break;
    case cmd::Crop:
        CropToSelection();
        break;
    default:
        break;
    }
}

void DivuzoView::UpdateDrawCommand(CmdUI& ui) const
{
    const unsigned id = ui.id;
    if (cmd::IsDrawTool(id)) {
        ui.Enable(true);
        // Checked when the tool's value equals the command's offset from DrawSelect.
        ui.SetCheck(static_cast<unsigned>(m_tool) == id - cmd::DrawSelect);
        return;
    }
    const bool picked = m_selected >= 0 && m_selected < static_cast<int>(m_doc->Marks.size());
    // Enabling follows the picked mark's kind if there is one, else the current tool's, as in
    // CurrentStyle.
    const Kind kind = picked ? m_doc->Marks[static_cast<std::size_t>(m_selected)].kind
                             : (m_tool == DrawTool::Select ? Kind::Rect : KindOf(m_tool));
    switch (id) {
    case cmd::DrawFill:
        ui.Enable(kind == Kind::Rect || kind == Kind::Ellipse);
        ui.SetCheck(CurrentStyle().filled);
        return;
    case cmd::DrawTextBox:
        ui.Enable(kind == Kind::Text);
        ui.SetCheck(CurrentStyle().textBox);
        return;
    case cmd::DrawFont:
        ui.Enable(kind == Kind::Text);
        return;
    case cmd::DrawStrength:
        ui.Enable(kind == Kind::Mosaic || kind == Kind::Blur);
        return;
    case cmd::DrawDelete:
        ui.Enable(picked);
        return;
    case cmd::Crop:
        // Crop needs a range or whole selection that is not empty, as CropToSelection checks.
        ui.Enable((ToolMode == ModeRange || ToolMode == ModeWhole) && !gdi::IsRectEmpty(m_doc->Selection));
        return;
    default:
        // Any other draw command, such as the palette, colour and width, stays enabled.
        ui.Enable(true);
        return;
    }
}

bool DivuzoView::ToolOfKey(int key, DrawTool& tool)
{
    // Single-letter shortcuts; keyPressEvent asks only when no modifier is held.
    switch (key) {
    case Qt::Key_V:
        tool = DrawTool::Select;
        return true;
    case Qt::Key_R:
        tool = DrawTool::Rect;
        return true;
    case Qt::Key_E:
        tool = DrawTool::Ellipse;
        return true;
    case Qt::Key_L:
        tool = DrawTool::Line;
        return true;
    case Qt::Key_A:
        tool = DrawTool::Arrow;
        return true;
    case Qt::Key_P:
        tool = DrawTool::Pen;
        return true;
    case Qt::Key_M:
        tool = DrawTool::Marker;
        return true;
    case Qt::Key_T:
        tool = DrawTool::Text;
        return true;
    case Qt::Key_N:
        tool = DrawTool::Number;
        return true;
    case Qt::Key_K:
        tool = DrawTool::Solid;
        return true;
    case Qt::Key_X:
        tool = DrawTool::Mosaic;
        return true;
    case Qt::Key_B:
        tool = DrawTool::Blur;
        return true;
    default:
        return false;
    }
}

// Select, value 0, also gives kind 0 through the max; tool 1 gives kind 0 and tool 2 kind 1.
Kind DivuzoView::KindOf(DrawTool tool)
{
    // The tools after Select are the kinds, in order.
    return static_cast<Kind>(std::max(0, static_cast<int>(tool) - 1));
}

void DivuzoView::SetDrawTool(DrawTool tool)
{
    // Typing and dragging end before the tool changes; any tool but Select drops the picked mark.
    FinishTextEdit(true);
    CancelMarkDrag();
    m_tool = tool;
    if (tool != DrawTool::Select)
        SelectMark(-1);
    viewport()->setCursor(CursorFor());
}

QPointF DivuzoView::ToPicture(const QPointF& vp) const
{
    // The centre of the picture pixel under the point: a one-pixel line
    // lies on that pixel, not across two.
    const gdi::POINT p = ToImage(vp);
    return QPointF(p.x + 0.5, p.y + 0.5);
}

QRect DivuzoView::ToViewportRect(const QRect& r) const
{
    // A picture rectangle mapped to the widget: subtract the scroll offset and divide by the
    // ratio, with the inclusive right and bottom widened by 1. At ratio 2 with no scroll, left 10
    // and right 19 map to 5 and 10, plus one pixel of margin for rounding.
    const double ratio = PixelRatio();
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const QRectF logical(QPointF((r.left() - sx) / ratio, (r.top() - sy) / ratio),
                         QPointF((r.right() + 1 - sx) / ratio, (r.bottom() + 1 - sy) / ratio));
    return logical.toAlignedRect().adjusted(-1, -1, 1, 1);
}

const std::vector<Mark>& DivuzoView::ShownMarks() const
{
    // While dragging or typing, the working copy is shown; the document's marks change only at
    // release or at the end of typing.
    return (m_drag != Drag::None || m_editor) ? m_work : m_doc->Marks;
}

std::shared_ptr<const void> DivuzoView::MarksAttachment() const
{
    // No marks gives a null attachment, which RestoreMarks reads as an empty list.
    if (m_doc->Marks.empty())
        return nullptr;
    // A copy, so later edits to the document's marks leave the recorded step as it was.
    return std::make_shared<const MarkList>(m_doc->Marks);
}

void DivuzoView::RestoreMarks(const std::shared_ptr<const void>& attachment)
{
    if (attachment)
        m_doc->Marks = *static_cast<const MarkList*>(attachment.get());
    else
        m_doc->Marks.clear();
    // A new version makes the cached marked picture stale.
    ++m_doc->MarksVersion;
    m_selected = -1;
    RebuildMarked();
}

void DivuzoView::RebuildMarked()
{
    const MarkList& marks = ShownMarks();
    const gdi::BitmapPtr display = m_doc->DisplayDc ? m_doc->DisplayDc->Selected() : nullptr;
    // No marked copy without marks or without a 32-bit display: the cache is cleared and the
    // display is shown by itself.
    if (marks.empty() || !display || display->BitsPerPixel() != 32) {
        m_markedDc.reset();
        m_marked.reset();
        m_markedFor = {};
        return;
    }
    const int w = display->Width(), h = display->Height();
    // The bitmap is reused while its size matches; if making a new one fails, m_marked stays null.
    if (!m_marked || m_marked->Width() != w || m_marked->Height() != h) {
        m_markedDc.reset();
        m_marked = gdi::Bitmap::Create(w, h, 32, false);
        if (!m_marked)
            return;
        m_markedDc = gdi::Dc::CreateCompatible(nullptr);
        m_markedDc->SelectObject(m_marked);
    }
    // Whole rows at 4 bytes a pixel are copied from the display, then every shown mark is burned
    // on top.
    for (int y = 0; y < h; ++y)
        std::memcpy(m_marked->Row(y), display->Row(y), static_cast<std::size_t>(w) * 4);
    markup::Burn(*m_marked, marks);
    // Notes the display bitmap, mark version and display rectangle the copy was built for;
    // MarkedIsCurrent compares all three.
    m_markedFor = MarkedFor{display.get(), m_doc->MarksVersion, m_doc->DisplayRect};
}

bool DivuzoView::MarkedIsCurrent() const
{
    const gdi::BitmapPtr display = m_doc->DisplayDc ? m_doc->DisplayDc->Selected() : nullptr;
    return m_marked && display && m_markedFor.display == display.get() && m_markedFor.version == m_doc->MarksVersion &&
           m_markedFor.rect == m_doc->DisplayRect;
}

void DivuzoView::UpdateMarked(const QRect& changed)
{
    const gdi::BitmapPtr display = m_doc->DisplayDc ? m_doc->DisplayDc->Selected() : nullptr;
    // A stale or missing copy, or an empty mark list, is rebuilt whole and the whole viewport
    // repainted.
    if (!MarkedIsCurrent() || ShownMarks().empty()) {
        RebuildMarked();
        viewport()->update();
        return;
    }
    // Only the area AffectedArea gives for the change is refreshed, kept within the bitmap.
    const QRect area =
        markup::AffectedArea(ShownMarks(), changed).intersected(QRect(0, 0, m_marked->Width(), m_marked->Height()));
    if (area.isEmpty())
        return;
    // The display's pixels under the area come back first, so a mark moved away leaves no trace;
    // then the marks are burned there again.
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(m_marked->Row(y) + static_cast<std::size_t>(area.left()) * 4,
                    display->Row(y) + static_cast<std::size_t>(area.left()) * 4,
                    static_cast<std::size_t>(area.width()) * 4);
    markup::BurnArea(*m_marked, ShownMarks(), area);
    viewport()->update(ToViewportRect(area));
}

gdi::BitmapPtr DivuzoView::ShownPicture()
{
    // Without marks the display bitmap is shown directly; with marks the marked copy, or the
    // display if no copy could be made.
    if (ShownMarks().empty())
        return m_doc->DisplayDc->Selected();
    if (!MarkedIsCurrent())
        RebuildMarked();
    return m_marked ? m_marked : m_doc->DisplayDc->Selected();
}

void DivuzoView::PrepareForMarks()
{
    bool changed = false;
    // A floating picture is put down first, so that marks lie on the picture and not on the float.
    if (ToolMode == ModeFloat) {
        OnDeselect(); // the floating picture goes down where it is
        changed = true;
    }
    if (!m_doc->DisplaySharesBase()) {
        // A zoomed or turned display is what the user draws on: it becomes
        // the picture, shown one to one from now on.
        CommitDisplay();
        ImageZoom = 1.0;
        ImageAngle = 0.0f;
        // The committed picture becomes an undo step of its own before any mark is added.
        TakeSnapshot(m_doc->BaseRect);
        changed = true;
    }
    if (changed)
        RebuildMarked();
}

void DivuzoView::RecordMarks()
{
    // If the cache matched the old version, it is moved to the new one, because callers then
    // update it piece by piece through UpdateMarked instead of rebuilding it.
    const bool current = m_markedFor.version == m_doc->MarksVersion;
    ++m_doc->MarksVersion;
    if (current)
        m_markedFor.version = m_doc->MarksVersion; // this window's picture follows the change itself
    // A step with the same pixels that carries only the marks; the flag says whether undo is on.
    m_doc->UndoStore->PushSamePixels(UndoEntry{{}, {}, MarksAttachment()}, m_doc->UndoEnabled != 0);
}

bool DivuzoView::BurnMarks()
{
    FinishTextEdit(true);
    CancelMarkDrag();
    // Nothing to burn: false, and no step is recorded.
    if (m_doc->Marks.empty())
        return false;
    const gdi::BitmapPtr display = m_doc->DisplayDc->Selected();
    if (!display || display->BitsPerPixel() != 32)
        return false;
    // The marks become pixels of the display; the list is then emptied and the display committed.
    markup::Burn(*display, m_doc->Marks);
    m_doc->Marks.clear();
    ++m_doc->MarksVersion;
    m_selected = -1;
    CommitDisplay();
    // Pushed with no marks attached, since the marks are pixels now; stepping back restores the
    // marks of earlier steps.
    m_doc->UndoStore->Push(UndoEntry{m_doc->BaseRect, {}, nullptr, true}, *m_doc->BaseDc, m_doc->UndoEnabled != 0);
    RebuildMarked();
    viewport()->update();
    return true;
}

void DivuzoView::SelectMark(int index)
{
    // An index past the end means no pick; picking the same index again repaints nothing.
    if (index >= static_cast<int>(m_doc->Marks.size()))
        index = -1;
    if (index == m_selected)
        return;
    m_selected = index;
    viewport()->update();
}

void DivuzoView::DeleteSelectedMark()
{
    FinishTextEdit(true);
    CancelMarkDrag();
    if (m_selected < 0 || m_selected >= static_cast<int>(m_doc->Marks.size()))
        return;
    // The reach is taken before the erase, while the mark still exists.
    const QRect changed = Reach(m_doc->Marks[static_cast<std::size_t>(m_selected)]);
    m_doc->Marks.erase(m_doc->Marks.begin() + m_selected);
    m_selected = -1;
    RecordMarks();
    UpdateMarked(changed);
}

void DivuzoView::RestyleSelectedMark(const markup::Style& style)
{
    if (m_selected < 0 || m_selected >= static_cast<int>(m_doc->Marks.size()))
        return;
    Mark& m = m_doc->Marks[static_cast<std::size_t>(m_selected)];
    // Both the old and the new reach are redrawn, so a thinner line clears what a thicker one
    // covered.
    const QRect before = Reach(m);
    m.style = style;
    RecordMarks();
    UpdateMarked(before.united(Reach(m)));
}

void DivuzoView::CropToSelection()
{
    if (ToolMode != ModeRange && ToolMode != ModeWhole)
        return;
    // The kept area is the selection clipped to the image; an empty one crops nothing.
    const gdi::RECT keep =
        ClipToImage(gdi::RECT{0, 0, m_doc->DisplayRect.Width(), m_doc->DisplayRect.Height()}, m_doc->Selection);
    if (gdi::IsRectEmpty(keep))
        return;
    // Marks are burned first, so they stay in the cropped picture.
    BurnMarks();
    gdi::BitmapPtr cropped = gdi::Bitmap::Create(keep.Width(), keep.Height(), 32, false);
    if (!cropped) {
        ReportTooLarge();
        return;
    }
    auto dc = gdi::Dc::CreateCompatible(nullptr);
    dc->SelectObject(cropped);
    gdi::BitBlt(*dc, 0, 0, keep.Width(), keep.Height(), m_doc->DisplayDc.get(), keep.left, keep.top, gdi::SRCCOPY);
    // The temporary context is released before the bitmap goes into the base context.
    dc.reset();
    m_doc->BaseDc->SelectObject(cropped);
    m_doc->BaseBitmap = cropped;
    m_doc->BaseRect = gdi::RECT{0, 0, keep.Width(), keep.Height()};
    m_doc->DisplayRect = m_doc->BaseRect;
    ImageZoom = 1.0;
    ImageAngle = 0.0f;
    m_doc->ShowBase();
    m_frames.clear();
    m_doc->FrameRect = m_doc->Selection = gdi::RECT{};
    // The crop is one undo step; afterwards the whole new picture is selected.
    TakeSnapshot(m_doc->BaseRect);
    OnInitialUpdate();
    OnSelectAll();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// The mouse

bool DivuzoView::MarkPress(QMouseEvent* event)
{
    if (m_drag != Drag::None) {
        // Another button while dragging: the right one cancels the mark.
        if (event->button() == Qt::RightButton) {
            CancelMarkDrag();
            // The context menu event that follows sees this flag and shows no menu.
            m_contextCancelled = true;
        }
        return true;
    }
    // Other buttons, with no drag going on, go to the caller's handling.
    if (event->button() != Qt::LeftButton)
        return false;
    m_contextCancelled = false;
    const QPointF p = ToPicture(event->position());
    if (m_editor) {
        FinishTextEdit(true); // a click elsewhere ends the typing
        // With the Text tool, the click only ends the typing and opens no new editor.
        if (m_tool == DrawTool::Text)
            return true;
    }
    // Three screen pixels, expressed in picture pixels.
    const double tolerance = 3.0 * PixelRatio();
    if (m_tool == DrawTool::Select) {
        if (m_doc->Marks.empty())
            return false;
        if (m_selected >= 0) {
            const std::vector<QPointF> handles = markup::Handles(m_doc->Marks[static_cast<std::size_t>(m_selected)]);
            for (std::size_t k = 0; k < handles.size(); ++k) {
                // Handles are checked before the marks, with two extra pixels of slack, so a
                // handle on a mark's edge wins over the mark.
                if (std::abs(handles[k].x() - p.x()) <= tolerance + 2 &&
                    std::abs(handles[k].y() - p.y()) <= tolerance + 2) {
                    // Dragging works on a copy of all marks; the document keeps its own until
                    // release.
                    m_work = m_doc->Marks;
                    m_drag = Drag::Handle;
                    m_dragHandle = static_cast<int>(k);
                    m_dragStart = m_dragLast = p;
                    return true;
                }
            }
        }
        const int hit = markup::HitMark(m_doc->Marks, p, tolerance);
        if (hit < 0) {
            SelectMark(-1);
            return false; // the selection tools take it
        }
        SelectMark(hit);
        m_work = m_doc->Marks;
        m_drag = Drag::Move;
        m_dragStart = m_dragLast = p;
        return true;
    }
    if (m_tool == DrawTool::Text) {
        const int hit = markup::HitMark(m_doc->Marks, p, tolerance);
        // Clicking a text mark edits it in place; anywhere else, a new text starts at the whole
        // pixel clicked.
        if (hit >= 0 && m_doc->Marks[static_cast<std::size_t>(hit)].kind == Kind::Text) {
            OpenTextEditor(m_doc->Marks[static_cast<std::size_t>(hit)].points[0], hit);
            return true;
        }
        PrepareForMarks();
        OpenTextEditor(QPointF(std::floor(p.x()), std::floor(p.y())), -1);
        return true;
    }
    PrepareForMarks();
    Mark m;
    m.kind = KindOf(m_tool);
    m.style = markup::ToolStyle(m.kind);
    // Numbers and strokes start with one point; other kinds get two equal points, the second
    // following the mouse.
    if (m.kind == Kind::Number) {
        m.points = {p};
        // markup::NextNumber picks the number from the marks present and the first-number setting.
        m.number = markup::NextNumber(m_doc->Marks, markup::FirstNumber());
    } else if (m.kind == Kind::Pen || m.kind == Kind::Marker) {
        m.points = {p};
    } else {
        m.points = {p, p};
    }
    SelectMark(-1);
    m_work = m_doc->Marks;
    m_work.push_back(std::move(m));
    m_drag = Drag::Draw;
    m_dragStart = m_dragLast = p;
    // Only the new mark's reach is redrawn.
    UpdateMarked(Reach(m_work.back()));
    return true;
}

bool DivuzoView::MarkMove(QMouseEvent* event)
{
    if (m_drag == Drag::None)
        return false;
    const QPointF p = ToPicture(event->position());
    // ToPicture snaps to pixel centres, so a move within the same pixel needs no redraw.
    if (p == m_dragLast)
        return true;
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    QRect changed;
    if (m_drag == Drag::Draw) {
        Mark& m = m_work.back();
        const QRect before = Reach(m);
        switch (m.kind) {
        case Kind::Pen:
        case Kind::Marker:
            if (m.kind == Kind::Marker && shift) {
                m.points = {m_dragStart, p}; // a straight highlight
                changed = before.united(Reach(m));
            } else {
                m.points.push_back(p);
                // Adding a point changes only the stroke's tail, so only the tail is redrawn.
                changed = StrokeTail(m);
            }
            break;
        case Kind::Number:
            m.points[0] = p;
            changed = before.united(Reach(m));
            break;
        case Kind::Line:
        case Kind::Arrow:
            // Shift constrains lines and arrows through Constrain15, and boxes through
            // ConstrainSquare below.
            m.points[1] = shift ? markup::Constrain15(m.points[0], p) : p;
            changed = before.united(Reach(m));
            break;
        default:
            m.points[1] = shift ? markup::ConstrainSquare(m.points[0], p) : p;
            changed = before.united(Reach(m));
            break;
        }
    } else {
        // Move and handle drags work on the picked mark in the working copy.
        Mark& m = m_work[static_cast<std::size_t>(m_selected)];
        const QRect before = Reach(m);
        if (m_drag == Drag::Move) {
            // Moved by the step since the last event, not since the start, so the steps add up.
            markup::Translate(m, p - m_dragLast);
        } else {
            QPointF to = p;
            if (shift && (m.kind == Kind::Line || m.kind == Kind::Arrow))
                to = markup::Constrain15(m.points[static_cast<std::size_t>(1 - m_dragHandle)], p);
            markup::MoveHandle(m, m_dragHandle, to);
        }
        changed = before.united(Reach(m));
    }
    m_dragLast = p;
    UpdateMarked(changed);
    return true;
}

bool DivuzoView::MarkRelease(QMouseEvent* event)
{
    if (m_drag == Drag::None)
        return false;
    // Releases of other buttons are taken but end nothing.
    if (event->button() != Qt::LeftButton)
        return true;
    const Drag drag = m_drag;
    if (drag == Drag::Draw) {
        Mark& m = m_work.back();
        if (m.kind == Kind::Rect || m.kind == Kind::Ellipse || m.kind == Kind::Solid || m.kind == Kind::Mosaic ||
            m.kind == Kind::Blur) {
            // Boxes as drawn: normalised corners.
            const QRectF r = QRectF(m.points[0], m.points[1]).normalized();
            m.points = {r.topLeft(), r.bottomRight()};
        }
        // A mark that HasSize rejects, such as a click without moving, is dropped, and
        // CancelMarkDrag redraws where it was.
        if (!markup::HasSize(m)) {
            CancelMarkDrag();
            return true;
        }
    } else if (m_dragLast == m_dragStart) {
        m_drag = Drag::None; // picked, not moved
        m_work.clear();
        viewport()->update();
        return true;
    }
    m_drag = Drag::None;
    // The working copy becomes the document's marks, recorded as one undo step.
    m_doc->Marks = std::move(m_work);
    m_work.clear();
    RecordMarks();
    viewport()->update();
    return true;
}

void DivuzoView::CancelMarkDrag()
{
    if (m_drag == Drag::None)
        return;
    QRect changed;
    // Redraws the drawn mark's reach, or the moved mark's old and new reach, once the working copy
    // is gone.
    if (m_drag == Drag::Draw && !m_work.empty())
        changed = Reach(m_work.back());
    else if (m_selected >= 0 && m_selected < static_cast<int>(m_work.size()))
        changed = Reach(m_work[static_cast<std::size_t>(m_selected)])
                      .united(Reach(m_doc->Marks[static_cast<std::size_t>(m_selected)]));
    m_drag = Drag::None;
    m_work.clear();
    UpdateMarked(changed);
}

void DivuzoView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double-click opens a text mark's editor with Select or Text, unless a drag or typing is in
    // progress.
    if (event->button() == Qt::LeftButton && (m_tool == DrawTool::Select || m_tool == DrawTool::Text) &&
        m_drag == Drag::None && !m_editor) {
        const QPointF p = ToPicture(event->position());
        const int hit = markup::HitMark(m_doc->Marks, p, 3.0 * PixelRatio());
        if (hit >= 0 && m_doc->Marks[static_cast<std::size_t>(hit)].kind == Kind::Text) {
            OpenTextEditor(m_doc->Marks[static_cast<std::size_t>(hit)].points[0], hit);
            return;
        }
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void DivuzoView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Esc during a drag only cancels it; otherwise Esc below returns to Select.
    if (key == Qt::Key_Escape && m_drag != Drag::None) {
        CancelMarkDrag();
        return;
    }
    // Tool keys and Delete act only with no modifier held, so keys with Ctrl or Shift pass on.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier)) == 0) {
        DrawTool tool;
        if (ToolOfKey(key, tool)) {
            SetDrawTool(tool);
            return;
        }
        if (key == Qt::Key_Escape) {
            SetDrawTool(DrawTool::Select);
            return;
        }
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && m_selected >= 0) {
            DeleteSelectedMark();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// Text typed in place

void DivuzoView::OpenTextEditor(QPointF at, int editIndex)
{
    // Typing already in progress is finished first, keeping its text.
    FinishTextEdit(true);
    CancelMarkDrag();
    Mark shape;
    shape.kind = Kind::Text;
    shape.style =
        editIndex >= 0 ? m_doc->Marks[static_cast<std::size_t>(editIndex)].style : markup::ToolStyle(Kind::Text);
    m_editAt = at;
    m_editIndex = editIndex;
    m_work = m_doc->Marks;
    if (editIndex >= 0)
        m_work.erase(m_work.begin() + editIndex); // shown by the editor meanwhile
    SelectMark(-1);
    m_editor = new QPlainTextEdit(viewport());
    m_editor->setObjectName(QStringLiteral("MarkTextEditor"));
    m_editor->setFrameStyle(QFrame::NoFrame);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->document()->setDocumentMargin(0);
    QFont font = markup::FontOf(shape);
    // The font size is divided by the pixel ratio so the text looks as it will in the picture, at
    // least 1 pixel.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() / PixelRatio()))));
    m_editor->setFont(font);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Text, shape.style.colour);
    // Translucent white unless the style draws a box.
    pal.setColor(QPalette::Base, shape.style.textBox ? QColor(255, 255, 255) : QColor(255, 255, 255, 200));
    m_editor->setPalette(pal);
    m_editor->setAutoFillBackground(true);
    if (editIndex >= 0)
        m_editor->setPlainText(m_doc->Marks[static_cast<std::size_t>(editIndex)].text);
    m_editor->installEventFilter(this);
    // The editor is resized each time the text changes.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { PlaceTextEditor(); });
    PlaceTextEditor();
    m_editor->show();
    m_editor->setFocus();
    m_editor->moveCursor(QTextCursor::End);
    RebuildMarked();
    viewport()->update();
}

void DivuzoView::PlaceTextEditor()
{
    if (!m_editor)
        return;
    const double ratio = PixelRatio();
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const QFontMetrics fm(m_editor->font());
    const QStringList lines = m_editor->toPlainText().split(QLatin1Char('\n'));
    // Width is the widest line plus two M widths, and at least two Ms; height is one line spacing
    // per line, plus 4.
    int width = fm.horizontalAdvance(QStringLiteral("MM"));
    for (const QString& line : lines)
        width = std::max(width, fm.horizontalAdvance(line) + fm.horizontalAdvance(QStringLiteral("MM")));
    const int height = fm.lineSpacing() * static_cast<int>(std::max<qsizetype>(lines.size(), 1)) + 4;
    // Placed at the edit point in widget coordinates, with the same mapping as ToViewportRect.
    m_editor->setGeometry(static_cast<int>(std::lround((m_editAt.x() - sx) / ratio)),
                          static_cast<int>(std::lround((m_editAt.y() - sy) / ratio)), width, height);
}

void DivuzoView::FinishTextEdit(bool keep)
{
    if (!m_editor)
        return;
    QPlainTextEdit* editor = m_editor;
    m_editor = nullptr; // first: the focus leaving it must not end it twice
    const QString text = editor->toPlainText();
    editor->removeEventFilter(this);
    editor->hide();
    // Deleted later because this can run inside the editor's own key event.
    editor->deleteLater();
    const int index = m_editIndex;
    m_editIndex = -1;
    m_work.clear();
    // Text of only whitespace counts as empty.
    const bool any = !text.trimmed().isEmpty();
    if (index >= 0 && index < static_cast<int>(m_doc->Marks.size())) {
        Mark& m = m_doc->Marks[static_cast<std::size_t>(index)];
        if (keep && !any) {
            m_doc->Marks.erase(m_doc->Marks.begin() + index); // typed away: the mark goes
            RecordMarks();
        } else if (keep && text != m.text) {
            m.text = text;
            RecordMarks();
        }
    } else if (keep && any) {
        Mark m;
        m.kind = Kind::Text;
        m.points = {m_editAt};
        m.text = text;
        m.style = markup::ToolStyle(Kind::Text);
        m_doc->Marks.push_back(std::move(m));
        RecordMarks();
    }
    RebuildMarked(); // with the text as a mark, or without it
    viewport()->update();
    // Focus returns to the view so the tool keys work again.
    setFocus();
}

bool DivuzoView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Esc, or Ctrl+Enter, ends the typing and keeps the text; Enter
        // starts a new line.
        if (key->key() == Qt::Key_Escape || ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                                             (key->modifiers() & Qt::ControlModifier))) {
            FinishTextEdit(true);
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Painting

void DivuzoView::PaintMarkOverlay(QPainter& p)
{
    const MarkList& marks = ShownMarks();
    // Only a picked mark gets a frame; the index is checked against the shown list.
    if (m_selected < 0 || m_selected >= static_cast<int>(marks.size()))
        return;
    const Mark& m = marks[static_cast<std::size_t>(m_selected)];
    const double ratio = PixelRatio();
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    auto toView = [&](QPointF q) { return QPointF((q.x() - sx) / ratio, (q.y() - sy) / ratio); };
    const QRectF b = markup::Bounds(m);
    p.save();
    // Crisp one-pixel lines: dashed bounds, then 6-pixel white squares centred on each handle.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen dash(QColor(0, 120, 215), 1, Qt::DashLine);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(toView(b.topLeft()), toView(b.bottomRight())));
    p.setPen(QPen(QColor(0, 120, 215), 1));
    p.setBrush(Qt::white);
    for (const QPointF& h : markup::Handles(m)) {
        const QPointF c = toView(h);
        p.drawRect(QRectF(c.x() - 3, c.y() - 3, 6, 6));
    }
    p.restore();
}
