// Times a program from its start to its first window shown on the X display:
//   bench_startup_probe [--min W H] -- program args...
// The program is started in a session of its own, its output to /dev/null,
// and left running; the probe prints "PID MILLISECONDS" (the time from just
// before the fork to the moment the X server reported a window of that
// process or of one it started, at least W x H, viewable) and exits. Nothing
// is polled: the probe listens to the root window's children being created
// and mapped, so it costs the machine nothing while the program starts.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

namespace {

double NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window's _NET_WM_PID, or 0.
uint32_t PidOf(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom)
{
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || xcb_get_property_value_length(r.get()) < 4)
        return 0;
    uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(r.get()), 4);
    return pid;
}

// True when process p is `ancestor` or one of its descendants (a program
// that shows its window from a child process it starts).
bool FromProcess(uint32_t p, pid_t ancestor)
{
    for (int depth = 0; p > 1 && depth < 32; ++depth) {
        if (p == uint32_t(ancestor))
            return true;
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(("/proc/" + std::to_string(p) + "/stat").c_str(), "r"),
                                                std::fclose);
        if (!f)
            return false;
        // pid (comm) state ppid: the name may hold spaces and parentheses.
        char buf[1024];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f.get());
        buf[n] = 0;
        const char* close = std::strrchr(buf, ')');
        unsigned parent = 0;
        if (!close || std::sscanf(close + 1, " %*c %u", &parent) != 1)
            return false;
        p = parent;
    }
    return false;
}

bool ShownAndLarge(xcb_connection_t* c, xcb_window_t w, int minW, int minH)
{
    auto ac = xcb_get_window_attributes(c, w);
    auto gc = xcb_get_geometry(c, w);
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, ac, nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, gc, nullptr));
    return a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && g->width >= minW && g->height >= minH;
}

} // namespace

int main(int argc, char** argv)
{
    int minW = 200, minH = 100, first = 1;
    if (argc > 3 && std::strcmp(argv[1], "--min") == 0) {
        minW = std::atoi(argv[2]);
        minH = std::atoi(argv[3]);
        first = 4;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0)
        ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--min W H] -- program args...\n", argv[0]);
        return 2;
    }
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> conn(xcb_connect(nullptr, nullptr), xcb_disconnect);
    xcb_connection_t* c = conn.get();
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    xcb_flush(c);

    const double t0 = NowMs();
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        setsid();
        // The program's output goes nowhere, so that whoever reads the
        // probe's output is not held open by it.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
            close(null);
        }
        execvp(argv[first], argv + first);
        _exit(127);
    }

    // Top-level windows created on the root; the window manager reparents
    // them into frames, so each is watched on its own for its map and the
    // moment it becomes viewable is checked on every map that follows.
    std::set<xcb_window_t> candidates;
    const uint32_t winMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const double deadline = t0 + 20000;
    const int fd = xcb_get_file_descriptor(c);
    while (NowMs() < deadline) {
        std::unique_ptr<xcb_generic_event_t, FreeDeleter> ev(xcb_poll_for_event(c));
        if (!ev) {
            if (xcb_connection_has_error(c))
                return 2;
            fd_set in;
            FD_ZERO(&in);
            FD_SET(fd, &in);
            timeval tv{0, 100000};
            select(fd + 1, &in, nullptr, nullptr, &tv);
            continue;
        }
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev.get());
            if (!e->override_redirect && e->parent == root) {
                candidates.insert(e->window);
                xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &winMask);
                xcb_flush(c);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            for (xcb_window_t w : candidates) {
                if (ShownAndLarge(c, w, minW, minH) && FromProcess(PidOf(c, w, pidAtom), pid)) {
                    const double t1 = NowMs();
                    std::printf("%d %.1f\n", int(pid), t1 - t0);
                    if (std::getenv("PROBE_ABS"))
                        std::fprintf(stderr, "TT %.2f fork\nTT %.2f shown\n", t0, t1);
                    return 0;
                }
            }
        }
    }
    std::printf("%d timeout\n", int(pid));
    return 1;
}
