// Kapsel - the image view's editing commands: clipboard, floating
// selection, transparent mode, undo and redo, command states, context menu,
// editor launch.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>

#include "app/command_ids.h"
#include "app/launch.h"
#include "app/main_frame.h"
#include "app/menu_builder.h"
#include "app/settings.h"
#include "capture/capture_wnd.h"
#include "document/divuzo_doc.h"
#include "document/image_file.h"
#include "platform/msgbox.h"
#include "platform/paint_image.h"
#include "raster/dib.h"
#include "raster/transform.h"
#include "resources/menus.h"
#include "view/divuzo_view.h"

namespace {

DivuzoView::MenuTracker& ContextTracker()
{
    static DivuzoView::MenuTracker tracker;
    return tracker;
}

gdi::RECT ImageArea(const DivuzoDoc& doc)
{
    return gdi::RECT{0, 0, doc.DisplayRect.Width(), doc.DisplayRect.Height()};
}

bool ClipboardHasImage()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

// The right-button menu: its commands go straight to the view, and its
// items take the popup's own rules.
struct PopupDispatcher : CommandDispatcher {
    DivuzoView* view;
    explicit PopupDispatcher(DivuzoView* v) : view(v) {}
    void Dispatch(unsigned id) override { view->OnCommand(id); }
    CmdUI Update(unsigned id) override { return view->PopupState(id); }
    QObject* Context() override { return view; }
};

// Applies the update rules to a menu and its submenus.
void UpdateAll(QMenu* menu, CommandDispatcher* dispatcher)
{
    UpdateMenuItems(menu, dispatcher);
    for (QAction* a : menu->actions())
        if (a->menu())
            UpdateAll(a->menu(), dispatcher);
}

} // namespace

DivuzoView::~DivuzoView() = default;

void DivuzoView::SetContextMenuTracker(MenuTracker tracker)
{
    ContextTracker() = std::move(tracker);
}

gdi::RECT DivuzoView::ComposeFloat()
{
    return raster::ComposeSelection(*m_doc->DisplayDc, m_doc->DisplayRect, m_doc->Selection, m_doc->FloatBaseRect,
                                    *m_doc->FloatBaseDc, *m_doc->FloatDc, m_doc->Transparent != 0);
}

void DivuzoView::PutOnClipboard(const gdi::Dc& source, const gdi::RECT& sourceRect, const gdi::RECT& selection,
                                int kind)
{
    gdi::BitmapPtr bm;
    auto dc = gdi::Dc::CreateCompatible(&source);
    if (kind == 1) {
        const gdi::RECT v = ClipToImage(gdi::RECT{0, 0, sourceRect.Width(), sourceRect.Height()}, selection);
        if (gdi::IsRectEmpty(v))
            return;
        bm = gdi::CreateCompatibleBitmap(source, v.Width(), v.Height());
        if (!bm)
            return;
        dc->SelectObject(bm);
        gdi::BitBlt(*dc, 0, 0, v.Width(), v.Height(), &source, v.left, v.top, gdi::SRCCOPY);
    } else {
        const gdi::RECT s = gdi::NormalizeRect(selection);
        bm = gdi::CreateCompatibleBitmap(source, s.Width(), s.Height());
        if (!bm)
            return;
        dc->SelectObject(bm);
        gdi::StretchBlt(*dc, 0, 0, s.Width(), s.Height(), &source, 0, 0, sourceRect.Width(), sourceRect.Height(),
                        gdi::SRCCOPY);
    }
    PutBitmapOnClipboard(*bm);
}

void DivuzoView::CommitFloat()
{
    // Merged where it is shown: the composed part lies at the visible part
    // of the selection, also when the selection reaches past the left or top.
    // A display that shares the base's pixels takes the merge into both,
    // which the commit below would do anyway.
    const gdi::RECT v = ClipToImage(ImageArea(*m_doc), m_doc->Selection);
    if (!gdi::IsRectEmpty(v))
        gdi::BitBlt(*m_doc->DisplayDc, v.left, v.top, v.Width(), v.Height(), m_doc->FloatDc.get(), 0, 0, gdi::SRCCOPY);
    CommitDisplay();
    DrawSelectionFrame(m_doc->Selection);
    TakeSnapshot(m_doc->DisplayRect);
}

void DivuzoView::OnEditCopy()
{
    if (gdi::IsRectEmpty(m_doc->Selection))
        return;
    BurnMarks(); // the clipboard gets what the window shows
    if ((ToolMode == ModeRange || ToolMode == ModeWhole) && Transforming != 1)
        PutOnClipboard(*m_doc->DisplayDc, m_doc->DisplayRect, m_doc->Selection, 1);
    else if (ToolMode == ModeFloat)
        PutOnClipboard(*m_doc->FloatBaseDc, m_doc->FloatBaseRect, m_doc->Selection, 2);
}

