// Kapsel - the image view: the display image with scroll bars, zoom and
// rotation, and the selection tools.
#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_routing.h"
#include "markup/marks.h"
#include "platform/gdi/gdi.h"
#include "view/print_tiling.h"

class DivuzoDoc;
class QPrinter;
class QPrintDialog;
class QMenu;
class QPlainTextEdit;

class CommandDispatcher;

class DivuzoView : public QAbstractScrollArea, public CommandTarget {
    Q_OBJECT
public:
    explicit DivuzoView(DivuzoDoc* doc, QWidget* parent = nullptr);
    ~DivuzoView() override;
    [[nodiscard]] DivuzoDoc* GetDocument() const { return m_doc; }

    bool OnCommand(unsigned id) override;
    [[nodiscard]] bool HandlesCommand(unsigned id) const override;

    // "上書き保存": back to the document's own file (a JPEG at quality 100),
    // or "名前を付けて保存" when it has none.
    void OnFileSave();
    // "名前を付けて保存": asks for a path and a JPEG quality, then saves.
    void OnFileSaveAs();
    // Writes the display image to path: JPEG for a JPEG name (through the
    // converter), BMP for anything else. 0 when written; -1 (with a message,
    // and the document's path and title as they were) when not.
    int SaveImageFile(const std::string& path, int quality);

    // The save dialog's answer; replaceable for tests.
    struct SaveChoice {
        bool ok = false;
        QString path;
        int quality = 95;
    };
    using SaveDialogRunner = std::function<SaveChoice(QWidget* parent, const QString& initialPath)>;
    static SaveDialogRunner SetSaveDialogRunner(SaveDialogRunner runner);

    // Scroll ranges from the image's size.
    void OnInitialUpdate();
    // Another window of the document changed the image: the scroll ranges
    // follow its size and the picture is painted again. Nothing when the
    // document looks as it did at the last call.
    void SyncWithDocument();
    [[nodiscard]] QSize sizeHint() const override;

    // --- Zoom and rotation -------------------------------------------------
    // The display image again from the base image at ImageZoom and
    // ImageAngle, then the whole of it selected (selectFirst: before the
    // repaint, as the zoom presets do). False, with nothing changed, when the
    // result cannot be made (larger than the size limit).
    bool RefreshDisplay(bool selectFirst = false);
    // Sets the zoom and angle and refreshes; when the result cannot be made,
    // says "画像が大きすぎます。処理を中止します。" and keeps image, zoom and
    // angle as they were.
    bool ApplyZoomRotate(double zoom, float angle, bool selectFirst = false);
    void OnRotate(unsigned id);     // 32774 right, 32775 left, 32814 half turn
    void OnRotateAny();             // 32827
    void OnZoomPreset(unsigned id); // 32804-32813, 32815-32824
    void OnZoomAny();               // 32826
    // The factor of a zoom preset: 0.1 ... 1.0, then 1.1 ... 2.0 as labelled.
    static double PresetFactor(unsigned id);

    // --- Editing (clipboard, floating selection, undo) ---------------------
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnTransform();
    void OnTransparent();
    void OnUndo();
    void OnRedo();
    void OnUndoToggle();
    void OnRunEditor();
    // Merges the floating selection where it is shown, commits and records.
    void CommitFloat();
    // Composes the floating source into the selection (stretched, white
    // see-through in transparent mode); the part on the image.
    gdi::RECT ComposeFloat();
    // Kind 1: the part of the selection on the source image; kind 2: the
    // whole floating source stretched to the selection's size.
    void PutOnClipboard(const gdi::Dc& source, const gdi::RECT& sourceRect, const gdi::RECT& selection, int kind);
    // The right-button menu (146) with its own greying, at pos.
    void OnContextMenu(QPoint globalPos);
    // The state of an item of that menu by its own rules.
    [[nodiscard]] CmdUI PopupState(unsigned id) const;
    using MenuTracker = std::function<void(QMenu* menu, QPoint pos)>;
    static void SetContextMenuTracker(MenuTracker tracker);
    bool OnUpdateCommand(CmdUI& ui) override;

