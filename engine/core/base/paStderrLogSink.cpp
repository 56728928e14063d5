/*
 * Writes each text behind a fixed prefix, ignores file and line, and always returns true.
 */
#include "engine/core/base/paStderrLogSink.h"

#include <cstdio>

bool paStderrLogSink::write(const char*, int32_t, const char* text)
{
    fprintf(stderr, "tervalon: %s\n", text);
    return true;
}
