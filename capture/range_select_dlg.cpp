#include "capture/range_select_dlg.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "capture/capture_backend.h"
#include "capture/capture_log.h"
#include "capture/capture_wnd.h"
#include "platform/paint_image.h"
#include "raster/transform.h"
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

CRangeSelectDlg::CRangeSelectDlg(gdi::BitmapPtr picture, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
{
    setObjectName(QStringLiteral("132"));
    setModal(true);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    m_frozen = gdi::Dc::CreateCompatible(nullptr);
    if (picture) {
        m_frozen->SelectObject(picture);
        PlaceOverScreen();
    }
}

gdi::Dc& CRangeSelectDlg::ShownDc() const
{
    // A copy of the part of the picture this overlay shows (all of it, or
    // its output's), made when first needed: the bands are drawn into it.
    if (!m_shown) {
        m_shown = gdi::Dc::CreateCompatible(nullptr);
        const gdi::BitmapPtr& bm = m_frozen->Selected();
        const gdi::RECT part = OnOutput() || !bm ? m_view : gdi::RECT{0, 0, bm->Width(), bm->Height()};
        gdi::BitmapPtr copy; // held by the context it is selected into
        if (bm && !gdi::IsRectEmpty(part))
            raster::CopyDcAreaToBitmap(*m_frozen, part, *m_shown, copy);
    }
    return *m_shown;
}

void CRangeSelectDlg::ShowOnOutput(const gdi::RECT& device, double scale, QScreen* screen)
{
    const gdi::BitmapPtr& bm = m_frozen->Selected();
    gdi::RECT inside{};
    if (!bm || !gdi::IntersectRect(&inside, device, gdi::RECT{0, 0, bm->Width(), bm->Height()}))
        return;
    m_view = inside;
    m_viewScale = scale > 0 ? scale : 1.0;
    m_shown.reset(); // what is shown is this output's part only
    create();
    if (screen && windowHandle())
        windowHandle()->setScreen(screen);
    if (screen)
        setGeometry(screen->geometry());
    setWindowState(Qt::WindowFullScreen);
}

namespace {

// The screen Qt has for an output of the compositor: by name where the
// compositor gives one, else by place (Qt's geometry is the compositor's
// unless QT_SCALE_FACTOR divides it), else the primary screen for a lone
// output.
QScreen* ScreenOfOutput(const platform::wayland::Output& o, std::size_t outputCount)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        if (!o.name.empty() && screen->name() == QString::fromStdString(o.name))
            return screen;
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        if (o.logical.left == g.left() && o.logical.top == g.top() && o.logical.Width() == g.width() &&
            o.logical.Height() == g.height())
            return screen;
    }
    return outputCount == 1 || screens.size() == 1 ? QGuiApplication::primaryScreen() : nullptr;
}

} // namespace

bool CRangeSelectDlg::ShowOnOutputOf(const platform::wayland::Output& o, std::size_t outputCount)
{
    QScreen* screen = ScreenOfOutput(o, outputCount);
    if (!screen && outputCount > 1)
        return false;
    // Picture pixels per Qt logical pixel of the screen the overlay fills.
    const int logicalWidth = screen && screen->geometry().width() > 0 ? screen->geometry().width() : o.logical.Width();
    const double scale = logicalWidth > 0 ? static_cast<double>(o.device.Width()) / logicalWidth : 1.0;
    ShowOnOutput(o.device, scale, screen);
    return OnOutput();
}

