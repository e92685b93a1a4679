// Kapsel tests - the JPEG converter library and the file classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <jpeglib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/image_file.h"
#include "jpegbridge/jpegbridge.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"

using namespace testing_support;

namespace {

// A smooth gradient keeps JPEG error small: red is x*4 and green y*4, both wrapping at 256, blue
// fixed at 0x80; (20,10) gives 0x502880.
std::uint32_t Smooth(int x, int y)
{
    return (static_cast<std::uint32_t>(x * 4 & 0xFF) << 16) | (static_cast<std::uint32_t>(y * 4 & 0xFF) << 8) | 0x80;
}

// A JPEG written directly with libjpeg: colour or grey, baseline or progressive.
void WriteJpeg(const std::string& path, int w, int h, bool grey, bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // libjpeg's standard error manager is used, so an encoding error ends the process rather than
    // returning.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so that field must be set before this call.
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
                // The grey sample is x*4, the same as the colour image's red channel.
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

// Returns the largest per-channel difference over the low three bytes, e.g. 0x505050 against
// 0x4E5253 gives max(2,2,3) = 3.
int Near(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst =
            std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

// Null when the BMP cannot be read.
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
    // Both converters return 0 on success.
    ASSERT_EQ(ConvertBmpToJpeg(dir.File("in.bmp"), dir.File("out.jpg"), 100), 0);
    const auto bytes = ReadFileBytes(dir.File("out.jpg"));
    ASSERT_GE(bytes.size(), 4u);
    // Every JPEG starts with the start-of-image marker FF D8.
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
    // Quality 10 quantizes more coarsely, so the same picture compresses to fewer bytes.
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
    // A 2 x 1 BMP at 8 bits per pixel with a two-entry palette follows.
    PutInfoHeader(b, 2, 1, 8, raster::BI_RGB, 2);
    Put32(b, 0x000000FF); // blue
    Put32(b, 0x00FF0000); // red
    // The one row holds palette indices 1 and 0, padded with two zero bytes to a four-byte row.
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
    // The first third of a valid file: headers intact, scan data cut off.
    std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 3));
    WriteFileBytes(dir.File("trunc.jpg"), truncated);
    // Starts with the start-of-image marker, then junk.
    WriteFileBytes(dir.File("junk.jpg"), {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x00, 0xFF});
    WriteFileBytes(dir.File("text.jpg"), {'h', 'e', 'l', 'l', 'o'});
    // A truncated file is corrupt: nothing made up is handed on.
    for (const char* name : {"trunc.jpg", "junk.jpg", "text.jpg", "missing.jpg"}) {
        EXPECT_NE(ConvertJpegToBmp(dir.File(name), dir.File("out.bmp")), 0) << name;
        // A failed conversion must leave no output file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp"))) << name;
    }
    // Mutable arrays because the argument vector takes non-const char pointers.
    char a0[] = "jpgtobmp", a1[] = "-bmp", a2[] = "-quality";
    // Too few arguments are rejected.
    char* few[] = {a0, a1, nullptr};
    EXPECT_NE(Conv_JpegToOther(2, few), 0);
    // A -quality option followed by non-numeric words is rejected too.
    char* wrong[] = {a0, a2, a0, a0, nullptr};
    EXPECT_NE(Conv_JpegToOther(4, wrong), 0);
    EXPECT_NE(ConvertBmpToJpeg(dir.File("nothing.bmp"), dir.File("x.jpg"), 90), 0);
    // A missing BMP fails before any JPEG is created.
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.jpg")));
}

