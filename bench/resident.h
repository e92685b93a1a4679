// Kapsel benchmarks - this process's resident memory from /proc/self/status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// A field of /proc/self/status in KiB ("VmRSS:" now, "VmHWM:" the peak
// since the last ResetPeak), or -1.
inline long StatusKiB(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}

// The peak starts again from what is resident now.
inline void ResetPeak()
{
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace bench
