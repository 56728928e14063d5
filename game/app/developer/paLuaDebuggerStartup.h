#pragma once
// Start-up's side of the remote Lua debugger (the engine's LuaDebuggerServer):
// the options that create it and connect the debugger program, and the
// methods it adds to the engine's class for scripts.
//
//   "tilde"         present: the server is created; naming the debugger
//                   program: that program is launched and awaited
//   "tildeport"     the port (10000)
//   "tildeaddress"  the address to listen on (loopback)
//   "tildetimeout"  seconds start-up waits for the program (60)
//   "tildeid"       handed to the developer sync client's launch request
#include <cstdint>

class paCommandLine;
class paLuaHost;
class paLuaTableScope;
class LuaDebuggerServer;

// The engine's service of this name is the debugger server (null: off).
template <class T>
struct paServiceName;
template <>
struct paServiceName<LuaDebuggerServer> {
    static constexpr const char* value = "tilde";
};

// The developer sync client's launch service: starts the debugger program on
// the developer's machine; false when it refuses.
struct LuaDebuggerSyncLaunch {
    bool (*launch)(void* userData, const char* programPath, const char* hostAddress, const char* tildeId, uint16_t port);
    void* userData;
};

// Seconds start-up waits for the debugger program without "tildetimeout".
constexpr double kLuaDebuggerDefaultConnectTimeout = 60.0;

// The address the options ask for: "tildeaddress" when given, else loopback.
const char* luaDebuggerListenAddress(const paCommandLine* options);
// "tildeport" (10000 without it, or when it names no port).
uint16_t luaDebuggerPort(const paCommandLine& options);
// "tildetimeout" in seconds (the default without it, or when it is not a
// number of 0 or more).
double luaDebuggerConnectTimeout(const paCommandLine& options);

// Start-up's debugger step, on the init thread: with "tilde" present,
// creates the server named `workingFolder`, listening on "tildeport"; when
// "tilde" names the debugger program, connects it (connectLuaDebugger). The
// server to keep, or null (no "tilde", or no debugger came).
LuaDebuggerServer* startLuaDebuggerFromOptions(paLuaHost* host, const paCommandLine& options, const char* workingFolder,
                                               const char* hostAddress, const LuaDebuggerSyncLaunch* sync = nullptr);
// Connecting the debugger program: creates and initialises a server when
// `server` is null; asks the sync client (when there is one) to launch the
// program, and stops there when it refuses; otherwise launches it here when
// the host address is loopback. Then waits, up to "tildetimeout", for it to
// connect: connected, the Lua host reloads the scripts on errors until it
// disconnects (error mode 4, then 0); not connected, the server is deleted
// and null answered.
LuaDebuggerServer* connectLuaDebugger(LuaDebuggerServer* server, paLuaHost* host, const char* workingFolder,
                                      const char* programPath, const char* hostAddress, uint16_t port,
                                      const paCommandLine& options, const LuaDebuggerSyncLaunch* sync = nullptr);

// The global `breakpoint` and the engine's methods tildeConnect,
// tildeDisconnect and tildeConnected (after CGameEngine is bound).
void luaRegisterDebuggerFunctions(paLuaTableScope& scope);
