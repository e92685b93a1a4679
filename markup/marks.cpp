// Kapsel - marks drawn on a picture.
#include "markup/marks.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <optional>

#include "raster/redact.h"

namespace markup {

namespace {

// The normalized rectangle spanned by the first two points, so a box dragged up or left still has
// positive width and height; empty when there are fewer than two points.
QRectF Corners(const Mark& m)
{
    if (m.points.size() < 2)
        return {};
    return QRectF(m.points[0], m.points[1]).normalized();
}

// Grows with the pen width, e.g. width 4 gives a radius of 16.
double NumberRadius(const Mark& m)
{
    return 10.0 + 1.5 * m.style.width;
}

// Rounds outward (floor for left and top, ceil for right and bottom) so every partly covered pixel
// is included; right and bottom are exclusive, e.g. 2.3..5.1 becomes 2..6.
gdi::RECT PixelRect(const QRectF& r)
{
    return gdi::RECT{static_cast<int>(std::floor(r.left())), static_cast<int>(std::floor(r.top())),
                     static_cast<int>(std::ceil(r.right())), static_cast<int>(std::ceil(r.bottom()))};
}

// Kinds whose first two points are opposite corners of a box; Handles and MoveHandle give these
// eight handles.
bool IsBox(Kind k)
{
    return k == Kind::Rect || k == Kind::Ellipse || k == Kind::Solid || k == Kind::Mosaic || k == Kind::Blur;
}

// Kinds that change the bitmap's pixels directly in BurnArea instead of being painted.
bool IsCovering(Kind k)
{
    return k == Kind::Solid || k == Kind::Mosaic || k == Kind::Blur;
}

// Projects p onto the line through a and b and clamps the parameter to 0..1, so beyond an end the
// distance is to that end; a zero-length segment measures to a. E.g. a=(0,0), b=(10,0), p=(15,3):
// t=1.5 becomes 1, distance hypot(5,3) ≈ 5.83.
double DistanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    double t = len2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + d * t;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

// Converts exclusive right and bottom to QRect's inclusive ones: {2,2,6,6} becomes 2..5, width 4.
QRect ToQRect(const gdi::RECT& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

} // namespace

QFont FontOf(const Mark& m)
{
    // Pixels, not points: the picture's size of the text never depends on
    // the screen the program runs on.
    QFont f;
    if (!m.style.family.isEmpty())
        f.setFamily(m.style.family);
    // Four thirds of the point size, so 12 points give 16 pixels; never below 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(m.style.pointSize * 4.0 / 3.0))));
    return f;
}

QRectF Bounds(const Mark& m)
{
    // The outline is centred on the box edge, so half the pen width (plus a pixel for
    // antialiasing) lies outside it; width 4 gives 3.
    const double pad = m.style.width / 2.0 + 1.0;
    switch (m.kind) {
    case Kind::Rect:
    case Kind::Ellipse:
        return Corners(m).adjusted(-pad, -pad, pad, pad);
    case Kind::Solid:
    case Kind::Mosaic:
    case Kind::Blur:
        // Covering boxes have no stroke, so their bounds are exactly their corners.
        return Corners(m);
    case Kind::Line:
    case Kind::Arrow:
    case Kind::Pen:
    case Kind::Marker: {
        if (m.points.empty())
            return {};
        // (QRectF::united passes over empty rectangles: the box by hand.)
        double x0 = m.points.front().x(), y0 = m.points.front().y(), x1 = x0, y1 = y0;
        for (const QPointF& p : m.points) {
            x0 = std::min(x0, p.x());
            y0 = std::min(y0, p.y());
            x1 = std::max(x1, p.x());
            y1 = std::max(y1, p.y());
        }
        const QRectF r(QPointF(x0, y0), QPointF(x1, y1));
        // Leaves room for the arrow head Paint draws (at most 3 widths plus 8 long), with margin.
        const double head = m.kind == Kind::Arrow ? 4.0 * m.style.width + 8.0 : 0.0;
        // A marker is drawn with a pen three times the style width.
        const double wide = m.kind == Kind::Marker ? 3.0 * m.style.width : m.style.width;
        const double grow = std::max(head, wide / 2.0) + 1.0;
        return r.adjusted(-grow, -grow, grow, grow);
    }
    case Kind::Text: {
        if (m.points.empty())
            return {};
        const QFontMetricsF fm(FontOf(m));
        // Laid out from the anchor point in a very large box, the same way Paint draws the text,
        // so the measured rectangle matches the drawn one.
        const QRectF text =
            fm.boundingRect(QRectF(m.points[0], QSizeF(1e6, 1e6)), Qt::AlignLeft | Qt::AlignTop, m.text);
        // The padding is the white box Paint fills behind the text when textBox is set.
        return m.style.textBox ? text.adjusted(-4, -2, 4, 2) : text;
    }
    case Kind::Number: {
        if (m.points.empty())
            return {};
        // One pixel beyond the circle's radius for its antialiased edge.
        const double r = NumberRadius(m) + 1.0;
        return QRectF(m.points[0] - QPointF(r, r), QSizeF(2 * r, 2 * r));
    }
    }
    return {};
}

namespace {

// The smoothed stroke through the points: quadratic pieces through the
// middles of the pairs, from the first point, ending straight at the last.
// Only the pieces from..to (inclusive; -1: to the last) are made.
QPainterPath StrokePath(const std::vector<QPointF>& pts, int from = 0, int to = -1)
{
    // Precondition: at least one point. With n points there are n-1 pieces; e.g. n=4 gives p0
    // curving via p1 to mid(p1,p2), via p2 to mid(p2,p3), then straight to p3.
    const int n = static_cast<int>(pts.size());
    // A single point still makes one piece: the tiny line below, which a round cap draws as a dot.
    const int pieces = n >= 2 ? n - 1 : 1; // piece k ends at middle(k+1, k+2), the last at the last point
    if (to < 0 || to >= pieces)
        to = pieces - 1;
    auto start = [&](int k) {
        return k == 0 ? pts[0] : (pts[static_cast<std::size_t>(k)] + pts[static_cast<std::size_t>(k) + 1]) / 2.0;
    };
    QPainterPath path(start(from));
    if (n < 2) {
        path.lineTo(pts[0] + QPointF(0.01, 0));
        return path;
    }
    // Piece k starts where piece k-1 ended (the start lambda), so drawing only from..to still
    // follows the same curve as the whole stroke.
    for (int k = from; k <= to; ++k) {
        if (k == n - 2) {
            path.lineTo(pts.back());
        } else {
            const QPointF c = pts[static_cast<std::size_t>(k) + 1];
            path.quadTo(c, (c + pts[static_cast<std::size_t>(k) + 2]) / 2.0);
        }
    }
    return path;
}

// The pieces of a stroke that reach near (with half the pen's width):
// from the first to the last, or false when none does.
bool PiecesNear(const std::vector<QPointF>& pts, double half, const QRectF& near, int& first, int& last)
{
    const int n = static_cast<int>(pts.size());
    // With fewer than three points, first and last are left as the caller set them, which draws
    // the whole stroke.
    if (n < 3)
        return false; // one piece: all of it
    first = last = -1;
    const QRectF area = near.adjusted(-half, -half, half, half);
    QPointF from = pts[0];
    for (int k = 0; k <= n - 2; ++k) {
        const QPointF c = pts[static_cast<std::size_t>(k) + 1];
        const QPointF to = k == n - 2 ? c : (c + pts[static_cast<std::size_t>(k) + 2]) / 2.0;
        const double x0 = std::min({from.x(), c.x(), to.x()}), x1 = std::max({from.x(), c.x(), to.x()});
        const double y0 = std::min({from.y(), c.y(), to.y()}), y1 = std::max({from.y(), c.y(), to.y()});
        // Each quadratic piece lies within the box of its start, control and end points, so a
        // piece whose box misses the widened area cannot touch it.
        if (x1 >= area.left() && x0 <= area.right() && y1 >= area.top() && y0 <= area.bottom()) {
            if (first < 0)
                first = k;
            last = k;
        }
        from = to;
    }
    // True with first still -1 means no piece reaches near.
    return true;
}

} // namespace

void Paint(QPainter& p, const Mark& m, const QRectF* near)
{
    // Saved and restored, so the pen, brush and font set here never carry over to the next mark on
    // a shared painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QPen pen(m.style.colour, m.style.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (m.kind) {
    case Kind::Rect:
    case Kind::Ellipse: {
        p.setPen(pen);
        p.setBrush(m.style.filled ? QBrush(m.style.colour) : Qt::NoBrush);
        if (m.kind == Kind::Rect) {
            // Miter joins give the rectangle sharp corners instead of the round ones other strokes
            // use.
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.drawRect(Corners(m));
        } else {
            p.drawEllipse(Corners(m));
        }
        break;
    }
    case Kind::Line:
    case Kind::Arrow: {
        if (m.points.size() < 2)
            break;
        const QPointF a = m.points[0], b = m.points[1];
        p.setPen(pen);
        if (m.kind == Kind::Line) {
            p.drawLine(a, b);
            break;
        }
        // The head: a filled triangle at b, the shaft up to its base.
        const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
        // Too short to give a direction without dividing by almost zero; nothing is drawn.
        if (len < 0.5)
            break;
        const QPointF dir((b.x() - a.x()) / len, (b.y() - a.y()) / len);
        const QPointF normal(-dir.y(), dir.x());
        // The head never outgrows the arrow: width 2 gives 14, but a 10-long arrow gets a head of
        // 10 with its base at a.
        const double head = std::min(len, 3.0 * m.style.width + 8.0);
        const QPointF base = b - dir * head;
        // The shaft runs half a width past the base into the triangle, so no gap shows between
        // shaft and head.
        p.drawLine(a, base + dir * (m.style.width / 2.0));
        QPainterPath tri;
        tri.moveTo(b);
        tri.lineTo(base + normal * (head * 0.5));
        tri.lineTo(base - normal * (head * 0.5));
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(m.style.colour);
        p.drawPath(tri);
        break;
    }
    case Kind::Pen:
    case Kind::Marker: {
        if (m.points.empty())
            break;
        // How far the stroke reaches from its centre line: half the drawn pen width (3 widths for
        // a marker) plus 2 for caps and antialiasing.
        const double half = (m.kind == Kind::Marker ? 1.5 : 0.5) * m.style.width + 2.0;
        int first = 0, last = -1;
        // When PiecesNear is false or no near is given, first 0 and last -1 draw the whole stroke.
        if (near && PiecesNear(m.points, half, *near, first, last) && first < 0)
            break; // nothing of it reaches near
        // Pieces far from near leave its pixels alone (their caps and joins
        // lie within half a width of them).
        const QPainterPath path = StrokePath(m.points, first, last);
        if (m.kind == Kind::Marker) {
            QColor c = m.style.colour;
            // Translucent with flat caps: the marker lets the picture show through.
            c.setAlpha(110);
            pen = QPen(c, 3.0 * m.style.width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        break;
    }
    case Kind::Text: {
        if (m.points.empty())
            break;
        p.setFont(FontOf(m));
        const QRectF r = Bounds(m);
        if (m.style.textBox) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255));
            p.drawRect(r);
        }
        p.setPen(m.style.colour);
        p.drawText(QRectF(m.points[0], QSizeF(1e6, 1e6)), Qt::AlignLeft | Qt::AlignTop, m.text);
        break;
    }
    case Kind::Number: {
        if (m.points.empty())
            break;
        const double r = NumberRadius(m);
        p.setPen(Qt::NoPen);
        p.setBrush(m.style.colour);
        p.drawEllipse(m.points[0], r, r);
        // Dark digits on a light disc, light digits on a dark one.
        p.setPen(m.style.colour.lightness() > 160 ? Qt::black : Qt::white);
        QFont f = FontOf(m);
        // Two-digit numbers get a smaller font to fit the circle: radius 16 gives 15 pixels
        // instead of 19.
        f.setPixelSize(static_cast<int>(r * (m.number >= 10 ? 0.95 : 1.2)));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(m.points[0] - QPointF(r, r), QSizeF(2 * r, 2 * r)), Qt::AlignCenter,
                   QString::number(m.number));
        break;
    }
    case Kind::Solid:
    case Kind::Mosaic:
    case Kind::Blur:
        break; // pixels, not paint: Burn
    }
    p.restore();
}