TEST(JpegBridge, LongPathsArePassedWhole)
{
    TempDir dir;
    std::string deep = dir.Path();
    // Grows the path past 300 characters so any fixed-size path buffer would cut it.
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
    // Each row gives the class for opening and for saving: an extension matches only in all lower
    // or all upper case, and GIF opens but is not a save format.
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
        {"a.png", ImageFileClass::Png, ImageFileClass::Png},
        {"a.PNG", ImageFileClass::Png, ImageFileClass::Png},
        {"a.Png", ImageFileClass::Other, ImageFileClass::Other},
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
    // Temporary names start with the chosen folder, then kapsel-, the process id and a dash.
    const std::string ours = "/kapsel-" + std::to_string(::getpid()) + "-";
    ::setenv("TEMP", dir.Path().c_str(), 1);
    const std::string a = ConverterTempFile(), b = ConverterTempFile();
    EXPECT_EQ(a.rfind(dir.Path() + ours, 0), 0u) << a;
    // Each call gives a new name.
    EXPECT_NE(a, b);
    ::unsetenv("TEMP");
    ::setenv("TMP", dir.Path().c_str(), 1);
    // TMP is used when TEMP is unset.
    EXPECT_EQ(ConverterTempFile().rfind(dir.Path() + ours, 0), 0u);
    ::unsetenv("TMP");
    // Neither: $TMPDIR, never beside the user's picture.
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    EXPECT_EQ(ConverterTempFile().rfind(dir.Path() + ours, 0), 0u);
    ::unsetenv("TMPDIR");
    // The name from the first call exists on disk, so the function creates the file as well as
    // naming it.
    EXPECT_TRUE(std::filesystem::exists(a));
}

