#pragma once
// The one path by which the program stops on a condition that must never
// happen (a full fixed map, out of memory with no handler, a bad job buffer).

// Writes "Fatal error: <message>" to stderr and ends the process with exit
// code 1. Never returns.
[[noreturn]] void paFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
