#include "capture/range_select_dlg.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>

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

gdi::RECT RangeBetween(gdi::POINT a, gdi::POINT b, const gdi::RECT& bounds)
{
    gdi::RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    if (r.right == bounds.right - 1)
        r.right = bounds.right;
    if (r.bottom == bounds.bottom - 1)
        r.bottom = bounds.bottom;
    return r;
}

// The drag the overlays of all outputs share: the press on one, the moves
// and the release wherever the compositor sends them (the output pressed on
// keeps the pointer while the button is down; another may get the release).
class OutputDrag {
public:
    OutputDrag(const DesktopShot& shot, std::vector<CRangeSelectDlg*> overlays, std::vector<std::size_t> outputs,
               std::function<void(const RangeChoice&)> done)
        : m_shot(shot), m_overlays(std::move(overlays)), m_outputs(std::move(outputs)), m_done(std::move(done))
    {
    }
    void Press(QPointF p)
    {
        m_dragging = true;
        m_anchor = p;
    }
    void Move(QPointF p)
    {
        if (!m_dragging)
            return;
        for (CRangeSelectDlg* o : m_overlays)
            o->ShowBand(m_anchor, p);
    }
    void Release(QPointF p)
    {
        if (!m_dragging)
            return; // a release without a press ends nothing
        m_dragging = false;
        Move(p);
        m_done(Choice(m_anchor, p));
    }

private:
    // The overlay whose output holds p, else the nearest.
    std::size_t At(QPointF p) const
    {
        std::size_t best = 0;
        double bestDistance = -1;
        for (std::size_t i = 0; i < m_overlays.size(); ++i) {
            const gdi::RECT& r = m_overlays[i]->Logical();
            const double dx = std::max({r.left - p.x(), 0.0, p.x() - r.right});
            const double dy = std::max({r.top - p.y(), 0.0, p.y() - r.bottom});
            const double d = dx * dx + dy * dy;
            if (bestDistance < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        return best;
    }
    // p as a pixel of overlay i's picture, on it.
    gdi::POINT Pixel(std::size_t i, QPointF p) const
    {
        const gdi::RECT& v = m_overlays[i]->View();
        const gdi::POINT q = m_overlays[i]->FromLayout(p);
        return gdi::POINT{std::clamp(q.x, v.left, v.right - 1), std::clamp(q.y, v.top, v.bottom - 1)};
    }
    RangeChoice Choice(QPointF a, QPointF b) const
    {
        RangeChoice c;
        c.endedByDrag = true;
        const std::size_t ia = At(a), ib = At(b);
        const gdi::POINT pa = Pixel(ia, a), pb = Pixel(ib, b);
        const std::size_t oa = m_outputs[ia];
        const bool own = oa < m_shot.own.size() && m_shot.own[oa] != nullptr;
        if (ia == ib) {
            c.rect = RangeBetween(pa, pb, m_overlays[ia]->View());
            c.output = own ? static_cast<int>(oa) : -1;
            return c;
        }
        // Across outputs: in the picture, where every output has its place.
        auto toPicture = [&](std::size_t i, gdi::POINT q, bool farX, bool farY) {
            const gdi::RECT& v = m_overlays[i]->View();
            const gdi::RECT& d = m_shot.outputs[m_outputs[i]].device;
            if (farX && q.x == v.right - 1)
                q.x = v.right;
            if (farY && q.y == v.bottom - 1)
                q.y = v.bottom;
            auto map = [](int value, int from0, int fromSize, int to0, int toSize) {
                return to0 + static_cast<int>(std::lround(static_cast<double>(value - from0) * toSize / fromSize));
            };
            return gdi::POINT{map(q.x, v.left, v.Width(), d.left, d.Width()),
                              map(q.y, v.top, v.Height(), d.top, d.Height())};
        };
        const bool aRight = a.x() > b.x(), aBelow = a.y() > b.y();
        const gdi::POINT qa = toPicture(ia, pa, aRight, aBelow), qb = toPicture(ib, pb, !aRight, !aBelow);
        gdi::RECT r{std::min(qa.x, qb.x), std::min(qa.y, qb.y), std::max(qa.x, qb.x), std::max(qa.y, qb.y)};
        gdi::IntersectRect(&c.rect, r, gdi::RECT{0, 0, m_shot.picture->Width(), m_shot.picture->Height()});
        return c;
    }

    const DesktopShot& m_shot;
    std::vector<CRangeSelectDlg*> m_overlays;
    std::vector<std::size_t> m_outputs; // the output each overlay shows
    std::function<void(const RangeChoice&)> m_done;
    bool m_dragging = false;
    QPointF m_anchor;
};

RangeChoice ChooseRangeOnOutputs(const DesktopShot& shot)
{
    // One overlay on each output, none modal to the others: the first that
    // ends (a drag, Esc or Enter) decides for all.
    std::vector<std::unique_ptr<CRangeSelectDlg>> overlays;
    std::vector<CRangeSelectDlg*> shown;
    std::vector<std::size_t> outputs;
    for (std::size_t i = 0; i < shot.outputs.size(); ++i) {
        const platform::wayland::Output& o = shot.outputs[i];
        const gdi::BitmapPtr& own = i < shot.own.size() ? shot.own[i] : nullptr;
        auto overlay = std::make_unique<CRangeSelectDlg>(own ? own : shot.picture);
        overlay->setWindowModality(Qt::NonModal);
        // An output with a frame of its own shows that frame, one for one.
        platform::wayland::Output part = o;
        if (own)
            part.device = gdi::RECT{0, 0, own->Width(), own->Height()};
        if (overlay->ShowOnOutputOf(part, shot.outputs.size())) {
            shown.push_back(overlay.get());
            outputs.push_back(i);
            overlays.push_back(std::move(overlay));
        }
    }
    RangeChoice choice;
    if (overlays.empty())
        return choice;
    QEventLoop loop;
    bool ended = false;
    auto end = [&](const RangeChoice& c) {
        if (ended)
            return;
        ended = true;
        choice = c;
        loop.quit();
    };
    OutputDrag drag(shot, shown, outputs, end);
    for (std::size_t k = 0; k < overlays.size(); ++k) {
        CRangeSelectDlg* d = overlays[k].get();
        d->JoinDrag(&drag, shot.outputs[outputs[k]].logical);
        // Esc or Enter on any of them.
        QObject::connect(d, &QDialog::finished, &loop, [&end](int) { end(RangeChoice{}); });
        d->show();
    }
    loop.exec();
    for (auto& overlay : overlays)
        overlay->hide();
    return choice;
}

RangeChoice ChooseRange(const DesktopShot& shot, bool wholeRoot)
{
    if (!wholeRoot)
        return ChooseRangeOnOutputs(shot);
    CRangeSelectDlg overlay(shot.picture);
    overlay.exec();
    return RangeChoice{overlay.EndedByDrag(), overlay.Result(), -1};
}

void CRangeSelectDlg::JoinDrag(OutputDrag* drag, const gdi::RECT& logical)
{
    m_drag = drag;
    m_logical = logical;
}

QPointF CRangeSelectDlg::ToLayout(QPointF scene) const
{
    // Qt's pixels are the layout's logical ones, or a fixed part of them
    // (QT_SCALE_FACTOR): one factor for both directions. (The device size
    // over the logical one differs a little between them at a fractional
    // scale: 1280 x 800 at 1.5 is 853 x 533.)
    const double px = m_logical.Width() > 0 ? static_cast<double>(m_view.Width()) / m_logical.Width() : 1.0;
    const double f = Scale() / px;
    return QPointF(m_logical.left + scene.x() * f, m_logical.top + scene.y() * f);
}

gdi::POINT CRangeSelectDlg::FromLayout(QPointF p) const
{
    const double px = m_logical.Width() > 0 ? static_cast<double>(m_view.Width()) / m_logical.Width() : 1.0;
    const double py = m_logical.Height() > 0 ? static_cast<double>(m_view.Height()) / m_logical.Height() : 1.0;
    // Far outside stays a pixel beyond the edge: enough to draw a band to it.
    const double x = std::clamp((p.x() - m_logical.left) * px, -2.0, m_view.Width() + 1.0);
    const double y = std::clamp((p.y() - m_logical.top) * py, -2.0, m_view.Height() + 1.0);
    return gdi::POINT{m_view.left + static_cast<int>(std::floor(x + 1e-6)),
                      m_view.top + static_cast<int>(std::floor(y + 1e-6))};
}

void CRangeSelectDlg::ShowBand(QPointF a, QPointF b)
{
    const gdi::COLORREF red = gdi::RGB(255, 0, 0);
    if (m_bandDrawn)
        XorBand(m_anchor, m_lastCorner, red);
    m_anchor = FromLayout(a);
    m_lastCorner = FromLayout(b);
    m_bandDrawn = true;
    XorBand(m_anchor, m_lastCorner, red);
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
    const gdi::BitmapPtr& bm = m_frozen->Selected();
    const gdi::RECT bounds = OnOutput() || !bm ? m_view : gdi::RECT{0, 0, bm->Width(), bm->Height()};
    const gdi::RECT r = RangeBetween(m_anchor, m_release, bounds);
    m_left = r.left;
    m_right = r.right;
    m_top = r.top;
    m_bottom = r.bottom;
    m_endedByDrag = true;
    releaseKeyboard();
    accept();
}

void CRangeSelectDlg::mousePressEvent(QMouseEvent* event)
{
    if (m_drag && event->button() == Qt::LeftButton) {
        qCDebug(lcCapture) << "overlay press at" << EventPosition(event) << "layout" << ToLayout(EventPosition(event));
        m_drag->Press(ToLayout(EventPosition(event)));
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const gdi::POINT p = ToDevice(EventPosition(event));
        qCDebug(lcCapture) << "overlay press at" << EventPosition(event) << "device" << p.x << p.y;
        OnLButtonDown(p);
    }
}

void CRangeSelectDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag) {
        m_drag->Move(ToLayout(EventPosition(event)));
        return;
    }
    OnMouseMove(ToDevice(EventPosition(event)));
}

void CRangeSelectDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_drag && event->button() == Qt::LeftButton) {
        qCDebug(lcCapture) << "overlay release at" << EventPosition(event) << "layout"
                           << ToLayout(EventPosition(event));
        m_drag->Release(ToLayout(EventPosition(event)));
        return;
    }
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
