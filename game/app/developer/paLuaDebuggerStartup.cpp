#include "game/app/developer/paLuaDebuggerStartup.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/debugger/LuaDebugger.h"
#include "engine/luabind/debugger/LuaDebuggerComms.h"
#include "engine/luabind/debugger/LuaDebuggerServer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/host/paLuaHost.h"
#include "game/app/states/CGameEngine.h"
#include "game/app/options/paCommandLine.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>

namespace {

const char kProgramOption[] = "tilde";
const char kPortOption[] = "tildeport";
const char kAddressOption[] = "tildeaddress";
const char kTimeoutOption[] = "tildetimeout";
const char kIdOption[] = "tildeid";

// After the debugger has gone, Lua errors ask (or report) again.
int restoreErrorMode(void* host)
{
    static_cast<paLuaHost*>(host)->setErrorMode(paLuaHost::kErrorModeDefault);
    return 0;
}

} // namespace

const char* luaDebuggerListenAddress(const paCommandLine* options)
{
    const char* address = options ? options->getOption(kAddressOption) : nullptr;
    return address && *address ? address : LuaDebuggerServer::kLoopbackAddress;
}

uint16_t luaDebuggerPort(const paCommandLine& options)
{
    const char* text = options.getOption(kPortOption);
    if (!text)
        return LuaDebuggerServer::kDefaultPort;
    const int port = atoi(text);
    // A number that names no port is not wrapped into one.
    return port >= 0 && port <= 0xFFFF ? uint16_t(port) : LuaDebuggerServer::kDefaultPort;
}

double luaDebuggerConnectTimeout(const paCommandLine& options)
{
    const char* text = options.getOption(kTimeoutOption);
    if (!text || !*text)
        return kLuaDebuggerDefaultConnectTimeout;
    char* end = nullptr;
    const double seconds = strtod(text, &end);
    return end && *end == 0 && seconds >= 0.0 && seconds <= 1e9 ? seconds : kLuaDebuggerDefaultConnectTimeout;
}

LuaDebuggerServer* startLuaDebuggerFromOptions(paLuaHost* host, const paCommandLine& options, const char* workingFolder,
                                               const char* hostAddress, const LuaDebuggerSyncLaunch* sync)
{
    const char* program = options.getOption(kProgramOption);
    if (!program)
        return nullptr;
    const uint16_t port = luaDebuggerPort(options);
    LuaDebuggerServer* server = new LuaDebuggerServer(workingFolder, luaDebuggerListenAddress(&options));
    server->init(host->getState(), port);
    if (!*program)
        return server; // listens for a debugger that connects by itself
    return connectLuaDebugger(server, host, workingFolder, program, hostAddress, port, options, sync);
}

LuaDebuggerServer* connectLuaDebugger(LuaDebuggerServer* server, paLuaHost* host, const char* workingFolder,
                                      const char* programPath, const char* hostAddress, uint16_t port,
                                      const paCommandLine& options, const LuaDebuggerSyncLaunch* sync)
{
    if (!server) {
        server = new LuaDebuggerServer(workingFolder, luaDebuggerListenAddress(&options));
        server->init(host->getState(), port);
    }
    const char* address = hostAddress ? hostAddress : LuaDebuggerServer::kLoopbackAddress;
    if (sync && sync->launch) {
        const char* id = options.getOption(kIdOption);
        if (!sync->launch(sync->userData, programPath, address, id ? id : "", port))
            return server;
    } else if (strcmp(address, LuaDebuggerServer::kLoopbackAddress) == 0) {
        server->launchDebugger(programPath, address, port);
    }
    server->waitForConnection(luaDebuggerConnectTimeout(options));
    if (server->isConnected()) {
        host->setErrorMode(paLuaHost::kErrorModeReload);
        server->setDisconnectCallback(restoreErrorMode, host);
        return server;
    }
    paLogLine("The Lua debugger did not connect; going on without it");
    delete server;
    return nullptr;
}

// ---- Registration -------------------------------------------------------------------------

namespace {

LuaDebugger* engineDebugger(CGameEngine* engine)
{
    LuaDebuggerServer* server = engine->findService<LuaDebuggerServer>();
    return server && server->getComms() ? server->getComms()->getDebugger() : nullptr;
}

void engineTildeConnect(CGameEngine*) {}

// The debugger detaches at its next hook call; its socket stays open until
// the debugger program closes it.
void engineTildeDisconnect(CGameEngine* engine)
{
    if (LuaDebugger* debugger = engineDebugger(engine))
        debugger->getComms()->disconnect();
}

bool engineTildeConnected(CGameEngine* engine)
{
    LuaDebugger* debugger = engineDebugger(engine);
    return debugger && debugger->isConnected();
}

} // namespace

void luaRegisterDebuggerFunctions(paLuaTableScope& scope)
{
    luaRegisterBreakpoint(scope);
    // The engine's debugger methods join its class, bound before this.
    lua_State* L = scope.state();
    luaPushClassMetatable(&g_CGameEngineClassInfo, L);
    if (!lua_istable(L, -1)) {
        lua_settop(L, -2);
        return;
    }
    paLuaClass<CGameEngine>(L, &g_CGameEngineClassInfo, nullptr)
        .method("tildeConnect", &engineTildeConnect)
        .method("tildeDisconnect", &engineTildeDisconnect)
        .method("tildeConnected", &engineTildeConnected);
}
