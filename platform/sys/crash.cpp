#include "platform/sys/crash.h"

#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace plat {

namespace {

CrashHandler g_handler = nullptr;
bool g_installed = false;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

void onFaultSignal(int sig, siginfo_t*, void*)
{
    if (CrashHandler handler = __atomic_load_n(&g_handler, __ATOMIC_ACQUIRE))
        handler(sig);
    // The handler came back. SA_RESETHAND restored the default action, and
    // the signal stays blocked until we return, so this ends the process
    // with that signal whether the fault was raised or came from a bad access.
    raise(sig);
}

void onTerminate()
{
    if (CrashHandler handler = __atomic_load_n(&g_handler, __ATOMIC_ACQUIRE))
        handler(0);
    abort();
}

} // namespace

void setCrashHandler(CrashHandler handler)
{
    __atomic_store_n(&g_handler, handler, __ATOMIC_RELEASE);
    if (g_installed)
        return;
    g_installed = true;
    struct sigaction sa = {};
    sa.sa_sigaction = onFaultSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigfillset(&sa.sa_mask);
    for (int sig : kFaultSignals)
        sigaction(sig, &sa, nullptr);
    std::set_terminate(onTerminate);
}

void terminateProcess(int exitCode)
{
    _exit(exitCode);
}

void debugOutput(const char* text)
{
    if (text)
        fputs(text, stderr);
}

} // namespace plat
