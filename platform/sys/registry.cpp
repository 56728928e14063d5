/*
 * Keeps 32-bit values in an in-memory map shared by the whole process, ordered by key path and
 * name, with one mutex held around each access.
 */
#include "platform/sys/registry.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace plat::sys::registry {

namespace {

std::mutex g_registryMutex;
// Built on first use. The reference is to shared state, so callers hold g_registryMutex while they
// use it. Keys compare exactly, including case.
std::map<std::pair<std::string, std::string>, uint32_t>& values()
{
    static std::map<std::pair<std::string, std::string>, uint32_t> map;
    return map;
}

} // namespace

bool readValue(const char* key, const char* name, uint32_t* value)
{
    if (!key || !name)
        return false;
    std::lock_guard<std::mutex> hold(g_registryMutex);
    // The lookup builds strings from both pointers, hence the null test above.
    auto found = values().find({key, name});
    if (found == values().end())
        return false;
    *value = found->second;
    return true;
}

void setValue(const char* key, const char* name, uint32_t value)
{
    std::lock_guard<std::mutex> hold(g_registryMutex);
    values()[{key, name}] = value;
}

void removeValue(const char* key, const char* name)
{
    std::lock_guard<std::mutex> hold(g_registryMutex);
    values().erase({key, name});
}

void clear()
{
    std::lock_guard<std::mutex> hold(g_registryMutex);
    values().clear();
}

} // namespace plat::sys::registry
