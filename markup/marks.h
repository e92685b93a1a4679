// Kapsel - marks drawn on a picture: shapes, lines, arrows, strokes, text,
// numbered steps and covering boxes. A mark stays an object (movable,
// recolourable, re-editable) until it is burned into the picture's pixels.
// Shapes, lines and text are drawn by Qt's painter; the covering boxes by
// the raster layer.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <vector>

#include "platform/gdi/gdi.h"

class QPainter;

namespace markup {

enum class Kind { Rect, Ellipse, Line, Arrow, Pen, Marker, Text, Number, Solid, Mosaic, Blur };

struct Style {
    QColor colour = QColor(255, 0, 0);
    int width = 3;        // 1..64
    bool filled = false;  // Rect, Ellipse
    QString family;       // Text, Number (empty: the UI font)
    int pointSize = 16;   // Text: points at 96 dots an inch (picture pixels x 3/4)
    bool textBox = false; // Text: a filled box behind it
    int strength = 8;     // Mosaic: square size; Blur: radius
};

struct Mark {
    Kind kind = Kind::Rect;
    // Two corners (Rect, Ellipse, Solid, Mosaic, Blur), two ends (Line,
    // Arrow: the head at the second), the stroke (Pen, Marker), the
    // top-left corner (Text) or the middle (Number); image pixels.
    std::vector<QPointF> points;
    QString text;   // Text
    int number = 0; // Number
    Style style;
};

// The picture area a mark covers (with its stroke), in image pixels.
QRectF Bounds(const Mark& mark);
// Paints a drawn mark (not the covering kinds) in image pixels. With near
// given, a stroke is painted only from its first piece that reaches near to
// its last: within near the pixels are the same, and a long stroke's newest
// piece costs what a short one does.
void Paint(QPainter& painter, const Mark& mark, const QRectF* near = nullptr);
// Burns the marks, in order, into a 32-bit bitmap: afterwards they are
// its pixels. Covering boxes leave nothing of what they cover.
void Burn(gdi::Bitmap& bitmap, const std::vector<Mark>& marks);
// The same within clip only: the pixels of clip come out as Burn gives
// them, provided clip holds the whole of every covering box it touches
// (AffectedArea) and the bitmap held the unmarked picture there.
void BurnArea(gdi::Bitmap& bitmap, const std::vector<Mark>& marks, const QRect& clip);
// The area to burn again when changed has changed: grown by the covering
// boxes it touches (with the border ring they take their colours from).
QRect AffectedArea(const std::vector<Mark>& marks, const QRect& changed);
// The pixels a mark may touch when burned.
QRect PixelBounds(const Mark& mark);

// The topmost mark at p (within tolerance pixels of a line or stroke), or -1.
int HitMark(const std::vector<Mark>& marks, QPointF p, double tolerance);
// The handles of a mark: corners and edge middles of a box (eight, in the
// order top-left, top, top-right, right, bottom-right, bottom, bottom-left,
// left), the two ends of a line or arrow, none for the rest.
std::vector<QPointF> Handles(const Mark& mark);
// Drags handle k of a mark to p.
void MoveHandle(Mark& mark, int k, QPointF p);
void Translate(Mark& mark, QPointF by);
// Whether a mark drawn so far is worth keeping (not a click without a drag).
bool HasSize(const Mark& mark);
// The font of a text or number mark, its size in picture pixels.
QFont FontOf(const Mark& mark);

// The next step number: one above the highest present, else first.
int NextNumber(const std::vector<Mark>& marks, int first);

// A line's end held at 15-degree steps from its start (Shift).
QPointF Constrain15(QPointF from, QPointF to);
// A rectangle's second corner making it square (Shift).
QPointF ConstrainSquare(QPointF from, QPointF to);

} // namespace markup
