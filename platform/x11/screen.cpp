// Kapsel - the X11 screen through xcb.
#include "platform/x11/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace platform::x11 {

namespace {

// The least band of rows a grab into a segment is requested in.
constexpr std::size_t kLeastBandBytes = std::size_t{256} << 10;

// Heights of bands covering rows: each half of what is left, down to a band
// of least rows, the rest in one band of at most twice that.
std::vector<int> HalvingBands(int rows, int least)
{
    std::vector<int> heights;
    // Example: 1080 rows with least 34 give bands of 540, 270, 135 and 67, then a last band of 68,
    // which sum to 1080. Any count of rows up to twice least comes back as a single band.
    while (rows > 2 * least) {
        heights.push_back(rows / 2);
        rows -= rows / 2;
    }
    heights.push_back(rows);
    return heights;
}

// xcb replies are malloc'd, so a Reply frees them through std::free when it goes out of scope.
template <class T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

} // namespace

// Shared-memory segments attached to the server, lent to bitmaps as their
// pixels and kept for the next grab of the same size when they come back.
struct Screen::SegmentPool {
    // One System V segment: seg is the server's xcb id for it, addr is where it is mapped here,
    // and size is its byte length.
    struct Segment {
        std::uint32_t seg = 0;
        void* addr = nullptr;
        std::size_t size = 0;
    };
    xcb_connection_t* conn = nullptr; // null once the screen has gone
    // Guards idle and conn, since Return is reached from bitmap deleters as well as from grabs.
    std::mutex lock;
    std::vector<Segment> idle;
    // At most this many idle segments stay attached. Any more are destroyed on return.
    static constexpr std::size_t kKeep = 2;

    void Destroy(const Segment& s)
    {
        // With conn null only the local mapping is undone, because the server's side ended with
        // the disconnect.
        if (conn) {
            xcb_shm_detach(conn, s.seg);
            xcb_flush(conn);
        }
        ::shmdt(s.addr);
    }
    // Back from a bitmap: kept (up to two), else let go.
    void Return(const Segment& s)
    {
        std::lock_guard<std::mutex> guard(lock);
        // After Close, conn is null, so late returns are destroyed instead of kept.
        if (conn && idle.size() < kKeep)
            idle.push_back(s);
        else
            Destroy(s);
    }
    // An idle segment of exactly size bytes (to lend), or of at least that
    // many (to copy out of), else a new one.
    std::optional<Segment> Take(std::size_t size, bool exact)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            // The first match wins. Exact size is asked for when the segment becomes a bitmap's
            // pixels, and at-least when rows are only copied out of it.
            for (auto it = idle.begin(); it != idle.end(); ++it)
                if (exact ? it->size == size : it->size >= size) {
                    const Segment s = *it;
                    idle.erase(it);
                    return s;
                }
        }
        // Make runs outside the lock. On any failure it gives nullopt and the caller falls back to
        // another grab.
        return Make(size);
    }

private:
    std::optional<Segment> Make(std::size_t size)
    {
        // The segment is private and owner-only. Any refusal by the system gives nullopt.
        const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return std::nullopt;
        void* addr = ::shmat(id, nullptr, 0);
        // The segment is marked for removal here so that it does not outlive a failed mapping.
        if (addr == reinterpret_cast<void*>(-1)) {
            ::shmctl(id, IPC_RMID, nullptr);
            return std::nullopt;
        }
        const std::uint32_t seg = xcb_generate_id(conn);
        // The checked request waits for the server's answer, so the id is still valid when the
        // server attaches it, before removal is marked below.
        xcb_generic_error_t* e =
            xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, static_cast<std::uint32_t>(id), 0));
        ::shmctl(id, IPC_RMID, nullptr); // gone once both sides detach
        // The server refused: the local mapping is dropped, and since removal is already marked,
        // the segment then disappears.
        if (e) {
            std::free(e);
            ::shmdt(addr);
            return std::nullopt;
        }
        return Segment{seg, addr, size};
    }

