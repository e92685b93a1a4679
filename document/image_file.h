// Kapsel - image file types by name, the temporary files of JPEG open and
// save, and the calls into the JPEG converter.
#pragma once

#include <string>

#include "platform/gdi/gdi.h"

enum class ImageFileClass { Bmp, Jpeg, Gif, Other };

// Case-sensitive: ".bmp"/".BMP", ".jpg"/".JPG" or a last five characters
// starting ".jpe"/".JPE", ".gif"/".GIF"; anything else (".Bmp") is Other.
ImageFileClass ClassifyForOpen(const std::string& path);
// The same, with GIF counted as Other.
ImageFileClass ClassifyForSave(const std::string& path);

// "TEMP", else "TMP"; empty when neither is set.
std::string TempDirectory();
// The BMP a JPEG being opened is converted to: the temp folder + "/" + the
// JPEG's name without its last extension + ".bmp"; without TEMP and TMP a
// new unique file in $TMPDIR or /tmp. Empty when no file can be made.
std::string OpenTempPath(const std::string& jpegPath);
// The BMP an image being saved as JPEG is written to first: the temp folder +
// "/kpstmpbmp.bmp", or a new unique file as above.
std::string SaveTempPath();

// The converter's two entry points with their argument vectors; paths are
// passed whole, whatever their length. 0 when the output was written.
int ConvertJpegToBmp(const std::string& jpegPath, const std::string& bmpPath);
int ConvertBmpToJpeg(const std::string& bmpPath, const std::string& jpegPath, int quality);

// Reads a BMP or JPEG file (through a temporary BMP, removed again) into a
// new bitmap. Gif is reported through the result, not read.
enum class LoadResult { Loaded, Unsupported, Gif, Failed };
LoadResult LoadImageFile(const std::string& path, gdi::BitmapPtr& bitmap);
// Writes size's width and height of dc from (0, 0): JPEG at quality for a
// JPEG name (a temporary BMP through the converter, removed again), BMP for
// anything else. False when the file was not written.
bool SaveImageFileFromDc(const gdi::Dc& dc, const gdi::RECT& size, const std::string& path, int quality);
