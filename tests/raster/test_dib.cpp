// Kapsel tests - packed DIBs and BMP files.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"

using namespace raster;
using namespace testing_support;

namespace {

// Assembles a little-endian 32-bit value from the four bytes at `at`. The top byte is widened to
// uint32 before the 24-bit shift so it cannot land in an int's sign bit. For example, bytes 3E 00
// 00 00 give 62.
std::uint32_t Le32(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<std::uint32_t>(v[at + 3]) << 24);
}

// Goes through a real file because LoadBmpFile takes a path. The folder and the file in it are
// removed when dir goes out of scope at return. Any loader failure becomes nullptr, so tests
// compare against nullptr.
gdi::BitmapPtr Load(const std::vector<std::uint8_t>& file, Palette* pal = nullptr)
{
    TempDir dir;
    WriteFileBytes(dir.File("f.bmp"), file);
    gdi::BitmapPtr bm;
    if (!LoadBmpFile(dir.File("f.bmp"), bm, pal))
        return nullptr;
    return bm;
}

} // namespace

// Indexed depths keep their depth and a full table of 2^depth entries, while 16, 24 and 32 bits
// all become 24-bit with no table. Because of this, biClrUsed is expected to stay 0.
TEST(BitmapToDib, HeaderTableAndSizeForEachDepth)
{
    struct Case {
        int depth;
        int dibDepth;
        int tableEntries;
    };
    const Case cases[] = {{1, 1, 2}, {4, 4, 16}, {8, 8, 256}, {16, 24, 0}, {24, 24, 0}, {32, 24, 0}};
    for (const Case& c : cases) {
        auto bm = gdi::Bitmap::Create(5, 3, c.depth);
        ASSERT_TRUE(bm);
        PackedDibPtr dib = BitmapToDib(*bm, BI_RGB);
        ASSERT_TRUE(dib) << c.depth;
        const BITMAPINFOHEADER h = dib->Header();
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 5);
        EXPECT_EQ(h.biHeight, 3);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.dibDepth);
        EXPECT_EQ(h.biCompression, BI_RGB);
        EXPECT_EQ(h.biClrUsed, 0u);
        // Rounds the bit count up to a multiple of 32, then divides by 8. Depth 24 gives 5 * 24 =
        // 120 bits, padded to 128, so 16 bytes; depth 1 gives 5 bits, padded to 32, so 4 bytes.
        const std::uint32_t row = ((5 * c.dibDepth + 31) & ~31) / 8;
        EXPECT_EQ(h.biSizeImage, row * 3);
        // The block is header, table and pixels. For depth 8 that is 40 + 1024 + 8 * 3 = 1088
        // bytes.
        EXPECT_EQ(dib->Size(), 40u + 4u * c.tableEntries + row * 3) << c.depth;
    }
}

TEST(BitmapToDib, RefusesBitfieldsAndConvertsPixelsBottomUp)
{
    auto dc = MakeImageDc(3, 2, Pattern);
    // Bitfields output is refused with nullptr, while BI_RGB from the same 32-bit source is
    // accepted.
    EXPECT_EQ(BitmapToDib(*dc->Selected(), BI_BITFIELDS), nullptr);
    PackedDibPtr dib = BitmapToDib(*dc->Selected(), BI_RGB);
    ASSERT_TRUE(dib);
    // First stored row is the bottom row (y = 1); pixels are blue, green, red.
    const std::uint8_t* p = dib->Data() + 40;
    // A 32-bit source yields 24-bit output with no table, so pixels start right after the 40-byte
    // header. Pattern gives 0x00RRGGBB, so its low byte is the blue stored first.
    const std::uint32_t bottomLeft = Pattern(0, 1);
    EXPECT_EQ(p[0], bottomLeft & 0xFF);
    EXPECT_EQ(p[1], (bottomLeft >> 8) & 0xFF);
    EXPECT_EQ(p[2], (bottomLeft >> 16) & 0xFF);
    const std::uint8_t* top = p + 12; // row of 9 bytes padded to 12
    // In the top row, pixel x = 2 starts at byte 3 * 2, and the +2 inside it is the red byte.
    EXPECT_EQ(top[3 * 2 + 2], (Pattern(2, 0) >> 16) & 0xFF);
}

