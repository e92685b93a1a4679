/*
 * Captures every Wayland output through the wlr-screencopy protocol and joins the frames into one
 * desktop picture. Open connects and binds the shared-memory, screencopy and xdg-output globals
 * through the registry listener, and two roundtrips fill OutputState with each output's position,
 * mode, scale, transform and logical place. Outputs and GrabOutputs refresh that state and turn it
 * into Output records placed by ComposeLayout. GrabOutputs copies each lit output into shared
 * memory, converts the rows to 0x00RRGGBB and undoes rotation or flipping with OrientFrame.
 * ComposeDesktop then blits each frame, scaled when its size differs from its place, onto one
 * canvas.
 */
#include "platform/wayland/screencopy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <wayland-client.h>

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// wl_shm formats (DRM fourcc codes, but 0 and 1 for the two mandatory ones).
constexpr std::uint32_t kArgb8888 = 0;
constexpr std::uint32_t kXrgb8888 = 1;
// Packs the four characters with the first in the lowest byte, which is how DRM fourcc codes are
// laid out.
constexpr std::uint32_t Fourcc(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(a) | (static_cast<std::uint32_t>(b) << 8) |
           (static_cast<std::uint32_t>(c) << 16) | (static_cast<std::uint32_t>(d) << 24);
}
constexpr std::uint32_t kAbgr8888 = Fourcc('A', 'B', '2', '4');
constexpr std::uint32_t kXbgr8888 = Fourcc('X', 'B', '2', '4');
constexpr std::uint32_t kXrgb2101010 = Fourcc('X', 'R', '3', '0');
constexpr std::uint32_t kArgb2101010 = Fourcc('A', 'R', '3', '0');
constexpr std::uint32_t kXbgr2101010 = Fourcc('X', 'B', '3', '0');
constexpr std::uint32_t kAbgr2101010 = Fourcc('A', 'B', '3', '0');
constexpr std::uint32_t kRgb565 = Fourcc('R', 'G', '1', '6');

// How long a compositor may take to answer before the capture is given up.
constexpr int kAnswerTimeoutMs = 5000;

// Reads four bytes in host byte order; going through memcpy means the source needs no alignment.
std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// Writes width pixels as 0x00RRGGBB. It returns false for a format it does not handle, and in that
// case dst is not written.
bool ConvertFrameRow(std::uint32_t format, const std::uint8_t* src, std::uint32_t* dst, int width)
{
    switch (format) {
    case kArgb8888:
    case kXrgb8888:
        for (int x = 0; x < width; ++x)
            dst[x] = Load32(src + 4 * x) & 0x00FFFFFFu;
        return true;
    case kAbgr8888:
    case kXbgr8888:
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = Load32(src + 4 * x);
            // In these formats red is in the low byte and is swapped with blue. For example,
            // 0x00332211 gives 0x00112233.
            dst[x] = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
        }
        return true;
    case kXrgb2101010:
    case kArgb2101010:
    case kXbgr2101010:
    case kAbgr2101010: {
        const bool bgr = format == kXbgr2101010 || format == kAbgr2101010;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = Load32(src + 4 * x);
            // Each 10-bit channel keeps its top 8 bits, so a full 1023 becomes 255.
            const std::uint32_t hi = (v >> 22) & 0xFFu, mid = (v >> 12) & 0xFFu, lo = (v >> 2) & 0xFFu;
            // In the BGR variants the lowest channel is red, so hi and lo change places.
            dst[x] = bgr ? (lo << 16) | (mid << 8) | hi : (hi << 16) | (mid << 8) | lo;
        }
        return true;
    }
    case kRgb565:
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v =
                static_cast<std::uint32_t>(src[2 * x]) | (static_cast<std::uint32_t>(src[2 * x + 1]) << 8);
            const std::uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
            // The 5- and 6-bit channels are widened by repeating their top bits, so full scale
            // stays full: a red of 31 gives (31<<3)|(31>>2) = 255, and 0 stays 0.
            dst[x] = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
        }
        return true;
    default:
        return false;
    }
}

