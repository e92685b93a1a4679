/*
 * Sorts image files by the ending of their name and routes reading and writing by that type. BMP
 * is read directly and PNG goes to the PNG loader. JPEG is converted by the linked converter's
 * entry points into a temporary BMP, which is read and then removed. Saving writes PNG directly
 * from the context's bitmap. JPEG is saved by writing a temporary BMP and converting it into the
 * replacement file. Any other name is saved as BMP. Finished files are written through
 * fileio::ReplaceFile, whose callback fills the new file.
 */
#include "document/image_file.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "document/png_file.h"
#include "jpegbridge/jpegbridge.h"
#include "platform/file_io.h"
#include "raster/dib.h"

#include <cstdio>

namespace {

std::string Tail(const std::string& s, std::size_t n)
{
    // Returns the last n characters, or an empty string when s is shorter. For example, "a.jpeg"
    // with n = 5 gives ".jpeg".
    return s.size() >= n ? s.substr(s.size() - n) : std::string();
}

ImageFileClass Classify(const std::string& path, bool gif)
{
    const std::string four = Tail(path, 4);
    const std::string five = Tail(path, 5);
    if (four == ".bmp" || four == ".BMP")
        return ImageFileClass::Bmp;
    // The last five characters must begin with ".jpe", so "x.jpeg" matches. "x.jpe" does not,
    // because its last five characters are "x.jpe".
    if (four == ".jpg" || four == ".JPG" || five.rfind(".jpe", 0) == 0 || five.rfind(".JPE", 0) == 0)
        return ImageFileClass::Jpeg;
    if (four == ".png" || four == ".PNG")
        return ImageFileClass::Png;
    if (gif && (four == ".gif" || four == ".GIF"))
        return ImageFileClass::Gif;
    return ImageFileClass::Other;
}

// args is taken by value, so the char pointers stay valid for the whole call. argv ends with a
// null pointer that argc does not count: four arguments give argc 4 and five argv slots.
int Call(int (*entry)(int, char**), std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return entry(static_cast<int>(args.size()), argv.data());
}

} // namespace

ImageFileClass ClassifyForOpen(const std::string& path)
{
    return Classify(path, true);
}
ImageFileClass ClassifyForSave(const std::string& path)
{
    return Classify(path, false);
}

std::string ConverterTempFile()
{
    return fileio::NewTempFile(".bmp");
}

int ConvertJpegToBmp(const std::string& jpegPath, const std::string& bmpPath)
{
    return Call(&Conv_JpegToOther, {"jpgtobmp", "-bmp", jpegPath, bmpPath});
}

int ConvertBmpToJpeg(const std::string& bmpPath, const std::string& jpegPath, int quality)
{
    return Call(&Conv_OtherToJpeg, {"bmptojpeg", "-quality", std::to_string(quality), bmpPath, jpegPath});
}

LoadResult LoadImageFile(const std::string& path, gdi::BitmapPtr& bitmap)
{
    std::string file = path;
    std::string temporary;
    switch (ClassifyForOpen(path)) {
    case ImageFileClass::Bmp:
        break;
    case ImageFileClass::Jpeg:
        temporary = ConverterTempFile();
        if (temporary.empty())
            return LoadResult::Failed;
        // The converter's return value is not checked here; whether the result is usable is
        // decided when the BMP is read.
        ConvertJpegToBmp(path, temporary);
        file = temporary;
        break;
    case ImageFileClass::Png:
        return LoadPngFile(path, bitmap) ? LoadResult::Loaded : LoadResult::Failed;
    case ImageFileClass::Gif:
        return LoadResult::Gif;
    case ImageFileClass::Other:
        return LoadResult::Unsupported;
    }
    const bool loaded = raster::LoadBmpFile(file, bitmap);
    // The converted file is ours alone and goes, whether it read or not.
    if (!temporary.empty())
        std::remove(temporary.c_str());
    return loaded ? LoadResult::Loaded : LoadResult::Failed;
}

bool SaveWorkFileFromDc(const gdi::Dc& dc, const gdi::RECT& size, const std::string& path)
{
    // Quality 0 is passed on only for PNG names, whose path does not use it. Every other name,
    // including ".jpg", is written as BMP.
    if (ClassifyForSave(path) == ImageFileClass::Png)
        return SaveImageFileFromDc(dc, size, path, 0);
    return raster::SaveDcToBmpFile(path, dc, size);
}

bool SaveImageFileFromDc(const gdi::Dc& dc, const gdi::RECT& size, const std::string& path, int quality)
{
    return SaveImageFileAs(dc, size, path, ClassifyForSave(path), quality);
}

bool SavePngFile(const gdi::Bitmap& bitmap, const gdi::RECT& size, const std::string& path,
                 const std::vector<gdi::RECT>& shown)
{
    // Only 32-bit bitmaps with a positive size are written. Anything else fails before any file is
    // touched.
    if (bitmap.BitsPerPixel() != 32 || size.Width() <= 0 || size.Height() <= 0)
        return false;
    return fileio::ReplaceFile(path, [&](int fd, const std::string&) {
        return WritePngFd(fd, bitmap, size.Width(), size.Height(), kPngDefaultLevel, shown);
    });
}

bool SaveImageFileAs(const gdi::Dc& dc, const gdi::RECT& size, const std::string& path, ImageFileClass kind,
                     int quality)
{
    if (kind == ImageFileClass::Png) {
        const gdi::BitmapPtr& bm = dc.Selected();
        if (!bm || bm->BitsPerPixel() != 32 || size.Width() <= 0 || size.Height() <= 0)
            return false;
        return fileio::ReplaceFile(
            path, [&](int fd, const std::string&) { return WritePngFd(fd, *bm, size.Width(), size.Height()); });
    }
    if (kind != ImageFileClass::Jpeg)
        return raster::SaveDcToBmpFile(path, dc, size); // BMP, and any other name: BMP content
    std::string temporary;
    // The temporary BMP gets a name prefixed with the process id in the temporary folder. Its path
    // comes back in temporary.
    fileio::UniqueFd bmp =
        fileio::CreateUniqueFile(fileio::TempFolder(), fileio::TempPrefix(::getpid()), ".bmp", &temporary);
    if (!bmp)
        return false;
    bool saved = false;
    // The BMP must be fully written and its descriptor reset before the converter opens the file
    // by name.
    if (raster::WriteDcToBmpFd(bmp.Get(), dc, size) && bmp.Reset()) {
        // The converter writes the new file beside the old one, which is
        // replaced only once the JPEG is complete.
        saved = fileio::ReplaceFile(path, [&](int fd, const std::string& out) {
            struct stat st {};
            // The replacement is accepted only when the converter returned 0 and the new output
            // can be examined. A regular file must be non-empty; an output that is not a regular
            // file is accepted at any size.
            return ConvertBmpToJpeg(temporary, out, quality) == 0 && ::fstat(fd, &st) == 0 &&
                   (st.st_size > 0 || !S_ISREG(st.st_mode));
        });
    }
    // The reset and unlink run on every path once the temporary file exists, whether or not the
    // save succeeded.
    bmp.Reset();
    ::unlink(temporary.c_str());
    return saved;
}
