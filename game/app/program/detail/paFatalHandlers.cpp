#include "game/app/program/detail/paFatalHandlers.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/host/paLuaHost.h"
#include "platform/sys/crash.h"

namespace {

// Written at start-up and shutdown on the main thread, read by a handler on
// whatever thread failed.
CQvSyncClient* s_syncClient = nullptr;
paSyncClientCloseFn s_syncClientClose = nullptr;

} // namespace

void paSetProcessSyncClient(CQvSyncClient* client, paSyncClientCloseFn close)
{
    __atomic_store_n(&s_syncClientClose, client ? close : nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&s_syncClient, client, __ATOMIC_RELEASE);
}

CQvSyncClient* paGetProcessSyncClient() { return __atomic_load_n(&s_syncClient, __ATOMIC_ACQUIRE); }

void unhandledExceptionHandler(int)
{
    static const char kText[] = "unhandled exception";
    if (paLuaHost* host = paLuaHost::instance) {
        if (paLogSink* sink = host->getLogSink())
            sink->write("", 0, kText);
    }
    // The sink only records; a developer watching the console sees it here.
    plat::debugOutput("unhandled exception\n");
    CQvSyncClient* client = __atomic_load_n(&s_syncClient, __ATOMIC_ACQUIRE);
    paSyncClientCloseFn close = __atomic_load_n(&s_syncClientClose, __ATOMIC_ACQUIRE);
    if (client && close)
        close(client, -1);
    plat::terminateProcess(1);
}

void installFatalHandlers()
{
    // A pure virtual call ends in std::terminate, which the same hook catches.
    paSetUnhandledExceptionHandler(unhandledExceptionHandler);
}
