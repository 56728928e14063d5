#pragma once
// The one path by which the program stops on a condition that must never
// happen (a full fixed map, out of memory with no handler, a bad job buffer).

// Called before the process ends, so that the application can close what must
// be closed (the developer sync client, the Lua log sink).
using paFatalHook = void (*)(const char* message);
void paSetFatalHook(paFatalHook hook);

// Writes "Fatal error: <message>" to stderr, runs the hook and ends the
// process with exit code 1. Never returns.
[[noreturn]] void paFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