void Burn(gdi::Bitmap& bitmap, const std::vector<Mark>& marks)
{
    // The whole bitmap is the area.
    BurnArea(bitmap, marks, QRect(0, 0, bitmap.Width(), bitmap.Height()));
}

QRect PixelBounds(const Mark& m)
{
    // Covering marks change exactly their pixel box; painted marks get their bounds rounded out
    // plus two pixels for antialiasing.
    if (IsCovering(m.kind))
        return ToQRect(PixelRect(Corners(m)));
    return Bounds(m).toAlignedRect().adjusted(-2, -2, 2, 2);
}

void BurnArea(gdi::Bitmap& bitmap, const std::vector<Mark>& marks, const QRect& area)
{
    // Only 32-bit bitmaps are wrapped as RGB32 images; any other depth is left untouched.
    if (bitmap.BitsPerPixel() != 32 || marks.empty())
        return;
    const QRect clip = area.intersected(QRect(0, 0, bitmap.Width(), bitmap.Height()));
    if (clip.isEmpty())
        return;
    // The painter writes over the bitmap's own pixels (the device form is
    // RGB32's layout); the alpha bytes it sets are cleared after.
    QImage image(bitmap.Row(0), bitmap.Width(), bitmap.Height(), static_cast<qsizetype>(bitmap.Stride()),
                 QImage::Format_RGB32);
    // Made at the first painted mark and ended before any covering box, so the box functions read
    // finished pixels.
    std::optional<QPainter> painter;
    std::vector<QRect> painted; // each mark's own: their union may be most of the picture
    // Ends the painter, then zeroes the alpha byte only within the areas of marks painted since
    // the last call.
    auto clearAlpha = [&] {
        if (!painter)
            return;
        painter.reset();
        for (const QRect& r : painted)
            for (int y = r.top(); y <= r.bottom(); ++y) {
                auto* px = reinterpret_cast<std::uint32_t*>(bitmap.Row(y));
                for (int x = r.left(); x <= r.right(); ++x)
                    px[x] &= 0x00FFFFFFu;
            }
        painted.clear();
    };
    // Marks are applied in list order: a covering box hides paint from earlier marks, and later
    // marks draw over it.
    for (const Mark& m : marks) {
        const QRect touched = PixelBounds(m).intersected(clip);
        if (touched.isEmpty())
            continue;
        if (IsCovering(m.kind)) {
            clearAlpha(); // the boxes read the pixels as painted so far
            const gdi::RECT box = PixelRect(Corners(m));
            switch (m.kind) {
            case Kind::Solid:
                // The alpha byte is dropped from the fill colour, as it is for painted pixels.
                raster::FillSolid(bitmap, box, m.style.colour.rgb() & 0x00FFFFFFu);
                break;
            case Kind::Mosaic:
                // Strength is raised to at least 2 for mosaic and at least 1 for blur.
                raster::PixelateFromBorder(bitmap, box, std::max(m.style.strength, 2));
                break;
            default:
                raster::BlurBox(bitmap, box, std::max(m.style.strength, 1));
                break;
            }
            continue;
        }
        if (!painter) {
            painter.emplace(&image);
            // Paint draws whole marks; the clip keeps every pixel outside the area as it was.
            painter->setClipRect(clip);
        }
        // Lets Paint skip pen and marker pieces that cannot reach the area.
        const QRectF near(clip);
        Paint(*painter, m, &near);
        painted.push_back(touched);
    }
    clearAlpha();
}