// The low two bits of transform count quarter turns, and bit 4 marks a flipped output. For each
// target pixel the matching source pixel is found: the flip mirrors x first, the turn maps the
// coordinates, and a y-inverted frame reads its rows from the bottom.
gdi::BitmapPtr OrientFrame(const gdi::Bitmap& frame, int transform, bool yInverted)
{
    const int w = frame.Width(), h = frame.Height();
    const int turn = transform & 3;
    const bool flipped = (transform & 4) != 0;
    // An odd number of turns swaps the sides, so a 1920x1080 frame with transform 1 gives a
    // 1080x1920 result.
    const int ow = turn % 2 ? h : w, oh = turn % 2 ? w : h;
    gdi::BitmapPtr out = gdi::Bitmap::Create(ow, oh, 32, false);
    if (!out)
        return nullptr;
    for (int y = 0; y < oh; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out->Row(y));
        for (int x0 = 0; x0 < ow; ++x0) {
            const int x = flipped ? ow - 1 - x0 : x0;
            int sx = x, sy = y;
            switch (turn) {
            case 1:
                sx = y;
                sy = ow - 1 - x;
                break;
            case 2:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 3:
                sx = oh - 1 - y;
                sy = x;
                break;
            default:
                break;
            }
            if (yInverted)
                sy = h - 1 - sy;
            row[x0] = Load32(frame.Row(sy) + 4 * static_cast<std::size_t>(sx));
        }
    }
    return out;
}

// Bilinear scaling with weights in 1/256 steps. It returns null for any empty source or target
// size, or when the bitmap cannot be made.
gdi::BitmapPtr ScaleSmooth(const gdi::Bitmap& frame, int width, int height)
{
    const int sw = frame.Width(), sh = frame.Height();
    if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0)
        return nullptr;
    gdi::BitmapPtr out = gdi::Bitmap::Create(width, height, 32, false);
    if (!out)
        return nullptr;
    // Each target pixel's centre mapped back into the frame, in 1/256 of a
    // pixel; the four pixels around it weighted by distance.
    auto taps = [](int n, int from) {
        std::vector<std::pair<int, int>> t(static_cast<std::size_t>(n)); // first pixel, weight of the next
        for (int i = 0; i < n; ++i) {
            // Maps the centre of target pixel i back into the source. Scaling 3840 to 1920 gives
            // (0.5*2)-0.5 = 0.5 for i = 0, which is fixed 128: half of pixel 0 and half of pixel
            // 1.
            const double c = std::clamp((i + 0.5) * from / n - 0.5, 0.0, static_cast<double>(from - 1));
            const int fixed = static_cast<int>(std::lround(c * 256));
            int first = fixed >> 8, weight = fixed & 255;
            // At the last source pixel the weight is forced to 0, so the loop below never reads
            // the pixel past the edge.
            if (first >= from - 1) {
                first = from - 1;
                weight = 0;
            }
            t[static_cast<std::size_t>(i)] = {first, weight};
        }
        return t;
    };
    const auto xs = taps(width, sw), ys = taps(height, sh);
    auto mix = [](std::uint32_t a, std::uint32_t b, int w) {
        std::uint32_t r = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
            // The +128 rounds to nearest. Only the three colour bytes are mixed, so the top byte
            // of the result stays 0.
            r |= static_cast<std::uint32_t>((ca * (256 - w) + cb * w + 128) >> 8) << shift;
        }
        return r;
    };
    for (int y = 0; y < height; ++y) {
        const auto [y0, wy] = ys[static_cast<std::size_t>(y)];
        const auto* r0 = reinterpret_cast<const std::uint32_t*>(frame.Row(y0));
        // When the row weight is 0 the second row is the same row, so the last source row never
        // reads row y0+1.
        const auto* r1 = reinterpret_cast<const std::uint32_t*>(frame.Row(wy ? y0 + 1 : y0));
        auto* row = reinterpret_cast<std::uint32_t*>(out->Row(y));
        for (int x = 0; x < width; ++x) {
            const auto [x0, wx] = xs[static_cast<std::size_t>(x)];
            const int x1 = wx ? x0 + 1 : x0;
            row[x] = mix(mix(r0[x0], r0[x1], wx), mix(r1[x0], r1[x1], wx), wy);
        }
    }
    return out;
}