namespace {

// A small arithmetic-coded progressive JPEG whose frame header is patched to
// claim w x h: the decoder would have to hold w x h coefficients.
std::vector<std::uint8_t> ClaimingJpeg(const std::string& dir, int w, int h)
{
    // A plain 16 x 16 mid-grey picture is encoded first and patched afterwards.
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    const std::string path = dir + "/small.jpg";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    // Arithmetic coding with progression makes libjpeg write an SOF10 frame marker, FF CA.
    c.arith_code = TRUE;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(16 * 3, 0x80);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r[1] = {row.data()};
        jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    // In a frame header, FF CA is followed by a two-byte length and a precision byte, then height
    // and width, big-endian, at offsets 5..8.
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xCA) { // SOF10: progressive, arithmetic
            bytes[i + 5] = static_cast<std::uint8_t>(h >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(h);
            bytes[i + 7] = static_cast<std::uint8_t>(w >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(w);
            return bytes;
        }
    // No SOF10 marker found: an empty result, which the caller's assertion rejects.
    return {};
}

// Runs fn in a child process; its peak resident size above a child that does
// nothing, in bytes, and fn's result as the exit code.
std::pair<long, int> PeakOfChild(const std::function<int()>& fn)
{
    // The child ends with _exit and body's result, so no exit handlers of the test process run in
    // it.
    auto run = [](const std::function<int()>& body) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(body());
        int status = 0;
        rusage use{};
        ::wait4(child, &status, 0, &use);
        // ru_maxrss is in kilobytes on Linux, hence the factor 1024; a child that did not exit
        // normally gives code -1.
        return std::pair<long, int>(use.ru_maxrss * 1024L, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    };
    // A child that does nothing sets the baseline, so memory inherited from the fork is
    // subtracted.
    const long idle = run([] { return 0; }).first;
    const auto [peak, code] = run(fn);
    return {peak - idle, code};
}

} // namespace

TEST(JpegBridge, ASmallFileClaimingAHugeImageIsRefusedWithLittleMemory)
{
    TempDir dir;
    // With libjpeg's default 2 x 2 chroma sampling, 16000 x 16000 means 1.5 coefficients per pixel
    // at two bytes each, about 768 MB.
    const std::pair<int, int> claims[] = {
        {65000, 65000}, // far beyond the size limit: refused after the header
        {16000, 16000}, // within it, but its coefficients exceed the decoder's memory cap
    };
    for (const auto& [w, h] : claims) {
        const std::vector<std::uint8_t> bomb = ClaimingJpeg(dir.Path(), w, h);
        ASSERT_FALSE(bomb.empty());
        // The file stays under 4 KB whatever it claims.
        ASSERT_LT(bomb.size(), 4096u);
        WriteFileBytes(dir.File("bomb.jpg"), bomb);
        const std::string out = dir.File("bomb.bmp");
        const auto [extra, code] =
            PeakOfChild([&] { return ConvertJpegToBmp(dir.File("bomb.jpg"), out) == 0 ? 0 : 1; });
        EXPECT_EQ(code, 1) << w << "x" << h << " must be refused";
        // The child's peak may rise at most 100 MiB above the idle child.
        EXPECT_LT(extra, 100L << 20) << w << "x" << h << ": peak " << (extra >> 20) << " MB above idle";
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The unpatched file itself decodes: the refusal is about the claim.
    WriteFileBytes(dir.File("ok.jpg"), ClaimingJpeg(dir.Path(), 16, 16));
    // The same file with its true 16 x 16 header decodes normally.
    EXPECT_EQ(ConvertJpegToBmp(dir.File("ok.jpg"), dir.File("ok.bmp")), 0);
    EXPECT_TRUE(Load(dir.File("ok.bmp")));
}

TEST(JpegBridge, NonRegularInputIsRefusedWithoutWaiting)
{
    TempDir dir;
    // Opening a FIFO for reading blocks until a writer appears, so a converter that opened it
    // would hang.
    ASSERT_EQ(::mkfifo(dir.File("x.jpg").c_str(), 0600), 0);
    ::alarm(20);
    EXPECT_NE(ConvertJpegToBmp(dir.File("x.jpg"), dir.File("x.bmp")), 0);
    gdi::BitmapPtr bm;
    ::setenv("TEMP", dir.Path().c_str(), 1);
    EXPECT_EQ(LoadImageFile(dir.File("x.jpg"), bm), LoadResult::Failed);
    ::unsetenv("TEMP");
    ::alarm(0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.bmp")));
}

namespace {

// Files a planted link could reach, and the links planted at the names the
// temporary files once had.
struct PlantedLinks {
    TempDir shared; // mode 1777, like /tmp
    TempDir victims;
    TempDir pics;
    // The shared folder gets the sticky bit and world write access; its two links point at files
    // whose contents must stay "keep".
    PlantedLinks()
    {
        ::chmod(shared.Path().c_str(), 01777);
        WriteFileBytes(victims.File("a"), {'k', 'e', 'e', 'p'});
        WriteFileBytes(victims.File("b"), {'k', 'e', 'e', 'p'});
        std::filesystem::create_symlink(victims.File("a"), shared.File("kpstmpbmp.bmp"));
        std::filesystem::create_symlink(victims.File("b"), shared.File("photo.bmp"));
    }
    // True when both targets still read "keep" and both links are still links.
    bool VictimsUntouched() const
    {
        const std::vector<std::uint8_t> keep = {'k', 'e', 'e', 'p'};
        return ReadFileBytes(victims.File("a")) == keep && ReadFileBytes(victims.File("b")) == keep &&
               std::filesystem::is_symlink(shared.File("kpstmpbmp.bmp")) &&
               std::filesystem::is_symlink(shared.File("photo.bmp"));
    }
};

} // namespace

TEST(ImageFiles, PlantedLinksAndTheUsersFilesAreNeverWrittenOrRemoved)
{
    PlantedLinks p;
    auto dc = MakeImageDc(32, 24, Smooth);
    ::setenv("TEMP", p.shared.Path().c_str(), 1);
    // Saving a JPEG goes through a temporary BMP; with TEMP at the shared folder, a careless name
    // would write through a planted link.
    ASSERT_TRUE(SaveImageFileFromDc(*dc, gdi::RECT{0, 0, 32, 24}, p.pics.File("x.jpg"), 90));
    ASSERT_TRUE(SaveImageFileFromDc(*dc, gdi::RECT{0, 0, 32, 24}, p.pics.File("photo.jpg"), 90));
    gdi::BitmapPtr bm;
    EXPECT_EQ(LoadImageFile(p.pics.File("photo.jpg"), bm), LoadResult::Loaded);
    EXPECT_TRUE(p.VictimsUntouched());
    // Only the planted links are left in the shared folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.shared.Path()), {}), 2);

    // TEMP pointing at the picture's own folder: the user's photo.bmp beside
    // photo.jpg is neither overwritten nor removed.
    WriteFileBytes(p.pics.File("photo.bmp"), {'m', 'i', 'n', 'e'});
    ::setenv("TEMP", p.pics.Path().c_str(), 1);
    EXPECT_EQ(LoadImageFile(p.pics.File("photo.jpg"), bm), LoadResult::Loaded);
    ASSERT_TRUE(SaveImageFileFromDc(*dc, gdi::RECT{0, 0, 32, 24}, p.pics.File("photo.jpg"), 90));
    ::unsetenv("TEMP");
    EXPECT_EQ(ReadFileBytes(p.pics.File("photo.bmp")), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    // Only x.jpg, photo.jpg and the user's photo.bmp remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.pics.Path()), {}), 3); // x.jpg photo.jpg photo.bmp
}

namespace {

// A tmpfs of a few hundred KB, nearly filled, for saves that run out of disk.
class SmallDisk {
public:
    // Mounting needs root; otherwise Mounted() reports false and the test skips.
    SmallDisk()
    {
        if (::geteuid() != 0)
            return;
        // A 256 KB tmpfs mounted over the temporary folder.
        const std::string cmd = "mount -t tmpfs -o size=256k tmpfs '" + m_dir.Path() + "' 2>/dev/null";
        m_mounted = std::system(cmd.c_str()) == 0;
    }
    ~SmallDisk()
    {
        // MNT_DETACH unmounts lazily, so the mount goes even while something still uses it.
        if (m_mounted)
            ::umount2(m_dir.Path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    [[nodiscard]] bool Mounted() const { return m_mounted; }
    [[nodiscard]] std::string File(const std::string& name) const { return m_dir.File(name); }
    // Leaves about `free` bytes.
    void Fill(std::size_t free)
    {
        struct statvfs vs {};
        ::statvfs(m_dir.Path().c_str(), &vs);
        // f_bavail counts blocks available to unprivileged users, multiplied by the fragment size
        // to give bytes.
        const std::size_t avail = vs.f_bavail * vs.f_frsize;
        // Nothing is written when the free space is already at or below free.
        if (avail > free)
            WriteFileBytes(File("filler"), std::vector<std::uint8_t>(avail - free, 0));
    }

private:
    TempDir m_dir;
    bool m_mounted = false;
};

std::uint32_t Noise(int x, int y)
{
    // A hash of the coordinates gives pixels with no pattern, so neither BMP nor JPEG output
    // compresses well.
    std::uint32_t v = static_cast<std::uint32_t>(x * 73856093) ^ static_cast<std::uint32_t>(y * 19349663);
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return (v ^ (v >> 15)) & 0xFFFFFF;
}

} // namespace

TEST(ImageFiles, ASaveOnAFullDiskLeavesTheOldFileByteForByte)
{
    SmallDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs (the file-size-limit test covers the rest)";
    TempDir temp;
    ::setenv("TEMP", temp.Path().c_str(), 1);
    auto small = MakeImageDc(40, 40, Smooth);
    // 160 x 160 pixels at three bytes is 76800 bytes of BMP pixel data.
    auto big = MakeImageDc(160, 160, Noise); // 77 KB as BMP, well over 20 KB as JPEG
    const gdi::RECT smallRect{0, 0, 40, 40}, bigRect{0, 0, 160, 160};
    ASSERT_TRUE(SaveImageFileFromDc(*small, smallRect, disk.File("old.bmp"), 100));
    ASSERT_TRUE(SaveImageFileFromDc(*small, smallRect, disk.File("old.jpg"), 90));
    const auto oldBmp = ReadFileBytes(disk.File("old.bmp"));
    const auto oldJpg = ReadFileBytes(disk.File("old.jpg"));
    // With about 20 KB free, none of the big saves can fit.
    disk.Fill(20 * 1024);
    // Each failed save, whether over an existing file or to a new name, must leave the old bytes
    // and no partial file.
    EXPECT_FALSE(SaveImageFileFromDc(*big, bigRect, disk.File("old.bmp"), 100));
    EXPECT_FALSE(SaveImageFileFromDc(*big, bigRect, disk.File("old.jpg"), 100));
    EXPECT_FALSE(SaveImageFileFromDc(*big, bigRect, disk.File("new.bmp"), 100));
    ::unsetenv("TEMP");
    EXPECT_EQ(ReadFileBytes(disk.File("old.bmp")), oldBmp);
    EXPECT_EQ(ReadFileBytes(disk.File("old.jpg")), oldJpg);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(disk.File("")))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // No new.bmp and no leftover work files on the small disk.
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "old.bmp", "old.jpg"}));
    // The temporary folder is emptied too.
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

TEST(PngFiles, SaveAndOpenRoundTripPixelExactAndAtomic)
{
    TempDir dir;
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{37, 23}, std::pair{640, 3}}) {
        auto dc = MakeImageDc(w, h, Pattern);
        const std::string path = dir.File("x.png");
        ASSERT_TRUE(SaveImageFileFromDc(*dc, gdi::RECT{0, 0, w, h}, path, 90));
        const auto bytes = ReadFileBytes(path);
        ASSERT_GT(bytes.size(), 8u);
        // Bytes 1..3 of the PNG signature spell PNG.
        EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
        // The 8-byte signature and the IHDR chunk's length and type put width at 16, height at 20,
        // bit depth at 24 and colour type at 25.
        EXPECT_EQ(bytes[25], 2) << "colour type RGB, no alpha"; // IHDR colour type
        EXPECT_EQ(bytes[24], 8) << "8 bits per channel";
        gdi::BitmapPtr back;
        ASSERT_EQ(LoadImageFile(path, back), LoadResult::Loaded);
        ASSERT_EQ(back->Width(), w);
        ASSERT_EQ(back->Height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(back->GetValue(x, y), Pattern(x, y)) << x << "," << y;
    }
    // Only x.png is left; the save leaves no work file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // nothing left beside it
}

TEST(PngFiles, ShownPartsKeepTheirPixelsAndTheRestIsTransparent)
{
    TempDir dir;
    const int w = 40, h = 30;
    auto dc = MakeImageDc(w, h, Pattern);
    // Two screens' parts; the rest (and a part beyond the picture) is a gap.
    const std::vector<gdi::RECT> shown{{0, 0, 25, 30}, {25, 10, 40, 20}, {100, 0, 120, 10}};
    const std::string path = dir.File("gaps.png");
    ASSERT_TRUE(SavePngFile(*dc->Selected(), gdi::RECT{0, 0, w, h}, path, shown));
    const auto bytes = ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 26u);
    // Passing shown parts makes the file RGBA, colour type 6.
    EXPECT_EQ(bytes[25], 6) << "colour type RGBA";
    // Read back (transparency composed over white): the shown pixels as
    // they were, the gaps white.
    gdi::BitmapPtr back;
    ASSERT_EQ(LoadImageFile(path, back), LoadResult::Loaded);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The first rectangle covers x < 25 on every row, and the second covers rows 10..19 of
            // the rest.
            const bool inside = x < 25 || (y >= 10 && y < 20);
            ASSERT_EQ(back->GetValue(x, y), inside ? Pattern(x, y) : 0x00FFFFFFu) << x << "," << y;
        }
    // ImageMagick sees the same alpha.
    const std::string cmd = "convert '" + path +
                            "' -format '%[fx:p{30,5}.a] %[fx:p{30,15}.a] %[fx:p{3,3}.a]' info: > '" +
                            dir.File("alpha.txt") + "' 2>/dev/null";
    if (std::system(cmd.c_str()) == 0) {
        const auto text = ReadFileBytes(dir.File("alpha.txt"));
        EXPECT_EQ(std::string(text.begin(), text.end()), "0 1 1");
    }
    // Nothing shown at all: every pixel transparent.
    ASSERT_TRUE(SavePngFile(*dc->Selected(), gdi::RECT{0, 0, w, h}, path, {gdi::RECT{}}));
    ASSERT_EQ(LoadImageFile(path, back), LoadResult::Loaded);
    EXPECT_EQ(back->GetValue(3, 3), 0x00FFFFFFu);
    // No parts given: an opaque RGB file as ever.
    ASSERT_TRUE(SavePngFile(*dc->Selected(), gdi::RECT{0, 0, w, h}, path, {}));
    EXPECT_EQ(ReadFileBytes(path)[25], 2);
}

