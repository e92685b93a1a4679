// Kapsel - image file types by name, the temporary files of JPEG open and
// save, and the calls into the JPEG converter.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

enum class ImageFileClass { Bmp, Jpeg, Png, Gif, Other };

// Case-sensitive: ".bmp"/".BMP", ".jpg"/".JPG" or a last five characters
// starting ".jpe"/".JPE", ".png"/".PNG", ".gif"/".GIF"; anything else
// (".Bmp", ".Png") is Other.
ImageFileClass ClassifyForOpen(const std::string& path);
// The same, with GIF counted as Other.
ImageFileClass ClassifyForSave(const std::string& path);

// A new, empty temporary BMP for the converter: in "TEMP", else "TMP", else
// $TMPDIR or /tmp, named "kapsel-" + process id + "-" + a random tag +
// ".bmp", created with O_EXCL|O_NOFOLLOW and mode 0600, so that it is never
// a file of the user's or a planted link. "" when none can be made.
std::string ConverterTempFile();

// The converter's two entry points with their argument vectors; paths are
// passed whole, whatever their length. 0 when the output was written.
int ConvertJpegToBmp(const std::string& jpegPath, const std::string& bmpPath);
int ConvertBmpToJpeg(const std::string& bmpPath, const std::string& jpegPath, int quality);

// The auto-save file and the editor's work file: PNG when the name ends in
// ".png"/".PNG", else BMP whatever the name (a ".jpg" name included).
bool SaveWorkFileFromDc(const gdi::Dc& dc, const gdi::RECT& size, const std::string& path);

// Reads a BMP, PNG or JPEG file (through a temporary BMP, removed again)
// into a new bitmap. Gif is reported through the result, not read.
enum class LoadResult { Loaded, Unsupported, Gif, Failed };
LoadResult LoadImageFile(const std::string& path, gdi::BitmapPtr& bitmap);
// Writes size's width and height of dc from (0, 0): JPEG at quality for a
// JPEG name (a temporary BMP through the converter, removed again), PNG for
// a PNG name (straight from the device rows), BMP for anything else. The old file is replaced only by a complete new
// one. False when the file was not written.
bool SaveImageFileFromDc(const gdi::Dc& dc, const gdi::RECT& size, const std::string& path, int quality);
// A PNG of size's width and height of bitmap from (0, 0), transparent
// outside the shown parts (none given: opaque). False when not written.
bool SavePngFile(const gdi::Bitmap& bitmap, const gdi::RECT& size, const std::string& path,
                 const std::vector<gdi::RECT>& shown);
// The same with the type given (Bmp, Jpeg or Png; anything else is BMP).
bool SaveImageFileAs(const gdi::Dc& dc, const gdi::RECT& size, const std::string& path, ImageFileClass kind,
                     int quality);
