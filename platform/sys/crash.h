#pragma once
// Last-resort hooks for faults the program cannot recover from: a fault
// signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) or std::terminate (which is also
// where a pure virtual call ends). SIGABRT is left alone: abort() is a
// deliberate way out that must not be routed back here.

namespace plat {

// Receives the signal number, or 0 for std::terminate. It should end the
// process (terminateProcess); if it returns, the fault takes its default
// course (a signal kills the process, terminate aborts).
using CrashHandler = void (*)(int signal);

// The first call installs the hooks; every call replaces the handler.
// A null handler leaves the hooks in place with nothing to call.
void setCrashHandler(CrashHandler handler);

// Ends the process at once with the exit code: no exit handlers, no flushing
// of stdio buffers, no destructors.
[[noreturn]] void terminateProcess(int exitCode);

// Text for a developer watching the program (stderr), written as given.
void debugOutput(const char* text);

} // namespace plat
