// Kapsel fuzz target: rotation of packed blocks with fuzzed headers. The
// first four bytes are the angle; the rest is the block.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "raster/dib.h"
#include "raster/transform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    float radians;
    std::memcpy(&radians, data, 4);
    if (!std::isfinite(radians) || std::fabs(radians) > 1000.0f)
        radians = 0.5f;
    const std::uint8_t* block = data + 4;
    const std::size_t n = size - 4;
    // Keep each run small: rotation of a huge declared size is refused or slow.
    raster::DibLayout L;
    if (raster::ParseDibLayout(block, n, &L) && L.width * L.height > (1 << 16))
        return 0;
    raster::PackedDibPtr fast = raster::RotateDib(block, n, radians, 0x00FFFFFF);
    raster::PackedDibPtr ref = raster::RotateDibReference(block, n, radians, 0x00FFFFFF);
    if (static_cast<bool>(fast) != static_cast<bool>(ref) || (fast && fast->block != ref->block))
        __builtin_trap();
    if (fast)
        (void)raster::DibToBitmap(fast.get());
    return 0;
}
