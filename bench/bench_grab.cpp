// Kapsel benchmark - grabbing the root window into a document's base image,
// beside a bare MIT-SHM GetImage of the same root (the floor; also taken in
// turns with the grab, BM_GrabBesideBare, whose ratio is the figure to read)
// and the command-line tools xwd and import. Needs DISPLAY; bench/grab.sh
// runs it on Xvfb screens of 1920 x 1080 and 3840 x 2160.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "platform/x11/screen.h"

namespace {

platform::x11::Screen& TheScreen()
{
    static std::unique_ptr<platform::x11::Screen> s = platform::x11::Screen::Open();
    if (!s)
        std::abort();
    return *s;
}

// What the capture does: grab the root and select it into the base image's context.
void BM_KapselGrab(benchmark::State& state)
{
    platform::x11::Screen& s = TheScreen();
    for (auto _ : state) {
        auto base = gdi::Dc::CreateCompatible(nullptr);
        gdi::BitmapPtr bm = s.Grab(s.RootRect());
        base->SelectObject(bm);
        benchmark::DoNotOptimize(bm->Bits().data());
    }
    state.counters["w"] = s.RootRect().Width();
    state.counters["h"] = s.RootRect().Height();
}

void BM_KapselGrabNoShm(benchmark::State& state)
{
    platform::x11::Screen& s = TheScreen();
    for (auto _ : state) {
        gdi::BitmapPtr bm = s.GrabWithoutShm(s.RootRect());
        benchmark::DoNotOptimize(bm->Bits().data());
    }
}

// The floor: one xcb_shm_get_image of the root into a segment, nothing else;
// with argument 1 asking for the colour planes only (the server's own price
// of a masked copy).
class BareGrab {
public:
    explicit BareGrab(std::uint32_t planes) : m_planes(planes)
    {
        m_conn = xcb_connect(nullptr, nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        const std::size_t size = std::size_t{m_screen->width_in_pixels} * m_screen->height_in_pixels * 4;
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        m_addr = shmat(id, nullptr, 0);
        m_seg = xcb_generate_id(m_conn);
        xcb_shm_attach(m_conn, m_seg, static_cast<std::uint32_t>(id), 0);
        shmctl(id, IPC_RMID, nullptr);
    }
    ~BareGrab()
    {
        xcb_shm_detach(m_conn, m_seg);
        shmdt(m_addr);
        xcb_disconnect(m_conn);
    }
    BareGrab(const BareGrab&) = delete;
    BareGrab& operator=(const BareGrab&) = delete;
    void operator()()
    {
        std::free(xcb_shm_get_image_reply(m_conn,
                                          xcb_shm_get_image(m_conn, m_screen->root, 0, 0, m_screen->width_in_pixels,
                                                            m_screen->height_in_pixels, m_planes,
                                                            XCB_IMAGE_FORMAT_Z_PIXMAP, m_seg, 0),
                                          nullptr));
        benchmark::DoNotOptimize(m_addr);
    }

private:
    std::uint32_t m_planes;
    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
    void* m_addr = nullptr;
    xcb_shm_seg_t m_seg = 0;
};

void BM_BareShmGetImage(benchmark::State& state)
{
    BareGrab bare(state.range(0) ? 0x00FFFFFFu : ~0u);
    for (auto _ : state)
        bare();
}

// Kapsel's grab and the bare one taken in turns, so that both see the same
// machine: the counters are each one's mean in milliseconds and their ratio.
void BM_GrabBesideBare(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    platform::x11::Screen& s = TheScreen();
    BareGrab bare(~0u);
    const auto kapsel = [&s] {
        auto base = gdi::Dc::CreateCompatible(nullptr);
        gdi::BitmapPtr bm = s.Grab(s.RootRect());
        base->SelectObject(bm);
        benchmark::DoNotOptimize(bm->Bits().data());
    };
    Clock::duration ours{}, floor{};
    bool oursFirst = true;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        oursFirst ? kapsel() : bare();
        const Clock::time_point t1 = Clock::now();
        oursFirst ? bare() : kapsel();
        const Clock::time_point t2 = Clock::now();
        ours += oursFirst ? t1 - t0 : t2 - t1;
        floor += oursFirst ? t2 - t1 : t1 - t0;
        oursFirst = !oursFirst;
    }
    const double n = static_cast<double>(state.iterations());
    const double oursMs = std::chrono::duration<double, std::milli>(ours).count() / n;
    const double floorMs = std::chrono::duration<double, std::milli>(floor).count() / n;
    state.counters["kapsel_ms"] = oursMs;
    state.counters["bare_ms"] = floorMs;
    state.counters["ratio"] = oursMs / floorMs;
}

void BM_Command(benchmark::State& state, const char* command)
{
    for (auto _ : state)
        if (std::system(command) != 0)
            state.SkipWithError("command failed");
}

} // namespace

BENCHMARK(BM_KapselGrab)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_KapselGrabNoShm)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareShmGetImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GrabBesideBare)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Command, xwd_root, "xwd -root -silent > /dev/null")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Command, import_root, "import -window root bmp:/dev/null")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