// Moves a logical rectangle to the desktop's origin and multiplies it by the layout scale,
// rounding each edge. For example, with scale 2 and bounds.left -1920, a left edge of 0 becomes
// 3840.
gdi::RECT ToPicture(const Layout& layout, const gdi::RECT& logical)
{
    auto place = [&](int v, int origin) { return static_cast<int>(std::lround((v - origin) * layout.scale)); };
    return gdi::RECT{place(logical.left, layout.bounds.left), place(logical.top, layout.bounds.top),
                     place(logical.right, layout.bounds.left), place(logical.bottom, layout.bounds.top)};
}

// Sets bounds to the union of the logical rectangles and scale to the largest output scale, so the
// densest output keeps its full pixels. It fills each output's device rectangle in place and
// leaves an empty list with a default layout.
Layout ComposeLayout(std::vector<Output>& outputs)
{
    Layout layout;
    if (outputs.empty())
        return layout;
    // Starting from the first output makes the min/max a true union, not one stretched to include
    // some fixed default rectangle.
    layout.bounds = outputs.front().logical;
    for (const Output& o : outputs) {
        layout.bounds.left = std::min(layout.bounds.left, o.logical.left);
        layout.bounds.top = std::min(layout.bounds.top, o.logical.top);
        layout.bounds.right = std::max(layout.bounds.right, o.logical.right);
        layout.bounds.bottom = std::max(layout.bounds.bottom, o.logical.bottom);
        layout.scale = std::max(layout.scale, o.scale);
    }
    for (Output& o : outputs)
        o.device = ToPicture(layout, o.logical);
    layout.desktop = ToPicture(layout, layout.bounds);
    return layout;
}

// ---------------------------------------------------------------------------

namespace {

// Raw per-output state gathered from wl_output and xdg-output events; the listeners write into it
// through their data pointer.
struct OutputState {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::uint32_t name = 0;
    std::string label;
    // Position from the geometry event; the mode below is the current one in device pixels, before
    // the transform is applied.
    int x = 0, y = 0; // wl_output geometry
    int modeWidth = 0, modeHeight = 0;
    int scale = 1, transform = 0;
    bool haveLogical = false;
    // Logical place from xdg-output. haveLogical is set only once a positive size has arrived.
    int lx = 0, ly = 0, lw = 0, lh = 0; // xdg-output logical place
};

// Filled by kFrameListener while one capture runs. The y-invert bit in flags decides how rows are
// read.
struct Frame {
    std::uint32_t format = 0, width = 0, height = 0, stride = 0;
    bool haveBuffer = false, bufferDone = false;
    bool ready = false, failed = false;
    std::uint32_t flags = 0;
};

// A memory file mapped into the process, shared with the compositor.
class SharedMemory {
public:
    // On any failed step the mapping stays null and Valid reports false; the destructor releases
    // only what was made.
    explicit SharedMemory(std::size_t size) : m_size(size)
    {
        m_fd = memfd_create("kapsel-screencopy", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(size)) != 0)
            return;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (p != MAP_FAILED)
            m_data = static_cast<std::uint8_t*>(p);
    }
    ~SharedMemory()
    {
        if (m_data)
            munmap(m_data, m_size);
        if (m_fd >= 0)
            close(m_fd);
    }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    [[nodiscard]] bool Valid() const { return m_data != nullptr; }
    [[nodiscard]] int Fd() const { return m_fd; }
    [[nodiscard]] const std::uint8_t* Data() const { return m_data; }

private:
    std::size_t m_size;
    int m_fd = -1;
    std::uint8_t* m_data = nullptr;
};

} // namespace

