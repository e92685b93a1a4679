// Kapsel - memory device contexts and device-dependent bitmaps.
#include "platform/gdi/gdi.h"

#include <functional>

#include <unordered_map>

#include <atomic>
#include <mutex>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <sys/mman.h>

namespace gdi {

namespace {

// Process-wide adoption record: at most one standing offer (pointer, exact byte count, release)
// and, for each adopted buffer now in use, the release that frees it, all guarded by lock.
struct AdoptedPixels {
    std::mutex lock;
    void* offered = nullptr;
    std::size_t offeredBytes = 0;
    std::function<void(void*)> offeredRelease;
    // Keyed by buffer address; FreePixels looks each freed pointer up here to choose between its
    // release and free.
    std::unordered_map<void*, std::function<void(void*)>> live;
    // Read without the lock, so that the ordinary allocations and frees of
    // every image and block pass by: an offer standing, adopted buffers alive.
    std::atomic<bool> anyOffered{false};
    std::atomic<std::size_t> liveCount{0};
};

AdoptedPixels& Adopted()
{
    // A function-local static, so it is built on first use, whichever of these functions runs
    // first.
    static AdoptedPixels a;
    return a;
}

} // namespace

// A new offer replaces any earlier unused one; the earlier release is dropped without being
// called.
void AdoptPixelsForNextBuffer(void* p, std::size_t bytes, std::function<void(void*)> release)
{
    AdoptedPixels& a = Adopted();
    std::lock_guard<std::mutex> guard(a.lock);
    a.offered = p;
    a.offeredBytes = bytes;
    a.offeredRelease = std::move(release);
    // Set under the lock after the fields; AllocatePixels reads it only as a hint and rechecks
    // offered under the lock.
    a.anyOffered.store(true);
}

void CancelAdoptedPixels() noexcept
{
    AdoptedPixels& a = Adopted();
    std::lock_guard<std::mutex> guard(a.lock);
    a.offered = nullptr;
    a.offeredBytes = 0;
    a.offeredRelease = nullptr;
    a.anyOffered.store(false);
}

void* AllocatePixels(std::size_t bytes)
{
    // With no offer standing, the mutex is never taken. Only a request of exactly offeredBytes
    // takes the offer; any other size goes to malloc and leaves the offer standing.
    if (AdoptedPixels& a = Adopted(); a.anyOffered.load()) {
        std::lock_guard<std::mutex> guard(a.lock);
        if (a.offered && a.offeredBytes == bytes) {
            void* p = a.offered;
            // The release moves into the live map, and the offer is cleared, so a second buffer of
            // the same size cannot get the same memory.
            a.live[p] = std::move(a.offeredRelease);
            a.liveCount.store(a.live.size());
            a.offered = nullptr;
            a.offeredBytes = 0;
            a.anyOffered.store(false);
            return p;
        }
    }
    // malloc(0) may return null, which would read as failure, so a zero-byte buffer (a 0 x 0
    // bitmap) asks for one byte.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p)
        throw std::bad_alloc();
    // Large images in 2 MB pages where the kernel offers them on request:
    // walking an image down its columns (quarter turns, rotations) touches a
    // new 4 KB page every row, more than the TLB holds.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (bytes >= 4 * kHuge) {
        // begin rounds the start up and end rounds the end down to 2 MB boundaries, so only whole
        // huge pages inside the block are advised: 8 MiB starting 16 bytes past a boundary covers
        // three pages.
        const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
        // The advice is a hint; its result is not checked, and the block is used the same either
        // way.
        if (end > begin)
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return p;
}

void FreePixels(void* p) noexcept
{
    std::function<void(void*)> release;
    // While no adopted buffer is live, frees skip the mutex entirely.
    if (AdoptedPixels& a = Adopted(); a.liveCount.load() != 0) {
        std::lock_guard<std::mutex> guard(a.lock);
        auto it = a.live.find(p);
        if (it != a.live.end()) {
            release = std::move(it->second);
            a.live.erase(it);
            a.liveCount.store(a.live.size());
        }
    }
    // The release runs after the guard's scope has closed, so it never runs while the adoption
    // lock is held.
    if (release)
        release(p);
    else
        std::free(p);
}

void TunePixelAllocator()
{
    // glibc settings: blocks below 256 MiB come from the heap instead of their own mmap, and up to
    // that much free space at the heap top is kept instead of trimmed.
    constexpr int kKeep = 256 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kKeep);
    ::mallopt(M_TRIM_THRESHOLD, kKeep);
}