TEST(BitmapToDib, SixteenBitBecomesTwentyFourWithNoTable)
{
    auto bm = gdi::Bitmap::Create(2, 1, 16);
    // The flag selects the 5-6-5 layout, in which 0xF800 holds all the red bits and 0x001F all the
    // blue bits.
    bm->rgb565 = true;
    bm->SetValue(0, 0, 0xF800); // red
    bm->SetValue(1, 0, 0x001F); // blue
    PackedDibPtr dib = BitmapToDib(*bm, BI_RGB);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->Header().biBitCount, 24);
    const std::uint8_t* p = dib->Data() + 40;
    // Each pixel is three bytes, blue, green, red. p[0] and p[2] are blue and red of x = 0, p[3]
    // and p[5] those of x = 1, and a full 5-bit channel must widen to 0xFF.
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 0xFF);
    EXPECT_EQ(p[3], 0xFF);
    EXPECT_EQ(p[5], 0);
}

TEST(WriteDibFile, FileHeaderOffsetsAndSize)
{
    TempDir dir;
    auto mono = gdi::Dc::CreateCompatible(nullptr);
    mono->SelectObject(gdi::CreateBitmap(9, 2, 1, 1));
    // A 1-bit source keeps its two-entry table, so pixels start at 14 + 40 + 2 * 4 = 62. That is
    // the value bfOffBits at file offset 10 must hold.
    ASSERT_TRUE(SaveDcToBmpFile(dir.File("mono.bmp"), *mono, gdi::RECT{0, 0, 9, 2}));
    auto f = ReadFileBytes(dir.File("mono.bmp"));
    ASSERT_GE(f.size(), 62u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(Le32(f, 10), 62u);
    // bfSize at file offset 2 must equal the real file length.
    EXPECT_EQ(Le32(f, 2), f.size());
    EXPECT_EQ(f[14 + 14], 1); // biBitCount

    auto colour = MakeImageDc(7, 5, Pattern);
    ASSERT_TRUE(SaveDcToBmpFile(dir.File("c.bmp"), *colour, gdi::RECT{0, 0, 7, 5}));
    f = ReadFileBytes(dir.File("c.bmp"));
    // The 32-bit source is written as 24-bit with no table, so the offset is just 14 + 40 = 54.
    EXPECT_EQ(Le32(f, 10), 54u);
    EXPECT_EQ(Le32(f, 2), f.size());
    EXPECT_EQ(f.size(), 14u + 40u + 24u * 5u); // header + rows of 21 bytes padded to 24

    // A null block and a folder that does not exist must both fail rather than produce a file.
    EXPECT_FALSE(WriteDibFile(dir.File("x.bmp"), nullptr));
    PackedDibPtr dib = DcToDib(*colour, gdi::RECT{0, 0, 7, 5});
    EXPECT_FALSE(WriteDibFile(dir.File("missing/folder/x.bmp"), dib.get()));
    EXPECT_FALSE(SaveDcToBmpFile(dir.File("missing/folder/x.bmp"), *colour, gdi::RECT{0, 0, 7, 5}));
}

TEST(DcToDib, SizeFromRectangleAndReadsFromOrigin)
{
    auto dc = MakeImageDc(6, 4, Pattern);
    // The rectangle's corner does not move the read: only its size counts.
    PackedDibPtr dib = DcToDib(*dc, gdi::RECT{2, 1, 5, 3});
    ASSERT_TRUE(dib);
    // A 3 x 2 rectangle at (2, 1) yields a 3 x 2 bitmap whose pixel (0, 0) is the source's (0, 0),
    // not (2, 1).
    gdi::BitmapPtr bm = DibToBitmap(dib.get());
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->Width(), 3);
    EXPECT_EQ(bm->Height(), 2);
    EXPECT_EQ(bm->GetValue(0, 0), Pattern(0, 0));
    EXPECT_EQ(bm->GetValue(2, 1), Pattern(2, 1));
    // Beyond the bitmap the area is black.
    PackedDibPtr big = DcToDib(*dc, gdi::RECT{0, 0, 8, 4});
    // The rectangle is 8 wide over a 6-wide bitmap, so columns 6 and 7 have no source and read as
    // 0. Pixel (5, 3), the last real one, keeps its colour.
    gdi::BitmapPtr bb = DibToBitmap(big.get());
    EXPECT_EQ(bb->GetValue(7, 0), 0u);
    EXPECT_EQ(bb->GetValue(5, 3), Pattern(5, 3));
}