// Owns every proxy of the connection. The destructor removes the output objects before the
// managers and disconnects the display last, because the proxies belong to it.
struct ScreenCopy::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    zxdg_output_manager_v1* xdgManager = nullptr;
    std::vector<std::unique_ptr<OutputState>> outputs;

    ~State()
    {
        for (auto& o : outputs) {
            if (o->xdg)
                zxdg_output_v1_destroy(o->xdg);
            if (o->output)
                wl_output_destroy(o->output);
        }
        if (manager)
            zwlr_screencopy_manager_v1_destroy(manager);
        if (xdgManager)
            zxdg_output_manager_v1_destroy(xdgManager);
        if (shm)
            wl_shm_destroy(shm);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    // Dispatches the connection's events until done() holds; false when the
    // connection breaks or the compositor stays silent too long.
    template <class Done> bool DispatchUntil(Done done)
    {
        // One deadline covers the whole wait, not each poll, so repeated small events cannot
        // stretch it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        while (!done()) {
            // Events already queued are handled first, since they may already satisfy done.
            if (wl_display_dispatch_pending(display) < 0)
                return false;
            if (done())
                break;
            // prepare_read refuses while events are queued, so these are dispatched until the read
            // can be prepared.
            while (wl_display_prepare_read(display) != 0)
                if (wl_display_dispatch_pending(display) < 0)
                    return false;
            // Pending requests, such as a copy, must reach the compositor before waiting for its
            // answer. EAGAIN only means the socket was full, so the loop still goes on to poll.
            if (wl_display_flush(display) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display);
                return false;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                wl_display_cancel_read(display);
                return false;
            }
            pollfd p{wl_display_get_fd(display), POLLIN, 0};
            // Waits only for the time left. EINTR cancels the prepared read and retries against
            // the same deadline.
            const int n = poll(&p, 1, static_cast<int>(left.count()));
            if (n <= 0) {
                wl_display_cancel_read(display);
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            // Reads whatever arrived into the queue; the next pass of the loop dispatches it.
            if (wl_display_read_events(display) < 0)
                return false;
        }
        return true;
    }

    // The sync callback fires after the compositor has handled every earlier request, so all
    // events those requests caused have been dispatched by the time it returns true.
    bool Roundtrip()
    {
        bool done = false;
        wl_callback* cb = wl_display_sync(display);
        static const wl_callback_listener listener{
            [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
        wl_callback_add_listener(cb, &listener, &done);
        const bool ok = DispatchUntil([&] { return done; });
        wl_callback_destroy(cb);
        return ok;
    }

    void AddXdgOutput(OutputState& o);
    std::vector<Output> CurrentOutputs();
    gdi::BitmapPtr CaptureOutput(OutputState& o);
};

namespace {

// Keeps the position and transform from geometry, the size of the current mode only, the integer
// scale and, from version 4 on, the output's name.
const wl_output_listener kOutputListener{
    // geometry
    [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t transform) {
        auto* o = static_cast<OutputState*>(data);
        o->x = x;
        o->y = y;
        o->transform = transform;
    },
    // mode
    [](void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
        // Other advertised modes are ignored; only the current one describes what a capture
        // returns.
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            auto* o = static_cast<OutputState*>(data);
            o->modeWidth = w;
            o->modeHeight = h;
        }
    },
    // done
    [](void*, wl_output*) {},
    // scale
    [](void* data, wl_output*, std::int32_t factor) { static_cast<OutputState*>(data)->scale = factor; },
#ifdef WL_OUTPUT_NAME_SINCE_VERSION
    // name, description (version 4)
    [](void* data, wl_output*, const char* name) { static_cast<OutputState*>(data)->label = name ? name : ""; },
    [](void*, wl_output*, const char*) {},
#endif
};

const zxdg_output_v1_listener kXdgOutputListener{
    [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        auto* o = static_cast<OutputState*>(data);
        o->lx = x;
        o->ly = y;
    },
    [](void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
        auto* o = static_cast<OutputState*>(data);
        o->lw = w;
        o->lh = h;
        o->haveLogical = w > 0 && h > 0;
    },
    [](void*, zxdg_output_v1*) {},
    [](void* data, zxdg_output_v1*, const char* name) {
        auto* o = static_cast<OutputState*>(data);
        // A name already set from wl_output is kept, so xdg-output's name is used only when none
        // came.
        if (name && o->label.empty())
            o->label = name;
    },
    [](void*, zxdg_output_v1*, const char*) {},
};

// Binds the globals the capture needs, capping screencopy and xdg-output at version 3. An
// xdg-output manager announced after some outputs gets xdg objects made for those outputs here.
void RegistryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* s = static_cast<ScreenCopy::State*>(data);
    const std::string_view i(interface);
    if (i == wl_shm_interface.name) {
        s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (i == zwlr_screencopy_manager_v1_interface.name) {
        s->manager = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
    } else if (i == zxdg_output_manager_v1_interface.name) {
        s->xdgManager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        for (auto& o : s->outputs)
            s->AddXdgOutput(*o);
    } else if (i == wl_output_interface.name) {
        auto o = std::make_unique<OutputState>();
        o->name = name;
        o->output = static_cast<wl_output*>(wl_registry_bind(
            registry, name, &wl_output_interface, std::min<std::uint32_t>(version, wl_output_interface.version)));
        wl_output_add_listener(o->output, &kOutputListener, o.get());
        // AddXdgOutput does nothing until the manager is bound; the manager's branch above catches
        // up on outputs added before it.
        s->AddXdgOutput(*o);
        s->outputs.push_back(std::move(o));
    }
}

// Only outputs are tracked for removal; a removed global of any other kind is ignored.
void RegistryGlobalRemove(void* data, wl_registry*, std::uint32_t name)
{
    auto* s = static_cast<ScreenCopy::State*>(data);
    auto& v = s->outputs;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if ((*it)->name != name)
            continue;
        if ((*it)->xdg)
            zxdg_output_v1_destroy((*it)->xdg);
        wl_output_destroy((*it)->output);
        // Erasing frees the OutputState the listeners pointed to. Its proxies were destroyed just
        // before, so no event can reach it any more.
        v.erase(it);
        return;
    }
}