void DivuzoView::OnEditCut()
{
    OnEditCopy();
    if (ToolMode == ModeFloat) {
        if (!gdi::IsRectEmpty(m_doc->Selection))
            DrawSelectionFrame(m_doc->Selection);
        TakeSnapshot(m_doc->DisplayRect);
        m_doc->FrameRect = m_doc->Selection = gdi::RECT{};
        m_doc->ReleaseWorkBuffers(); // the floating picture is on the clipboard only
        viewport()->repaint();
    } else if (ToolMode == ModeRange || ToolMode == ModeWhole) {
        const gdi::RECT s = gdi::NormalizeRect(m_doc->Selection);
        gdi::PatBlt(*m_doc->DisplayDc, s.left, s.top, s.Width(), s.Height(), gdi::WHITENESS);
        CommitDisplay();
        if (Transforming == 1)
            return;
        if (!gdi::IsRectEmpty(m_doc->Selection))
            DrawSelectionFrame(m_doc->Selection);
        m_doc->FrameRect = m_doc->Selection = gdi::RECT{};
        viewport()->repaint();
        TakeSnapshot(m_doc->DisplayRect);
    }
}

void DivuzoView::OnEditPaste()
{
    // A picture that cannot be read (too large for any bitmap) is said so;
    // what was pasted before is never pasted in its place.
    gdi::BitmapPtr pasted = platform::BitmapFromImage(platform::ClipboardImage());
    if (!pasted) {
        if (ClipboardHasImage())
            platform::MessageBox("クリップボードの画像を読み込めませんでした。（大きすぎるか、読めない形式です）",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    BurnMarks(); // a floating picture goes over the picture's pixels
    OnDeselect();
    m_doc->HasSelection = 1;
    ToolMode = ModeFloat;
    HitCode = 0;
    m_doc->FloatBaseBitmap = pasted;
    m_doc->FloatBaseDc->SelectObject(pasted);
    m_doc->FloatBaseRect = gdi::RECT{0, 0, pasted->Width(), pasted->Height()};
    const gdi::RECT src = m_doc->FloatBaseRect;
    raster::ComposeSelection(*m_doc->DisplayDc, m_doc->DisplayRect, src, src, *m_doc->FloatBaseDc, *m_doc->FloatDc,
                             m_doc->Transparent != 0);
    if (!gdi::IsRectEmpty(m_doc->Selection))
        DrawSelectionFrame(m_doc->Selection);
    m_doc->FrameRect = m_doc->Selection = src;
    DrawSelectionFrame(m_doc->Selection);
    viewport()->repaint();
}

void DivuzoView::OnTransform()
{
    if (ToolMode == ModeFloat)
        return;
    BurnMarks();
    Transforming = 1;
    raster::CopyDcAreaToBitmap(*m_doc->DisplayDc, m_doc->Selection, *m_doc->FloatBaseDc, m_doc->FloatBaseBitmap);
    const gdi::RECT r = m_doc->Selection;
    m_doc->FloatBaseRect = gdi::RECT{0, 0, r.Width(), r.Height()};
    OnEditCut();
    m_doc->HasSelection = 1;
    ToolMode = ModeFloat;
    HitCode = 0;
    raster::ComposeSelection(*m_doc->DisplayDc, m_doc->DisplayRect, r, m_doc->FloatBaseRect, *m_doc->FloatBaseDc,
                             *m_doc->FloatDc, m_doc->Transparent != 0);
    if (!gdi::IsRectEmpty(m_doc->Selection))
        DrawSelectionFrame(m_doc->Selection);
    m_doc->FrameRect = m_doc->Selection = r;
    DrawSelectionFrame(m_doc->Selection);
    viewport()->repaint();
    Transforming = 0;
}

void DivuzoView::OnTransparent()
{
    m_doc->Transparent = m_doc->Transparent == 0 ? 1 : 0;
    if (ToolMode == ModeFloat) {
        ComposeFloat();
        viewport()->repaint();
    }
}

void DivuzoView::StepHistory(bool back)
{
    FinishTextEdit(true);
    CancelMarkDrag();
    m_doc->HasSelection = 0;
    UndoEntry e;
    if ((back ? m_doc->UndoStore->Undo(e) : m_doc->UndoStore->Redo(e)) != 0)
        return; // nothing to step to: the image stays
    gdi::BitmapPtr bm;
    if (!raster::LoadBmpFile(e.m_strFile, bm))
        return;
    m_doc->BaseBitmap = bm;
    m_doc->BaseDc->SelectObject(bm);
    m_doc->BaseRect = m_doc->DisplayRect = e.m_rcImage;
    m_doc->ShowBase();
    DropFloat();
    m_doc->FrameRect = m_doc->Selection = gdi::RECT{};
    m_frames.clear(); // the picture is drawn anew, without frames
    ToolMode = ModeNone;
    HitCode = 999;
    RestoreMarks(e.m_attachment); // the marks of that step, editable again
    OnInitialUpdate();
    viewport()->repaint();
}

void DivuzoView::OnUndo()
{
    StepHistory(true);
}

void DivuzoView::OnRedo()
{
    StepHistory(false);
}

void DivuzoView::OnUndoToggle()
{
    m_doc->UndoEnabled = m_doc->UndoEnabled == 0 ? 1 : 0;
    if (m_doc->UndoEnabled == 0) {
        m_doc->UndoStore->m_bCanUndo = false;
        m_doc->UndoStore->m_bCanRedo = false;
        m_doc->UndoStore->Clear();
    } else {
        m_doc->UndoStore->Push(UndoEntry{m_doc->BaseRect, {}, MarksAttachment()}, *m_doc->BaseDc, true);
    }
}

void DivuzoView::OnRunEditor()
{
    BurnMarks();
    const std::string work = Settings().EditorWorkFile;
    SaveWorkFileFromDc(*m_doc->DisplayDc, m_doc->DisplayRect, work);
    RunEditor(MainFrameWnd);
}

bool DivuzoView::OnUpdateCommand(CmdUI& ui)
{
    const bool selection = !gdi::IsRectEmpty(m_doc->Selection);
    switch (ui.id) {
    case cmd::Copy:
        ui.Enable(selection);
        m_doc->CopyEnabled = selection;
        return true;
    case cmd::Cut:
        ui.Enable(selection);
        m_doc->CutEnabled = selection;
        return true;
    case cmd::Paste:
        ui.Enable(ClipboardHasImage());
        m_doc->PasteEnabled = ui.enabled;
        return true;
    case cmd::Transform:
        ui.Enable(selection);
        m_doc->TransformEnabled = selection;
        return true;
    case cmd::Deselect:
        ui.Enable(m_doc->HasSelection != 0);
        return true;
    case cmd::Transparent:
        ui.SetCheck(m_doc->Transparent != 0);
        return true;
    case cmd::UndoToggle:
        ui.SetCheck(m_doc->UndoEnabled != 0);
        return true;
    case cmd::RotateRight:
    case cmd::RotateLeft:
    case cmd::Rotate180:
    case cmd::RotateAny:
        ui.Enable(selection && ToolMode != ModeRange);
        m_doc->RotateEnabled = ui.enabled;
        return true;
    case cmd::ZoomAny:
        ui.Enable(selection && ToolMode != ModeRange);
        m_doc->ZoomEnabled = ui.enabled;
        return true;
    case cmd::Undo:
        // Greyed while the history holds nothing to go back to (a fresh
        // window, a snapshot that could not be written).
        ui.Enable(m_doc->UndoStore->CanUndoNow());
        return true;
    case cmd::ShapeCircle:
    case cmd::ShapeEllipse:
    case cmd::ShapeTriangle:
    case cmd::ShapeStar:
        ui.Enable(false); // no handler: greyed in the menu bar (the right-button menu offers them)
        return true;
    case cmd::SelectAll:
    case cmd::RangeSelect:
    case cmd::Redo:
        return true; // always available in the menu bar
    default:
        if (cmd::IsDrawCommand(ui.id)) {
            UpdateDrawCommand(ui);
            return true;
        }
        if (cmd::IsZoomPreset(ui.id)) {
            // The zoom submenu's items follow "任意倍率" as a whole.
            ui.Enable(selection && ToolMode != ModeRange);
            return true;
        }
        return false;
    }
}

CmdUI DivuzoView::PopupState(unsigned id) const
{
    CmdUI ui;
    ui.id = id;
    ui.ruled = true;
    switch (id) {
    case cmd::Deselect:
        ui.Enable(m_doc->HasSelection != 0);
        break;
    case cmd::Copy:
    case cmd::Cut:
    case cmd::Transform:
        ui.Enable(SavedHitCode == 9);
        break;
    case cmd::Transparent:
        ui.Enable(SavedHitCode == 9);
        ui.SetCheck(m_doc->Transparent != 0);
        break;
    case cmd::Paste:
        ui.Enable(m_doc->PasteEnabled != 0);
        break;
    case cmd::Undo:
        ui.Enable(m_doc->UndoStore->CanUndoNow());
        break;
    case cmd::Redo:
        ui.Enable(m_doc->UndoStore->m_bCanRedo);
        break;
    default:
        break; // the selections and the shapes; "プロパティ" is greyed in the resource
    }
    return ui;
}

void DivuzoView::OnContextMenu(QPoint globalPos)
{
    SavedHitCode = HitCode;
    HitCode = 999;
    // The dispatcher lives with the view: the chosen command arrives after
    // the menu has gone.
    if (!m_popupDispatcher)
        m_popupDispatcher = std::make_unique<PopupDispatcher>(this);
    const res::Menu& resource = res::GetMenu(res::kMenuViewPopup);
    std::unique_ptr<QMenu> menu(BuildPopup(resource.popups.front(), nullptr, m_popupDispatcher.get()));
    menu->setObjectName(QString::number(res::kMenuViewPopup));
    UpdateAll(menu.get(), m_popupDispatcher.get());
    if (ContextTracker())
        ContextTracker()(menu.get(), globalPos);
    else
        menu->exec(globalPos);
}

void DivuzoView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_contextCancelled || m_drag != Drag::None) {
        // The right button cancelled a mark being drawn: no menu.
        m_contextCancelled = false;
        CancelMarkDrag();
        return;
    }
    OnContextMenu(event->globalPos());
}