RangeChoice ChooseRangeOnOutputs(const gdi::BitmapPtr& frozen, const std::vector<platform::wayland::Output>& outputs)
{
    // One overlay on each output, none modal to the others: the first that
    // ends (a drag, Esc or Enter) decides for all.
    std::vector<std::unique_ptr<CRangeSelectDlg>> overlays;
    for (const auto& o : outputs) {
        auto overlay = std::make_unique<CRangeSelectDlg>(frozen);
        overlay->setWindowModality(Qt::NonModal);
        if (overlay->ShowOnOutputOf(o, outputs.size()))
            overlays.push_back(std::move(overlay));
    }
    RangeChoice choice;
    if (overlays.empty())
        return choice;
    QEventLoop loop;
    bool ended = false;
    for (auto& overlay : overlays) {
        CRangeSelectDlg* d = overlay.get();
        QObject::connect(d, &QDialog::finished, &loop, [&, d](int) {
            if (ended)
                return;
            ended = true;
            choice.endedByDrag = d->EndedByDrag();
            choice.rect = d->Result();
            loop.quit();
        });
        d->show();
    }
    loop.exec();
    for (auto& overlay : overlays)
        overlay->hide();
    return choice;
}

RangeChoice ChooseRange(const gdi::BitmapPtr& frozen, bool wholeRoot)
{
    if (!wholeRoot)
        return ChooseRangeOnOutputs(frozen, PictureOutputs(*frozen));
    CRangeSelectDlg overlay(frozen);
    overlay.exec();
    return RangeChoice{overlay.EndedByDrag(), overlay.Result()};
}

double CRangeSelectDlg::Scale() const
{
    if (OnOutput())
        return m_viewScale;
    // The frozen picture is in device pixels; the widget in Qt's logical
    // ones (QT_SCALE_FACTOR, Xft.dpi).
    return devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
}

void CRangeSelectDlg::PlaceOverScreen()
{
    const gdi::BitmapPtr& bm = m_frozen->Selected();
    if (!bm || OnOutput())
        return;
    const double s = Scale();
    setGeometry(0, 0, static_cast<int>(std::ceil(bm->Width() / s)), static_cast<int>(std::ceil(bm->Height() / s)));
}

gdi::POINT CRangeSelectDlg::ToDevice(QPointF logical) const
{
    const double s = Scale();
    if (OnOutput()) {
        // Wayland positions come in fractions of a logical pixel: the device
        // pixel under the pointer.
        const int x = std::clamp(m_view.left + static_cast<int>(std::floor(logical.x() * s + 1e-6)), m_view.left,
                                 m_view.right - 1);
        const int y = std::clamp(m_view.top + static_cast<int>(std::floor(logical.y() * s + 1e-6)), m_view.top,
                                 m_view.bottom - 1);
        return gdi::POINT{x, y};
    }
    // The overlay covers the root from (0, 0); the event's own position in
    // the window's logical pixels, fraction kept, times the scale is the
    // device pixel the server reported (not where the pointer is by the time
    // the event is handled: on a loaded machine a quick drag has moved on).
    return gdi::POINT{static_cast<int>(std::lround(logical.x() * s)), static_cast<int>(std::lround(logical.y() * s))};
}

QPointF CRangeSelectDlg::EventPosition(const QMouseEvent* event) const
{
    // Widgets get their mouse positions rounded to whole logical pixels; the
    // window's own (scene) position keeps the fraction that names a device
    // pixel when Qt or the compositor scales. The overlay is its own window.
    return event->scenePosition();
}

CRangeSelectDlg::~CRangeSelectDlg() = default;

void CRangeSelectDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (OnOutput()) { // full-screen on its output; the compositor gives it the keys
        activateWindow();
        return;
    }
    // Over every window, without a frame; keys (Esc, Enter) come here. The
    // scale is known for certain once the window is on its screen.
    PlaceOverScreen();
    move(0, 0);
    activateWindow();
    grabKeyboard();
}