const wl_registry_listener kRegistryListener{RegistryGlobal, RegistryGlobalRemove};

const zwlr_screencopy_frame_v1_listener kFrameListener{
    // buffer
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t w, std::uint32_t h,
       std::uint32_t stride) {
        // The shared-memory buffer's format, size and stride; CaptureOutput checks these before
        // making a buffer.
        auto* f = static_cast<Frame*>(data);
        f->format = format;
        f->width = w;
        f->height = h;
        f->stride = stride;
        f->haveBuffer = true;
    },
    // flags
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) { static_cast<Frame*>(data)->flags = flags; },
    // ready
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
        // The copy into the buffer has finished.
        static_cast<Frame*>(data)->ready = true;
    },
    // failed
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; },
    // damage
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    // linux_dmabuf
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {},
    // buffer_done
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->bufferDone = true; },
};

} // namespace

// Skips an output that already has its xdg object, so both registry paths can call it without
// making a second one.
void ScreenCopy::State::AddXdgOutput(OutputState& o)
{
    if (!xdgManager || o.xdg)
        return;
    o.xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager, o.output);
    zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
}

std::vector<Output> ScreenCopy::State::CurrentOutputs()
{
    std::vector<Output> list;
    for (const auto& o : outputs) {
        // An output with no current mode has nothing to capture and is left out of the list.
        if (o->modeWidth <= 0 || o->modeHeight <= 0)
            continue; // not lit
        // Odd transforms swap width and height, so a 1920x1080 mode rotated by 90 degrees covers
        // 1080x1920 device pixels.
        const bool turned = (o->transform & 1) != 0;
        const int dw = turned ? o->modeHeight : o->modeWidth;
        const int dh = turned ? o->modeWidth : o->modeHeight;
        Output out;
        out.name = o->label;
        if (o->haveLogical) {
            out.logical = gdi::RECT{o->lx, o->ly, o->lx + o->lw, o->ly + o->lh};
        } else {
            // Without xdg-output the logical size is the device size divided by the integer scale:
            // 3840x2160 at scale 2 gives 1920x1080.
            const int s = std::max(1, o->scale);
            out.logical = gdi::RECT{o->x, o->y, o->x + dw / s, o->y + dh / s};
        }
        // Device pixels per logical pixel. For example, 2560 device pixels over a logical width of
        // 1707 give about 1.5.
        out.scale = out.logical.Width() > 0 ? static_cast<double>(dw) / out.logical.Width() : 1.0;
        list.push_back(out);
    }
    return list;
}