TEST(LoadBmpFile, RoundTripOfOwnFiles)
{
    TempDir dir;
    auto dc = MakeImageDc(13, 7, Pattern);
    ASSERT_TRUE(SaveDcToBmpFile(dir.File("a.bmp"), *dc, gdi::RECT{0, 0, 13, 7}));
    gdi::BitmapPtr bm;
    Palette pal;
    ASSERT_TRUE(LoadBmpFile(dir.File("a.bmp"), bm, &pal));
    // A 24-bit file has no colour table, so the palette comes back empty.
    EXPECT_TRUE(pal.entries.empty());
    ASSERT_EQ(bm->Width(), 13);
    ASSERT_EQ(bm->Height(), 7);
    // The loader widens to 32 bits. Exact equality with Pattern holds because Pattern's top byte
    // is always zero.
    EXPECT_EQ(bm->BitsPerPixel(), 32);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(bm->GetValue(x, y), Pattern(x, y)) << x << "," << y;
}

TEST(LoadBmpFile, EightBitWithSixteenColoursUsed)
{
    std::vector<std::uint8_t> b;
    // biClrUsed = 16 limits the table to 16 entries, so pixels start at block byte 40 + 16 * 4 =
    // 104 rather than after 256 entries.
    PutInfoHeader(b, 2, 1, 8, BI_RGB, 16);
    for (int i = 0; i < 16; ++i)
        Put32(b, static_cast<std::uint32_t>(i * 0x010203));
    b.insert(b.end(), {15, 3, 0, 0}); // indices 15 and 3, padded
    Palette pal;
    gdi::BitmapPtr bm = Load(WithFileHeader(b), &pal);
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->GetValue(0, 0), 15u * 0x010203u);
    EXPECT_EQ(bm->GetValue(1, 0), 3u * 0x010203u);
    ASSERT_EQ(pal.entries.size(), 16u);
    EXPECT_EQ(pal.palVersion, 0x300);
    // PALETTEENTRY lists red, green, blue, flags, so entry 15 is {15, 30, 45, 0}.
    EXPECT_EQ(pal.entries[15], (PALETTEENTRY{15 * 1, 15 * 2, 15 * 3, 0}));
}

