/*
 * Keeps extensions in one linked list sorted by ascending priority, which their constructors and
 * destructors maintain by relinking the objects themselves.
 */
#include "engine/scene/types/PLibraryExtension.h"

namespace {

// Null by constant initialisation, so constructors in any translation unit can link in.
PLibraryExtension* s_libraryExtensions = nullptr;

} // namespace

PLibraryExtension::PLibraryExtension(StartUp startUp, ShutDown shutDown, uint32_t priority)
    : m_startUp(startUp), m_shutDown(shutDown), m_priority(priority)
{
    PLibraryExtension** at = &s_libraryExtensions;
    while (*at && (*at)->m_priority < priority)
        at = &(*at)->m_next;
    m_next = *at;
    *at = this;
}

PLibraryExtension::~PLibraryExtension()
{
    for (PLibraryExtension** at = &s_libraryExtensions; *at; at = &(*at)->m_next) {
        if (*at == this) {
            *at = m_next;
            return;
        }
    }
}

PLibraryExtension* PLibraryExtension::first()
{
    return s_libraryExtensions;
}