gdi::BitmapPtr ScreenCopy::State::CaptureOutput(OutputState& o)
{
    Frame f;
    // The 0 asks for the frame without the cursor drawn in.
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(manager, 0, o.output);
    // Destroys the frame on every return path below.
    struct FrameGuard {
        zwlr_screencopy_frame_v1* f;
        ~FrameGuard() { zwlr_screencopy_frame_v1_destroy(f); }
    } guard{frame};
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &f);
    // Version 3 lists every buffer kind before buffer_done; older ones send
    // the shared-memory buffer alone.
    const bool v3 = zwlr_screencopy_frame_v1_get_version(frame) >= 3;
    // Version 3 waits for buffer_done, older versions for the buffer event. It fails on failure,
    // timeout, or when no shared-memory buffer was offered.
    if (!DispatchUntil([&] { return f.failed || (v3 ? f.bufferDone : f.haveBuffer); }) || f.failed || !f.haveBuffer)
        return nullptr;
    // RGB565 takes 2 bytes per pixel; every other accepted format takes 4.
    const int bpp = f.format == kRgb565 ? 2 : 4;
    // Rejects empty or oversized frames, and any stride too short to hold a row.
    if (f.width == 0 || f.height == 0 || f.width > 32768 || f.height > 32768 ||
        f.stride < f.width * static_cast<std::uint32_t>(bpp))
        return nullptr;
    std::uint32_t probe;
    // Converting one dummy pixel only tests whether ConvertFrameRow knows the format, before any
    // memory is made.
    if (!ConvertFrameRow(f.format, reinterpret_cast<const std::uint8_t*>("\0\0\0\0"), &probe, 1))
        return nullptr; // a format we cannot read
    const std::size_t size = static_cast<std::size_t>(f.stride) * f.height;
    if (size > static_cast<std::size_t>(gdi::kMaxBitmapBytes))
        return nullptr; // more than any bitmap of ours may hold (and than a pool's int32 size)
    SharedMemory memory(size);
    if (!memory.Valid())
        return nullptr;
    // Destroying the pool right after creating the buffer is allowed; the buffer keeps the memory
    // until it is destroyed itself.
    wl_shm_pool* pool = wl_shm_create_pool(shm, memory.Fd(), static_cast<std::int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(f.width), static_cast<std::int32_t>(f.height),
                                  static_cast<std::int32_t>(f.stride), f.format);
    wl_shm_pool_destroy(pool);
    zwlr_screencopy_frame_v1_copy(frame, buffer);
    // The capture succeeds only when ready came; failed or a timeout ends the wait with false.
    const bool ok = DispatchUntil([&] { return f.ready || f.failed; }) && f.ready;
    wl_buffer_destroy(buffer);
    if (!ok)
        return nullptr;
    gdi::BitmapPtr raw = gdi::Bitmap::Create(static_cast<int>(f.width), static_cast<int>(f.height), 32, false);
    if (!raw)
        return nullptr;
    // Rows are read at the compositor's stride, which may be wider than width times bytes per
    // pixel.
    for (std::uint32_t y = 0; y < f.height; ++y)
        ConvertFrameRow(f.format, memory.Data() + static_cast<std::size_t>(y) * f.stride,
                        reinterpret_cast<std::uint32_t*>(raw->Row(static_cast<int>(y))), static_cast<int>(f.width));
    const bool yInverted = (f.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    // An upright frame is returned as converted, with no second copy.
    if (o.transform == 0 && !yInverted)
        return raw;
    return OrientFrame(*raw, o.transform, yInverted);
}

// ---------------------------------------------------------------------------

ScreenCopy::ScreenCopy(std::unique_ptr<State> state) : m(std::move(state)) {}
// Defaulted here, where State is a complete type, so the unique_ptr can delete it.
ScreenCopy::~ScreenCopy() = default;

