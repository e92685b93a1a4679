// Kapsel benchmarks - a folder of the run's own, removed at exit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench {

inline char g_dir[4096];

inline void RemoveDir()
{
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

// The folder, made at the first call; TEMP points there too, so that the
// converter's temporary files stay inside it.
inline std::string Dir()
{
    if (!g_dir[0]) {
        const std::string t = (std::filesystem::temp_directory_path() / "kapsel-bench-XXXXXX").string();
        std::snprintf(g_dir, sizeof g_dir, "%s", t.c_str());
        if (!::mkdtemp(g_dir))
            std::abort();
        ::setenv("TEMP", g_dir, 1);
        std::atexit(RemoveDir);
    }
    return g_dir;
}

} // namespace bench
