#include "platform/sys/sysinfo.h"

#include <link.h>
#include <sched.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>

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

int schedulableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

void computerName(char* out, int capacity)
{
    if (capacity <= 0)
        return;
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        name[0] = 0;
    name[sizeof name - 1] = 0;
    strncpy(out, name, size_t(capacity) - 1);
    out[capacity - 1] = 0;
}

namespace {

// The executable is the first object the loader lists.
int firstModule(dl_phdr_info* info, size_t, void* data)
{
    *static_cast<unsigned long long*>(data) = info->dlpi_addr;
    return 1;
}

} // namespace

unsigned long long programModuleBase()
{
    unsigned long long base = 0;
    dl_iterate_phdr(&firstModule, &base);
    return base;
}

} // namespace plat
