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
#include "platform/gdi/gdi.h"
#include "view/print_tiling.h"

class DivuzoDoc;
class QPrinter;
class QPrintDialog;
class QMenu;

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

private:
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
        bool operator==(const Seen&) const = default;
    } m_seen;
    double m_ratioUsed = 1.0;                             // the pixel ratio the scroll ranges were made for
    std::vector<gdi::RECT> m_frames;                      // frames on screen, each XORed over the picture
    std::unique_ptr<CommandDispatcher> m_popupDispatcher; // the right-button menu's
};
