/*
 * Defines the one request flag, initially clear, that the inline functions set and take
 * atomically.
 */
#include "engine/core/base/paDebugBreak.h"

volatile uint8_t debugBreakRequested = 0;