public:
    // The screen ends: idle segments go; lent ones are let go on return.
    void Close()
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const Segment& s : idle)
            Destroy(s);
        idle.clear();
        // Lent segments come back through Return, which now sees a null conn and destroys them.
        conn = nullptr;
    }
};

bool Screen::IsXWayland()
{
    // Xwayland 23.1 and later name themselves with an extension; older ones
    // only by their RandR outputs, "XWAYLAND0", "XWAYLAND1", ...
    static const char kName[] = "XWAYLAND";
    // kName is sent without its terminating zero: eight bytes.
    const Reply<xcb_query_extension_reply_t> ext(
        xcb_query_extension_reply(m_conn, xcb_query_extension(m_conn, sizeof kName - 1, kName), nullptr));
    if (ext && ext->present)
        return true;
    const Reply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
        m_conn, xcb_randr_get_screen_resources_current(m_conn, m_root), nullptr));
    if (!res)
        return false;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(res.get());
    for (int i = 0; i < count; ++i) {
        const Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            m_conn, xcb_randr_get_output_info(m_conn, outputs[i], res->config_timestamp), nullptr));
        // Only the first eight bytes of each output name are compared, so any name beginning with
        // XWAYLAND matches.
        if (info && xcb_randr_get_output_info_name_length(info.get()) >= 8 &&
            std::memcmp(xcb_randr_get_output_info_name(info.get()), kName, 8) == 0)
            return true;
    }
    return false;
}

std::unique_ptr<Screen> Screen::Open(const char* display)
{
    int screenNum = 0;
    // screenNum receives the display's default screen number.
    xcb_connection_t* conn = xcb_connect(display, &screenNum);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return nullptr;
    }
    std::unique_ptr<Screen> s(new Screen());
    s->m_conn = conn;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Steps to that screen. it.rem stops the walk if the number exceeds the roots listed.
    for (int i = 0; i < screenNum && it.rem; ++i)
        xcb_screen_next(&it);
    // Returning here destroys s, whose destructor disconnects conn as its m_conn.
    if (!it.data)
        return nullptr;
    s->m_root = it.data->root;
    s->m_width = it.data->width_in_pixels;
    s->m_height = it.data->height_in_pixels;
    s->m_depth = it.data->root_depth;
    // The root visual's channels and the pixmap format of its depth.
    const xcb_setup_t* setup = xcb_get_setup(conn);
    s->m_format.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    bool bppKnown = false;
    // Every pixmap format of the root depth is scanned, and the last match stands.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == s->m_depth) {
            s->m_format.bitsPerPixel = f.data->bits_per_pixel;
            s->m_format.scanlinePad = f.data->scanline_pad;
            bppKnown = true;
        }
    bool visualKnown = false;
    // The root visual is looked up across all allowed depths. The search ends on the first
    // TrueColor or DirectColor match.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(it.data); d.rem && !visualKnown;
         xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == it.data->root_visual) {
                const bool direct =
                    v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR || v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
                s->m_format.redMask = v.data->red_mask;
                s->m_format.greenMask = v.data->green_mask;
                s->m_format.blueMask = v.data->blue_mask;
                // A root visual of another class leaves visualKnown false, which disables grabs.
                visualKnown = direct;
                break;
            }
    // Grabs need a known bits-per-pixel, a direct-colour visual and a layout that PixelFormat can
    // read.
    s->m_readable = bppKnown && visualKnown && s->m_format.Readable();
    // Setting KAPSEL_NO_SHM to any value keeps m_shm false, so grabs use plain GetImage.
    if (std::getenv("KAPSEL_NO_SHM") == nullptr) {
        Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(conn, xcb_shm_query_version(conn), nullptr));
        // Any answer to the version query counts as MIT-SHM being present.
        s->m_shm = v != nullptr;
    }
    // The pool shares conn but does not own it. The destructor closes the pool before
    // disconnecting.
    s->m_pool = std::make_shared<SegmentPool>();
    s->m_pool->conn = conn;
    return s;
}

