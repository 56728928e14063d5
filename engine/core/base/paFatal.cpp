#include "engine/core/base/paFatal.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {
paFatalHook g_fatalHook = nullptr;
}

void paSetFatalHook(paFatalHook hook)
{
    g_fatalHook = hook;
}

void paFatal(const char* format, ...)
{
    // No allocation here: the memory system may be what failed.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "Fatal error: %s\n", text);
    fflush(stderr);
    if (paFatalHook hook = g_fatalHook) {
        g_fatalHook = nullptr; // a hook that fails again must not recurse
        hook(text);
    }
    _exit(1);
}
