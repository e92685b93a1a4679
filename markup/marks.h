// Kapsel - marks drawn on a picture: shapes, lines, arrows, strokes, text,
// numbered steps and covering boxes. A mark stays an object (movable,
// recolourable, re-editable) until it is burned into the picture's pixels.
// Shapes, lines and text are drawn by Qt's painter; the covering boxes by
// the raster layer.
#pragma once

#include <QColor>
#include <QPointF>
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
    int pointSize = 16;   // Text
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
// Paints a drawn mark (not the covering kinds) in image pixels.
void Paint(QPainter& painter, const Mark& mark);
// Burns the marks, in order, into a 32-bit bitmap: afterwards they are
// its pixels. Covering boxes leave nothing of what they cover.
void Burn(gdi::Bitmap& bitmap, const std::vector<Mark>& marks);

// The next step number: one above the highest present, else first.
int NextNumber(const std::vector<Mark>& marks, int first);

// A line's end held at 15-degree steps from its start (Shift).
QPointF Constrain15(QPointF from, QPointF to);
// A rectangle's second corner making it square (Shift).
QPointF ConstrainSquare(QPointF from, QPointF to);

} // namespace markup
