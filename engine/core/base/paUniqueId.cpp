/*
 * Atomically increments one shared counter, so concurrent callers get distinct ids.
 */
#include "engine/core/base/paUniqueId.h"

#include "platform/sys/atomic.h"

namespace {
volatile int32_t g_lastUniqueId = 0;
}

int32_t nextUniqueId()
{
    return plat::interlockedIncrement(&g_lastUniqueId);
}
