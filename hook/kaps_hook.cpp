// Kapsel - libKPHook on X11.
#include "hook/kaps_hook.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "platform/window_message_protocol.h"

namespace {

// The shared values: one aligned word each, written whole.
std::atomic<std::uint32_t> g_displayWindow{0};
std::atomic<int> g_mouseCtrlType{0};
std::atomic<HHOOK> g_hook{0};

constexpr std::uint16_t kShift = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t kControl = XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t kLock = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;

// The running hook: its connection, grabs and thread.
struct Hook {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t messageAtom = 0;
    std::uint16_t modifiers = 0;
    int wake[2] = {-1, -1};
    std::thread thread;

    Hook() = default;
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
    // A hook still running when the process ends (exit() after the X server
    // went away): its thread is woken and joined, not left to abort the exit.
    ~Hook()
    {
        if (thread.joinable()) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
            thread.join();
        }
    }
};

std::mutex g_lock; // guards g_running between Start and Stop (never the event path)
std::unique_ptr<Hook> g_running;
std::atomic<xcb_connection_t*> g_postConn{nullptr};
std::atomic<xcb_atom_t> g_postAtom{0};

bool PostClientMessage(HWND window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam)
{
    xcb_connection_t* c = g_postConn.load();
    if (!c || !window)
        return false;
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = g_postAtom.load();
    ev.data.data32[0] = message;
    ev.data.data32[1] = wParam;
    ev.data.data32[2] = lParam;
    // Posting never waits for the main program.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    return true;
}

std::atomic<kphook::Poster> g_poster{&PostClientMessage};

std::uint16_t ModifiersFor(int type)
{
    switch (type) {
    case 1:
        return kControl;
    case 2:
        return kShift;
    case 3:
        return kControl | kShift;
    default:
        return 0;
    }
}

// Every combination of the modifiers the match does not look at (Caps Lock,
// Num Lock, Alt, Super, Mod3, AltGr), each grabbed beside the configured
// Ctrl/Shift set so that holding one of them changes nothing.
const std::vector<std::uint16_t>& ExtraModifierSets()
{
    static const std::vector<std::uint16_t> sets = [] {
        const std::uint16_t others[] = {kLock,          XCB_MOD_MASK_1, kNumLock,
                                        XCB_MOD_MASK_3, XCB_MOD_MASK_4, XCB_MOD_MASK_5};
        std::vector<std::uint16_t> v;
        for (unsigned bits = 0; bits < (1u << 6); ++bits) {
            std::uint16_t m = 0;
            for (unsigned i = 0; i < 6; ++i)
                if (bits & (1u << i))
                    m = static_cast<std::uint16_t>(m | others[i]);
            v.push_back(m);
        }
        return v;
    }();
    return sets;
}

void Ungrab(Hook& h)
{
    if (!h.modifiers)
        return;
    for (std::uint16_t extra : ExtraModifierSets())
        xcb_ungrab_button(h.conn, XCB_BUTTON_INDEX_3, h.root, static_cast<std::uint16_t>(h.modifiers | extra));
    xcb_flush(h.conn);
}

void Serve(Hook* h)
{
    const int fd = xcb_get_file_descriptor(h->conn);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {h->wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        // A connection that broke (the server ended) has nothing more to say.
        if (xcb_connection_has_error(h->conn))
            return;
        while (xcb_generic_event_t* e = xcb_poll_for_event(h->conn)) {
            const std::uint8_t type = e->response_type & 0x7F;
            if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
                if (b->detail == 3) {
                    MOUSEHOOKSTRUCT data;
                    data.x = b->root_x;
                    data.y = b->root_y;
                    data.window = b->child ? b->child : b->event;
                    data.keyState = b->state;
                    const WPARAM msg = type == XCB_BUTTON_PRESS ? WM_RBUTTONDOWN_MSG : WM_RBUTTONUP_MSG;
                    // Not taken: there is no handing a grabbed click back on
                    // X11, so it is dropped (see the architecture notes).
                    KapsHookProc(0, msg, reinterpret_cast<LPARAM>(&data));
                }
            }
            std::free(e);
        }
        if (xcb_connection_has_error(h->conn))
            return;
    }
}

void StopLocked(bool clearValues);

} // namespace