gdi::BitmapPtr Screen::GrabIntoSegment(const gdi::RECT& r)
{
    // The lent segment becomes the bitmap's rows directly, so the screen's layout must already be
    // the 32-bit device form.
    if (!m_shm || !m_format.IsPlain32())
        return nullptr;
    const std::size_t size = static_cast<std::size_t>(r.Width()) * static_cast<std::size_t>(r.Height()) * 4;
    // Band offsets are 32-bit.
    if (m_format.Stride(r.Width()) != static_cast<std::size_t>(r.Width()) * 4 || size == 0 || size > UINT32_MAX)
        return nullptr;
    // The size must match exactly, because the adopted pixel buffer has to be precisely size
    // bytes.
    std::optional<SegmentPool::Segment> seg = m_pool->Take(size, true);
    if (!seg)
        return nullptr;
    // All planes, as the server copies fastest, in bands requested at once:
    // while the server fills one band, the unused byte of the bands before is
    // cleared here (the server may keep 0xFF there). The bands halve, so that
    // few requests are made and little is left to clear once the server is
    // done.
    const std::size_t stride = static_cast<std::size_t>(r.Width()) * 4;
    // least is the number of rows in 256 KiB, at least one. A width of 1920 gives 262144 / 7680 =
    // 34 rows, so 1080 rows go as bands of 540, 270, 135, 67 and 68.
    const std::vector<int> heights = HalvingBands(r.Height(), std::max(1, static_cast<int>(kLeastBandBytes / stride)));
    std::vector<xcb_shm_get_image_cookie_t> bands;
    bands.reserve(heights.size());
    // y is each band's first row. Its byte offset in the segment is y times stride, so the bands
    // fill the segment back to back.
    for (int y = 0; const int h : heights) {
        // ~0u asks for all planes. The request is only queued here, and no reply is awaited yet.
        bands.push_back(xcb_shm_get_image(m_conn, m_root, static_cast<std::int16_t>(r.left),
                                          static_cast<std::int16_t>(r.top + y), static_cast<std::uint16_t>(r.Width()),
                                          static_cast<std::uint16_t>(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg->seg,
                                          static_cast<std::uint32_t>(static_cast<std::size_t>(y) * stride)));
        y += h;
    }
    // Every band request goes out before any reply is awaited.
    xcb_flush(m_conn);
    bool ok = true;
    auto* pixels = static_cast<std::uint32_t*>(seg->addr);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        // After a failure, later replies are discarded rather than read, so none stays pending on
        // the connection.
        if (!ok) {
            xcb_discard_reply(m_conn, bands[i].sequence);
            continue;
        }
        xcb_generic_error_t* error = nullptr; // taken here, not left queued on a connection nobody reads
        Reply<xcb_shm_get_image_reply_t> img(xcb_shm_get_image_reply(m_conn, bands[i], &error));
        std::free(error);
        ok = img != nullptr;
        const std::size_t count = static_cast<std::size_t>(heights[i]) * static_cast<std::size_t>(r.Width());
        // Only bands that arrived are cleared. pixels still advances, so it stays at the next
        // band's first row.
        if (ok)
            ClearUnusedByte(pixels, count);
        pixels += count;
    }
    // The segment goes back to the pool for the next grab of the same size.
    if (!ok) {
        m_pool->Return(*seg);
        return nullptr;
    }
    // The deleter holds only a weak reference, so a bitmap that outlives the screen does not keep
    // the pool alive.
    std::weak_ptr<SegmentPool> pool = m_pool;
    const SegmentPool::Segment lent = *seg;
    // Offers the segment as the pixels of the next bitmap created. When that bitmap releases them,
    // the deleter hands the segment back to the pool, or only unmaps it if the pool is gone.
    gdi::AdoptPixelsForNextBuffer(lent.addr, size, [pool, lent](void*) {
        if (std::shared_ptr<SegmentPool> p = pool.lock())
            p->Return(lent);
        else
            ::shmdt(lent.addr); // the screen has gone, and with it the server's side
    });
    gdi::BitmapPtr bm = gdi::Bitmap::Create(r.Width(), r.Height(), 32, false);
    // Adoption is confirmed only when the bitmap's first row lies at the segment's address.
    if (!bm || bm->Row(0) != lent.addr) {
        // The offer was not taken: the segment is still ours.
        gdi::CancelAdoptedPixels();
        m_pool->Return(lent);
        return nullptr;
    }
    return bm;
}