namespace {

// Fixture builders for the depths and flavours a platform reader takes.
std::vector<std::uint8_t> OneBit()
{
    // Ten 1-bit pixels take 10 bits, padded to a 4-byte row. Palette index 1 is 0x00FF8000.
    std::vector<std::uint8_t> b;
    PutInfoHeader(b, 10, 2, 1, BI_RGB);
    Put32(b, 0x00000000);
    Put32(b, 0x00FF8000);
    b.insert(b.end(), {0x80, 0x40, 0, 0}); // bottom row: x0 = 1, x9 = 1
    // The second stored row is the top one and is all index 0.
    b.insert(b.end(), {0x00, 0x00, 0, 0});
    return b;
}

std::vector<std::uint8_t> FourBit()
{
    std::vector<std::uint8_t> b;
    // Nibbles are read high first, so 0x1F, 0x70 gives indices 1, 15, 7. Entry i is i << 16, which
    // makes the pixels red 1, 15 and 7; the 12-bit row pads to 4 bytes.
    PutInfoHeader(b, 3, 1, 4, BI_RGB);
    for (int i = 0; i < 16; ++i)
        Put32(b, static_cast<std::uint32_t>(i) << 16);
    b.insert(b.end(), {0x1F, 0x70, 0, 0});
    return b;
}

std::vector<std::uint8_t> Sixteen(bool fields565)
{
    std::vector<std::uint8_t> b;
    // Compression 3 is BI_BITFIELDS, with three 32-bit 5-6-5 masks after the header; compression 0
    // uses the default 5-5-5 layout. Each variant stores one full-red and one full-green pixel, 4
    // bytes, already a padded row.
    PutInfoHeader(b, 2, 1, 16, fields565 ? 3 : 0);
    if (fields565) {
        Put32(b, 0xF800);
        Put32(b, 0x07E0);
        Put32(b, 0x001F);
        Put16(b, 0xF800);
        Put16(b, 0x07E0);
    } else {
        Put16(b, 0x7C00);
        Put16(b, 0x03E0);
    }
    return b;
}

std::vector<std::uint8_t> TopDown24()
{
    std::vector<std::uint8_t> b;
    // A negative height marks top-down rows, and the single 3-byte pixel is padded to 4. Bytes 01
    // 02 03 are blue, green, red, so the top pixel reads 0x030201.
    PutInfoHeader(b, 1, -2, 24, BI_RGB);
    b.insert(b.end(), {0x01, 0x02, 0x03, 0}); // first stored row is the top one
    b.insert(b.end(), {0x0A, 0x0B, 0x0C, 0});
    return b;
}

std::vector<std::uint8_t> ThirtyTwoFields()
{
    std::vector<std::uint8_t> b;
    // The masks put red in the low byte and blue in the third. Pixel 0x00332211 must therefore
    // read as red 0x11, green 0x22, blue 0x33, i.e. 0x112233.
    PutInfoHeader(b, 1, 1, 32, BI_BITFIELDS);
    Put32(b, 0x000000FF); // red in the low byte
    Put32(b, 0x0000FF00);
    Put32(b, 0x00FF0000);
    Put32(b, 0x00332211);
    return b;
}

std::vector<std::uint8_t> V5Header()
{
    // 124-byte header: masks inside the header, no extra 12 bytes.
    std::vector<std::uint8_t> b;
    // PutInfoHeader writes 40 bytes declaring biSize 124 and biSizeImage 8. The four masks then
    // fill bytes 40 to 55 inside the larger header, and resize pads it to 124 before the two
    // pixels.
    PutInfoHeader(b, 2, 1, 32, BI_BITFIELDS, 0, 8, 124);
    Put32(b, 0x00FF0000);
    Put32(b, 0x0000FF00);
    Put32(b, 0x000000FF);
    Put32(b, 0xFF000000);
    b.resize(124, 0);
    // This pixel has alpha bits set, yet the expected value 0x102030 carries no alpha byte.
    Put32(b, 0xFF102030);
    Put32(b, 0x00405060);
    return b;
}

std::vector<std::uint8_t> V4Palette8()
{
    std::vector<std::uint8_t> b;
    // A 108-byte header with two colours used. The table follows the full 108 bytes, and pixel
    // index 1 selects 0x00ABCDEF.
    PutInfoHeader(b, 1, 1, 8, BI_RGB, 2, 0, 108);
    b.resize(108, 0);
    Put32(b, 0x00000000);
    Put32(b, 0x00ABCDEF);
    b.insert(b.end(), {1, 0, 0, 0});
    return b;
}

std::vector<std::uint8_t> Os2Core()
{
    // Builds a 12-byte core header by hand: size, then 16-bit width, height, planes and bit count.
    // Table entries are three bytes (blue, green, red), and with no colour-count field all 256 are
    // present.
    std::vector<std::uint8_t> b;
    Put32(b, 12);
    Put16(b, 2);
    Put16(b, 1);
    Put16(b, 1);
    Put16(b, 8);
    for (int i = 0; i < 256; ++i) {
        b.push_back(static_cast<std::uint8_t>(i)); // blue
        b.push_back(0x11);
        b.push_back(0x22);
    }
    // Indices 7 and 9 select blue 7 and 9 with green 0x11 and red 0x22, giving 0x221107 and
    // 0x221109.
    b.insert(b.end(), {7, 9, 0, 0});
    return b;
}

std::vector<std::uint8_t> Rle8()
{
    std::vector<std::uint8_t> b;
    // Index 1 is 0x0000FF and index 2 is 0x00FF00. The decoded bottom row is 1, 1, 1, 2. The top
    // row gets 2, 1, 2 before the end-of-bitmap code, so its fourth pixel is never written and is
    // expected as 0.
    PutInfoHeader(b, 4, 2, 8, BI_RLE8, 3);
    Put32(b, 0x000000);
    Put32(b, 0x0000FF);
    Put32(b, 0x00FF00);
    // bottom row: three of index 1, then absolute run of 1 (encoded run)
    b.insert(b.end(), {3, 1, 1, 2, 0, 0});
    // top row: absolute run of 3 pixels (2, 1, 2), padded, then end of bitmap
    b.insert(b.end(), {0, 3, 2, 1, 2, 0, 0, 1});
    return b;
}

std::vector<std::uint8_t> Rle4()
{
    std::vector<std::uint8_t> b;
    // A 4-bit run of 5 alternates the byte's two nibbles starting with the high one. 0, 1 then
    // ends the bitmap with no end-of-line code before it.
    PutInfoHeader(b, 5, 1, 4, BI_RLE4, 2);
    Put32(b, 0x000000);
    Put32(b, 0xFFFFFF);
    b.insert(b.end(), {5, 0x10, 0, 1}); // 1,0,1,0,1
    return b;
}

} // namespace