namespace kphook {

Decision Decide(int code, std::uint32_t message, bool ctrl, bool shift, int type)
{
    Decision d;
    if (code < 0)
        return d;
    bool press = false;
    if (message == WM_RBUTTONDOWN_MSG || message == WM_NCRBUTTONDOWN_MSG)
        press = true;
    else if (message != WM_RBUTTONUP_MSG && message != WM_NCRBUTTONUP_MSG)
        return d;
    std::uint32_t flags = 0;
    if (type == 1 && ctrl && !shift)
        flags = platform::MK_CONTROL;
    else if (type == 2 && shift && !ctrl)
        flags = platform::MK_SHIFT;
    else if (type == 3 && ctrl && shift)
        flags = platform::MK_CONTROL | platform::MK_SHIFT;
    else
        return d;
    d.take = true;
    d.message = press ? WM_RBUTTONDOWN_MSG : WM_RBUTTONUP_MSG;
    d.flags = flags;
    return d;
}

Poster SetPoster(Poster poster)
{
    return g_poster.exchange(poster ? poster : &PostClientMessage);
}
HWND DisplayWindow()
{
    return g_displayWindow.load();
}
int MouseCtrlType()
{
    return g_mouseCtrlType.load();
}
HHOOK HookHandle()
{
    return g_hook.load();
}

} // namespace kphook

extern "C" LRESULT KapsHookProc(int code, WPARAM message, LPARAM data)
{
    const auto* m = reinterpret_cast<const MOUSEHOOKSTRUCT*>(data);
    const std::uint32_t state = m ? m->keyState : 0;
    const kphook::Decision d = kphook::Decide(code, static_cast<std::uint32_t>(message), (state & kControl) != 0,
                                              (state & kShift) != 0, g_mouseCtrlType.load());
    if (!d.take)
        return 0; // passed on
    g_poster.load()(g_displayWindow.load(), d.message, d.flags, 0);
    return 1;
}

CKapshook::CKapshook() = default;

CKapshook::~CKapshook()
{
    Stop();
}

void CKapshook::SetDisplayWindow(HWND window)
{
    g_displayWindow.store(window);
}

void CKapshook::SetMouseCtrlType(int type)
{
    g_mouseCtrlType.store(type);
}

HHOOK CKapshook::Start()
{
    std::lock_guard<std::mutex> lock(g_lock);
    // A hook that runs still is ended first rather than left without a
    // handle (and without a thread that anyone would stop).
    if (g_running)
        StopLocked(false);
    auto h = std::make_unique<Hook>();
    h->conn = xcb_connect(nullptr, nullptr);
    if (!h->conn || xcb_connection_has_error(h->conn)) {
        if (h->conn)
            xcb_disconnect(h->conn);
        g_hook.store(0);
        return 0;
    }
    h->root = xcb_setup_roots_iterator(xcb_get_setup(h->conn)).data->root;
    const char* name = platform::kWindowMessageAtom;
    if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            h->conn, xcb_intern_atom(h->conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr)) {
        h->messageAtom = r->atom;
        std::free(r);
    }
    h->modifiers = ModifiersFor(g_mouseCtrlType.load());
    bool ok = true;
    if (h->modifiers) {
        // All requests first, then their answers: one round trip, not 64.
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint16_t extra : ExtraModifierSets())
            cookies.push_back(xcb_grab_button_checked(
                h->conn, 0, h->root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_3,
                static_cast<std::uint16_t>(h->modifiers | extra)));
        for (xcb_void_cookie_t c : cookies)
            if (xcb_generic_error_t* e = xcb_request_check(h->conn, c)) {
                std::free(e); // BadAccess: another client holds this grab
                ok = false;
            }
    }
    if (!ok || ::pipe(h->wake) != 0) {
        Ungrab(*h);
        xcb_disconnect(h->conn);
        g_hook.store(0);
        return 0;
    }
    g_postAtom.store(h->messageAtom);
    g_postConn.store(h->conn);
    h->thread = std::thread(Serve, h.get());
    const HHOOK handle = reinterpret_cast<HHOOK>(h.get());
    g_running = std::move(h);
    g_hook.store(handle);
    return handle;
}

bool CKapshook::Stop()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_hook.load() || !g_running)
        return false;
    StopLocked(true);
    return true;
}

namespace {

void StopLocked(bool clearValues)
{
    std::unique_ptr<Hook> h = std::move(g_running);
    Ungrab(*h);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(h->wake[1], &byte, 1);
    if (h->thread.joinable())
        h->thread.join();
    g_postConn.store(nullptr);
    ::close(h->wake[0]);
    ::close(h->wake[1]);
    xcb_disconnect(h->conn);
    if (clearValues) {
        g_displayWindow.store(0);
        g_mouseCtrlType.store(0);
    }
    g_hook.store(0);
}

} // namespace