Screen::~Screen()
{
    // Closing the pool first lets idle segments be detached from the server while conn still
    // works.
    if (m_pool)
        m_pool->Close();
    if (m_conn)
        xcb_disconnect(m_conn);
}

gdi::RECT Screen::RootRect() const
{
    return gdi::RECT{0, 0, m_width, m_height};
}

std::uint32_t Screen::Atom(const char* name)
{
    // only_if_exists is 0, so an unknown name is created. The result is 0 when the server gives no
    // reply.
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : 0;
}

namespace {

// Converts ZPixmap rows of the screen's layout into the bitmap from row dy on.
void CopyRows(const PixelFormat& format, const std::uint8_t* data, int w, int h, gdi::Bitmap& out, int dy)
{
    // stride is the source row pitch including the screen's scanline padding, so it can exceed w
    // times the bytes per pixel.
    const std::size_t stride = format.Stride(w);
    for (int y = 0; y < h; ++y)
        format.ConvertRow(data + static_cast<std::size_t>(y) * stride,
                          reinterpret_cast<std::uint32_t*>(out.Row(dy + y)), w);
}

} // namespace

bool Screen::GrabShm(const gdi::RECT& r, gdi::Bitmap& out)
{
    // Through a kept segment, converted out of it into the bitmap.
    const std::size_t need = m_format.Stride(r.Width()) * static_cast<std::size_t>(r.Height());
    // Any idle segment of at least need bytes will do, because rows are only copied out of it.
    const std::optional<SegmentPool::Segment> seg = m_pool->Take(need, false);
    if (!seg)
        return false;
    Reply<xcb_shm_get_image_reply_t> img(xcb_shm_get_image_reply(
        m_conn,
        xcb_shm_get_image(m_conn, m_root, static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                          static_cast<std::uint16_t>(r.Width()), static_cast<std::uint16_t>(r.Height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, seg->seg, 0),
        nullptr));
    // Rows are converted only when the reply arrived. The segment goes back to the pool either
    // way.
    if (img)
        CopyRows(m_format, static_cast<const std::uint8_t*>(seg->addr), r.Width(), r.Height(), out, 0);
    m_pool->Return(*seg);
    return img != nullptr;
}

bool Screen::GrabPlain(const gdi::RECT& r, gdi::Bitmap& out)
{
    // GetImage replies are limited in size: fetch bands of rows.
    const std::size_t stride = m_format.Stride(r.Width());
    // Each band holds at most 8 MiB of rows. With 7680-byte rows that is 1092 rows, so a 1080-row
    // area takes one request.
    const int band = std::max(1, static_cast<int>((std::size_t{8} << 20) / stride));
    for (int y = r.top; y < r.bottom; y += band) {
        const int h = std::min(band, r.bottom - y);
        Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
            m_conn,
            xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<std::int16_t>(r.left),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(r.Width()),
                          static_cast<std::uint16_t>(h), ~0u),
            nullptr));
        // A short reply would leave rows unfilled, so it fails the whole grab.
        if (!img ||
            static_cast<std::size_t>(xcb_get_image_data_length(img.get())) < stride * static_cast<std::size_t>(h))
            return false;
        // Rows land at their offset from the area's top.
        CopyRows(m_format, xcb_get_image_data(img.get()), r.Width(), h, out, y - r.top);
    }
    return true;
}