QRect AffectedArea(const std::vector<Mark>& marks, const QRect& changed)
{
    QRect area = changed;
    if (area.isEmpty())
        return area;
    // A covering box the area touches (or whose border ring it touches)
    // is made again whole, ring included; that may reach further boxes.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Mark& m : marks) {
            if (!IsCovering(m.kind))
                continue;
            const QRect ring = PixelBounds(m).adjusted(-1, -1, 1, 1);
            // A ring already inside the area adds nothing and does not count as growth.
            if (ring.intersects(area) && !area.contains(ring)) {
                area = area.united(ring);
                grew = true;
            }
        }
    }
    return area;
}

int HitMark(const std::vector<Mark>& marks, QPointF p, double tolerance)
{
    // From last to first: the mark drawn on top is found first. Returns its index, or -1 when none
    // is hit.
    for (int i = static_cast<int>(marks.size()) - 1; i >= 0; --i) {
        const Mark& m = marks[static_cast<std::size_t>(i)];
        switch (m.kind) {
        case Kind::Line:
        case Kind::Arrow:
        case Kind::Pen:
        case Kind::Marker: {
            // The tolerance plus half the drawn width of the stroke.
            const double reach = tolerance + (m.kind == Kind::Marker ? 1.5 * m.style.width : m.style.width / 2.0);
            if (m.points.size() == 1 && std::hypot(p.x() - m.points[0].x(), p.y() - m.points[0].y()) <= reach)
                return i;
            // Pen and marker strokes are tested against the straight segments between their
            // points, not the smoothed curve.
            for (std::size_t k = 1; k < m.points.size(); ++k)
                if (DistanceToSegment(p, m.points[k - 1], m.points[k]) <= reach)
                    return i;
            break;
        }
        case Kind::Rect:
        case Kind::Ellipse:
            // Inside a filled shape, else near its outline (or inside the
            // box, which is what a user aims at on a thin outline).
            if (Bounds(m).adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(p))
                return i;
            break;
        // Text, numbers and covering boxes are hit anywhere inside their bounds.
        default:
            if (Bounds(m).adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(p))
                return i;
            break;
        }
    }
    return -1;
}

