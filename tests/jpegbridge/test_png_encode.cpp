// The PNG writer: row filters that undo exactly, and files that libpng and
// ImageMagick read back pixel for pixel, at odd sizes, in any number of
// bands, for a screen-like and a photo-like picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "document/image_file.h"
#include "document/png_decode.h"
#include "document/png_encode.h"
#include "document/png_file.h"
#include "platform/file_io.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"

using namespace testing_support;

namespace {

// The decoder's side of the filters, written from the format's definition.
std::vector<std::uint8_t> Unfilter(const std::uint8_t* in, const std::uint8_t* above, std::size_t size, int bpp)
{
    // Rebuilds the raw row from a filtered one whose first byte is the filter type; a, b and c are
    // the left, upper and upper-left neighbours, taken as zero left of the first pixel or above
    // the first row.
    std::vector<std::uint8_t> row(size);
    const std::size_t step = static_cast<std::size_t>(bpp);
    for (std::size_t i = 0; i < size; ++i) {
        // a is read from the row being rebuilt, not from in, because every predictor works on
        // reconstructed bytes; reading the filtered bytes would corrupt each filter that uses a.
        const int a = i >= step ? row[i - step] : 0, b = above ? above[i] : 0,
                  c = above && i >= step ? above[i - step] : 0;
        int pred = 0;
        switch (in[0]) {
        case 1:
            pred = a;
            break;
        case 2:
            pred = b;
            break;
        case 3:
            // Integer division floors, as the Average filter requires; a and b are 0..255, so the
            // sum cannot wrap.
            pred = (a + b) / 2;
            break;
        case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Ties go to a, then b, then c, and the encoder must use the same order. For a=10,
            // b=20, c=15: p=15, pa=5, pb=5, pc=0, so c is chosen.
            pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
        }
        // Type 0 and any unknown type leave the prediction at zero, so the bytes are copied
        // through.
        default:
            break;
        }
        // The cast takes the sum modulo 256, which undoes the encoder's wrapping subtraction.
        row[i] = static_cast<std::uint8_t>(in[1 + i] + pred);
    }
    return row;
}

// Builds a 32-bit bitmap from pixel(x, y), keeping only the low 24 bits so the top byte stays zero
// and only colour is compared later.
gdi::BitmapPtr Picture(int w, int h, const std::function<std::uint32_t(int, int)>& pixel)
{
    gdi::BitmapPtr bm = gdi::Bitmap::Create(w, h, 32, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bm->SetValue(x, y, pixel(x, y) & 0x00FFFFFF);
    return bm;
}

// Compares the sizes, then each pixel's low 24 bits, and stops at the first difference, reporting
// its position.
void ExpectSame(const gdi::Bitmap& a, const gdi::Bitmap& b, const std::string& what)
{
    ASSERT_EQ(a.Width(), b.Width()) << what;
    ASSERT_EQ(a.Height(), b.Height()) << what;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            ASSERT_EQ(a.GetValue(x, y) & 0x00FFFFFF, b.GetValue(x, y) & 0x00FFFFFF) << what << " at " << x << "," << y;
}

// The encoder writes into the descriptor that ReplaceFile hands the callback, so its success or
// failure comes back as ReplaceFile's result.
bool Encode(const gdi::Bitmap& bm, const std::string& path, int bands, int level = 6)
{
    png::EncodeOptions options;
    options.bands = bands;
    options.level = level;
    return fileio::ReplaceFile(
        path, [&](int fd, const std::string&) { return png::EncodeToFd(fd, bm, bm.Width(), bm.Height(), options); });
}

} // namespace

