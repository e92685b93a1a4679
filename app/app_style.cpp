// Kapsel - the application's style (see app_style.h).
#include "app/app_style.h"

#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>

namespace {

// Two chevrons pointing to where the tool bar goes on (right, or down).
QIcon ExtensionIcon(bool down)
{
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        p.setPen(QPen(QColor(60, 60, 60), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (!down) { // the same shape turned to point right
            p.translate(0, 16);
            p.rotate(-90);
        }
        for (const double y : {4.5, 9.0}) {
            const QPointF a(4.5, y), b(8.0, y + 3.0), c(11.5, y);
            p.drawPolyline(QPolygonF({a, b, c}));
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

class ApplicationStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton)
            return ExtensionIcon(false);
        if (which == SP_ToolBarVerticalExtensionButton)
            return ExtensionIcon(true);
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

QStyle* MakeApplicationStyle()
{
    return new ApplicationStyle;
}