std::vector<QPointF> Handles(const Mark& m)
{
    if (m.points.size() < 2)
        return {};
    if (m.kind == Kind::Line || m.kind == Kind::Arrow)
        return {m.points[0], m.points[1]};
    if (!IsBox(m.kind))
        return {};
    const QRectF r = Corners(m);
    const double cx = r.center().x(), cy = r.center().y();
    // Clockwise from the top left: even indices are corners, odd ones edge middles; MoveHandle
    // uses the same numbering.
    return {r.topLeft(),     QPointF(cx, r.top()),    r.topRight(),   QPointF(r.right(), cy),
            r.bottomRight(), QPointF(cx, r.bottom()), r.bottomLeft(), QPointF(r.left(), cy)};
}

void MoveHandle(Mark& m, int k, QPointF p)
{
    if (m.points.size() < 2)
        return;
    if (m.kind == Kind::Line || m.kind == Kind::Arrow) {
        if (k == 0 || k == 1)
            m.points[static_cast<std::size_t>(k)] = p;
        return;
    }
    if (!IsBox(m.kind))
        return;
    QRectF r = Corners(m);
    // Each handle moves only its own edges; dragging past the opposite edge is allowed, e.g.
    // handle 0 of (0,0)-(10,10) to (15,2) gives left 15, right 10, and Corners normalizes it to
    // 10..15 on the next read.
    if (k == 0 || k == 6 || k == 7)
        r.setLeft(p.x());
    if (k == 2 || k == 3 || k == 4)
        r.setRight(p.x());
    if (k == 0 || k == 1 || k == 2)
        r.setTop(p.y());
    if (k == 4 || k == 5 || k == 6)
        r.setBottom(p.y());
    m.points[0] = r.topLeft();
    m.points[1] = r.bottomRight();
}

