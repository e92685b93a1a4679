// Kapsel tests - the JPEG converter library and the file classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <jpeglib.h>

#include "document/image_file.h"
#include "jpegbridge/jpegbridge.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"

using namespace testing_support;

namespace {

std::uint32_t Smooth(int x, int y)
{
    return (static_cast<std::uint32_t>(x * 4 & 0xFF) << 16) | (static_cast<std::uint32_t>(y * 4 & 0xFF) << 8) | 0x80;
}

// A JPEG written directly with libjpeg: colour or grey, baseline or progressive.
void WriteJpeg(const std::string& path, int w, int h, bool grey, bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * (grey ? 1 : 3));
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = Smooth(x, y);
            if (grey) {
                row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(x * 4);
            } else {
                row[3 * static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(p >> 16);
                row[3 * static_cast<std::size_t>(x) + 1] = static_cast<JSAMPLE>(p >> 8);
                row[3 * static_cast<std::size_t>(x) + 2] = static_cast<JSAMPLE>(p);
            }
        }
        JSAMPROW r[1] = {row.data()};
        jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

int Near(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst =
            std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

gdi::BitmapPtr Load(const std::string& path)
{
    gdi::BitmapPtr bm;
    return raster::LoadBmpFile(path, bm) ? bm : nullptr;
}

} // namespace

TEST(JpegBridge, RoundTripAtQuality100)
{
    TempDir dir;
    auto dc = MakeImageDc(48, 32, Smooth);
    ASSERT_TRUE(raster::SaveDcToBmpFile(dir.File("in.bmp"), *dc, gdi::RECT{0, 0, 48, 32}));
    ASSERT_EQ(ConvertBmpToJpeg(dir.File("in.bmp"), dir.File("out.jpg"), 100), 0);
    const auto bytes = ReadFileBytes(dir.File("out.jpg"));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    ASSERT_EQ(ConvertJpegToBmp(dir.File("out.jpg"), dir.File("back.bmp")), 0);
    gdi::BitmapPtr back = Load(dir.File("back.bmp"));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Width(), 48);
    ASSERT_EQ(back->Height(), 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_LE(Near(back->GetValue(x, y), Smooth(x, y)), 8) << x << "," << y;
    // A lower quality gives a smaller file.
    ASSERT_EQ(ConvertBmpToJpeg(dir.File("in.bmp"), dir.File("low.jpg"), 10), 0);
    EXPECT_LT(ReadFileBytes(dir.File("low.jpg")).size(), bytes.size());
}

TEST(JpegBridge, GreyAndProgressiveJpegs)
{
    TempDir dir;
    WriteJpeg(dir.File("grey.jpg"), 40, 20, true, false);
    WriteJpeg(dir.File("prog.jpg"), 40, 20, false, true);
    ASSERT_EQ(ConvertJpegToBmp(dir.File("grey.jpg"), dir.File("grey.bmp")), 0);
    ASSERT_EQ(ConvertJpegToBmp(dir.File("prog.jpg"), dir.File("prog.bmp")), 0);
    gdi::BitmapPtr grey = Load(dir.File("grey.bmp")), prog = Load(dir.File("prog.bmp"));
    ASSERT_TRUE(grey && prog);
    const std::uint32_t g = grey->GetValue(20, 10);
    EXPECT_LE(Near(g, 0x505050), 6); // x * 4 = 80 in all three channels
    EXPECT_EQ(g & 0xFF, (g >> 8) & 0xFF);
    EXPECT_LE(Near(prog->GetValue(20, 10), Smooth(20, 10)), 8);
}

TEST(JpegBridge, OtherBmpFlavoursAsInput)
{
    TempDir dir;
    std::vector<std::uint8_t> b;
    PutInfoHeader(b, 2, 1, 8, raster::BI_RGB, 2);
    Put32(b, 0x000000FF); // blue
    Put32(b, 0x00FF0000); // red
    b.insert(b.end(), {1, 0, 0, 0});
    WriteFileBytes(dir.File("pal.bmp"), WithFileHeader(b));
    ASSERT_EQ(ConvertBmpToJpeg(dir.File("pal.bmp"), dir.File("pal.jpg"), 100), 0);
    ASSERT_EQ(ConvertJpegToBmp(dir.File("pal.jpg"), dir.File("pal2.bmp")), 0);
    gdi::BitmapPtr back = Load(dir.File("pal2.bmp"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width(), 2);
}

TEST(JpegBridge, CorruptInputAndBadArgumentsFailCleanly)
{
    TempDir dir;
    WriteJpeg(dir.File("ok.jpg"), 64, 64, false, false);
    auto whole = ReadFileBytes(dir.File("ok.jpg"));
    std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 3));
    WriteFileBytes(dir.File("trunc.jpg"), truncated);
    WriteFileBytes(dir.File("junk.jpg"), {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x00, 0xFF});
    WriteFileBytes(dir.File("text.jpg"), {'h', 'e', 'l', 'l', 'o'});
    // A truncated file is corrupt: nothing made up is handed on.
    for (const char* name : {"trunc.jpg", "junk.jpg", "text.jpg", "missing.jpg"}) {
        EXPECT_NE(ConvertJpegToBmp(dir.File(name), dir.File("out.bmp")), 0) << name;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp"))) << name;
    }
    char a0[] = "jpgtobmp", a1[] = "-bmp", a2[] = "-quality";
    char* few[] = {a0, a1, nullptr};
    EXPECT_NE(Conv_JpegToOther(2, few), 0);
    char* wrong[] = {a0, a2, a0, a0, nullptr};
    EXPECT_NE(Conv_JpegToOther(4, wrong), 0);
    EXPECT_NE(ConvertBmpToJpeg(dir.File("nothing.bmp"), dir.File("x.jpg"), 90), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.jpg")));
}

TEST(JpegBridge, LongPathsArePassedWhole)
{
    TempDir dir;
    std::string deep = dir.Path();
    while (deep.size() < 300)
        deep += "/a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
    auto dc = MakeImageDc(8, 8, Smooth);
    ASSERT_TRUE(raster::SaveDcToBmpFile(deep + "/in.bmp", *dc, gdi::RECT{0, 0, 8, 8}));
    EXPECT_EQ(ConvertBmpToJpeg(deep + "/in.bmp", deep + "/out.jpg", 90), 0);
    EXPECT_EQ(ConvertJpegToBmp(deep + "/out.jpg", deep + "/back.bmp"), 0);
    EXPECT_TRUE(Load(deep + "/back.bmp"));
}

TEST(ImageFileClass, ExtensionsCaseRules)
{
    const std::tuple<const char*, ImageFileClass, ImageFileClass> cases[] = {
        {"a.bmp", ImageFileClass::Bmp, ImageFileClass::Bmp},
        {"a.BMP", ImageFileClass::Bmp, ImageFileClass::Bmp},
        {"a.Bmp", ImageFileClass::Other, ImageFileClass::Other},
        {"a.jpg", ImageFileClass::Jpeg, ImageFileClass::Jpeg},
        {"a.JPG", ImageFileClass::Jpeg, ImageFileClass::Jpeg},
        {"a.jpeg", ImageFileClass::Jpeg, ImageFileClass::Jpeg},
        {"a.JPEG", ImageFileClass::Jpeg, ImageFileClass::Jpeg},
        {"a.Jpg", ImageFileClass::Other, ImageFileClass::Other},
        {"a.gif", ImageFileClass::Gif, ImageFileClass::Other},
        {"a.GIF", ImageFileClass::Gif, ImageFileClass::Other},
        {"a.png", ImageFileClass::Other, ImageFileClass::Other},
        {"noext", ImageFileClass::Other, ImageFileClass::Other},
        {"bmp", ImageFileClass::Other, ImageFileClass::Other},
    };
    for (const auto& [path, open, save] : cases) {
        EXPECT_EQ(ClassifyForOpen(path), open) << path;
        EXPECT_EQ(ClassifyForSave(path), save) << path;
    }
}

TEST(ImageFileClass, TemporaryFilePlaces)
{
    TempDir dir;
    ::setenv("TEMP", dir.Path().c_str(), 1);
    EXPECT_EQ(OpenTempPath("/pics/photo.jpg"), dir.Path() + "/photo.bmp");
    EXPECT_EQ(SaveTempPath(), dir.Path() + "/kpstmpbmp.bmp");
    ::unsetenv("TEMP");
    ::setenv("TMP", dir.Path().c_str(), 1);
    EXPECT_EQ(OpenTempPath("/pics/photo.tar.jpeg"), dir.Path() + "/photo.tar.bmp");
    ::unsetenv("TMP");
    // Neither: a new unique file, never beside the user's picture.
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    const std::string a = OpenTempPath("/pics/photo.jpg"), b = SaveTempPath();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(dir.Path() + "/kapsel-", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(a));
    ::unsetenv("TMPDIR");
}