TEST(LoadBmpFile, ReadsEveryCommonFlavour)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        int w, h;
        std::vector<std::uint32_t> expected; // row-major top-down
    };
    const Case cases[] = {
        {"1 bit", OneBit(), 10, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF8000, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF8000}},
        {"4 bit", FourBit(), 3, 1, {0x010000, 0x0F0000, 0x070000}},
        {"16 bit 5-5-5", Sixteen(false), 2, 1, {0xFF0000, 0x00FF00}},
        {"16 bit 5-6-5 fields", Sixteen(true), 2, 1, {0xFF0000, 0x00FF00}},
        {"24 bit top-down", TopDown24(), 1, 2, {0x030201, 0x0C0B0A}},
        {"32 bit fields", ThirtyTwoFields(), 1, 1, {0x112233}},
        {"v5 header", V5Header(), 2, 1, {0x102030, 0x405060}},
        {"v4 header 8 bit", V4Palette8(), 1, 1, {0xABCDEF}},
        {"os2 core", Os2Core(), 2, 1, {0x221107, 0x221109}},
        {"rle8", Rle8(), 4, 2, {0x00FF00, 0x0000FF, 0x00FF00, 0, 0x0000FF, 0x0000FF, 0x0000FF, 0x00FF00}},
        {"rle4", Rle4(), 5, 1, {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}},
    };
    // Every block gets a file header whose bfOffBits is 0, so the loader must place the rows from
    // the info header alone. Expected pixels are indexed y * w + x.
    for (const Case& c : cases) {
        gdi::BitmapPtr bm = Load(WithFileHeader(c.block));
        ASSERT_TRUE(bm) << c.name;
        ASSERT_EQ(bm->Width(), c.w) << c.name;
        ASSERT_EQ(bm->Height(), c.h) << c.name;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                EXPECT_EQ(bm->GetValue(x, y), c.expected[static_cast<std::size_t>(y * c.w + x)])
                    << c.name << " at " << x << "," << y;
    }
}

TEST(LoadBmpFile, RefusesWhatDoesNotFit)
{
    // Drops the last pixel byte, one short of the rows the header promises.
    auto truncated = OneBit();
    truncated.resize(truncated.size() - 1);
    auto hugeColours = FourBit();
    // Byte 32 of the block is the low byte of biClrUsed. 17 exceeds the 16 colours a 4-bit image
    // can index.
    hugeColours[32] = 17; // biClrUsed above 16
    std::vector<std::uint8_t> huge;
    // A bare header claiming 100000 x 100000 at 24 bits, about 30 GB of rows, with no pixel bytes
    // after it.
    PutInfoHeader(huge, 100000, 100000, 24, BI_RGB);
    std::vector<std::uint8_t> hugeBoth; // row bytes times height overflows 64 bits
    PutInfoHeader(hugeBoth, 0x7FFFFFFF, 0x7FFFFFFF, 32, BI_RGB);
    std::vector<std::uint8_t> negWidth;
    PutInfoHeader(negWidth, -4, 1, 24, BI_RGB);
    negWidth.resize(negWidth.size() + 16);
    std::vector<std::uint8_t> badDepth;
    PutInfoHeader(badDepth, 1, 1, 7, BI_RGB);
    badDepth.resize(badDepth.size() + 8);
    std::vector<std::uint8_t> badHeaderSize;
    // biSize 41 matches none of the header sizes the fixtures use (12, 40, 108, 124).
    PutInfoHeader(badHeaderSize, 1, 1, 24, BI_RGB, 0, 0, 41);
    badHeaderSize.resize(badHeaderSize.size() + 8);
    auto rleTopDown = Rle8();
    // Bytes 8 to 11 of the block hold biHeight. 0xFFFFFFFE is -2 in two's complement, which makes
    // the RLE image top-down.
    rleTopDown[8] = 0xFE;
    rleTopDown[9] = rleTopDown[10] = rleTopDown[11] = 0xFF; // height -2
    std::vector<std::uint8_t> jpegInside;
    // Compression 4 is BI_JPEG. The header is followed only by 8 zero bytes.
    PutInfoHeader(jpegInside, 1, 1, 24, 4);
    jpegInside.resize(jpegInside.size() + 8);
    std::vector<std::uint8_t> fieldsNoMasks;
    // A BI_BITFIELDS header with nothing after it, so the three masks are absent.
    PutInfoHeader(fieldsNoMasks, 1, 1, 16, BI_BITFIELDS);

    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"truncated rows", WithFileHeader(truncated)},
        {"colour count", WithFileHeader(hugeColours)},
        {"too large", WithFileHeader(huge)},
        {"overflowing size", WithFileHeader(hugeBoth)},
        {"negative width", WithFileHeader(negWidth)},
        {"bit depth", WithFileHeader(badDepth)},
        {"header size", WithFileHeader(badHeaderSize)},
        {"rle top-down", WithFileHeader(rleTopDown)},
        {"jpeg compression", WithFileHeader(jpegInside)},
        {"bitfields without masks", WithFileHeader(fieldsNoMasks)},
        {"not BM",
         [] {
             // Changing the first byte breaks the 'BM' signature of an otherwise readable file.
             auto f = WithFileHeader(TopDown24());
             f[0] = 'X';
             return f;
         }()},
        {"shorter than 14", {'B', 'M', 1, 2, 3}},
        {"header only", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Each malformed file must come back as nullptr, not as a partly filled bitmap.
    for (const auto& [name, file] : cases)
        EXPECT_EQ(Load(file), nullptr) << name;
    gdi::BitmapPtr bm;
    // A path that does not exist fails and leaves the output pointer null.
    EXPECT_FALSE(LoadBmpFile("/nonexistent/kapsel.bmp", bm));
    EXPECT_EQ(bm, nullptr);
}