void Translate(Mark& m, QPointF by)
{
    for (QPointF& p : m.points)
        p += by;
}

bool HasSize(const Mark& m)
{
    // Text needs non-blank text, boxes at least 1 by 1, lines and arrows a length of at least 1;
    // one point is enough for numbers and strokes.
    switch (m.kind) {
    case Kind::Text:
        return !m.points.empty() && !m.text.trimmed().isEmpty();
    case Kind::Number:
        return !m.points.empty();
    case Kind::Pen:
    case Kind::Marker:
        return !m.points.empty();
    default:
        if (m.points.size() < 2)
            return false;
        if (IsBox(m.kind)) {
            const QRectF r = Corners(m);
            return r.width() >= 1.0 && r.height() >= 1.0;
        }
        return std::hypot(m.points[1].x() - m.points[0].x(), m.points[1].y() - m.points[0].y()) >= 1.0;
    }
}

// The highest number plus one, not the count, so numbers 1 and 3 give 4; first only when there are
// no number marks.
int NextNumber(const std::vector<Mark>& marks, int first)
{
    int highest = 0;
    bool any = false;
    for (const Mark& m : marks) {
        if (m.kind == Kind::Number) {
            highest = any ? std::max(highest, m.number) : m.number;
            any = true;
        }
    }
    return any ? highest + 1 : first;
}

QPointF Constrain15(QPointF from, QPointF to)
{
    const QPointF d = to - from;
    const double len = std::hypot(d.x(), d.y());
    if (len == 0)
        return to;
    const double step = M_PI / 12.0;
    // Rounds the direction to the nearest multiple of 15 degrees and keeps the length: (10,3) lies
    // at about 16.7 degrees and becomes 15.
    const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
    return from + QPointF(std::cos(angle) * len, std::sin(angle) * len);
}

QPointF ConstrainSquare(QPointF from, QPointF to)
{
    const QPointF d = to - from;
    // The larger of the two distances on both axes, with each sign kept: an offset of (-3,7)
    // becomes (-7,7); a zero offset counts as positive.
    const double side = std::max(std::abs(d.x()), std::abs(d.y()));
    return from + QPointF(d.x() < 0 ? -side : side, d.y() < 0 ? -side : side);
}

} // namespace markup
