// Kapsel benchmark - grabbing the root window into a document's base image,
// beside a bare MIT-SHM GetImage of the same root (the floor) and the
// command-line tools xwd and import. Needs DISPLAY; bench/grab.sh runs it on
// Xvfb screens of 1920 x 1080 and 3840 x 2160.
#include <benchmark/benchmark.h>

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
// with argument 1 asking for the colour planes only, as the grab must for
// the unused byte to be 0 (the server's own price of that).
void BM_BareShmGetImage(benchmark::State& state)
{
    const std::uint32_t planes = state.range(0) ? 0x00FFFFFFu : ~0u;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::size_t size = std::size_t{screen->width_in_pixels} * screen->height_in_pixels * 4;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void* addr = shmat(id, nullptr, 0);
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_shm_attach(c, seg, static_cast<std::uint32_t>(id), 0);
    shmctl(id, IPC_RMID, nullptr);
    for (auto _ : state) {
        xcb_shm_get_image_reply_t* r = xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, planes,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
            nullptr);
        std::free(r);
        benchmark::DoNotOptimize(addr);
    }
    xcb_shm_detach(c, seg);
    shmdt(addr);
    xcb_disconnect(c);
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
BENCHMARK_CAPTURE(BM_Command, xwd_root, "xwd -root -silent > /dev/null")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Command, import_root, "import -window root bmp:/dev/null")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
