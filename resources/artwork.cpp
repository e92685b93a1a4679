// Kapsel - the program's own artwork, drawn with QPainter.
#include "resources/artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace res {

namespace {

struct Palette {
    QColor ink, paper, accent, accent2, metal;
};

// The normal set's paper is 255,255,254 instead of pure white. The normal strip is keyed on white,
// and ToolbarImage compares colours exactly, so pure white paper would turn transparent. The hot
// set is keyed on magenta, which none of its five colours uses, so its paper can be pure white.
Palette Colours(bool hot)
{
    if (hot)
        return {QColor(0, 0, 0), QColor(255, 255, 255), QColor(0, 96, 200), QColor(220, 40, 40), QColor(255, 200, 0)};
    return {QColor(64, 64, 64), QColor(255, 255, 254), QColor(90, 110, 140), QColor(150, 80, 80), QColor(180, 160, 90)};
}

// Draws an unfilled outline with a one-pixel pen that alternates two pixels on and two off.
// Callers pass the colour, so it can be ink on a plain background or paper over a coloured screen.
void DashedFrame(QPainter& p, const QRect& r, const QColor& c)
{
    QPen pen(c, 1, Qt::DashLine);
    pen.setDashPattern({2, 2});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

// The outline runs from x to x + w and from y to y + h. Its top-right corner is cut by a 5-pixel
// diagonal. The two extra lines draw the fold's inner edges, so the corner looks turned down.
void Page(QPainter& p, const Palette& c, int x, int y, int w, int h)
{
    QPolygon page;
    page << QPoint(x, y) << QPoint(x + w - 5, y) << QPoint(x + w, y + 5) << QPoint(x + w, y + h) << QPoint(x, y + h);
    p.setPen(c.ink);
    p.setBrush(c.paper);
    p.drawPolygon(page);
    p.drawLine(x + w - 5, y, x + w - 5, y + 5);
    p.drawLine(x + w - 5, y + 5, x + w, y + 5);
}

// A grey frame one pixel larger than the screen on each side is drawn under the accent-coloured
// screen. It is followed by a 7 x 2 stand whose left edge sits 3 pixels left of the screen's
// centre, two rows below its bottom edge.
void Monitor(QPainter& p, const Palette& c, const QRect& screen)
{
    p.setPen(c.ink);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(screen.adjusted(-1, -1, 1, 1));
    p.setBrush(c.accent);
    p.drawRect(screen);
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(QRect(screen.center().x() - 3, screen.bottom() + 2, 7, 2));
}

// Draws tool picture n in the cell's own 20 x 20 coordinates, because DrawTools has already
// translated and clipped the painter. Antialiasing is turned off so that the lines fall on whole
// pixels. Any n above 9 gets the desktop-range picture; with 11 images, that is only n = 10.
void DrawTool(QPainter& p, int n, const Palette& c)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (n) {
    case 0: // new
        Page(p, c, 4, 1, 12, 17);
        p.setPen(c.metal.darker(120));
        p.setBrush(c.metal);
        p.drawEllipse(QPoint(14, 5), 3, 3);
        break;
    case 1: // open
        p.setPen(c.ink);
        p.setBrush(c.metal);
        p.drawRect(1, 6, 15, 11);
        p.drawRect(1, 4, 6, 2);
        p.setBrush(c.metal.lighter(130));
        p.drawPolygon(QPolygon({QPoint(4, 9), QPoint(19, 9), QPoint(16, 17), QPoint(1, 17)}));
        break;
    case 2: // save
        p.setPen(c.ink);
        p.setBrush(c.accent);
        p.drawRect(2, 2, 16, 16);
        p.setBrush(c.paper);
        p.drawRect(5, 2, 10, 6);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(5, 12, 10, 6);
        break;
    case 3: // cancel selection
        DashedFrame(p, QRect(2, 2, 15, 15), c.ink);
        p.setPen(QPen(c.accent2, 2));
        p.drawLine(6, 6, 14, 14);
        p.drawLine(14, 6, 6, 14);
        break;
    case 4: // cut
        p.setPen(QPen(c.ink, 1));
        p.drawLine(7, 2, 12, 12);
        p.drawLine(13, 2, 8, 12);
        p.setPen(QPen(c.accent2, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPoint(6, 15), 3, 3);
        p.drawEllipse(QPoint(14, 15), 3, 3);
        break;
    case 5: // copy
        Page(p, c, 2, 1, 10, 12);
        Page(p, c, 8, 6, 10, 13);
        break;
    case 6: // paste
        p.setPen(c.ink);
        p.setBrush(c.metal.darker(110));
        p.drawRect(2, 3, 12, 15);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(5, 1, 6, 4);
        Page(p, c, 9, 8, 9, 11);
        break;
    case 7: // print
        p.setPen(c.ink);
        p.setBrush(c.paper);
        p.drawRect(5, 1, 10, 7);
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(1, 8, 18, 8);
        p.setBrush(c.paper);
        p.drawRect(5, 13, 10, 6);
        p.setPen(c.accent2);
        p.drawPoint(16, 10);
        break;
    case 8: // active window
        p.setPen(c.ink);
        p.setBrush(c.paper);
        p.drawRect(1, 3, 18, 14);
        p.setBrush(c.accent);
        p.drawRect(1, 3, 18, 3);
        p.setPen(c.accent2);
        p.drawRect(4, 9, 6, 5);
        break;
    case 9: // whole desktop
        Monitor(p, c, QRect(2, 2, 15, 11));
        break;
    default: // desktop range
        Monitor(p, c, QRect(2, 2, 15, 11));
        DashedFrame(p, QRect(5, 4, 8, 6), c.paper);
        break;
    }
}

// Lays the 11 cells side by side in one 220 x 20 image, with cell n starting at x = n * 20. A
// keyed strip is filled with its key colour, and any other strip is filled fully transparent. Each
// cell is drawn between save and restore, so the translation, clip, pen and brush of one cell do
// not carry into the next.
QImage DrawTools(bool hot, bool keyed)
{
    const Palette c = Colours(hot);
    QImage img(kToolImageSize * kToolImageCount, kToolImageSize, QImage::Format_ARGB32);
    img.fill(keyed ? (hot ? QColor(255, 0, 255) : QColor(255, 255, 255)) : QColor(0, 0, 0, 0));
    QPainter p(&img);
    for (int n = 0; n < kToolImageCount; ++n) {
        p.save();
        p.translate(n * kToolImageSize, 0);
        p.setClipRect(0, 0, kToolImageSize, kToolImageSize);
        DrawTool(p, n, c);
        p.restore();
    }
    return img;
}

} // namespace

namespace {

// The two key-coloured strips, drawn once, by whoever asks first (a second
// asker on another thread waits for the first).
const QImage& ToolStrip(bool hot)
{
    // Index 0 holds the normal strip and index 1 the hot strip. Both are built together on the
    // first call, whichever one is asked for.
    static const QImage strips[2] = {DrawTools(false, true), DrawTools(true, true)};
    return strips[hot ? 1 : 0];
}

// Declared ahead of its definition further down, because DrawProgramIcons calls it first.
QImage DrawProgramIcon(int id, int size);

// The sizes that are cached and put into a QIcon. ProgramIconImage finds a size's image by its
// index here, so the order must stay the same as the order in which DrawProgramIcons draws them.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64};

// Draws one image for each entry of kIconSizes, in that order, so images[i] is kIconSizes[i]
// pixels square.
std::vector<QImage> DrawProgramIcons(int id)
{
    std::vector<QImage> images;
    for (int s : kIconSizes)
        images.push_back(DrawProgramIcon(id, s));
    return images;
}

// The icons' images at every size, drawn once per icon as the strips are.
const std::vector<QImage>& ProgramIconImages(int id)
{
    // Only 129 selects the document set. Any other id falls through to the set drawn for 128.
    if (id == 129) {
        static const std::vector<QImage> document = DrawProgramIcons(129);
        return document;
    }
    static const std::vector<QImage> program = DrawProgramIcons(128);
    return program;
}

} // namespace

QImage ToolbarBitmap(bool hot)
{
    return ToolStrip(hot);
}

// Cuts out cell n, for example x 60 to 79 for n = 3. A pixel becomes transparent when its low 24
// colour bits equal the key, whatever its alpha.
QPixmap ToolbarImage(int n, bool hot)
{
    // Key colour to transparent, as an image list with a mask shows it.
    QImage all = ToolStrip(hot).copy(n * kToolImageSize, 0, kToolImageSize, kToolImageSize);
    const QRgb key = hot ? qRgb(255, 0, 255) : qRgb(255, 255, 255);
    for (int y = 0; y < all.height(); ++y)
        for (int x = 0; x < all.width(); ++x)
            if ((all.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF))
                all.setPixel(x, y, qRgba(0, 0, 0, 0));
    return QPixmap::fromImage(all);
}

// Ids 128 and 129 at a size listed in kIconSizes come from the cache. Any other size, such as the
// 22, 128 and 256 asked for by the icon writer, and any other id are drawn fresh on every call.
QImage ProgramIconImage(int id, int size)
{
    if (id == 128 || id == 129) {
        const std::vector<QImage>& drawn = ProgramIconImages(id);
        for (std::size_t i = 0; i < drawn.size(); ++i)
            if (kIconSizes[i] == size)
                return drawn[i];
    }
    return DrawProgramIcon(id, size);
}

namespace {

// Drawn in 32 x 32 design units that are scaled to the requested size. At size 16 the scale is
// 0.5, so the page rectangle 5 to 27 becomes 2.5 to 13.5. Id 129 draws the document, and every
// other id draws the capsule.
QImage DrawProgramIcon(int id, int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    if (id == 129) {
        // An image document: a picture on a page.
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 2, 22, 28));
        p.setBrush(QColor(120, 190, 255));
        p.drawRect(QRectF(8, 6, 16, 12));
        p.setBrush(QColor(60, 160, 60));
        p.drawPolygon(QPolygonF({QPointF(8, 18), QPointF(14, 11), QPointF(19, 16), QPointF(24, 12), QPointF(24, 18)}));
        return img;
    }
    // The program: a capsule holding a camera lens.
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(2, 8, 28, 16), 8, 8);
    p.setPen(QPen(QColor(30, 30, 60), 1.2));
    p.setBrush(QColor(220, 50, 60));
    p.drawPath(capsule);
    // Clipping to x 16 to 32 and filling the same capsule path again turns its right half
    // near-white while the left half stays red. Restore removes the clip before the lens is drawn.
    p.save();
    p.setClipRect(QRectF(16, 0, 16, 32));
    p.setBrush(QColor(245, 245, 250));
    p.drawPath(capsule);
    p.restore();
    p.setBrush(QColor(30, 30, 60));
    p.drawEllipse(QPointF(16, 16), 6, 6);
    p.setBrush(QColor(90, 160, 255));
    p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(14.8, 14.8), 1.2, 1.2);
    return img;
}

} // namespace

