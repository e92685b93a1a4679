// Kapsel - PNG files through libpng: read into a 32-bit bitmap, written as
// 24-bit RGB straight from the device rows (RGBA only where parts are
// transparent). No Qt.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

// zlib level of the PNG writer, chosen by bench_png on a 4K desktop capture:
// levels 1 and 3 save in about 90 ms but make files 1.36-1.40x ImageMagick's;
// level 6 takes about 130 ms (ImageMagick: 350 ms) for 1.04x its size.
constexpr int kPngDefaultLevel = 6;

// Reads a PNG (a regular file only). Grey, palette, 16-bit and interlaced
// files are converted; transparency is composed over white. A header whose
// image would exceed the size limit is refused before any pixels are read.
bool LoadPngFile(const std::string& path, gdi::BitmapPtr& bitmap);
// Writes the width x height area of bitmap from (0, 0) (black beyond it) to
// an open file as an 8-bit RGB PNG. With shown areas (a picture of a desktop
// whose screens leave gaps), an RGBA PNG instead, transparent outside them.
// False when the image has no pixels or the write fails.
bool WritePngFd(int fd, const gdi::Bitmap& bitmap, int width, int height, int level = kPngDefaultLevel,
                const std::vector<gdi::RECT>& shown = {});
