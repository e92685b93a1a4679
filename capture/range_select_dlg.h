// Kapsel - the range overlay: a frozen picture of the desktop over the whole
// screen, on which the user drags the rectangle to capture.
#pragma once

#include <QDialog>

class QMouseEvent;
class QScreen;
#include <memory>

#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/wayland/screencopy.h"

struct DesktopShot;
class OutputDrag;

// The range chosen on a frozen picture of the desktop: in the pixels of
// output's own frame (a range on one output that has one), else in the
// picture's.
struct RangeChoice {
    bool endedByDrag = false; // false: Esc, Enter, or no overlay could be shown
    gdi::RECT rect{};
    int output = -1;
};

class CRangeSelectDlg : public QDialog {
    Q_OBJECT
public:
    // Takes the frozen picture (picture: the whole desktop) and covers the
    // screen with it.
    explicit CRangeSelectDlg(gdi::BitmapPtr picture, QWidget* parent = nullptr);
    ~CRangeSelectDlg() override;

    // Shows only the part device of the picture, full-screen on screen, at
    // scale picture pixels per logical pixel (Wayland: clients cannot place
    // a window over the whole desktop, but can fill one output).
    void ShowOnOutput(const gdi::RECT& device, double scale, QScreen* screen);
    // ShowOnOutput on the screen Qt has for an output of the picture
    // (PictureOutputs); false when Qt has no screen for it.
    bool ShowOnOutputOf(const platform::wayland::Output& output, std::size_t outputCount);

    // Joins the drag that the overlays of all outputs share: this overlay
    // shows the output whose place in the compositor's layout is logical,
    // and hands its mouse to the drag as points of that layout.
    void JoinDrag(OutputDrag* drag, const gdi::RECT& logical);
    // Where a point of the layout falls on what this overlay shows, in the
    // picture's pixels (outside it for a point beyond the output).
    [[nodiscard]] gdi::POINT FromLayout(QPointF p) const;
    // The shared drag's band from a to b (points of the layout).
    void ShowBand(QPointF a, QPointF b);
    // The part of the picture shown (ShowOnOutput), and the output's place.
    [[nodiscard]] const gdi::RECT& View() const { return m_view; }
    [[nodiscard]] const gdi::RECT& Logical() const { return m_logical; }

    // The normalised result, valid once a drag has ended.
    [[nodiscard]] gdi::RECT Result() const { return gdi::RECT{m_left, m_top, m_right, m_bottom}; }
    // True when the dialog ended by a completed drag (not Esc or Enter).
    [[nodiscard]] bool EndedByDrag() const { return m_endedByDrag; }
    // The frozen picture, the source the capture copies from.
    [[nodiscard]] const gdi::Dc& FrozenPicture() const { return *m_frozen; }
    // What is on the overlay now: the picture with the bands XORed in.
    [[nodiscard]] const gdi::Dc& Shown() const { return ShownDc(); }
    [[nodiscard]] bool BandDrawn() const { return m_bandDrawn; }

    // The mouse handlers, in the screen's device pixels (the picture's).
    void OnLButtonDown(gdi::POINT p);
    void OnMouseMove(gdi::POINT p);
    void OnLButtonUp(gdi::POINT p);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void XorBand(gdi::POINT a, gdi::POINT b, gdi::COLORREF colour);
    [[nodiscard]] double Scale() const;
    [[nodiscard]] gdi::POINT ToDevice(QPointF logical) const;
    [[nodiscard]] QPointF EventPosition(const QMouseEvent* event) const;
    [[nodiscard]] QPointF ToLayout(QPointF scene) const;
    void PlaceOverScreen();
    [[nodiscard]] bool OnOutput() const { return !gdi::IsRectEmpty(m_view); }

    bool m_bandDrawn = false;
    int m_right = 0, m_bottom = 0, m_left = 0, m_top = 0;
    bool m_dragging = false;
    bool m_endedByDrag = false;
    gdi::POINT m_lastCorner{}, m_release{}, m_anchor{};
    std::unique_ptr<gdi::Dc> m_frozen;
    gdi::Dc& ShownDc() const;
    mutable std::unique_ptr<gdi::Dc> m_shown;
    // ShowOnOutput's part of the picture and its scale; empty: all of it.
    gdi::RECT m_view{};
    double m_viewScale = 1.0;
    OutputDrag* m_drag = nullptr;
    gdi::RECT m_logical{};
};

// A range pressed at one point and released at another may end on the edge
// of what can be pointed at: a point on the last column (row) of bounds
// stands for the edge itself, so that the last pixels can be had.
gdi::RECT RangeBetween(gdi::POINT a, gdi::POINT b, const gdi::RECT& bounds);

// Where windows cannot cover the whole desktop (Wayland): one overlay fills
// each output of the picture, and a drag on any of them gives the range.
// An output that has its own frame (a smaller scale than the largest) shows
// that frame. The press may be on one output and the release on another: the
// range is then in the picture's pixels.
RangeChoice ChooseRangeOnOutputs(const DesktopShot& shot);
// The range capture's overlay: over the whole root on X11 (wholeRoot), else
// on each output of the capture back end.
RangeChoice ChooseRange(const DesktopShot& shot, bool wholeRoot);
