// Kapsel - rotation, scaling and composition of images in device contexts.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "raster/dib.h"

namespace raster {

// Degrees to radians as single-precision constants 2 pi and 1/360 give
// them: the product formed in double and rounded once to float.
[[nodiscard]] float DegreesToRadians(float degrees);

// Rotates a block by radians (positive turns anticlockwise as displayed),
// filling uncovered pixels with background. Null for a block that does not
// describe an image inside it, a negative height, or a compressed image.
[[nodiscard]] PackedDibPtr RotateDib(const PackedDib& source, float radians, gdi::COLORREF background);
[[nodiscard]] PackedDibPtr RotateDib(const std::uint8_t* block, std::size_t size, float radians,
                                     gdi::COLORREF background);
// The same, pixel by pixel without any shortcut; the reference the fast
// path is checked against.
[[nodiscard]] PackedDibPtr RotateDibReference(const std::uint8_t* block, std::size_t size, float radians,
                                              gdi::COLORREF background);

// What DcToDib (24 bits), RotateDib and DibToBitmap give for the width x
// height area of a 32-bit bitmap from (0, 0), pixel for pixel, straight into
// a new 32-bit bitmap. Null for another depth or a result over the limit.
[[nodiscard]] gdi::BitmapPtr RotateBitmap(const gdi::Bitmap& source, int width, int height, float radians,
                                          gdi::COLORREF background);

// The results below are at least 1 x 1 for a source that has pixels. They
// are false, with the destination and outputRect unchanged, when the result
// cannot be made (larger than the size limit, no memory).
bool RenderZoomRotate(double zoom, float degrees, const gdi::Dc& source, gdi::Dc& destination,
                      const gdi::RECT& sourceRect, gdi::RECT& outputRect);
bool CopyDcToDc(const gdi::Dc& source, gdi::Dc& destination, const gdi::RECT& sourceRect, gdi::RECT& outputRect);
bool ScaleDcInPlace(double zoom, gdi::Dc& dc, gdi::RECT& rect);
bool ScaleDcToDc(double zoom, const gdi::Dc& source, gdi::Dc& destination, const gdi::RECT& sourceRect,
                 gdi::RECT& outputRect);
void RotateDcInPlace(float degrees, gdi::Dc& dc, gdi::RECT& rect, gdi::BitmapPtr& owner);
// Draws the selection (the source area stretched to the selection's size)
// over the image into a new bitmap of the output context; with transparent,
// pure white selection pixels show the image beneath. Returns the part of
// the selection inside the image.
gdi::RECT ComposeSelection(const gdi::Dc& image, const gdi::RECT& imageRect, const gdi::RECT& selection,
                           const gdi::RECT& sourceRect, const gdi::Dc& source, gdi::Dc& output, bool transparent);
// The same by the seven block transfers with monochrome masks; the
// reference the fast path is checked against.
gdi::RECT ComposeSelectionReference(const gdi::Dc& image, const gdi::RECT& imageRect, const gdi::RECT& selection,
                                    const gdi::RECT& sourceRect, const gdi::Dc& source, gdi::Dc& output,
                                    bool transparent);
int CopyDcAreaToBitmap(const gdi::Dc& source, const gdi::RECT& rect, gdi::Dc& destination, gdi::BitmapPtr& owner);

} // namespace raster
