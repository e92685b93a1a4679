// The benchmarks' entry point: the allocator tuned as the program tunes it.
#include <benchmark/benchmark.h>

#include "platform/gdi/gdi.h"

int main(int argc, char** argv)
{
    gdi::TunePixelAllocator();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
