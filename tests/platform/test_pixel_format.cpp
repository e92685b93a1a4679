// Kapsel tests - reading X pixel layouts into 0x00RRGGBB.
#include <gtest/gtest.h>

#include <vector>

#include "platform/x11/pixel_format.h"

using platform::x11::PixelFormat;

namespace {

// One pixel value stored in the layout's byte order and width.
std::vector<std::uint8_t> Store(const PixelFormat& f, std::uint32_t v)
{
    // Each test pixel is 2, 3 or 4 bytes here (16, 24 or 32 bits a pixel), and no row padding is
    // added.
    const int bytes = f.bitsPerPixel / 8;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes));
    // Byte i holds bits 8i to 8i+7 of v. With lsbFirst it goes to index i, otherwise to the
    // mirrored index, so 0xF81F in a most-significant-first 5-6-5 layout is stored as {0xF8,
    // 0x1F}.
    for (int i = 0; i < bytes; ++i)
        out[static_cast<std::size_t>(f.lsbFirst ? i : bytes - 1 - i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return out;
}

std::uint32_t Read(const PixelFormat& f, std::uint32_t v)
{
    const auto bytes = Store(f, v);
    // The sentinel makes the comparison fail if ConvertRow leaves the output untouched.
    std::uint32_t out = 0xDEADBEEF;
    f.ConvertRow(bytes.data(), &out, 1);
    return out;
}

} // namespace

TEST(PixelFormat, EveryTrueColorLayoutReadsWithWhiteStayingWhite)
{
    struct Case {
        const char* name;
        PixelFormat f;
        std::uint32_t pixel, want;
    };
    const PixelFormat f565{16, 32, 0xF800, 0x07E0, 0x001F, true};
    const PixelFormat f555{16, 32, 0x7C00, 0x03E0, 0x001F, true};
    // 10 bits a channel, and reading keeps the top 8 bits: red 0x200 becomes 0x80, green 0x1FF
    // becomes 0x7F, and blue 0x3 becomes 0x00.
    const PixelFormat f30{32, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, true};
    const PixelFormat f888{32, 32, 0xFF0000, 0xFF00, 0xFF, true};
    const PixelFormat bgr{32, 32, 0x0000FF, 0x00FF00, 0xFF0000, true}; // blue high
    // Each pixel is stored as 3 bytes, while rows are still padded to 32 bits.
    const PixelFormat packed24{24, 32, 0xFF0000, 0xFF00, 0xFF, true};
    const PixelFormat msb565{16, 32, 0xF800, 0x07E0, 0x001F, false};
    const PixelFormat msb888{32, 32, 0xFF0000, 0xFF00, 0xFF, false};
    const Case cases[] = {
        {"565 white", f565, 0xFFFF, 0xFFFFFF},
        {"565 black", f565, 0x0000, 0x000000},
        {"565 red", f565, 0xF800, 0xFF0000},
        {"565 mid", f565, (16u << 11) | (32u << 5) | 16u, 0x848284}, // 10000 -> 10000100, 100000 -> 10000010
        {"555 white", f555, 0x7FFF, 0xFFFFFF},
        {"555 green", f555, 0x03E0, 0x00FF00},
        {"555 ignores the top bit", f555, 0x8000, 0x000000},
        {"10-10-10 white", f30, 0x3FFFFFFF, 0xFFFFFF},
        {"10-10-10 keeps the top bits", f30, (0x200u << 20) | (0x1FFu << 10) | 0x3u, 0x807F00},
        {"8-8-8", f888, 0x00123456, 0x123456},
        {"8-8-8 padding byte ignored", f888, 0xAB123456, 0x123456},
        {"blue in the high byte", bgr, 0x00563412, 0x123456},
        {"24 bits packed", packed24, 0x123456, 0x123456},
        {"565 most significant byte first", msb565, 0xF81F, 0xFF00FF},
        {"8-8-8 most significant byte first", msb888, 0x00123456, 0x123456},
    };
    for (const Case& c : cases) {
        // An unreadable layout stops the test, because converting with it would check nothing.
        ASSERT_TRUE(c.f.Readable()) << c.name;
        EXPECT_EQ(Read(c.f, c.pixel), c.want) << c.name;
    }
}

