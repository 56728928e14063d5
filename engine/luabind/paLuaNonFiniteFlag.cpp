#include "engine/luabind/paLuaNonFiniteFlag.h"

#include <atomic>

namespace {
// Setters may run on any thread that serves a script.
std::atomic<bool> g_nonFiniteValue{false};
} // namespace

void luaRaiseNonFiniteValueFlag() { g_nonFiniteValue.store(true, std::memory_order_relaxed); }

bool luaTakeNonFiniteValueFlag() { return g_nonFiniteValue.exchange(false, std::memory_order_relaxed); }
