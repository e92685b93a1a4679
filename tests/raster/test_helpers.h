// Kapsel tests - small builders for images, files and folders.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace testing_support {

// A fresh folder under the temp dir, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return m_path; }
    [[nodiscard]] std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A memory context holding a 32-bit bitmap whose pixels come from pixel(x, y)
// as 0x00RRGGBB.
std::unique_ptr<gdi::Dc> MakeImageDc(int w, int h, const std::function<std::uint32_t(int, int)>& pixel);
// A distinct colour per position.
std::uint32_t Pattern(int x, int y);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Little-endian appenders for building BMP fixtures by hand.
void Put16(std::vector<std::uint8_t>& v, std::uint32_t x);
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x);
// A BITMAPINFOHEADER of 40 bytes.
void PutInfoHeader(std::vector<std::uint8_t>& v, std::int32_t w, std::int32_t h, int bpp, std::uint32_t compression,
                   std::uint32_t clrUsed = 0, std::uint32_t sizeImage = 0, std::uint32_t biSize = 40);
// "BM" file header before a block.
std::vector<std::uint8_t> WithFileHeader(const std::vector<std::uint8_t>& block);

} // namespace testing_support
