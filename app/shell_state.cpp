/*
 * Keeps one shell record, made on first use, and the per-user folder: an absolute XDG_CACHE_HOME,
 * else HOME, else /tmp.
 */
#include "app/shell_state.h"

#include <cstdlib>

ShellState& Shell()
{
    static ShellState state;
    return state;
}

std::string DefaultProgramDir()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/')
        return std::string(cache) + "/kapsel/";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/kapsel/";
}
