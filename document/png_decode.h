// Kapsel - the fast way of reading the PNG files screenshots are: 8-bit RGB
// or RGBA, not interlaced, of a size whose inflated rows fit in a bounded
// buffer. The chunks are checked (CRC, order, lengths), the image data is
// inflated at once by libdeflate and the rows unfiltered straight into the
// device form. Anything else is left to libpng. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdi.h"

namespace png {

enum class FastResult {
    Decoded,  // bitmap holds the picture
    NotForUs, // a valid-looking file of another kind (palette, 16-bit, interlaced, large ...): use libpng
    Broken,   // a damaged or hostile file: refuse it
};

// A colour value of opacity a shown on white, as on a sheet of paper (a
// plain blend, no gamma): how both readers compose transparency.
constexpr unsigned OverWhite(unsigned value, unsigned a)
{
    return (value * a + 255u * (255u - a) + 127u) / 255u;
}

// The largest inflated image data the fast way takes at once.
constexpr std::size_t kFastInflateLimit = std::size_t{96} << 20;

// file: the whole file. Transparency is composed over white.
FastResult DecodeFast(const std::uint8_t* file, std::size_t size, gdi::BitmapPtr& bitmap);

// Undoes one row's filter in place: row holds the filtered bytes and gets
// the pixels' bytes, given the unfiltered row above (null for the first
// row). False for an unknown filter type.
bool UnfilterRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* above, std::size_t size, int bpp);

} // namespace png
