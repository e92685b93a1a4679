#include "view/divuzo_view.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "document/divuzo_doc.h"

DivuzoView::DivuzoView(DivuzoDoc* doc, QWidget* parent) : QAbstractScrollArea(parent), m_doc(doc)
{
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize DivuzoView::sizeHint() const
{
    const gdi::RECT& r = m_doc->DisplayRect;
    return QSize(std::min(r.Width(), 800) + 4, std::min(r.Height(), 600) + 4);
}

void DivuzoView::OnInitialUpdate()
{
    const gdi::RECT& r = m_doc->DisplayRect;
    const QSize vp = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, r.Width() - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setRange(0, std::max(0, r.Height() - vp.height()));
    verticalScrollBar()->setPageStep(vp.height());
    viewport()->update();
}

void DivuzoView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    OnInitialUpdate();
}

void DivuzoView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), QColor(200, 200, 200));
    const gdi::BitmapPtr& bm = m_doc->DisplayDc ? m_doc->DisplayDc->Selected() : nullptr;
    if (!bm || bm->BitsPerPixel() != 32)
        return;
    // The 32-bit pixels are shown as they are, without a copy.
    const QImage image(bm->Bits().data(), bm->Width(), bm->Height(), static_cast<qsizetype>(bm->Stride()),
                       QImage::Format_RGB32);
    p.drawImage(QPoint(-horizontalScrollBar()->value(), -verticalScrollBar()->value()), image);
}