void CRangeSelectDlg::XorBand(gdi::POINT a, gdi::POINT b, gdi::COLORREF colour)
{
    gdi::Dc& shown = ShownDc();
    shown.SetROP2(gdi::R2_XORPEN);
    shown.SelectBrush(gdi::Brush{true, gdi::kWhite});
    const gdi::Pen old = shown.SelectPen(gdi::Pen{gdi::PS_DASHDOT, 1, colour});
    // On an output, what is shown starts at the output's corner.
    const int ox = m_view.left, oy = m_view.top;
    gdi::Rectangle(shown, a.x - ox, a.y - oy, b.x - ox, b.y - oy);
    shown.SelectPen(old);
    gdi::RECT r = gdi::NormalizeRect(gdi::RECT{a.x, a.y, b.x, b.y});
    gdi::OffsetRect(r, -ox, -oy);
    // The band's device pixels, as the logical area that covers them.
    const double s = Scale();
    const int l = static_cast<int>(std::floor(r.left / s)) - 1, t = static_cast<int>(std::floor(r.top / s)) - 1;
    const int rr = static_cast<int>(std::ceil((r.right + 1) / s)) + 1,
              b2 = static_cast<int>(std::ceil((r.bottom + 1) / s)) + 1;
    update(QRect(l, t, rr - l, b2 - t));
}

void CRangeSelectDlg::OnLButtonDown(gdi::POINT p)
{
    m_dragging = true;
    m_anchor = p;
}

void CRangeSelectDlg::OnMouseMove(gdi::POINT p)
{
    if (!m_dragging)
        return;
    const gdi::COLORREF red = gdi::RGB(255, 0, 0);
    if (m_bandDrawn)
        XorBand(m_anchor, m_lastCorner, red); // removes the band drawn before
    m_bandDrawn = true;
    m_lastCorner = p;
    XorBand(m_anchor, m_lastCorner, red);
}

void CRangeSelectDlg::OnLButtonUp(gdi::POINT p)
{
    if (!m_dragging)
        return; // a release without a press here ends nothing
    m_release = p;
    XorBand(m_anchor, m_release, gdi::RGB(255, 255, 255));
    m_dragging = false;
    m_left = std::min(m_anchor.x, m_release.x);
    m_right = std::max(m_anchor.x, m_release.x);
    m_top = std::min(m_anchor.y, m_release.y);
    m_bottom = std::max(m_anchor.y, m_release.y);
    m_endedByDrag = true;
    releaseKeyboard();
    accept();
}

void CRangeSelectDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const gdi::POINT p = ToDevice(EventPosition(event));
        qCDebug(lcCapture) << "overlay press at" << EventPosition(event) << "device" << p.x << p.y;
        OnLButtonDown(p);
    }
}

void CRangeSelectDlg::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(ToDevice(EventPosition(event)));
}

void CRangeSelectDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const gdi::POINT p = ToDevice(EventPosition(event));
        qCDebug(lcCapture) << "overlay release at" << EventPosition(event) << "device" << p.x << p.y;
        OnLButtonUp(p);
    }
}

void CRangeSelectDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter ends the overlay as its hidden default button (OK) would.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CRangeSelectDlg::paintEvent(QPaintEvent* event)
{
    const gdi::BitmapPtr& bm = ShownDc().Selected();
    if (!bm || bm->BitsPerPixel() != 32)
        return;
    QPainter p(this);
    // One picture pixel on one device pixel, whatever the scale: the exposed
    // logical area as the pixels under it of what is shown.
    const double s = Scale();
    const QRect e = event->rect();
    const gdi::RECT want{static_cast<int>(std::floor(e.left() * s)), static_cast<int>(std::floor(e.top() * s)),
                         static_cast<int>(std::ceil((e.right() + 1) * s)),
                         static_cast<int>(std::ceil((e.bottom() + 1) * s))};
    gdi::RECT area{};
    if (!gdi::IntersectRect(&area, want, gdi::RECT{0, 0, bm->Width(), bm->Height()}))
        return;
    QImage image = platform::OpaqueImage(*bm, area);
    image.setDevicePixelRatio(s);
    p.drawImage(QPointF(area.left / s, area.top / s), image);
}

void CRangeSelectDlg::done(int result)
{
    releaseKeyboard();
    QDialog::done(result);
}
