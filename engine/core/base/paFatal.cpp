#include "engine/core/base/paFatal.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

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
    _exit(1);
}
