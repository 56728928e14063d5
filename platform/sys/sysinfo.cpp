#include "platform/sys/sysinfo.h"

#include <link.h>
#include <sched.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

namespace {

int onlineProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

} // namespace

int processorCount()
{
    if (const char* text = getenv("TV_CPUS")) {
        char* end = nullptr;
        const long n = strtol(text, &end, 10);
        if (end != text && *end == '\0' && n > 0 && n <= 4096)
            return int(n);
    }
    return onlineProcessorCount();
}

int quotaProcessors(const char* text)
{
    if (!text)
        return 0;
    char* end = nullptr;
    const long long quota = strtoll(text, &end, 10);
    if (end == text || quota <= 0)
        return 0; // "max", a negative quota or no number: no limit
    const char* rest = end;
    const long long period = strtoll(rest, &end, 10);
    if (end == rest || period <= 0)
        return 0;
    const long long n = quota / period + (quota % period != 0 ? 1 : 0);
    return n > 4096 ? 4096 : int(n);
}

namespace {

// The first line of a small file, or "" when it cannot be read.
std::string firstLine(const char* path)
{
    char line[128] = {};
    if (FILE* f = fopen(path, "r")) {
        if (!fgets(line, sizeof line, f))
            line[0] = 0;
        fclose(f);
    }
    return line;
}

// The quota of the cgroup a container puts the process at the root of
// (version 2, then version 1's two mounts); 0 for none.
int cgroupQuotaProcessors()
{
    if (const int n = quotaProcessors(firstLine("/sys/fs/cgroup/cpu.max").c_str()))
        return n;
    for (const char* dir : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        const std::string quota = firstLine((std::string(dir) + "/cpu.cfs_quota_us").c_str());
        const std::string period = firstLine((std::string(dir) + "/cpu.cfs_period_us").c_str());
        if (const int n = quotaProcessors((quota + " " + period).c_str()))
            return n;
    }
    return 0;
}

} // namespace

int schedulableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (n <= 0)
        n = onlineProcessorCount();
    const int quota = cgroupQuotaProcessors();
    return quota > 0 && quota < n ? quota : n;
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
