// Kapsel - memory device contexts and device-dependent bitmaps.
// Plain C++: no Qt, no X. The display is a true-colour device of 32 bits per
// pixel (0x00RRGGBB), so no palette is ever realised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace gdi {

using COLORREF = std::uint32_t; // 0x00BBGGRR, as RGB() builds it

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c)
{
    return static_cast<std::uint8_t>(c & 0xFF);
}
constexpr std::uint8_t GetGValue(COLORREF c)
{
    return static_cast<std::uint8_t>((c >> 8) & 0xFF);
}
constexpr std::uint8_t GetBValue(COLORREF c)
{
    return static_cast<std::uint8_t>((c >> 16) & 0xFF);
}

// A device pixel 0x00RRGGBB from a COLORREF and back.
constexpr std::uint32_t ColorToPixel(COLORREF c)
{
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}
constexpr COLORREF PixelToColor(std::uint32_t p)
{
    return RGB(static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p));
}

constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kBlack = 0x00000000;

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Right and bottom are exclusive.
struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    [[nodiscard]] std::int32_t Width() const { return right - left; }
    [[nodiscard]] std::int32_t Height() const { return bottom - top; }
    bool operator==(const RECT&) const = default;
};

[[nodiscard]] bool IsRectEmpty(const RECT& r);
[[nodiscard]] RECT NormalizeRect(RECT r);
// Writes the intersection into out; an empty intersection gives (0,0,0,0) and false.
bool IntersectRect(RECT* out, const RECT& a, const RECT& b);
[[nodiscard]] bool PtInRect(const RECT& r, POINT p);
void OffsetRect(RECT& r, std::int32_t dx, std::int32_t dy);

struct RGBQUAD {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    bool operator==(const RGBQUAD&) const = default;
};

// The allocator of pixel buffers: new elements are left uninitialised, since
// the buffers are cleared or written in full right after they are made.
void* AllocatePixels(std::size_t bytes);
void FreePixels(void* p) noexcept;

// Memory of another owner (a shared-memory segment an X server has just
// written a grab into) handed to the next pixel buffer of exactly that many
// bytes: that bitmap's pixels are then this memory, written once where they
// stay, and release(p) runs instead of free when the bitmap goes. Cancel
// takes back an offer nothing has used.
void AdoptPixelsForNextBuffer(void* p, std::size_t bytes, std::function<void(void*)> release);
void CancelAdoptedPixels() noexcept;

template <class T> struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U> PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { FreePixels(p); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
};
using PixelBuffer = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Keeps freed image memory (up to 256 MiB) in the process for the next
// image instead of handing it back to the kernel, which would have to fault
// every page in again: zooming and rotating make and drop full-size images
// all the time. Called once at start by the program and the benchmarks.
void TunePixelAllocator();
// Hands the freed memory kept that way back to the kernel: for when large
// images have gone for good (a floating selection committed).
void ReturnFreedPixels();

// Largest bitmap this layer makes: keeps every byte count within 32 bits.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t{1} << 30;

// True when a, b and a x b are all within 0..limit (without overflowing).
[[nodiscard]] constexpr bool ProductWithin(std::int64_t a, std::int64_t b, std::int64_t limit)
{
    return a >= 0 && b >= 0 && a <= limit && b <= limit && (a == 0 || b <= limit / a);
}

// Row length in bytes, padded to 4 bytes, or -1 when out of range.
[[nodiscard]] std::int64_t PaddedRowBytes(std::int64_t width, int bitsPerPixel);

// A bitmap: rows top-down, each padded to 4 bytes. 1, 4 and 8 bits carry a
// colour table; 16 bits carry 5-5-5 or 5-6-5 masks; 24 and 32 bits hold
// blue, green, red (and an unused byte) per pixel.
class Bitmap {
public:
    // Returns null for a size or depth that cannot be made. Without clear
    // the pixels are left unset, for callers that write every byte.
    static std::shared_ptr<Bitmap> Create(int width, int height, int bitsPerPixel, bool clear = true);

    [[nodiscard]] int Width() const { return m_width; }
    [[nodiscard]] int Height() const { return m_height; }
    [[nodiscard]] int BitsPerPixel() const { return m_bpp; }
    [[nodiscard]] std::size_t Stride() const { return m_stride; }
    [[nodiscard]] bool IsMonochrome() const { return m_bpp == 1; }

    std::uint8_t* Row(int y) { return m_bits.data() + static_cast<std::size_t>(y) * m_stride; }
    [[nodiscard]] const std::uint8_t* Row(int y) const
    {
        return m_bits.data() + static_cast<std::size_t>(y) * m_stride;
    }
    PixelBuffer& Bits() { return m_bits; }
    [[nodiscard]] const PixelBuffer& Bits() const { return m_bits; }

    // Colour table for 1, 4 and 8 bits (a monochrome bitmap has black, white).
    std::vector<RGBQUAD> colorTable;
    // 16 bits: true for 5-6-5, false for 5-5-5.
    bool rgb565 = false;