    // --- Printing -------------------------------------------------------------
    // The print dialog's run, replaceable for tests: gets the dialog with its
    // page bounds set, true when the user chose to print.
    using PrintDialogRunner = std::function<bool(QPrintDialog& dialog)>;
    static PrintDialogRunner SetPrintDialogRunner(PrintDialogRunner runner);
    // Pages across x pages down for the printer, as the pages would be tiled.
    [[nodiscard]] int PageCount(QPrinter* printer);
    // "印刷": the print dialog, then the pages. "印刷プレビュー": the same
    // pages in the preview window.
    void OnFilePrint();
    void OnFilePrintPreview();
    // Tiles the display image over the printer's pages at its physical
    // screen size (the page lists) and draws the pages of the printer's
    // range (all of them unless a page range was chosen). The pages printed.
    int PrintPages(QPrinter* printer);
    std::vector<gdi::RECT> PageSourceRects;
    std::vector<gdi::RECT> PageTargetRects;

    // --- Selection tools ----------------------------------------------------
    enum ToolModes { ModeNone = 0, ModeRange = 1, ModeWhole = 2, ModeFloat = 20 };
    enum TrackEvent { Down, Move, Up };
    void OnSelectAll();
    void OnRangeSelect();
    void OnDeselect();
    // The base image becomes a pixel copy of the display image.
    void CommitDisplay();
    // The floating selection's bitmaps go when it ends (committed, cut,
    // dropped); nothing outside floating mode.
    void DropFloat();
    void HitTest(gdi::POINT p);
    void MoveSelectionEdge(int hitCode, gdi::POINT p);
    void MoveFrameEdge(int hitCode, gdi::POINT p);
    // The tracking routine of the current tool, p in image coordinates.
    void Track(TrackEvent event, gdi::POINT p);
    // The selection frame: a dashed outline with eight 5 x 5 inverted
    // handles; drawing the same frame a second time removes it.
    void DrawSelectionFrame(const gdi::RECT& r);
    [[nodiscard]] const std::vector<gdi::RECT>& FramesShown() const { return m_frames; }
    [[nodiscard]] Qt::CursorShape CursorFor(bool overScrollBar = false) const;
    static gdi::POINT HandlePoint(const gdi::RECT& r, int k);
    static gdi::RECT HandleHitRect(const gdi::RECT& r, int k);
    static gdi::RECT ClipToImage(const gdi::RECT& a, const gdi::RECT& b);

    // Answers of the two input dialogs; replaceable for tests. The angle
    // runner gives (accepted, signed degrees), the zoom runner (accepted, factor).
    using AngleRunner = std::function<std::pair<bool, float>(QWidget*)>;
    using ZoomRunner = std::function<std::pair<bool, double>(QWidget*)>;
    static void SetInputRunners(AngleRunner angle, ZoomRunner zoom);

    // --- Marks ------------------------------------------------------------------
    // The drawing tool of this window; Select picks marks and leaves the
    // selection tools as they are.
    enum class DrawTool { Select, Rect, Ellipse, Line, Arrow, Pen, Marker, Text, Number, Solid, Mosaic, Blur };
    void SetDrawTool(DrawTool tool);
    [[nodiscard]] DrawTool CurrentDrawTool() const { return m_tool; }
    // The tool of a one-letter key (V R E L A P M T N K X B), if any.
    static bool ToolOfKey(int key, DrawTool& tool);
    static markup::Kind KindOf(DrawTool tool);
    // Burns the document's marks into the picture as one undo step; false
    // when there were none. Every use of the picture as pixels calls it.
    bool BurnMarks();
    // The mark picked with the Select tool, or -1.
    [[nodiscard]] int SelectedMark() const { return m_selected; }
    void SelectMark(int index);
    void DeleteSelectedMark();
    // A new style for the picked mark (recoloured, wider ...): one undo step.
    void RestyleSelectedMark(const markup::Style& style);
    // "切り抜き": the picture cut down to the selection rectangle.
    void CropToSelection();
    // The 描画 menu's commands (tools, colours, widths, crop ...).
    void OnDrawCommand(unsigned id);
    void UpdateDrawCommand(CmdUI& ui) const;
    // Input for the style commands; replaceable for tests. Each gets the
    // current value and gives (accepted, value).
    struct StyleInputs {
        std::function<std::pair<bool, QColor>(QWidget*, QColor)> colour;
        std::function<std::pair<bool, int>(QWidget*, const QString& label, int value, int low, int high)> number;
        std::function<std::pair<bool, QFont>(QWidget*, QFont)> font;
    };
    static void SetStyleInputs(StyleInputs inputs);
    // The style new marks of the current tool take (or the picked mark's).
    [[nodiscard]] markup::Style CurrentStyle() const;
    // A new style for the current tool, and for the picked mark.
    void ApplyStyle(const markup::Style& style);
    // The text being typed in place, if any.
    [[nodiscard]] QPlainTextEdit* TextEditor() const { return m_editor; }
    // Ends typing: the text becomes a mark (keep) or is dropped.
    void FinishTextEdit(bool keep);
    // The picture as shown: the display image with the marks, for tests.
    [[nodiscard]] gdi::BitmapPtr ShownPicture();

