#include "document/image_file.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "jpegbridge/jpegbridge.h"
#include "raster/dib.h"

#include <cstdio>

namespace {

std::string Tail(const std::string& s, std::size_t n)
{
    return s.size() >= n ? s.substr(s.size() - n) : std::string();
}

ImageFileClass Classify(const std::string& path, bool gif)
{
    const std::string four = Tail(path, 4);
    const std::string five = Tail(path, 5);
    if (four == ".bmp" || four == ".BMP")
        return ImageFileClass::Bmp;
    if (four == ".jpg" || four == ".JPG" || five.rfind(".jpe", 0) == 0 || five.rfind(".JPE", 0) == 0)
        return ImageFileClass::Jpeg;
    if (gif && (four == ".gif" || four == ".GIF"))
        return ImageFileClass::Gif;
    return ImageFileClass::Other;
}

std::string UniqueTempFile()
{
    const char* dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/kapsel-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return std::string();
    ::close(fd);
    return tmpl;
}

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

std::string TempDirectory()
{
    for (const char* name : {"TEMP", "TMP"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return v;
    }
    return std::string();
}

std::string OpenTempPath(const std::string& jpegPath)
{
    const std::string dir = TempDirectory();
    if (dir.empty())
        return UniqueTempFile();
    const auto slash = jpegPath.find_last_of('/');
    std::string name = slash == std::string::npos ? jpegPath : jpegPath.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return dir + "/" + name + ".bmp";
}

std::string SaveTempPath()
{
    const std::string dir = TempDirectory();
    return dir.empty() ? UniqueTempFile() : dir + "/kpstmpbmp.bmp";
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
    case ImageFileClass::Bmp: break;
    case ImageFileClass::Jpeg:
        temporary = OpenTempPath(path);
        if (temporary.empty())
            return LoadResult::Failed;
        ConvertJpegToBmp(path, temporary);
        file = temporary;
        break;
    case ImageFileClass::Gif: return LoadResult::Gif;
    case ImageFileClass::Other: return LoadResult::Unsupported;
    }
    const bool loaded = raster::LoadBmpFile(file, bitmap);
    // The converted file goes, whether it read or not: nothing is left behind.
    if (!temporary.empty())
        std::remove(temporary.c_str());
    return loaded ? LoadResult::Loaded : LoadResult::Failed;
}

namespace {

bool HasContent(const std::string& path)
{
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        const bool any = std::fgetc(f) != EOF;
        std::fclose(f);
        return any;
    }
    return false;
}

} // namespace

bool SaveImageFileFromDc(const gdi::Dc& dc, const gdi::RECT& size, const std::string& path, int quality)
{
    if (ClassifyForSave(path) != ImageFileClass::Jpeg)
        return raster::SaveDcToBmpFile(path, dc, size); // BMP, and any other name: BMP content
    const std::string temporary = SaveTempPath();
    if (temporary.empty())
        return false;
    bool saved = false;
    if (raster::SaveDcToBmpFile(temporary, dc, size))
        saved = ConvertBmpToJpeg(temporary, path, quality) == 0 && HasContent(path);
    std::remove(temporary.c_str());
    return saved;
}
