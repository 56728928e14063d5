/*
 * Holds the flag of a requested debugger break, initially clear.
 */
#include "engine/core/paDebugBreak.h"

volatile uint8_t debugBreakRequested = 0;