    float ImageAngle = 0.0f;
    double ImageZoom = 1.0;
    float FloatAngle = 0.0f;
    double FloatZoom = 1.0;
    int FrameShown = 0;
    int ToolMode = ModeNone;
    int HitCode = 0;
    int SavedHitCode = 0;
    int Tracking = 0;
    gdi::POINT LastPoint{};
    int Transforming = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- Marks (view_markup.cpp) ---
    // Mouse events for the marks; true when they took the event.
    bool MarkPress(QMouseEvent* event);
    bool MarkMove(QMouseEvent* event);
    bool MarkRelease(QMouseEvent* event);
    void CancelMarkDrag();
    // A point of the viewport in picture pixels, at the pixel's centre.
    [[nodiscard]] QPointF ToPicture(const QPointF& viewportPoint) const;
    [[nodiscard]] QRect ToViewportRect(const QRect& pictureRect) const;
    // Before a mark is recorded: a floating selection goes down, a zoomed
    // or turned display becomes the picture (one step), so that the step
    // of the mark shares the pixels of the step before it.
    void PrepareForMarks();
    // A step holding the current marks (same pixels as the step before).
    void RecordMarks();
    [[nodiscard]] std::shared_ptr<const void> MarksAttachment() const;
    void RestoreMarks(const std::shared_ptr<const void>& attachment);
    // The shown picture (display + marks) made again within area, or whole.
    void UpdateMarked(const QRect& changed);
    void RebuildMarked();
    // The shown picture is of the display image and marks as they are.
    [[nodiscard]] bool MarkedIsCurrent() const;
    [[nodiscard]] const std::vector<markup::Mark>& ShownMarks() const;
    void OpenTextEditor(QPointF at, int editIndex);
    void PlaceTextEditor();
    void PaintMarkOverlay(QPainter& painter);

    DrawTool m_tool = DrawTool::Select;
    int m_selected = -1;
    enum class Drag { None, Draw, Move, Handle } m_drag = Drag::None;
    int m_dragHandle = -1;
    QPointF m_dragStart, m_dragLast;
    std::vector<markup::Mark> m_work; // the marks as dragged
    gdi::BitmapPtr m_marked;          // the display image with the marks
    std::unique_ptr<gdi::Dc> m_markedDc;
    struct MarkedFor {
        const void* display = nullptr;
        unsigned version = 0;
        gdi::RECT rect{};
    } m_markedFor;
    QPlainTextEdit* m_editor = nullptr;
    int m_editIndex = -1; // the text mark being edited again, or -1
    QPointF m_editAt;
    bool m_contextCancelled = false; // the right button's press cancelled a drag
    // A point of the viewport (logical units) in image pixels.
    [[nodiscard]] gdi::POINT ToImage(const QPointF& viewportPoint) const;
    // The viewport's device pixels a logical unit, and its size in them.
    [[nodiscard]] double PixelRatio() const;
    [[nodiscard]] QSize DeviceViewportSize() const;
    void TakeSnapshot(const gdi::RECT& rect);
    void StepHistory(bool back);
    static void ReportTooLarge();
    [[nodiscard]] PrintTiling TilingFor(QPrinter* printer) const;

    DivuzoDoc* m_doc;
    struct Seen {
        const void* display = nullptr;
        const void* floating = nullptr;
        gdi::RECT displayRect{}, selection{};
        unsigned marks = 0;
        bool operator==(const Seen&) const = default;
    } m_seen;
    double m_ratioUsed = 1.0;                             // the pixel ratio the scroll ranges were made for
    std::vector<gdi::RECT> m_frames;                      // frames on screen, each XORed over the picture
    std::unique_ptr<CommandDispatcher> m_popupDispatcher; // the right-button menu's
};