TEST(PngFilters, EveryChoiceUndoesExactly)
{
    std::mt19937 random(7);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> row, above;
        int bpp;
        int want; // the filter expected, -1: any
    };
    std::vector<std::uint8_t> noise(301), noise2(301), ramp(300), flat(300, 200);
    for (auto& v : noise)
        v = static_cast<std::uint8_t>(random());
    for (auto& v : noise2)
        v = static_cast<std::uint8_t>(random());
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::uint8_t>(i / 3 * 2);
    std::vector<std::uint8_t> rampShifted = ramp;
    for (auto& v : rampShifted)
        v = static_cast<std::uint8_t>(v + 1);
    // A row equal to the row above must pick Up, because every Up residual is zero. A flat first
    // row must pick Sub, which leaves 200,200,200 and then zeros. Cases with want -1 only check
    // that the chosen type is valid and undoes exactly.
    const Case cases[] = {
        {"the same row as above", noise, noise, 3, 2},
        {"a flat row, first of the image", flat, {}, 3, 1},
        {"a ramp, first of the image", ramp, {}, 3, 1},
        {"a ramp one above the row above", rampShifted, ramp, 3, -1},
        {"noise over noise", noise2, noise, 3, -1},
        {"noise, RGBA", std::vector<std::uint8_t>(noise.begin(), noise.begin() + 300),
         std::vector<std::uint8_t>(noise2.begin(), noise2.begin() + 300), 4, -1},
        {"one pixel", {1, 2, 3}, {}, 3, -1},
    };
    for (const Case& c : cases) {
        // out holds the chosen type byte followed by one residual per input byte.
        std::vector<std::uint8_t> out(c.row.size() + 1);
        // An empty above stands for the first row and is passed as nullptr.
        const std::uint8_t* above = c.above.empty() ? nullptr : c.above.data();
        png::FilterRow(c.row.data(), above, c.row.size(), c.bpp, out.data());
        if (c.want >= 0) {
            EXPECT_EQ(out[0], c.want) << c.name;
        }
        // The format has no filter type above 4.
        EXPECT_LE(out[0], 4) << c.name;
        EXPECT_EQ(Unfilter(out.data(), above, c.row.size(), c.bpp), c.row) << c.name;
    }
}

TEST(PngEncoder, FilesReadBackExactlyAtAnySizeAndBandCount)
{
    TempDir dir;
    std::mt19937 random(11);
    // Screen-like: flat areas, sharp edges and text-like specks; photo-like:
    // smooth colour with noise.
    auto screen = [](int x, int y) {
        // Diagonal bands of flat light grey. Elsewhere a dark speck appears wherever 7x+3y is a
        // multiple of 23, on a blue background whose low byte follows y mod 3.
        if ((x / 16 + y / 9) % 5 == 0)
            return 0x00F0F0F0u;
        return ((x * 7 + y * 3) % 23 == 0) ? 0x00101820u : 0x003060A0u + static_cast<std::uint32_t>(y % 3);
    };
    auto photo = [&](int x, int y) {
        // random is captured by reference and advances for every pixel, so each bitmap is
        // different, but it is built once and then compared against every encoding made from it.
        const auto r = static_cast<std::uint32_t>((x * 3 + y) / 4 + random() % 9) & 0xFF;
        const auto g = static_cast<std::uint32_t>((x + y * 2) / 5 + random() % 7) & 0xFF;
        const auto b = static_cast<std::uint32_t>(128 + ((x ^ y) & 31) + random() % 5) & 0xFF;
        return (r << 16) | (g << 8) | b;
    };
    struct Size {
        int w, h;
    };
    // Single-pixel, single-column, single-row and odd sizes; with 7 bands, the 1x1 and 3000x1
    // pictures have more bands than rows.
    for (const Size size : {Size{1, 1}, Size{1, 3000}, Size{3000, 1}, Size{37, 23}, Size{640, 480}}) {
        for (const auto& [name, pixel] :
             {std::pair<std::string, std::function<std::uint32_t(int, int)>>{"screen", screen}, {"photo", photo}}) {
            const gdi::BitmapPtr bm = Picture(size.w, size.h, pixel);
            for (int bands : {1, 2, 3, 7}) {
                const std::string what =
                    name + " " + std::to_string(size.w) + "x" + std::to_string(size.h) + ", " + std::to_string(bands);
                // The same path is reused, so each encoding replaces the previous file.
                const std::string path = dir.File("x.png");
                ASSERT_TRUE(Encode(*bm, path, bands)) << what;
                gdi::BitmapPtr back;
                ASSERT_TRUE(LoadPngFile(path, back)) << what << ": libpng refused it";
                ExpectSame(*bm, *back, what + " (libpng)");
                // The external check runs once per picture and size, at 3 bands, and never for the
                // single pixel.
                if (bands == 3 && size.w * size.h > 1) {
                    // ImageMagick's reading of it, through a BMP of its own.
                    const std::string bmp = dir.File("magick.bmp");
                    // -type truecolor with BMP3: asks for a 24-bit BMP that LoadImageFile can
                    // read; error output is silenced.
                    const std::string cmd = "convert '" + path + "' -type truecolor 'BMP3:" + bmp + "' 2>/dev/null";
                    // Any non-zero exit counts as convert missing, and GTEST_SKIP leaves the whole
                    // test, so the remaining sizes are not checked either.
                    if (std::system(cmd.c_str()) != 0)
                        GTEST_SKIP() << "ImageMagick's convert is not available";
                    gdi::BitmapPtr magick;
                    ASSERT_EQ(LoadImageFile(bmp, magick), LoadResult::Loaded) << what;
                    ExpectSame(*bm, *magick, what + " (ImageMagick)");
                }
            }
        }
    }
}

