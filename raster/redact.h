// Kapsel - covering part of a picture: a solid box, a pixelation that hides
// what it covers, and a blur. Qt-free.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"

namespace raster {

// Fills area (clipped to the bitmap) with colour (0x00RRGGBB).
void FillSolid(gdi::Bitmap& bitmap, const gdi::RECT& area, std::uint32_t colour);

// Pixelates area (clipped to the bitmap) in squares of block pixels whose
// colours come only from the pixels just outside it (its border, each side
// weighed by its nearness): nothing of what the area held is left or can
// be worked back from the squares. Two bitmaps that differ only inside the
// area give the same bytes. An area that is the whole picture turns grey.
void PixelateFromBorder(gdi::Bitmap& bitmap, const gdi::RECT& area, int block);

// Blurs area (clipped) with a box of the given radius, three passes each
// way (near a Gaussian). For looks only: a blur keeps much of what it
// covers, and text under it can often be read back.
void BlurBox(gdi::Bitmap& bitmap, const gdi::RECT& area, int radius);

} // namespace raster