static gdi::BitmapPtr GrabArea(const gdi::RECT& area, const gdi::RECT& root,
                               const std::function<bool(const gdi::RECT&, gdi::Bitmap&)>& grab)
{
    // Empty or inverted areas give no bitmap.
    if (area.right <= area.left || area.bottom <= area.top)
        return nullptr;
    gdi::RECT inside;
    const bool any = gdi::IntersectRect(&inside, area, root);
    // When the area lies wholly on the root, the grab writes straight into the returned bitmap.
    if (any && inside == area) {
        gdi::BitmapPtr bm = gdi::Bitmap::Create(area.Width(), area.Height(), 32, false);
        return bm && grab(area, *bm) ? bm : nullptr;
    }
    // Partly or wholly beyond the root: black there.
    gdi::BitmapPtr bm = gdi::Bitmap::Create(area.Width(), area.Height(), 32);
    // When the area lies wholly beyond the root, the black bitmap is the result and nothing is
    // grabbed.
    if (!bm || !any)
        return bm;
    gdi::BitmapPtr part = gdi::Bitmap::Create(inside.Width(), inside.Height(), 32, false);
    if (!part || !grab(inside, *part))
        return nullptr;
    // The part is copied back at its offset. For example, area (-10, 0, 90, 50) on a 1920 by 1080
    // root gives inside (0, 0, 90, 50), placed at column 10, byte 40, of rows 0 to 49.
    for (int y = 0; y < inside.Height(); ++y)
        std::memcpy(bm->Row(inside.top - area.top + y) + 4 * static_cast<std::size_t>(inside.left - area.left),
                    part->Row(y), static_cast<std::size_t>(inside.Width()) * 4);
    return bm;
}

gdi::BitmapPtr Screen::Grab(const gdi::RECT& area)
{
    if (!m_readable)
        return nullptr;
    // The common case, wholly on the screen in the device form: written once,
    // by the server, where the pixels stay.
    gdi::RECT inside;
    // Only areas wholly inside the root try the zero-copy path. A null from it falls through to
    // the copying grabs.
    if (gdi::IntersectRect(&inside, area, RootRect()) && inside == area)
        if (gdi::BitmapPtr bm = GrabIntoSegment(area))
            return bm;
    return GrabArea(area, RootRect(), [this](const gdi::RECT& r, gdi::Bitmap& out) {
        // A failed shared-memory grab falls back to plain GetImage for the same rectangle.
        return (m_shm && GrabShm(r, out)) || GrabPlain(r, out);
    });
}

gdi::BitmapPtr Screen::GrabWithoutShm(const gdi::RECT& area)
{
    if (!m_readable)
        return nullptr;
    return GrabArea(area, RootRect(), [this](const gdi::RECT& r, gdi::Bitmap& out) { return GrabPlain(r, out); });
}

namespace {

std::optional<std::uint32_t> WindowProperty(xcb_connection_t* c, std::uint32_t window, std::uint32_t atom,
                                            std::uint32_t type)
{
    // Asks for one 32-bit unit, at offset 0, of the property with the given type.
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, type, 0, 1), nullptr));
    // A missing property, a wrong type or a wrong format yields nothing.
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
}

} // namespace

bool Screen::HasWindowManager()
{
    const std::uint32_t check = Atom("_NET_SUPPORTING_WM_CHECK");
    const auto wm = WindowProperty(m_conn, m_root, check, XCB_ATOM_WINDOW);
    // The window named on the root must carry the same property naming itself. A zero or
    // unreadable window means there is no manager.
    return wm && *wm && WindowProperty(m_conn, *wm, check, XCB_ATOM_WINDOW) == wm;
}

std::uint32_t Screen::FocusTopLevel()
{
    Reply<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    // None and PointerRoot are special values rather than windows, and focus on the root itself
    // has no top level.
    if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT || f->focus == m_root)
        return 0;
    // Up the tree to the child of the root.
    std::uint32_t w = f->focus;
    // The walk takes at most 64 steps up. A deeper tree or a failed query gives 0.
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, w), nullptr));
        if (!t)
            return 0;
        if (t->parent == m_root || t->parent == XCB_NONE)
            return w;
        w = t->parent;
    }
    return 0;
}