// Returns null when the connection fails, a roundtrip fails, or the compositor offers no
// screencopy manager or wl_shm.
std::unique_ptr<ScreenCopy> ScreenCopy::Open(const char* display)
{
    auto s = std::make_unique<State>();
    s->display = wl_display_connect(display);
    if (!s->display)
        return nullptr;
    s->registry = wl_display_get_registry(s->display);
    wl_registry_add_listener(s->registry, &kRegistryListener, s.get());
    // Globals first, then the outputs' own events.
    if (!s->Roundtrip() || !s->Roundtrip() || !s->manager || !s->shm)
        return nullptr;
    return std::unique_ptr<ScreenCopy>(new ScreenCopy(std::move(s)));
}

// The roundtrip's result is ignored: a failure only means the list is built from the state already
// held.
std::vector<Output> ScreenCopy::Outputs()
{
    m->Roundtrip(); // outputs come and go
    std::vector<Output> list = m->CurrentOutputs();
    ComposeLayout(list);
    return list;
}

// All or nothing: any failed roundtrip, empty layout or failed output capture returns an empty
// DesktopFrames.
DesktopFrames ScreenCopy::GrabOutputs()
{
    DesktopFrames desktop;
    if (!m->Roundtrip())
        return desktop;
    std::vector<Output> list = m->CurrentOutputs();
    const Layout layout = ComposeLayout(list);
    if (list.empty() || gdi::IsRectEmpty(layout.desktop))
        return desktop;
    // CurrentOutputs skips outputs without a mode: the same ones, in order.
    std::vector<gdi::BitmapPtr> images;
    // Filters outputs exactly as CurrentOutputs does, so images[i] belongs to list[i].
    for (const auto& o : m->outputs)
        if (o->modeWidth > 0 && o->modeHeight > 0) {
            images.push_back(m->CaptureOutput(*o));
            if (!images.back())
                return desktop;
        }
    if (images.size() != list.size())
        return desktop;
    desktop.outputs = std::move(list);
    desktop.frames = std::move(images);
    return desktop;
}

gdi::BitmapPtr ComposeDesktop(const DesktopFrames& desktop)
{
    const auto& list = desktop.outputs;
    const auto& images = desktop.frames;
    if (list.empty() || images.size() != list.size())
        return nullptr;
    // Union of the device rectangles. The canvas below is placed at its top-left corner.
    gdi::RECT bounds = list.front().device;
    for (const Output& o : list) {
        bounds.left = std::min(bounds.left, o.device.left);
        bounds.top = std::min(bounds.top, o.device.top);
        bounds.right = std::max(bounds.right, o.device.right);
        bounds.bottom = std::max(bounds.bottom, o.device.bottom);
    }
    if (gdi::IsRectEmpty(bounds))
        return nullptr;
    // A single frame that already fits is returned shared, not copied.
    if (images.size() == 1 && images.front()->Width() == bounds.Width() && images.front()->Height() == bounds.Height())
        return images.front(); // exactly the output's pixels
    gdi::BitmapPtr canvas = gdi::Bitmap::Create(bounds.Width(), bounds.Height(), 32, true);
    if (!canvas)
        return nullptr;
    auto dst = gdi::Dc::CreateCompatible(nullptr);
    dst->SelectObject(canvas);
    auto src = gdi::Dc::CreateCompatible(nullptr);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const gdi::RECT& d = list[i].device;
        gdi::BitmapPtr image = images[i];
        // A frame whose size differs from its place is scaled to fit. For example, a 1920x1080
        // scale-1 output beside a scale-2 one gets a 3840x2160 device rectangle and is enlarged.
        if (image->Width() != d.Width() || image->Height() != d.Height())
            image = ScaleSmooth(*image, d.Width(), d.Height());
        if (!image)
            return nullptr;
        src->SelectObject(image);
        // Device rectangles can start at negative coordinates, so each one is shifted by the
        // bounds origin.
        gdi::BitBlt(*dst, d.left - bounds.left, d.top - bounds.top, d.Width(), d.Height(), src.get(), 0, 0,
                    gdi::SRCCOPY);
    }
    return canvas;
}

} // namespace platform::wayland
