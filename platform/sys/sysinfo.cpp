#include "platform/sys/sysinfo.h"

#include <unistd.h>
#include <cstdlib>

namespace plat {

int processorCount()
{
    if (const char* text = getenv("TV_CPUS")) {
        char* end = nullptr;
        const long n = strtol(text, &end, 10);
        if (end != text && *end == '\0' && n > 0 && n <= 4096)
            return int(n);
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

} // namespace plat
