#pragma once
// One process-wide flag that bound setters raise when a script hands them a
// NaN or infinite number. The value is still stored as given; the flag lets
// whoever polls (the debugger host) notice that a bad number came in.

// Raises the flag.
void luaRaiseNonFiniteValueFlag();
// Whether the flag was raised since the last take; clears it.
bool luaTakeNonFiniteValueFlag();