std::vector<Screen::Monitor> Screen::Monitors()
{
    std::vector<Monitor> monitors;
    const Reply<xcb_randr_get_monitors_reply_t> r(
        xcb_randr_get_monitors_reply(m_conn, xcb_randr_get_monitors(m_conn, m_root, 1), nullptr));
    if (r) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            Monitor monitor;
            // x, y, width and height become left, top, right and bottom. For example, a 2560 by
            // 1440 monitor at (1920, 0) gives (1920, 0, 4480, 1440).
            monitor.rect = gdi::RECT{m->x, m->y, m->x + m->width, m->y + m->height};
            monitor.primary = m->primary != 0;
            // The name is an atom. A failed lookup leaves the name empty.
            const Reply<xcb_get_atom_name_reply_t> name(
                xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, m->name), nullptr));
            if (name)
                monitor.name.assign(xcb_get_atom_name_name(name.get()),
                                    static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
            monitors.push_back(std::move(monitor));
        }
    }
    // With no RandR reply or no monitors, one unnamed primary entry covering the root is returned.
    if (monitors.empty())
        monitors.push_back(Monitor{"", RootRect(), true});
    return monitors;
}

std::uint32_t Screen::SelectionOwner(const char* selection)
{
    // Atom creates the name if it is missing. A 0 from it means no reply, and then no owner is
    // asked for.
    const std::uint32_t atom = Atom(selection);
    if (!atom)
        return 0;
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, atom), nullptr));
    return r ? r->owner : 0;
}

std::optional<gdi::POINT> Screen::Pointer()
{
    Reply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr));
    // If the pointer is on another screen, its coordinates would not belong to this root.
    if (!p || !p->same_screen)
        return std::nullopt;
    return gdi::POINT{p->root_x, p->root_y};
}

bool Screen::IsViewable(std::uint32_t window)
{
    if (!window)
        return false;
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr));
    // Viewable requires the window and all its ancestors to be mapped. A window that no longer
    // exists gives no reply, and so false.
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::uint32_t Screen::ActiveWindow()
{
    // A window manager is there when the root's check window names itself.
    const std::uint32_t check = Atom("_NET_SUPPORTING_WM_CHECK");
    // Repeats HasWindowManager's test inline.
    const auto wm = WindowProperty(m_conn, m_root, check, XCB_ATOM_WINDOW);
    if (wm && *wm && WindowProperty(m_conn, *wm, check, XCB_ATOM_WINDOW) == wm) {
        const auto active = WindowProperty(m_conn, m_root, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        return active ? *active : 0;
    }
    // Without a manager, the focus window itself is returned; it is not walked up to its top level
    // as FocusTopLevel does.
    Reply<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT || f->focus == m_root)
        return 0;
    return f->focus;
}

std::optional<gdi::RECT> Screen::ClientRect(std::uint32_t window)
{
    if (!window)
        return std::nullopt;
    // The geometry's width and height exclude the border. Its x and y are relative to the parent,
    // which is why the origin is translated below.
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr));
    if (!g)
        return std::nullopt;
    // Translating the window's origin (0, 0) gives its top-left corner in root coordinates.
    Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(m_conn, xcb_translate_coordinates(m_conn, window, m_root, 0, 0), nullptr));
    if (!t)
        return std::nullopt;
    // For example, an 800 by 600 window whose origin maps to (100, 50) gives (100, 50, 900, 650).
    return gdi::RECT{t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
}

std::optional<gdi::RECT> Screen::WindowRect(std::uint32_t window)
{
    std::optional<gdi::RECT> r = ClientRect(window);
    if (!r)
        return r;
    // Four CARDINALs are asked for. Fewer than 16 bytes leaves the client rectangle unchanged.
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (p && p->format == 32 && xcb_get_property_value_length(p.get()) >= 16) {
        const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(p.get()));
        // left, right, top, bottom
        r->left -= static_cast<std::int32_t>(e[0]);
        r->right += static_cast<std::int32_t>(e[1]);
        r->top -= static_cast<std::int32_t>(e[2]);
        r->bottom += static_cast<std::int32_t>(e[3]);
    }
    return r;
}

} // namespace platform::x11