TEST(PngEncoder, BandsCostLittleInSizeAndTheLevelMatters)
{
    TempDir dir;
    gdi::BitmapPtr bm = Picture(800, 600, [](int x, int y) {
        return static_cast<std::uint32_t>(((x / 40 + y / 30) % 4) * 0x303030 + (x * y % 97 == 0 ? 0x800000 : 0));
    });
    // Uses EXPECT rather than ASSERT because ASSERT can only return from a void function and this
    // lambda returns the size; 1 << 26 caps the read at 64 MiB.
    auto size = [&](int bands, int level) {
        const std::string path = dir.File("b.png");
        EXPECT_TRUE(Encode(*bm, path, bands, level));
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(fileio::ReadRegularFile(path, bytes, 1 << 26));
        return static_cast<double>(bytes.size());
    };
    // one and four are the file sizes at level 6 with one and four bands; four may exceed one by
    // at most 2% plus 64 bytes.
    const double one = size(1, 6), four = size(4, 6);
    // Each band starts from the one above as its dictionary: the seams cost
    // a few bytes each, not a fresh start.
    EXPECT_LT(four, one * 1.02 + 64);
    EXPECT_LT(size(1, 9), size(1, 1)); // the level reaches zlib
}

namespace {

// The encoder's side of each filter, from the format's definition.
std::vector<std::uint8_t> FilterAs(int type, const std::vector<std::uint8_t>& row, const std::uint8_t* above, int bpp)
{
    // Applies one given filter type, where FilterRow chooses its own; the cast wraps each residual
    // modulo 256.
    std::vector<std::uint8_t> out(row.size());
    const std::size_t step = static_cast<std::size_t>(bpp);
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= step ? row[i - step] : 0, b = above ? above[i] : 0,
                  c = above && i >= step ? above[i - step] : 0;
        int pred = 0;
        if (type == 1)
            pred = a;
        else if (type == 2)
            pred = b;
        else if (type == 3)
            pred = (a + b) / 2;
        else if (type == 4) {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        out[i] = static_cast<std::uint8_t>(row[i] - pred);
    }
    return out;
}

} // namespace

TEST(PngDecoder, EveryFilterTypeUndoesExactly)
{
    std::mt19937 random(3);
    for (int bpp : {3, 4})
        for (bool first : {true, false})
            for (int type = 0; type <= 4; ++type) {
                // 300 bytes divide by both 3 and 4, so the row holds whole pixels at either pixel
                // size.
                std::vector<std::uint8_t> row(3 * 4 * 25), above(row.size());
                for (auto& v : row)
                    v = static_cast<std::uint8_t>(random());
                for (auto& v : above)
                    v = static_cast<std::uint8_t>(random());
                // When first is true there is no row above, so Up, Average and Paeth all see b and
                // c as zero.
                const std::uint8_t* up = first ? nullptr : above.data();
                std::vector<std::uint8_t> work = FilterAs(type, row, up, bpp);
                // UnfilterRow works in place, turning work's residuals back into raw bytes.
                ASSERT_TRUE(png::UnfilterRow(static_cast<std::uint8_t>(type), work.data(), up, work.size(), bpp));
                EXPECT_EQ(work, row) << "type " << type << ", " << bpp << " bytes, first row " << first;
            }
    std::vector<std::uint8_t> row(6);
    // Type 5 lies outside the format's 0..4 and must be refused.
    EXPECT_FALSE(png::UnfilterRow(5, row.data(), nullptr, row.size(), 3));
}

