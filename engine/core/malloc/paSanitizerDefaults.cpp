// AddressSanitizer's defaults for every program of ours built with it.
//
// A Lua error unwinds as a C++ throw, and AddressSanitizer then clears the
// shadow of the stack below it. From 64 KB of shadow on it clears by
// remapping pages, and each remap stops every thread of the process to
// flush their address caches: the error-heavy script tests spent most of
// their time there. Clearing up to 2 MB of shadow (a 16 MB stack) with
// memset instead costs microseconds; the arena's 64 MB shadow still remaps.
#include "engine/core/malloc/paMemoryInternal.h"

#if defined(PA_ASAN)
extern "C" const char* __asan_default_options()
{
    return "clear_shadow_mmap_threshold=2097152";
}
#endif