TEST(PngFiles, FilesOfOtherProgramsOpen)
{
    TempDir dir;
    // Written by ImageMagick in several flavours: palette, grey, 16-bit, with
    // alpha (composed over white), interlaced.
    const std::string src = dir.File("src.bmp");
    auto dc = MakeImageDc(24, 16, Pattern);
    ASSERT_TRUE(raster::SaveDcToBmpFile(src, *dc, gdi::RECT{0, 0, 24, 16}));
    struct Case {
        const char* name;
        std::string args;
        bool exact;
    };
    const Case cases[] = {
        {"truecolor", "-type truecolor PNG24:", true},
        {"16 bits", "-depth 16 PNG48:", true},
        {"interlaced", "-interlace PNG -type truecolor PNG24:", true},
        {"palette", "-colors 16 PNG8:", false},
        {"grey", "-colorspace gray PNG:", false},
        {"alpha", "-alpha set -channel A -evaluate set 50% +channel PNG32:", false},
    };
    for (const Case& c : cases) {
        const std::string out = dir.File(std::string(c.name) + ".png");
        // The words before the last space are options; the last word is the format prefix, joined
        // directly to the output path.
        const std::string prefix = c.args.substr(0, c.args.rfind(' ') + 1);
        const std::string format = c.args.substr(c.args.rfind(' ') + 1);
        const std::string cmd = "convert '" + src + "' " + prefix + format + "'" + out + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            GTEST_SKIP() << "ImageMagick's convert is not available";
        gdi::BitmapPtr bm;
        ASSERT_EQ(LoadImageFile(out, bm), LoadResult::Loaded) << c.name;
        ASSERT_EQ(bm->Width(), 24) << c.name;
        ASSERT_EQ(bm->Height(), 16) << c.name;
        // Only the lossless flavours must match pixel for pixel; palette, grey and alpha only need
        // to load at the right size.
        if (c.exact) {
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x)
                    ASSERT_EQ(bm->GetValue(x, y), Pattern(x, y)) << c.name << " " << x << "," << y;
        }
    }
    // Half-transparent black over white is mid grey.
    ASSERT_EQ(std::system(("convert -size 4x4 xc:'rgba(0,0,0,0.5)' PNG32:'" + dir.File("half.png") + "'").c_str()), 0);
    gdi::BitmapPtr half;
    ASSERT_EQ(LoadImageFile(dir.File("half.png"), half), LoadResult::Loaded);
    // Black at half alpha composed over white gives about 128 in each channel.
    EXPECT_NEAR(static_cast<int>(half->GetValue(0, 0) & 0xFF), 128, 2);
}

