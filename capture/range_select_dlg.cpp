#include "capture/range_select_dlg.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

CRangeSelectDlg::CRangeSelectDlg(gdi::BitmapPtr picture, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
{
    setObjectName(QStringLiteral("132"));
    setModal(true);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    m_frozen = gdi::Dc::CreateCompatible(nullptr);
    m_shown = gdi::Dc::CreateCompatible(nullptr);
    if (picture) {
        m_frozen->SelectObject(picture);
        gdi::BitmapPtr copy = gdi::CreateCompatibleBitmap(*m_frozen, picture->Width(), picture->Height(), false);
        if (copy) {
            m_shown->SelectObject(copy);
            gdi::BitBlt(*m_shown, 0, 0, picture->Width(), picture->Height(), m_frozen.get(), 0, 0, gdi::SRCCOPY);
        }
        setGeometry(0, 0, picture->Width(), picture->Height());
    }
}

CRangeSelectDlg::~CRangeSelectDlg() = default;

void CRangeSelectDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Over every window, without a frame; keys (Esc, Enter) come here.
    move(0, 0);
    activateWindow();
    grabKeyboard();
}

void CRangeSelectDlg::XorBand(gdi::POINT a, gdi::POINT b, gdi::COLORREF colour)
{
    m_shown->SetROP2(gdi::R2_XORPEN);
    m_shown->SelectBrush(gdi::Brush{true, gdi::kWhite});
    const gdi::Pen old = m_shown->SelectPen(gdi::Pen{gdi::PS_DASHDOT, 1, colour});
    gdi::Rectangle(*m_shown, a.x, a.y, b.x, b.y);
    m_shown->SelectPen(old);
    const gdi::RECT r = gdi::NormalizeRect(gdi::RECT{a.x, a.y, b.x, b.y});
    update(QRect(r.left, r.top, r.Width() + 1, r.Height() + 1));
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
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(gdi::POINT{event->position().toPoint().x(), event->position().toPoint().y()});
}

void CRangeSelectDlg::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(gdi::POINT{event->position().toPoint().x(), event->position().toPoint().y()});
}

void CRangeSelectDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(gdi::POINT{event->position().toPoint().x(), event->position().toPoint().y()});
}

void CRangeSelectDlg::paintEvent(QPaintEvent* event)
{
    const gdi::BitmapPtr& bm = m_shown->Selected();
    if (!bm || bm->BitsPerPixel() != 32)
        return;
    QPainter p(this);
    const QImage image(bm->Bits().data(), bm->Width(), bm->Height(), static_cast<qsizetype>(bm->Stride()),
                       QImage::Format_RGB32);
    p.drawImage(event->rect().topLeft(), image, event->rect());
}

void CRangeSelectDlg::done(int result)
{
    releaseKeyboard();
    QDialog::done(result);
}
