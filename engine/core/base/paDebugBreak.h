#pragma once
// A request, from value checks that met a bad value, that an attached script
// debugger stop at the next script line. The debugger's line hook tests and
// clears it; nothing else reads it.
#include <cstdint>

extern volatile uint8_t debugBreakRequested;

inline void requestDebugBreak() { __atomic_store_n(&debugBreakRequested, uint8_t(1), __ATOMIC_RELAXED); }

// Returns whether a break was requested and clears the request.
inline bool takeDebugBreakRequest() { return __atomic_exchange_n(&debugBreakRequested, uint8_t(0), __ATOMIC_RELAXED) != 0; }
