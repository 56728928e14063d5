#include "engine/physics/paTextSink.h"

#include <cstdio>

void paTextSink::printLine(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    writeLine(line);
}
