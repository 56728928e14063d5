#include "platform/sys/library.h"

#include <dlfcn.h>

namespace plat {

bool SharedLibrary::open(const char* name)
{
    close();
    if (!name || !*name)
        return false;
    m_handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void* SharedLibrary::symbol(const char* name) const
{
    return m_handle && name ? dlsym(m_handle, name) : nullptr;
}

void SharedLibrary::close()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}

} // namespace plat