TEST(PngFiles, BrokenOrHugeFilesAreRefused)
{
    TempDir dir;
    auto dc = MakeImageDc(16, 16, Pattern);
    ASSERT_TRUE(SaveImageFileFromDc(*dc, gdi::RECT{0, 0, 16, 16}, dir.File("ok.png"), 0));
    auto bytes = ReadFileBytes(dir.File("ok.png"));
    auto truncated = bytes;
    truncated.resize(truncated.size() / 2);
    WriteFileBytes(dir.File("truncated.png"), truncated);
    // 65000 is 0x0000FDE8, written big-endian into width and height.
    auto huge = bytes; // IHDR width and height at bytes 16..23: 65000 x 65000
    for (int i : {16, 20}) {
        huge[static_cast<std::size_t>(i)] = 0;
        huge[static_cast<std::size_t>(i) + 1] = 0;
        huge[static_cast<std::size_t>(i) + 2] = 0xFD;
        huge[static_cast<std::size_t>(i) + 3] = 0xE8;
    }
    // The patched header no longer matches its stored CRC, so the file is refused on that ground
    // as well.
    WriteFileBytes(dir.File("huge.png"), huge); // its CRC no longer fits either
    WriteFileBytes(dir.File("notpng.png"), {'B', 'M', 0, 0});
    gdi::BitmapPtr bm;
    for (const char* name : {"truncated.png", "huge.png", "notpng.png"})
        EXPECT_EQ(LoadImageFile(dir.File(name), bm), LoadResult::Failed) << name;
    ASSERT_EQ(::mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
    ::alarm(20);
    // As with the JPEG FIFO, the alarm ends a load that blocks.
    EXPECT_EQ(LoadImageFile(dir.File("fifo.png"), bm), LoadResult::Failed);
    ::alarm(0);
    // A zero-width rectangle is refused and no file is created.
    EXPECT_FALSE(SaveImageFileFromDc(*dc, gdi::RECT{0, 0, 0, 16}, dir.File("empty.png"), 0));
    EXPECT_FALSE(std::filesystem::exists(dir.File("empty.png")));
}

TEST(PngFiles, WorkFilesArePngOnlyForPngNames)
{
    TempDir dir;
    auto dc = MakeImageDc(8, 8, Pattern);
    const gdi::RECT r{0, 0, 8, 8};
    const std::pair<const char*, char> cases[] = {{"a.png", 'P'}, {"a.PNG", 'P'}, {"a.bmp", 'M'}, {"a.jpg", 'M'}};
    for (const auto& [name, second] : cases) {
        ASSERT_TRUE(SaveWorkFileFromDc(*dc, r, dir.File(name))) << name;
        // The second byte tells the format: P from the PNG signature or M from BM; .bmp and .jpg
        // work files are both BMP.
        EXPECT_EQ(static_cast<char>(ReadFileBytes(dir.File(name))[1]), second) << name; // "\x89PNG" or "BM"
    }
}

TEST(PngFiles, AChunkClaimingGigabytesGetsNoMemory)
{
    // A 5 x 3 picture whose tEXt chunk claims 1.4 GB (found by the fuzzer):
    // refused or read, never with the claimed buffer.
    TempDir dir;
    // The file is read from the fuzz corpus under the source directory.
    const auto bomb = ReadFileBytes(std::string(KAPSEL_SOURCE_DIR) + "/fuzz/corpus/png/regression-oom-huge-chunk");
    ASSERT_GT(bomb.size(), 30u);
    WriteFileBytes(dir.File("bomb.png"), bomb);
    // The load runs in a child, so its peak memory is measured alone and a crash there cannot take
    // down this test process.
    const auto [extra, code] = PeakOfChild([&] {
        gdi::BitmapPtr bm;
        LoadImageFile(dir.File("bomb.png"), bm);
        return 0;
    });
    // Exit code 0 shows the child ran to the end whether the file was read or refused.
    EXPECT_EQ(code, 0);
    // The child's peak may rise at most 64 MiB above the idle child.
    EXPECT_LT(extra, 64L << 20) << "peak " << (extra >> 20) << " MB above idle";
}