// State 0 lights the lamp, and state 1 lights the flash window and adds rays. Any other state,
// such as 2, leaves both dark. The image is opaque RGB32 on a flat background colour.
QImage CameraPicture(int state)
{
    QImage img(227, 173, QImage::Format_RGB32);
    img.fill(QColor(236, 233, 216));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Body.
    p.setPen(QPen(QColor(30, 30, 30), 2));
    p.setBrush(QColor(70, 75, 85));
    p.drawRoundedRect(QRectF(40, 45, 160, 100), 12, 12);
    p.setBrush(QColor(90, 95, 105));
    p.drawRect(QRectF(70, 30, 50, 18));
    // Lens.
    p.setBrush(QColor(20, 20, 25));
    p.drawEllipse(QPointF(120, 97), 38, 38);
    p.setBrush(QColor(60, 110, 170));
    p.drawEllipse(QPointF(120, 97), 24, 24);
    p.setBrush(QColor(200, 225, 255));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(111, 88), 6, 6);
    // Flash window.
    p.setPen(QPen(QColor(30, 30, 30), 2));
    p.setBrush(state == 1 ? QColor(255, 255, 220) : QColor(200, 200, 190));
    p.drawRect(QRectF(160, 55, 28, 16));
    // Self-timer lamp.
    p.setBrush(state == 0 ? QColor(255, 30, 30) : QColor(90, 30, 30));
    p.drawEllipse(QPointF(58, 62), 7, 7);
    if (state == 1) {
        // Rays of the flash.
        p.setPen(QPen(QColor(255, 210, 0), 4, Qt::SolidLine, Qt::RoundCap));
        const QPointF c(174, 63);
        // Eight rays at 45-degree steps, a = i * pi / 4, each running from radius 22 to radius 40
        // around the flash centre. For i = 0 the ray runs from (196, 63) to (214, 63), which stays
        // inside the 227-pixel width.
        for (int i = 0; i < 8; ++i) {
            const double a = i * 3.14159265 / 4;
            p.drawLine(c + QPointF(std::cos(a) * 22, std::sin(a) * 22),
                       c + QPointF(std::cos(a) * 40, std::sin(a) * 40));
        }
    }
    return img;
}

// Holds one pixmap for each kIconSizes entry, 16 to 64 pixels, all served from the cache built by
// ProgramIconImages.
QIcon ProgramIcon(int id)
{
    QIcon icon;
    for (int s : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(id, s)));
    return icon;
}

} // namespace res
