// Kapsel - each drawing tool's colour, width, font and fill, kept across
// restarts in the per-user profile (group "Draw").
#pragma once

#include "markup/marks.h"

namespace markup {

// The style a new mark of the kind takes.
Style ToolStyle(Kind kind);
void SetToolStyle(Kind kind, const Style& style);
// The styles are read from the profile again at the next use.
void ForgetToolStyles();
// The number the first numbered step takes (1 unless set).
int FirstNumber();
void SetFirstNumber(int first);
// The eight colours of the palette.
const std::vector<QColor>& Palette();
// The kind's name in the profile ("Rect", "Arrow" ...).
QString KindName(Kind kind);

} // namespace markup
