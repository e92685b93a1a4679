// Kapsel - the PNG writer: rows filtered per row (the cheapest of None, Sub,
// Up and Paeth by the sum of the filtered bytes), the image split into bands
// of rows deflated on all cores by zlib, each band ending on a byte boundary
// (a sync flush) so that the bands join into one zlib stream, written as
// IHDR, IDAT and IEND chunks. No Qt.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

namespace png {

struct EncodeOptions {
    int level = 6;                // zlib level
    int bands = 0;                // bands deflated at once; 0: one per core, fewer for small images
    std::vector<gdi::RECT> shown; // given: RGBA, opaque in these parts and alpha 0 elsewhere; none: RGB
};

// The filter byte and filtered bytes of one row of bpp-byte pixels, given
// the row above (null for the first row): the filter whose output has the
// smallest sum of absolute values (as signed bytes) of None, Sub, Up and
// Paeth; a row equal to the one above is Up at once. out holds 1 + size.
// Returns that smallest sum (0 for a repeated row): how busy the row is.
std::uint64_t FilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, int bpp,
                        std::uint8_t* out);

// Writes the width x height area of bitmap (32-bit, 0x00RRGGBB) from (0, 0),
// black beyond it, to fd as an 8-bit RGB or RGBA PNG. False when the image
// has no pixels, a band cannot be compressed or the write fails.
bool EncodeToFd(int fd, const gdi::Bitmap& bitmap, int width, int height, const EncodeOptions& options);

} // namespace png