// malloc_trim(0) gives free heap memory back to the kernel with no padding kept, undoing the
// retention TunePixelAllocator sets up.
void ReturnFreedPixels()
{
    ::malloc_trim(0);
}

bool IsRectEmpty(const RECT& r)
{
    // Inverted rectangles also count as empty; call NormalizeRect first when the corner order is
    // unknown.
    return r.right <= r.left || r.bottom <= r.top;
}

RECT NormalizeRect(RECT r)
{
    // Each axis is ordered on its own: (5, 8, 1, 2) becomes (1, 2, 5, 8).
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

bool IntersectRect(RECT* out, const RECT& a, const RECT& b)
{
    // Overlap is the larger start and the smaller end on each axis: (0,0,10,10) and (5,5,20,20)
    // give (5,5,10,10).
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (IsRectEmpty(a) || IsRectEmpty(b) || IsRectEmpty(r)) {
        *out = RECT{};
        return false;
    }
    *out = r;
    return true;
}

bool PtInRect(const RECT& r, POINT p)
{
    // Left and top are inside, right and bottom outside: (0,0,4,4) holds (3,3) but not (4,0).
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

void OffsetRect(RECT& r, std::int32_t dx, std::int32_t dy)
{
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

std::int64_t PaddedRowBytes(std::int64_t width, int bitsPerPixel)
{
    // The width cap keeps width * 32 far inside 64 bits; a negative width or a depth outside 1..32
    // gives -1.
    if (width < 0 || bitsPerPixel <= 0 || bitsPerPixel > 32 || width > (std::int64_t{1} << 31))
        return -1;
    // Bits are rounded up to a multiple of 32, then turned into bytes: width 3 at 24 bits is 72
    // bits, then 96, so 12 bytes; width 10 at 1 bit is 10 bits, then 32, so 4 bytes.
    return ((width * bitsPerPixel + 31) & ~std::int64_t{31}) / 8;
}

static bool ValidDepth(int bpp)
{
    // Only these six depths are ever made, so the default branches of GetValue and SetValue are
    // reached only at 32 bits.
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

std::shared_ptr<Bitmap> Bitmap::Create(int width, int height, int bitsPerPixel, bool clear)
{
    if (width < 0 || height < 0 || !ValidDepth(bitsPerPixel))
        return nullptr;
    const std::int64_t stride = PaddedRowBytes(width, bitsPerPixel);
    // ProductWithin keeps stride x height within kMaxBitmapBytes without overflowing, so the
    // size_t cast below is exact.
    if (stride < 0 || !ProductWithin(stride, height, kMaxBitmapBytes))
        return nullptr;
    std::shared_ptr<Bitmap> bm;
    try {
        bm.reset(new Bitmap());
        // PixelAllocator's construct leaves new bytes unset, so without clear the buffer keeps
        // what it held; this is how adopted memory keeps its pixels.
        bm->m_bits.resize(static_cast<std::size_t>(stride * height));
        if (clear && !bm->m_bits.empty())
            std::memset(bm->m_bits.data(), 0, bm->m_bits.size());
    } catch (const std::bad_alloc&) {
        // A bad_alloc from new or from AllocatePixels gives null, the same as an invalid size.
        return nullptr;
    }
    bm->m_width = width;
    bm->m_height = height;
    bm->m_bpp = bitsPerPixel;
    bm->m_stride = static_cast<std::size_t>(stride);
    // Monochrome gets black then white; 4 and 8 bits get 16 or 256 black entries for the caller to
    // fill; 16, 24 and 32 bits keep an empty table.
    if (bitsPerPixel == 1)
        bm->colorTable = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    else if (bitsPerPixel <= 8)
        bm->colorTable.assign(std::size_t{1} << bitsPerPixel, RGBQUAD{});
    return bm;
}

// 24 and 32 bits share 0xFFFFFF, so every masked write leaves the unused top byte of a 32-bit
// pixel at 0.
std::uint32_t Bitmap::ValueMask() const
{
    switch (m_bpp) {
    case 1:
        return 0x1;
    case 4:
        return 0xF;
    case 8:
        return 0xFF;
    case 16:
        return 0xFFFF;
    default:
        return 0xFFFFFF;
    }
}

// No bounds checks: x and y must lie inside the bitmap; Transfer and MixPixel clip before calling.
std::uint32_t Bitmap::GetValue(int x, int y) const
{
    const std::uint8_t* row = Row(y);
    switch (m_bpp) {
    case 1:
        // The leftmost pixel is the high bit of its byte: x = 10 reads byte 1, bit 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
        // Even x is the high nibble and odd x the low one.
        return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8:
        return row[x];
    case 16:
        // 16 and 24 bits are built little-endian byte by byte, so rows need no alignment; the
        // blue, green, red bytes of 24 bits come out as 0x00RRGGBB.
        return static_cast<std::uint32_t>(row[2 * x]) | (static_cast<std::uint32_t>(row[2 * x + 1]) << 8);
    case 24: {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16);
    }
    default: {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * static_cast<std::size_t>(x), 4);
        // The unused top byte is dropped, so a 32-bit value always equals its 0x00RRGGBB colour.
        return v & 0xFFFFFFu;
    }
    }
}

void Bitmap::SetValue(int x, int y, std::uint32_t v)
{
    std::uint8_t* row = Row(y);
    switch (m_bpp) {
    case 1: {
        // Same bit order as GetValue: 0x80 is the first pixel of the byte.
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        if (v & 1)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= static_cast<std::uint8_t>(~bit);
        break;
    }
    case 4: {
        std::uint8_t& b = row[x >> 1];
        // Keeps the other nibble of the shared byte; only the low 4 bits of v are stored.
        b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (v & 0x0F))
                    : static_cast<std::uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
        break;
    }
    case 8:
        row[x] = static_cast<std::uint8_t>(v);
        break;
    case 16:
        row[2 * x] = static_cast<std::uint8_t>(v);
        row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        break;
    case 24: {
        std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        break;
    }
    default: {
        // The top byte is written as 0, matching what GetValue returns.
        const std::uint32_t w = v & 0xFFFFFFu;
        std::memcpy(row + 4 * static_cast<std::size_t>(x), &w, 4);
        break;
    }
    }
}

static std::uint32_t Expand5(std::uint32_t v)
{
    // Widens a 5-bit channel to 8 bits by repeating its top bits in the low ones: 0 gives 0, 16
    // gives 132, 31 gives 255.
    return (v << 3) | (v >> 2);
}
static std::uint32_t Expand6(std::uint32_t v)
{
    // The 6-bit green of 5-6-5: 32 gives 130 and 63 gives 255.
    return (v << 2) | (v >> 4);
}

std::uint32_t Bitmap::RgbOfValue(std::uint32_t v) const
{
    switch (m_bpp) {
    case 1:
    case 4:
    case 8: {
        // An index past the table reads as black and never reads outside the table.
        if (v >= colorTable.size())
            return 0;
        const RGBQUAD& q = colorTable[v];
        return (static_cast<std::uint32_t>(q.rgbRed) << 16) | (static_cast<std::uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
    }
    case 16:
        // 5-6-5 takes red from bits 11-15 and six bits of green; 5-5-5 takes red from bits 10-14
        // and ignores bit 15.
        if (rgb565)
            return (Expand5((v >> 11) & 0x1F) << 16) | (Expand6((v >> 5) & 0x3F) << 8) | Expand5(v & 0x1F);
        return (Expand5((v >> 10) & 0x1F) << 16) | (Expand5((v >> 5) & 0x1F) << 8) | Expand5(v & 0x1F);
    default:
        return v & 0xFFFFFFu;
    }
}

std::uint32_t Bitmap::ValueOfRgb(std::uint32_t rgb) const
{
    const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (m_bpp) {
    case 1:
    case 4:
    case 8: {
        std::uint32_t best = 0;
        // -1 marks that nothing has been compared yet; ties keep the lower index, and an empty
        // table yields 0.
        std::int64_t bestDist = -1;
        for (std::size_t i = 0; i < colorTable.size(); ++i) {
            const RGBQUAD& q = colorTable[i];
            const std::int64_t dr = static_cast<std::int64_t>(q.rgbRed) - r;
            const std::int64_t dg = static_cast<std::int64_t>(q.rgbGreen) - g;
            const std::int64_t db = static_cast<std::int64_t>(q.rgbBlue) - b;
            const std::int64_t d = dr * dr + dg * dg + db * db;
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = static_cast<std::uint32_t>(i);
            }
        }
        return best;
    }
    case 16:
        if (rgb565)
            return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    default:
        return rgb & 0xFFFFFFu;
    }
}

std::uint32_t Bitmap::GetRgb(int x, int y) const
{
    return RgbOfValue(GetValue(x, y));
}

BITMAP GetObject(const Bitmap& bm)
{
    BITMAP b;
    b.bmWidth = bm.Width();
    b.bmHeight = bm.Height();
    // The platform reports device-dependent rows padded to 2 bytes.
    b.bmWidthBytes = static_cast<int>(((static_cast<std::int64_t>(bm.Width()) * bm.BitsPerPixel() + 15) / 16) * 2);
    b.bmPlanes = 1;
    b.bmBitsPixel = bm.BitsPerPixel();
    return b;
}

// ---------------------------------------------------------------------------
// Device contexts

std::unique_ptr<Dc> Dc::CreateDisplay()
{
    // A display context holds no bitmap, so SelectObject and the drawing calls here return null or
    // false for it.
    std::unique_ptr<Dc> dc(new Dc());
    dc->m_display = true;
    return dc;
}

std::unique_ptr<Dc> Dc::CreateCompatible(const Dc* /*dc*/)
{
    std::unique_ptr<Dc> dc(new Dc());
    // Each memory context starts with its own 1 x 1 monochrome bitmap, which CreateBitmap clears.
    dc->m_bitmap = CreateBitmap(1, 1, 1, 1);
    return dc;
}

BitmapPtr Dc::SelectObject(BitmapPtr bm)
{
    // Selecting null, or selecting into the display, changes nothing and returns null, so a memory
    // context always keeps some bitmap selected.
    if (m_display || !bm)
        return nullptr;
    // After the swap bm holds the previous bitmap; the caller shares its ownership and can select
    // it back later.
    std::swap(m_bitmap, bm);
    return bm;
}

COLORREF Dc::SetTextColor(COLORREF c)
{
    // Each setter swaps, so the argument returns holding the previous value for the caller to
    // restore later.
    std::swap(m_text, c);
    return c;
}
COLORREF Dc::SetBkColor(COLORREF c)
{
    std::swap(m_bk, c);
    return c;
}
int Dc::SetROP2(int rop2)
{
    std::swap(m_rop2, rop2);
    return rop2;
}
int Dc::SetStretchBltMode(int mode)
{
    std::swap(m_stretch, mode);
    return mode;
}
Pen Dc::SelectPen(const Pen& p)
{
    Pen old = m_pen;
    m_pen = p;
    return old;
}
Brush Dc::SelectBrush(const Brush& b)
{
    Brush old = m_brush;
    m_brush = b;
    return old;
}

int Dc::GetDeviceCaps(int index) const
{
    switch (index) {
    case RASTERCAPS:
        return RC_BITBLT | RC_STRETCHBLT; // true colour: never RC_PALETTE
    case BITSPIXEL:
        // A memory context reports its selected bitmap's depth, so one still holding its initial
        // bitmap reports 1.
        return m_display || !m_bitmap ? 32 : m_bitmap->BitsPerPixel();
    case PLANES:
        return 1;
    default:
        // Every other index, HORZRES and VERTRES included, gives 0.
        return 0;
    }
}

BitmapPtr CreateCompatibleBitmap(const Dc& dc, int width, int height, bool clear)
{
    // Follows the context's current bitmap: a new memory context still holding its 1 x 1
    // monochrome bitmap yields a monochrome bitmap, while the display context gives 32 bits.
    const bool mono = !dc.IsDisplay() && dc.Selected() && dc.Selected()->IsMonochrome();
    return Bitmap::Create(width, height, mono ? 1 : 32, clear);
}

BitmapPtr CreateBitmap(int width, int height, int planes, int bitsPerPixel)
{
    // Bitmap::Create checks the depth, and clear keeps its default of true.
    if (planes != 1)
        return nullptr;
    return Bitmap::Create(width, height, bitsPerPixel);
}

// ---------------------------------------------------------------------------
// Block transfers

namespace {

// Source matters when codes i and i + 2 differ (they differ only in the source bit; i in 0, 1, 4,
// 5 gives mask 0x33): 0xCC gives 0xFF & 0x33, nonzero; 0xF0 gives 0xCC & 0x33 = 0.
inline bool RopUsesSource(std::uint8_t code)
{
    return ((code >> 2) ^ code) & 0x33;
}
// The same test on the pattern bit, comparing i with i + 4 for i in 0..3: 0xF0 uses the pattern
// and 0xCC does not.
inline bool RopUsesPattern(std::uint8_t code)
{
    return ((code >> 4) ^ code) & 0x0F;
}

// The ternary raster operation: bit i of code is the result for
// pattern = i bit 2, source = i bit 1, destination = i bit 0.
inline std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    switch (code) {
    case 0xCC:
        return s;
    case 0x88:
        return s & d;
    case 0xEE:
        return s | d;
    case 0x66:
        return s ^ d;
    case 0x33:
        return ~s;
    case 0x55:
        return ~d;
    case 0xF0:
        return p;
    case 0x5A:
        return p ^ d;
    case 0x00:
        return 0;
    case 0xFF:
        return ~0u;
    default:
        break;
    }
    std::uint32_t r = 0;
    // Other codes are built as a sum of minterms on all 32 bits at once: 0x88 sets bits 3 and 7,
    // so ~p&s&d | p&s&d, which is s&d.
    for (int i = 0; i < 8; ++i) {
        if ((code >> i) & 1)
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    // Bits above the pixel width, for example from ~s, are left for the caller to mask.
    return r;
}

// Maps a source value to the destination's value domain by the platform's
// rules: monochrome to colour takes the destination's text colour for 0 and
// background colour for 1; colour to monochrome gives 1 where the source pixel
// is the source context's background colour.
struct ValueConverter {
    const Bitmap& src;
    const Bitmap& dst;
    // The case is chosen once in the constructor, so each pixel costs only a switch.
    enum Kind { Raw, MonoToColor, ColorToMono, ViaRgb } kind = Raw;
    std::uint32_t text = 0, bk = 0, srcBk = 0;

    ValueConverter(const Dc& dstDc, const Bitmap& d, const Dc& srcDc, const Bitmap& s) : src(s), dst(d)
    {
        if (s.IsMonochrome() && !d.IsMonochrome()) {
            kind = MonoToColor;
            // The text and background colours are turned into destination values once, through the
            // destination's table or masks.
            text = d.ValueOfRgb(ColorToPixel(dstDc.GetTextColor()));
            bk = d.ValueOfRgb(ColorToPixel(dstDc.GetBkColor()));
        } else if (!s.IsMonochrome() && d.IsMonochrome()) {
            kind = ColorToMono;
            // Kept as 0x00RRGGBB; each source value goes to RGB and is compared exactly.
            srcBk = ColorToPixel(srcDc.GetBkColor());
        } else if (s.BitsPerPixel() == d.BitsPerPixel() &&
                   (s.BitsPerPixel() > 16 || (s.BitsPerPixel() == 16 && s.rgb565 == d.rgb565) ||
                    (s.BitsPerPixel() <= 8 && s.colorTable == d.colorTable))) {
            // Raw only when a value means the same colour in both bitmaps: the same depth plus,
            // for 16 bits, the same masks, and for up to 8 bits, equal colour tables.
            kind = Raw;
        } else {
            // Anything else goes through RGB and back, which for an indexed destination is a
            // nearest-colour search for each pixel.
            kind = ViaRgb;
        }
    }
    std::uint32_t operator()(std::uint32_t v) const
    {
        switch (kind) {
        case MonoToColor:
            return v ? bk : text;
        case ColorToMono:
            return src.RgbOfValue(v) == srcBk ? 1u : 0u;
        case ViaRgb:
            return dst.ValueOfRgb(src.RgbOfValue(v));
        default:
            return v;
        }
    }
};

struct Span {
    int start;     // destination start after normalising
    int length;    // destination length
    int srcStart;  // source start after normalising
    int srcLength; // source length
    // True when exactly one of the two extents was negative; two negatives cancel.
    bool mirror;
};

Span NormaliseSpan(int x, int w, int sx, int sw)
{
    bool mirror = false;
    if (w < 0) {
        // A negative extent moves the start to the other end: x = 10, w = -4 becomes x = 6, w = 4.
        x += w;
        w = -w;
        mirror = !mirror;
    }
    if (sw < 0) {
        sx += sw;
        sw = -sw;
        mirror = !mirror;
    }
    return Span{x, w, sx, sw, mirror};
}

inline int SourceIndex(const Span& s, int d)
{
    // Equal lengths map one to one; otherwise nearest neighbour, so 3 source pixels onto 6 read 0,
    // 0, 1, 1, 2, 2.
    int i = (s.length == s.srcLength) ? d : StretchSourceIndex(d, s.srcLength, s.length);
    // Mirroring reverses the offset within the source span: with srcLength 4, offset 0 reads 3.
    if (s.mirror)
        i = s.srcLength - 1 - i;
    return s.srcStart + i;
}

bool Transfer(Dc& dstDc, int x, int y, int w, int h, const Dc* srcDc, int sx, int sy, int sw, int sh, std::uint32_t rop)
{
    // The raster code is bits 16-23 of the dword: SRCCOPY 0x00CC0020 gives 0xCC.
    const std::uint8_t code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
    const bool useSrc = RopUsesSource(code);
    if (dstDc.IsDisplay() || !dstDc.Selected())
        return false;
    if (useSrc && (!srcDc || srcDc->IsDisplay() || !srcDc->Selected()))
        return false;
    // An empty area draws nothing, yet still succeeds.
    if (w == 0 || h == 0 || (useSrc && (sw == 0 || sh == 0)))
        return true;
    if (!useSrc) {
        // Without a source, the source extents equal the destination's, so only the destination
        // span matters.
        sw = w;
        sh = h;
    }
    Bitmap& dst = *dstDc.Selected();
    const Span hs = NormaliseSpan(x, w, sx, sw);
    const Span vs = NormaliseSpan(y, h, sy, sh);
    // Clipping is done in 64 bits so that start + length cannot overflow; the source mapping still
    // counts from hs.start, so clipped-off pixels shift nothing.
    const int x0 = std::max(hs.start, 0), x1 = std::min<std::int64_t>(std::int64_t{hs.start} + hs.length, dst.Width());
    const int y0 = std::max(vs.start, 0), y1 = std::min<std::int64_t>(std::int64_t{vs.start} + vs.length, dst.Height());
    if (x0 >= x1 || y0 >= y1)
        return true;

    const std::uint32_t mask = dst.ValueMask();
    std::uint32_t pattern = 0;
    if (RopUsesPattern(code)) {
        const Brush& br = dstDc.GetBrush();
        // A null brush gives pattern 0; the operation still runs.
        pattern = br.null ? 0 : dst.ValueOfRgb(ColorToPixel(br.color));
    }

    // Column map once per call.
    std::vector<int> columns;
    if (useSrc) {
        // One source column for each destination column, computed once for all rows; it may fall
        // outside the source and is checked later.
        columns.resize(static_cast<std::size_t>(x1 - x0));
        for (int dx = x0; dx < x1; ++dx)
            columns[static_cast<std::size_t>(dx - x0)] = SourceIndex(hs, dx - hs.start);
    }

    if (!useSrc) {
        for (int dy = y0; dy < y1; ++dy) {
            if (dst.BitsPerPixel() == 32) {
                // At 32 bits the raw value is the whole word, so the row is written as uint32
                // values without SetValue.
                auto* row = reinterpret_cast<std::uint32_t*>(dst.Row(dy));
                for (int dx = x0; dx < x1; ++dx)
                    row[dx] = Rop3(code, pattern, 0, row[dx]) & mask;
            } else {
                for (int dx = x0; dx < x1; ++dx)
                    dst.SetValue(dx, dy, Rop3(code, pattern, 0, dst.GetValue(dx, dy)) & mask);
            }
        }
        return true;
    }

    const Bitmap& src = *srcDc->Selected();
    const ValueConverter convert(dstDc, dst, *srcDc, src);
    // Two 32-bit bitmaps always get a Raw converter, so these paths skip it.
    const bool fast32 = dst.BitsPerPixel() == 32 && src.BitsPerPixel() == 32;
    bool allColumnsIn = true;
    // Checked once, so the copy path below indexes without per-pixel tests.
    for (int c : columns)
        allColumnsIn = allColumnsIn && c >= 0 && c < src.Width();
    // The last source row copied and the destination row it went to, for the repeated-row
    // shortcut.
    int lastSourceRow = -1, lastDestRow = -1;
    for (int dy = y0; dy < y1; ++dy) {
        const int syy = SourceIndex(vs, dy - vs.start);
        // Destination rows whose source row falls outside the source are left untouched.
        if (syy < 0 || syy >= src.Height())
            continue;
        if (fast32 && code == 0xCC && allColumnsIn) {
            auto* drow = reinterpret_cast<std::uint32_t*>(dst.Row(dy));
            if (syy == lastSourceRow) {
                // A stretched row repeats the row above it.
                std::memcpy(drow + x0, reinterpret_cast<const std::uint32_t*>(dst.Row(lastDestRow)) + x0,
                            static_cast<std::size_t>(x1 - x0) * 4);
            } else {
                const auto* srow = reinterpret_cast<const std::uint32_t*>(src.Row(syy));
                // Offset so that col[dx] is indexed by destination x directly.
                const int* col = columns.data() - x0;
                for (int dx = x0; dx < x1; ++dx)
                    drow[dx] = srow[col[dx]] & 0xFFFFFFu;
            }
            lastSourceRow = syy;
            lastDestRow = dy;
            continue;
        }
        if (fast32) {
            auto* drow = reinterpret_cast<std::uint32_t*>(dst.Row(dy));
            const auto* srow = reinterpret_cast<const std::uint32_t*>(src.Row(syy));
            for (int dx = x0; dx < x1; ++dx) {
                const int sxx = columns[static_cast<std::size_t>(dx - x0)];
                // Columns outside the source leave those destination pixels as they were.
                if (sxx < 0 || sxx >= src.Width())
                    continue;
                drow[dx] = Rop3(code, pattern, srow[sxx] & 0xFFFFFFu, drow[dx]) & 0xFFFFFFu;
            }
            continue;
        }
        for (int dx = x0; dx < x1; ++dx) {
            const int sxx = columns[static_cast<std::size_t>(dx - x0)];
            if (sxx < 0 || sxx >= src.Width())
                continue;
            // The source value is converted to the destination's domain first, so the raster
            // operation works on destination bits.
            const std::uint32_t s = convert(src.GetValue(sxx, syy));
            dst.SetValue(dx, dy, Rop3(code, pattern, s, dst.GetValue(dx, dy)) & mask);
        }
    }
    return true;
}

} // namespace

bool BitBlt(Dc& dst, int x, int y, int w, int h, const Dc* src, int sx, int sy, std::uint32_t rop)
{
    // No mirroring here: negative sizes fail, where StretchBlt would flip.
    if (w < 0 || h < 0)
        return false;
    return Transfer(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlt(Dc& dst, int x, int y, int w, int h, const Dc* src, int sx, int sy, int sw, int sh, std::uint32_t rop)
{
    return Transfer(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

bool PatBlt(Dc& dst, int x, int y, int w, int h, std::uint32_t rop)
{
    const std::uint8_t code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
    // Codes that read the source fail here, since PatBlt has none.
    if (RopUsesSource(code))
        return false;
    return Transfer(dst, x, y, w, h, nullptr, 0, 0, w, h, rop);
}

bool DashDotOn(int step)
{
    // 9 on, 6 off, 3 on, 6 off.
    const int s = step % 24;
    // Period 24, on at steps 0-8 and 15-17: step 30 is 6 within the period, so it is on.
    return s < 9 || (s >= 15 && s < 18);
}

static void MixPixel(Bitmap& bm, int x, int y, std::uint32_t value, int rop2)
{
    // Pixels outside the bitmap are dropped, so shapes may extend past its edges.
    if (x < 0 || y < 0 || x >= bm.Width() || y >= bm.Height())
        return;
    // XOR mixes with the existing value, masked to the depth; every other ROP2 replaces the value.
    if (rop2 == R2_XORPEN)
        bm.SetValue(x, y, (bm.GetValue(x, y) ^ value) & bm.ValueMask());
    else
        bm.SetValue(x, y, value);
}

bool Rectangle(Dc& dc, int left, int top, int right, int bottom)
{
    if (dc.IsDisplay() || !dc.Selected())
        return false;
    Bitmap& bm = *dc.Selected();
    RECT r = NormalizeRect(RECT{left, top, right, bottom});
    // Normalised first, so reversed corners draw the same box; a zero-width or zero-height box
    // draws nothing but succeeds.
    if (r.right - r.left < 1 || r.bottom - r.top < 1)
        return true;
    const int rop2 = dc.GetROP2();
    const Brush& br = dc.GetBrush();
    if (!br.null) {
        const std::uint32_t v = bm.ValueOfRgb(ColorToPixel(br.color));
        // The fill covers only the interior, one pixel in from each edge, even when the pen is
        // PS_NULL.
        for (int y = r.top + 1; y < r.bottom - 1; ++y)
            for (int x = r.left + 1; x < r.right - 1; ++x)
                MixPixel(bm, x, y, v, rop2);
    }
    const Pen& pen = dc.GetPen();
    if (pen.style == PS_NULL)
        return true;
    const std::uint32_t pv = bm.ValueOfRgb(ColorToPixel(pen.color));
    int step = 0;
    // step counts every outline pixel, drawn or not, so patterns continue round corners: a dash is
    // 18 on and 6 off, a dot 3 on and 3 off.
    auto plot = [&](int x, int y) {
        const bool on = pen.style == PS_SOLID || (pen.style == PS_DASHDOT && DashDotOn(step)) ||
                        (pen.style == PS_DASH && step % 24 < 18) || (pen.style == PS_DOT && step % 6 < 3);
        if (on)
            MixPixel(bm, x, y, pv, rop2);
        ++step;
    };
    // One closed path, clockwise from the top-left corner, each pixel once.
    const int l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
    // For (0,0,3,2): top x 0..2, right y 1, bottom x 1..0, no left pixels, which is six steps for
    // the six border pixels.
    for (int x = l; x <= rr; ++x)
        plot(x, t);
    for (int y = t + 1; y <= b; ++y)
        plot(rr, y);
    // A one-row box has no separate bottom edge and a one-column box no left edge, so no pixel is
    // plotted twice, which matters under XOR.
    if (b > t)
        for (int x = rr - 1; x >= l; --x)
            plot(x, b);
    if (rr > l)
        for (int y = b - 1; y > t; --y)
            plot(l, y);
    return true;
}

} // namespace gdi
