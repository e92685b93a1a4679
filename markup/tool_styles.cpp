// Kapsel - the drawing tools' styles in the per-user profile.
#include "markup/tool_styles.h"

#include <QSettings>
#include <algorithm>
#include <map>

#include "app/profile.h"

namespace markup {

namespace {

Style Defaults(Kind kind)
{
    Style s;
    switch (kind) {
    case Kind::Marker:
        s.colour = QColor(255, 230, 0);
        s.width = 6;
        break;
    case Kind::Solid:
        s.colour = QColor(0, 0, 0);
        break;
    case Kind::Mosaic:
        s.strength = 12;
        break;
    case Kind::Blur:
        s.strength = 8;
        break;
    case Kind::Number:
        s.width = 4;
        break;
    default:
        break;
    }
    return s;
}

// The profile key joins the kind's name and the field, e.g. Key(Kind::Arrow, "Width") gives
// "Draw/ArrowWidth".
QString Key(Kind kind, const char* field)
{
    return QStringLiteral("Draw/%1%2").arg(KindName(kind), QString::fromLatin1(field));
}

} // namespace

QString KindName(Kind kind)
{
    static const char* const names[] = {"Rect", "Ellipse", "Line",  "Arrow",  "Pen", "Marker",
                                        "Text", "Number",  "Solid", "Mosaic", "Blur"};
    // Indexes by the enum's value, so the eleven names must stay in Kind's order.
    return QString::fromLatin1(names[static_cast<int>(kind)]);
}

namespace {

// Read from the profile once; kept in step with it by SetToolStyle.
std::map<Kind, Style>& Cache()
{
    static std::map<Kind, Style> cache;
    return cache;
}

Style ReadToolStyle(Kind kind)
{
    // Each field missing from the profile takes the kind's default; only marker, solid, mosaic,
    // blur and number start from other values than Style's own.
    const Style d = Defaults(kind);
    QSettings p = Profile();
    Style s = d;
    // The colour is kept as its name; a name that does not parse falls back to the default colour.
    const QColor c(p.value(Key(kind, "Colour"), d.colour.name()).toString());
    s.colour = c.isValid() ? c : d.colour;
    // Stored numbers are clamped on reading (width 1..64, size 4..400, strength 2..64): a stored
    // Width of 100 comes back as 64.
    s.width = std::clamp(p.value(Key(kind, "Width"), d.width).toInt(), 1, 64);
    s.filled = p.value(Key(kind, "Filled"), d.filled).toBool();
    s.family = p.value(Key(kind, "Font"), d.family).toString();
    s.pointSize = std::clamp(p.value(Key(kind, "Size"), d.pointSize).toInt(), 4, 400);
    s.textBox = p.value(Key(kind, "Box"), d.textBox).toBool();
    s.strength = std::clamp(p.value(Key(kind, "Strength"), d.strength).toInt(), 2, 64);
    return s;
}

} // namespace

Style ToolStyle(Kind kind)
{
    // The first request for a kind reads the profile; later ones return the cached copy until
    // ForgetToolStyles empties the cache.
    auto it = Cache().find(kind);
    if (it == Cache().end())
        it = Cache().emplace(kind, ReadToolStyle(kind)).first;
    return it->second;
}

void ForgetToolStyles()
{
    Cache().clear();
}

void SetToolStyle(Kind kind, const Style& s)
{
    // The cache takes the style as given, while a later read from the profile clamps it again.
    Cache()[kind] = s;
    QSettings p = Profile();
    p.setValue(Key(kind, "Colour"), s.colour.name());
    p.setValue(Key(kind, "Width"), std::clamp(s.width, 1, 64));
    p.setValue(Key(kind, "Filled"), s.filled);
    p.setValue(Key(kind, "Font"), s.family);
    p.setValue(Key(kind, "Size"), s.pointSize);
    p.setValue(Key(kind, "Box"), s.textBox);
    p.setValue(Key(kind, "Strength"), s.strength);
}

int FirstNumber()
{
    // A missing value gives 1, a negative one 0.
    return std::max(0, Profile().value(QStringLiteral("Draw/FirstNumber"), 1).toInt());
}

void SetFirstNumber(int first)
{
    Profile().setValue(QStringLiteral("Draw/FirstNumber"), std::max(0, first));
}

const std::vector<QColor>& Palette()
{
    static const std::vector<QColor> colours = {QColor(255, 0, 0), QColor(255, 128, 0),  QColor(255, 230, 0),
                                                QColor(0, 170, 0), QColor(0, 90, 255),   QColor(160, 0, 200),
                                                QColor(0, 0, 0),   QColor(255, 255, 255)};
    return colours;
}

} // namespace markup