TEST(PixelFormat, RowsAndStrides)
{
    const PixelFormat f565{16, 32, 0xF800, 0x07E0, 0x001F, true};
    // Rows are padded to the second field's 32 bits. One 16-bit pixel rounds up to 4 bytes, and
    // three pixels (48 bits) round up to 8 bytes.
    EXPECT_EQ(f565.Stride(1), 4u); // padded to 32 bits
    EXPECT_EQ(f565.Stride(3), 8u);
    const PixelFormat packed24{24, 32, 0xFF0000, 0xFF00, 0xFF, true};
    // Five 24-bit pixels are 120 bits, which rounds up to 128 bits, or 16 bytes.
    EXPECT_EQ(packed24.Stride(5), 16u);
    // The test expects the default layout to take 4 bytes a pixel: 7 pixels give 28 bytes.
    const PixelFormat f888;
    EXPECT_EQ(f888.Stride(7), 28u);
    // A row of three pixels in one call.
    const std::uint8_t row[] = {0xFF, 0xFF, 0x00, 0xF8, 0x1F, 0x00, 0, 0};
    std::uint32_t out[3] = {};
    f565.ConvertRow(row, out, 3);
    EXPECT_EQ(out[0], 0xFFFFFFu);
    EXPECT_EQ(out[1], 0xFF0000u);
    EXPECT_EQ(out[2], 0x0000FFu);
}

TEST(PixelFormat, LayoutsThatCannotBeRead)
{
    // Each layout breaks exactly one rule, the one named beside it.
    const PixelFormat cases[] = {
        {8, 32, 0xE0, 0x1C, 0x03, true},         // 8 bits per pixel
        {16, 32, 0, 0x07E0, 0x001F, true},       // no red
        {16, 32, 0xF0F0, 0x0700, 0x000F, true},  // red not contiguous
        {16, 32, 0xF800, 0xFFE0, 0x001F, true},  // overlapping
        {16, 32, 0x1F800, 0x07E0, 0x001F, true}, // beyond the pixel
        {32, 12, 0xFF0000, 0xFF00, 0xFF, true},  // odd padding
    };
    for (const PixelFormat& f : cases)
        EXPECT_FALSE(f.Readable()) << f.bitsPerPixel << " " << std::hex << f.redMask;
}

TEST(PixelFormat, ClearUnusedByteClearsEveryPixelAndNothingElse)
{
    using platform::x11::ClearUnusedByte;
    // Lengths around the 16-pixel lines and the four streams, with the
    // unused byte set in the first, the last and scattered pixels.
    for (const std::size_t count : std::vector<std::size_t>{0, 1, 15, 16, 17, 63, 64, 65, 127, 129, 1000, 4099}) {
        // The extra pixel at each end keeps 0xAB in its unused byte, so any write outside the
        // range shows up.
        std::vector<std::uint32_t> pixels(count + 2, 0xAB000000u); // guards on both sides
        std::vector<std::uint32_t> expected(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The multiply-and-mask gives each index a different 24-bit colour, so a cleared byte
            // that also changed the colour would be caught.
            const std::uint32_t colour = static_cast<std::uint32_t>((i * 2654435761u) & 0xFFFFFFu);
            // The top byte is set on the first and last pixels, on every 37th pixel from 5, and on
            // all of pixels 64 to 79.
            const bool set = i == 0 || i + 1 == count || i % 37 == 5 || (i >= 64 && i < 80);
            // i % 255 + 1 is always between 1 and 255, so every set pixel carries a nonzero byte
            // to clear.
            pixels[i + 1] = colour | (set ? (static_cast<std::uint32_t>(i % 255 + 1) << 24) : 0u);
            expected[i] = colour;
        }
        // Starting one past the front guard also covers count 0, where both guards must still be
        // untouched.
        ClearUnusedByte(pixels.data() + 1, count);
        EXPECT_EQ(pixels.front(), 0xAB000000u) << count;
        EXPECT_EQ(pixels.back(), 0xAB000000u) << count;
        EXPECT_EQ(std::vector<std::uint32_t>(pixels.begin() + 1, pixels.end() - 1), expected) << count;
    }
}
