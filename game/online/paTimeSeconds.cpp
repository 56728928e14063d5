/*
 * Reads seconds from the installed source or the steady clock, which never runs backwards; only
 * differences between readings from one source are meaningful.
 */
#include "game/online/paTimeSeconds.h"

#include <chrono>

namespace {
paTimeSecondsSource g_source = nullptr;
}

double getTimeSeconds()
{
    if (g_source)
        return g_source();
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

paTimeSecondsSource setTimeSecondsSource(paTimeSecondsSource source)
{
    paTimeSecondsSource previous = g_source;
    g_source = source;
    return previous;
}