TEST(DibToBitmap, NullAndBadBlocks)
{
    // Rejects a null pointer, an empty block, and a 3-byte block whose first byte claims a 40-byte
    // header.
    EXPECT_EQ(DibToBitmap(nullptr), nullptr);
    PackedDib empty;
    EXPECT_EQ(DibToBitmap(&empty), nullptr);
    PackedDib tiny;
    tiny.block = {40, 0, 0};
    EXPECT_EQ(DibToBitmap(&tiny), nullptr);
}

namespace {

// A 24-bit file of w x h with `gap` bytes of noise between the header and
// the rows, and bfOffBits as given (the true offset when 0 is passed).
std::vector<std::uint8_t> GapFile(int w, int h, std::uint32_t gap, std::uint32_t bfOffBits, int bpp = 24)
{
    // The 8-bit table has four entries, entry i being i * 0x00403020, which is what ShowsPattern
    // expects.
    std::vector<std::uint8_t> b;
    PutInfoHeader(b, w, h, bpp, BI_RGB, bpp == 8 ? 4 : 0);
    if (bpp == 8)
        for (std::uint32_t i = 0; i < 4; ++i)
            Put32(b, i * 0x00403020u);
    // Noise bytes are 0xA5 XOR i, so a read that starts inside the gap sees values outside the
    // pattern.
    for (std::uint32_t i = 0; i < gap; ++i)
        b.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
    // Counts header, table and gap. Adding 14 gives the true offset, e.g. 14 + 40 + 8 = 62 for a
    // 24-bit gap of 8.
    const std::size_t headerAndGap = b.size();
    // Rows round up to a 4-byte multiple: 5 pixels at 24 bits give 15 bytes, padded to 16.
    const std::int64_t row = gdi::PaddedRowBytes(w, bpp);
    for (int s = 0; s < h; ++s) { // stored bottom-up
        const int y = h - 1 - s;
        std::vector<std::uint8_t> r(static_cast<std::size_t>(row), 0);
        for (int x = 0; x < w; ++x) {
            if (bpp == 8) {
                r[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((x + y) & 3);
            } else {
                const std::uint32_t p = Pattern(x, y);
                r[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(p);
                r[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(p >> 8);
                r[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(p >> 16);
            }
        }
        b.insert(b.end(), r.begin(), r.end());
    }
    auto f = WithFileHeader(b);
    const std::uint32_t off = bfOffBits ? bfOffBits : static_cast<std::uint32_t>(14 + headerAndGap);
    // Overwrites bfOffBits, file bytes 10 to 13, little-endian, replacing the 0 that
    // WithFileHeader wrote.
    for (int i = 0; i < 4; ++i)
        f[10 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(off >> (8 * i));
    return f;
}

bool ShowsPattern(const gdi::Bitmap& bm, int bpp)
{
    for (int y = 0; y < bm.Height(); ++y)
        for (int x = 0; x < bm.Width(); ++x) {
            // At 8 bits a pixel is index (x + y) & 3 mapped through the table; at 24 bits it is
            // Pattern itself.
            const std::uint32_t want = bpp == 8 ? ((x + y) & 3) * 0x00403020u : Pattern(x, y);
            if (bm.GetValue(x, y) != want)
                return false;
        }
    return true;
}

} // namespace

TEST(LoadBmpFile, RowsStartAtTheFilesOffsetWhenItFits)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        bool exact; // the pattern is expected
    };
    const Case cases[] = {
        {"gap of 8 (bfOffBits 62)", GapFile(5, 3, 8, 0), true},
        {"no gap, offset as our writer puts it", GapFile(5, 3, 0, 54), true},
        {"8-bit with a gap after the table", GapFile(7, 4, 12, 0, 8), true},
        {"large rows through several reads", GapFile(600, 700, 30, 0), true},
        // Offsets that cannot be right fall back to the rows after the table:
        // the gap's noise is then read as pixels, but nothing is refused.
        {"offset inside the header", GapFile(5, 3, 0, 20), true},
        {"offset past the end", GapFile(5, 3, 0, 0x7FFFFFF0), true},
        {"rows would run past the end", GapFile(5, 3, 6, 14 + 40 + 6 + 20), false},
    };
    // In the last case, bfOffBits is 80, and three 16-byte rows would need bytes up to 128 of a
    // 108-byte file (14 + 40 + 6 + 48). The loader instead reads from 54, taking the six noise
    // bytes as pixels, so exact is false.
    for (const Case& c : cases) {
        gdi::BitmapPtr bm = Load(c.file);
        ASSERT_NE(bm, nullptr) << c.name;
        // File byte 28 is 14 + 14, the low byte of biBitCount.
        const int bpp = c.file[28];
        EXPECT_EQ(ShowsPattern(*bm, bpp), c.exact) << c.name;
    }
}

TEST(LoadBmpFile, DirectReadsGiveWhatTheWholeBlockGives)
{
    // 24- and 32-bit rows are read straight into the bitmap; the block
    // decoder is the reference, bottom-up and top-down, odd widths. Sizes
    // of 8 MB and more are written past the cache, rows of 1921 pixels
    // lying on every 16-byte alignment.
    struct Case {
        int bpp, w, h;
    };
    std::vector<Case> cases;
    // Heights of -3 and -1100 store rows top-down. A 1921-pixel row is 5764 bytes at 24 bits and
    // 7684 at 32, each 4 past a multiple of 16.
    for (const int bpp : {24, 32}) {
        for (const int h : {3, -3, 701})
            for (const int w : {1, 6, 599})
                cases.push_back({bpp, w, h});
        for (const int h : {1100, -1100})
            cases.push_back({bpp, 1921, h});
    }
    for (const auto& [bpp, w, h] : cases) {
        std::vector<std::uint8_t> b;
        PutInfoHeader(b, w, h, bpp, BI_RGB);
        const std::int64_t row = gdi::PaddedRowBytes(w, bpp);
        // abs(h) is used because top-down heights are negative. Mixing i * 131 with i >> 9 makes
        // rows differ from one another.
        for (std::int64_t i = 0; i < row * std::abs(h); ++i)
            b.push_back(static_cast<std::uint8_t>(i * 131 + (i >> 9)));
        // DibToBitmap on the bare info header and rows, with no file, gives the reference bitmap.
        gdi::BitmapPtr ref = DibToBitmap(b.data(), b.size());
        ASSERT_NE(ref, nullptr);
        gdi::BitmapPtr bm = Load(WithFileHeader(b));
        ASSERT_NE(bm, nullptr) << bpp << " " << w << "x" << h;
        bool same = true;
        for (int y = 0; y < ref->Height() && same; ++y)
            same = std::memcmp(ref->Row(y), bm->Row(y), static_cast<std::size_t>(w) * 4) == 0;
        EXPECT_TRUE(same) << bpp << " " << w << "x" << h;
    }
}

TEST(LoadBmpFile, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    TempDir dir;
    // Opening a named pipe for reading blocks until a writer appears.
    ASSERT_EQ(::mkfifo(dir.File("x.bmp").c_str(), 0600), 0);
    ::alarm(20); // a blocked open would end the test here
    gdi::BitmapPtr bm;
    EXPECT_FALSE(LoadBmpFile(dir.File("x.bmp"), bm));
    EXPECT_FALSE(LoadBmpFile(dir.Path(), bm)); // a folder
    // /dev/zero is a character device that never ends. It and the folder must be refused like the
    // pipe.
    EXPECT_FALSE(LoadBmpFile("/dev/zero", bm));
    ::alarm(0);
    // None of the three calls may have set bm.
    EXPECT_EQ(bm, nullptr);
}

TEST(WriteDibFile, NoFileWithoutPixels)
{
    TempDir dir;
    auto dc = MakeImageDc(4, 4, Pattern);
    ASSERT_TRUE(SaveDcToBmpFile(dir.File("keep.bmp"), *dc, gdi::RECT{0, 0, 4, 4}));
    const auto before = ReadFileBytes(dir.File("keep.bmp"));
    // Zero width, zero height, or both.
    for (const gdi::RECT r : {gdi::RECT{0, 0, 0, 4}, gdi::RECT{0, 0, 4, 0}, gdi::RECT{0, 0, 0, 0}}) {
        EXPECT_FALSE(SaveDcToBmpFile(dir.File("keep.bmp"), *dc, r));
        EXPECT_FALSE(SaveDcToBmpFile(dir.File("new.bmp"), *dc, r));
    }
    // A failed save must not truncate or replace an existing file, nor create a new one.
    EXPECT_EQ(ReadFileBytes(dir.File("keep.bmp")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.bmp")));
}

// The streaming writer gives, byte for byte, the file of the whole block
// (colour and monochrome sources, areas past the bitmap, several bands).
TEST(WriteDcToBmpFd, SameBytesAsTheWholeBlock)
{
    TempDir dir;
    struct Case {
        int bw, bh;
        bool mono;
        gdi::RECT rect;
    };
    const Case cases[] = {
        {1, 1, false, {0, 0, 1, 1}},         {5, 3, false, {0, 0, 5, 3}}, // rows padded
        {5, 3, false, {0, 0, 9, 7}},                                      // past the bitmap: zeros
        {8, 8, false, {2, 3, 6, 8}},                                      // from the origin, as the block reads
        {700, 700, false, {0, 0, 700, 700}},                              // two bands of about 1 MB
        {13, 7, true, {0, 0, 13, 7}},        {13, 7, true, {0, 0, 40, 9}}, {3001, 2, false, {0, 0, 3001, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bw << "x" << c.bh << (c.mono ? " mono" : "") << " rect " << c.rect.Width()
                                        << "x" << c.rect.Height());
        std::unique_ptr<gdi::Dc> dc;
        if (c.mono) {
            // Sets every pixel where (3x + y) % 5 == 0, such as (0, 0) and (1, 2), so both table
            // entries are used.
            dc = gdi::Dc::CreateCompatible(nullptr);
            auto bm = gdi::CreateBitmap(c.bw, c.bh, 1, 1);
            for (int y = 0; y < c.bh; ++y)
                for (int x = 0; x < c.bw; ++x)
                    bm->SetValue(x, y, (x * 3 + y) % 5 == 0 ? 1 : 0);
            dc->SelectObject(bm);
        } else {
            dc = MakeImageDc(c.bw, c.bh, Pattern);
        }
        const PackedDibPtr dib = DcToDib(*dc, c.rect);
        ASSERT_TRUE(dib);
        {
            // The inner braces end both UniqueFd objects before the files are read back.
            fileio::UniqueFd whole(::open(dir.File("whole.bmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
            ASSERT_TRUE(WriteDibFd(whole.Get(), dib.get()));
            fileio::UniqueFd streamed(::open(dir.File("streamed.bmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
            ASSERT_TRUE(WriteDcToBmpFd(streamed.Get(), *dc, c.rect));
        }
        // The streamed output must match, byte for byte, the file written from the whole block
        // DcToDib builds, including header, table and padding.
        EXPECT_EQ(ReadFileBytes(dir.File("streamed.bmp")), ReadFileBytes(dir.File("whole.bmp")));
    }
    // Nothing to write: no pixels, or no bitmap of its own.
    auto dc = MakeImageDc(4, 4, Pattern);
    // One descriptor serves all three refusals. Its file size staying 0 shows none of them wrote
    // even a header.
    fileio::UniqueFd fd(::open(dir.File("none.bmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    EXPECT_FALSE(WriteDcToBmpFd(fd.Get(), *dc, gdi::RECT{0, 0, 0, 4}));
    EXPECT_FALSE(WriteDcToBmpFd(fd.Get(), *dc, gdi::RECT{0, 0, 4, -1}));
    // A display context has no bitmap selected, so there is nothing to stream.
    EXPECT_FALSE(WriteDcToBmpFd(fd.Get(), *gdi::Dc::CreateDisplay(), gdi::RECT{0, 0, 4, 4}));
    EXPECT_EQ(std::filesystem::file_size(dir.File("none.bmp")), 0u);
}
