// Kapsel - the layout of an X server's pixels (ZPixmap of a TrueColor or
// DirectColor visual) and their conversion into the device form 0x00RRGGBB.
// Qt-free and X-free, so that every layout can be tested without a server.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::x11 {

struct PixelFormat {
    int bitsPerPixel = 32; // 16, 24 or 32
    int scanlinePad = 32;  // rows are padded to this many bits
    std::uint32_t redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF;
    bool lsbFirst = true; // the image byte order

    // True when rows of this layout can be read: 16, 24 or 32 bits with
    // non-empty, contiguous channel masks inside the pixel.
    [[nodiscard]] bool Readable() const;
    [[nodiscard]] std::size_t Stride(int width) const;
    // Converts one row of width pixels; channels narrower than 8 bits are
    // widened by repeating their bits (white stays white), wider ones keep
    // their top 8 bits.
    void ConvertRow(const std::uint8_t* in, std::uint32_t* out, int width) const;
    // 8-8-8 at 0xFF0000/0xFF00/0xFF in 32-bit little-endian pixels: the rows
    // are copied with the unused byte cleared.
    [[nodiscard]] bool IsPlain32() const;
};

// Sets the unused top byte of count 32-bit pixels to 0. Rows that already
// hold 0 there (the usual case) are only read, not written.
void ClearUnusedByte(std::uint32_t* pixels, std::size_t count);

} // namespace platform::x11