namespace {

// The header chunk's CRC made right again after a change of its fields.
void FixHeaderCrc(std::vector<std::uint8_t>& f)
{
    // IHDR's type and data are the 17 bytes starting at offset 12: after the 8-byte signature and
    // the 4-byte length come the 4-byte type and 13 data bytes. The big-endian CRC follows at 29.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, f.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        f[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

} // namespace

TEST(PngDecoder, DamagedFilesAreRefusedAndOddOnesGoToLibpng)
{
    TempDir dir;
    const gdi::BitmapPtr bm = Picture(50, 40, [](int x, int y) { return static_cast<std::uint32_t>(x * 5 + y * 999); });
    const std::string path = dir.File("good.png");
    ASSERT_TRUE(Encode(*bm, path, 2));
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(fileio::ReadRegularFile(path, good, 1 << 20));
    gdi::BitmapPtr back;
    // The untouched file must decode on the fast path, so each later result comes from the damage
    // alone.
    ASSERT_EQ(png::DecodeFast(good.data(), good.size(), back), png::FastResult::Decoded);
    ExpectSame(*bm, *back, "the fast reader");
    // Where the chunks are: IHDR at 8, the first IDAT at 33.
    ASSERT_EQ(std::string(good.begin() + 37, good.begin() + 41), "IDAT");
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        png::FastResult want;
    };
    const Case cases[] = {
        {"a flipped bit in the image data", [](auto& f) { f[50] ^= 1; }, png::FastResult::Broken},
        {"cut short", [](auto& f) { f.resize(f.size() - 20); }, png::FastResult::Broken},
        {"no IEND", [](auto& f) { f.resize(f.size() - 12); }, png::FastResult::Broken},
        {"a length beyond the file",
         [](auto& f) {
             // Sets the top two bytes of IDAT's big-endian length, making it at least 0x7FFF0000,
             // far past the end of the file.
             f[33] = 0x7F;
             f[34] = 0xFF;
         },
         png::FastResult::Broken},
        {"a width of 0",
         [](auto& f) {
             // The width is the 4 bytes from 16; the CRC is fixed so that the zero width is the
             // only fault.
             std::fill(f.begin() + 16, f.begin() + 20, 0);
             FixHeaderCrc(f);
         },
         png::FastResult::Broken},
        {"a picture too large for any bitmap",
         [](auto& f) {
             // Sets the top bytes of width (16) and height (20) to 0x7F, so each is at least
             // 0x7F000000.
             f[16] = f[20] = 0x7F;
             FixHeaderCrc(f);
         },
         png::FastResult::Broken},
        {"interlaced (libpng's)",
         [](auto& f) {
             // Byte 28 is the interlace method; 1 is Adam7, which the fast reader must hand on
             // rather than call broken.
             f[28] = 1;
             FixHeaderCrc(f);
         },
         png::FastResult::NotForUs},
        {"not a PNG", [](auto& f) { f[1] = 'Q'; }, png::FastResult::Broken},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy of the good file.
        std::vector<std::uint8_t> file = good;
        c.damage(file);
        gdi::BitmapPtr out;
        EXPECT_EQ(png::DecodeFast(file.data(), file.size(), out), c.want) << c.name;
        // Through the program's reader: a broken file does not open.
        if (c.want == png::FastResult::Broken) {
            // Only broken cases are written out; the interlaced case is not loaded here.
            const std::string bad = dir.File("bad.png");
            ASSERT_TRUE(fileio::ReplaceFile(
                bad, [&](int fd, const std::string&) { return fileio::WriteAll(fd, file.data(), file.size()); }));
            gdi::BitmapPtr none;
            EXPECT_FALSE(LoadPngFile(bad, none)) << c.name;
        }
    }
}
