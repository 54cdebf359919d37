/*
 * Measures this process's peak resident memory. It prefers VmHWM from /proc/self/status, which
 * resetPeakMemory can clear, and falls back to getrusage's lifetime maximum in kilobytes.
 */
#include "process_stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

long peakMemoryKb()
{
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long kb = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kb = std::strtol(line + 6, nullptr, 10);
        std::fclose(f);
        // A readable file without a VmHWM line also falls back to getrusage.
        if (kb >= 0)
            return kb;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

bool resetPeakMemory()
{
    // Writing 5 to clear_refs resets the peak resident set size (VmHWM).
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}
