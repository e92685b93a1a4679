/*
 * Builds test fixtures: TempDir makes a unique folder with mkdtemp and removes it recursively.
 * MakeImageDc and Pattern produce coloured 32-bit images, and whole files are read or written as
 * bytes. Put16 and Put32 append little-endian values, from which PutInfoHeader composes the header
 * and WithFileHeader prefixes the 14-byte 'BM' header.
 */
#include "tests/raster/test_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place, so the string must be writable. Failure
    // throws.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kapsel-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ec);
}

std::unique_ptr<gdi::Dc> MakeImageDc(int w, int h, const std::function<std::uint32_t(int, int)>& pixel)
{
    auto dc = gdi::Dc::CreateCompatible(nullptr);
    auto bm = gdi::Bitmap::Create(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bm->SetValue(x, y, pixel(x, y));
    dc->SelectObject(bm);
    return dc;
}

std::uint32_t Pattern(int x, int y)
{
    // Red comes from x, green from y, blue from both, each cut to a byte. For example, Pattern(0,
    // 1) is red 11, green 60, blue 13, i.e. 0x0B3C0D.
    return (static_cast<std::uint32_t>(x * 37 + 11) & 0xFF) << 16 |
           (static_cast<std::uint32_t>(y * 53 + 7) & 0xFF) << 8 | (static_cast<std::uint32_t>(x * 7 + y * 13) & 0xFF);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Put16(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void Put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

void PutInfoHeader(std::vector<std::uint8_t>& v, std::int32_t w, std::int32_t h, int bpp, std::uint32_t compression,
                   std::uint32_t clrUsed, std::uint32_t sizeImage, std::uint32_t biSize)
{
    // Writes fields in BITMAPINFOHEADER order, 40 bytes. Planes are always 1, and the
    // pels-per-metre fields and biClrImportant are always 0.
    Put32(v, biSize);
    Put32(v, static_cast<std::uint32_t>(w));
    Put32(v, static_cast<std::uint32_t>(h));
    Put16(v, 1);
    Put16(v, static_cast<std::uint32_t>(bpp));
    Put32(v, compression);
    Put32(v, sizeImage);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, clrUsed);
    Put32(v, 0);
}

std::vector<std::uint8_t> WithFileHeader(const std::vector<std::uint8_t>& block)
{
    std::vector<std::uint8_t> f{'B', 'M'};
    Put32(f, static_cast<std::uint32_t>(block.size() + 14));
    // Covers both 16-bit reserved fields.
    Put32(f, 0);
    Put32(f, 0); // offset: the reader finds the rows by the header
    f.insert(f.end(), block.begin(), block.end());
    return f;
}

} // namespace testing_support
