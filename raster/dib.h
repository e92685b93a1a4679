// Kapsel - packed device-independent bitmaps and BMP files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace raster {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;

// The 40-byte BITMAPINFOHEADER, read from and written to little-endian bytes.
struct BITMAPINFOHEADER {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = BI_RGB;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;

    // Reads the first 40 bytes; false when fewer are given.
    bool Read(const std::uint8_t* p, std::size_t size);
    void Write(std::uint8_t* p) const;
};

// One block: header, colour table, rows bottom-up padded to 4 bytes.
struct PackedDib {
    gdi::PixelBuffer block;

    [[nodiscard]] std::size_t Size() const { return block.size(); }
    [[nodiscard]] BITMAPINFOHEADER Header() const;
    [[nodiscard]] std::uint8_t* Data() { return block.data(); }
    [[nodiscard]] const std::uint8_t* Data() const { return block.data(); }
};
using PackedDibPtr = std::unique_ptr<PackedDib>;

// Where a block's colour table and pixel rows lie, by the header's own
// length (40, 52, 56, 108 or 124; 12 for an OS/2 core header).
struct DibLayout {
    std::uint32_t headerSize = 40; // bytes of the header proper
    std::int64_t width = 0;
    std::int64_t height = 0; // absolute
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t colorCount = 0;     // entries in the colour table
    std::uint32_t colorEntrySize = 4; // 3 for OS/2
    std::size_t colorTableOffset = 0;
    std::size_t bitsOffset = 0; // start of the pixel rows
    std::int64_t rowBytes = 0;
    std::uint32_t masks[3] = {0, 0, 0}; // red, green, blue for 16 and 32 bits
};

// Checks the header against the block's length and fills the layout; false
// for anything that does not describe an image lying wholly inside the block.
[[nodiscard]] bool ParseDibLayout(const std::uint8_t* block, std::size_t size, DibLayout* out);

// A logical palette made from a colour table.
struct PALETTEENTRY {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
    bool operator==(const PALETTEENTRY&) const = default;
};
struct Palette {
    std::uint16_t palVersion = 0x300;
    std::vector<PALETTEENTRY> entries;
};

[[nodiscard]] PackedDibPtr BitmapToDib(const gdi::Bitmap& bitmap, std::uint32_t compression,
                                       const Palette* palette = nullptr);
// The block as a device-dependent bitmap of the display (32 bits), or null.
[[nodiscard]] gdi::BitmapPtr DibToBitmap(const PackedDib* dib);
[[nodiscard]] gdi::BitmapPtr DibToBitmap(const std::uint8_t* block, std::size_t size);
// Writes the file header and the block to an open file; false when dib is
// null, has no pixels (0 width or height) or the write fails.
bool WriteDibFd(int fd, const PackedDib* dib);
// The same as a file that replaces path only once it is complete (see
// fileio::ReplaceFile): a failed write leaves the old file as it was.
bool WriteDibFile(const std::string& path, const PackedDib* dib);
[[nodiscard]] PackedDibPtr DcToDib(const gdi::Dc& dc, const gdi::RECT& rect);
// Writes what WriteDibFd writes for DcToDib(dc, rect), a band of rows at a
// time: no block of the whole image is made. False when the area has no
// pixels, is too large or the write fails.
bool WriteDcToBmpFd(int fd, const gdi::Dc& dc, const gdi::RECT& rect);
// True when the image was converted and written; false when the conversion
// failed or the file could not be written.
bool SaveDcToBmpFile(const std::string& path, const gdi::Dc& dc, const gdi::RECT& rect);
// Reads a BMP file (a regular file only) into a new bitmap; a palette is made
// when one is asked for and the file has a colour table of at most 256
// entries. The rows start at bfOffBits when that lies past the header and
// colour table with the rows inside the file, else right after the table.
bool LoadBmpFile(const std::string& path, gdi::BitmapPtr& bitmap, Palette* palette = nullptr);

// bfOffBits as the writer puts it for a header: 14 + biSize + 4 x n, n by
// depth only (2, 16, 256 or 0).
[[nodiscard]] std::uint32_t FileBitsOffset(const BITMAPINFOHEADER& h);

} // namespace raster