    // Raw pixel value (index, 16-bit word, 0x00RRGGBB) and pixel as 0x00RRGGBB.
    [[nodiscard]] std::uint32_t GetValue(int x, int y) const;
    void SetValue(int x, int y, std::uint32_t v);
    [[nodiscard]] std::uint32_t GetRgb(int x, int y) const;
    // The value that stands for the colour 0x00RRGGBB in this bitmap.
    [[nodiscard]] std::uint32_t ValueOfRgb(std::uint32_t rgb) const;
    [[nodiscard]] std::uint32_t RgbOfValue(std::uint32_t v) const;
    [[nodiscard]] std::uint32_t ValueMask() const;

private:
    Bitmap() = default;
    int m_width = 0;
    int m_height = 0;
    int m_bpp = 0;
    std::size_t m_stride = 0;
    PixelBuffer m_bits;
};

using BitmapPtr = std::shared_ptr<Bitmap>;

// BITMAP record as GetObject gives it.
struct BITMAP {
    int bmWidth = 0;
    int bmHeight = 0;
    int bmWidthBytes = 0;
    int bmPlanes = 0;
    int bmBitsPixel = 0;
};
[[nodiscard]] BITMAP GetObject(const Bitmap& bm);

enum PenStyle { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_NULL = 5 };
struct Pen {
    PenStyle style = PS_SOLID;
    int width = 1;
    COLORREF color = kBlack;
};
struct Brush {
    bool null = false; // NULL_BRUSH when true
    COLORREF color = kWhite;
};

enum Rop2 { R2_XORPEN = 7, R2_COPYPEN = 13 };
enum StretchMode { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum DeviceCap { BITSPIXEL = 12, PLANES = 14, RASTERCAPS = 38, HORZRES = 8, VERTRES = 10 };
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_STRETCHBLT = 0x0800;

constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
constexpr std::uint32_t DSTINVERT = 0x00550009;
constexpr std::uint32_t PATCOPY = 0x00F00021;
constexpr std::uint32_t PATINVERT = 0x005A0049;
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;

// A device context. The display context stands for the screen (32 bits per
// pixel, no bitmap of its own); a memory context starts with a 1 x 1
// monochrome bitmap selected, as on the platform this layer stands in for.
class Dc {
public:
    static std::unique_ptr<Dc> CreateDisplay();
    // A memory context compatible with dc (null: with the display).
    static std::unique_ptr<Dc> CreateCompatible(const Dc* dc);

    [[nodiscard]] bool IsDisplay() const { return m_display; }

    // Selects a bitmap and returns the previous one (null for the display).
    BitmapPtr SelectObject(BitmapPtr bm);
    [[nodiscard]] const BitmapPtr& Selected() const { return m_bitmap; }

    COLORREF SetTextColor(COLORREF c);
    COLORREF SetBkColor(COLORREF c);
    [[nodiscard]] COLORREF GetTextColor() const { return m_text; }
    [[nodiscard]] COLORREF GetBkColor() const { return m_bk; }
    int SetROP2(int rop2);
    [[nodiscard]] int GetROP2() const { return m_rop2; }
    int SetStretchBltMode(int mode);
    [[nodiscard]] int GetStretchBltMode() const { return m_stretch; }
    Pen SelectPen(const Pen& p);
    Brush SelectBrush(const Brush& b);
    [[nodiscard]] const Pen& GetPen() const { return m_pen; }
    [[nodiscard]] const Brush& GetBrush() const { return m_brush; }

    [[nodiscard]] int GetDeviceCaps(int index) const;

private:
    Dc() = default;
    bool m_display = false;
    BitmapPtr m_bitmap;
    COLORREF m_text = kBlack;
    COLORREF m_bk = kWhite;
    int m_rop2 = R2_COPYPEN;
    int m_stretch = BLACKONWHITE;
    Pen m_pen;
    Brush m_brush;
};

// A bitmap in the format of dc: monochrome when dc holds a monochrome
// bitmap, else the display's 32 bits. Null for sizes that cannot be made.
// Without clear the pixels are left unset, for callers that write them all.
BitmapPtr CreateCompatibleBitmap(const Dc& dc, int width, int height, bool clear = true);
// A bitmap of the given planes x bits (1 plane: 1, 4, 8, 16, 24 or 32 bits),
// cleared to 0; a monochrome bitmap gets the colour table black, white.
BitmapPtr CreateBitmap(int width, int height, int planes, int bitsPerPixel);

bool BitBlt(Dc& dst, int x, int y, int w, int h, const Dc* src, int sx, int sy, std::uint32_t rop);
// Nearest-neighbour stretch; negative widths or heights mirror.
bool StretchBlt(Dc& dst, int x, int y, int w, int h, const Dc* src, int sx, int sy, int sw, int sh, std::uint32_t rop);
bool PatBlt(Dc& dst, int x, int y, int w, int h, std::uint32_t rop);
// Outline with the pen (mixed by ROP2), inside filled with the brush.
bool Rectangle(Dc& dst, int left, int top, int right, int bottom);

// The pixel offsets of one dash-dot period of the platform's cosmetic pen:
// dash, gap, dot, gap. Returns whether step i along a line is drawn.
[[nodiscard]] bool DashDotOn(int step);

// Source index for destination index d of a nearest-neighbour stretch of
// srcLen pixels onto dstLen pixels (both > 0): the centre of destination
// pixel d mapped back into the source, truncated.
[[nodiscard]] inline int StretchSourceIndex(int d, int srcLen, int dstLen)
{
    return static_cast<int>((static_cast<std::int64_t>(2 * d + 1) * srcLen) / (2 * static_cast<std::int64_t>(dstLen)));
}

} // namespace gdi
