#pragma once
// The engine object that every engine state receives: it owns the state
// machine and, through its base, a name map of the application's services,
// and gives scripts a few file and platform helpers.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/time/paTime.h"
#include "game/app/states/CState.h"

#include <cstdint>

class CLuaState;
class paFileSystem;
class paLuaHost;
class paMemFileSystem;

// The application's own service types (CEngineServices).
template <>
struct paServiceName<paLuaHost> {
    static constexpr const char* value = "lua";
};
template <>
struct paServiceName<paMemFileSystem> {
    static constexpr const char* value = "memFileSystem";
};

class CGameEngine : public CEngineServices {
public:
    CGameEngine();
    // Drops the current state's use, if one is left (without exiting it).
    ~CGameEngine();
    CGameEngine(const CGameEngine&) = delete;
    CGameEngine& operator=(const CGameEngine&) = delete;

    // The state machine's change with this engine; a null state leaves no
    // successor, the current one exits with changing true.
    void changeState(CState* state, Time time, const paLuaRef& argumentsA, const paLuaRef& argumentsB);
    void clearState();
    void update(Time time, float dt);
    bool hasNoCurrentState() const { return m_stateMachine.current == nullptr; }

    // Requires the state module of `name` through the service "lua" (the Lua
    // host) and calls the constructor its "_BOOT" field names. "app.frontend"
    // is the module app.frontend.frontend_state; a name containing "_state"
    // is the module itself. The module runs with a fresh environment table
    // (reads fall through to the global table) that is the module's table.
    // Null when the module cannot be loaded or the constructor fails (the Lua
    // host's error mode has then handled it).
    CLuaState* loadLuaState(const char* name);

    // Script helpers over the service "file" (a paFileSystem).
    bool fileExists(const char* name);
    // Writes the bytes (no terminator) as the file, whole (paFileSystem::
    // writeWhole); false with the reason in words in *why when they cannot be.
    bool fileCreate(const char* name, const char* text, int32_t length, const char** why);
    const char* getPlatform() const { return "win32"; }

private:
    friend class CGameEngineTestPeer; // what only tests read
    CStateMachine m_stateMachine;
};

PA_LUA_CLASS(CGameEngine, g_CGameEngineClassInfo);

// The module name of a Lua state name ("app.frontend" -> "app.frontend.frontend_state").
// False when it does not fit.
bool luaStateModuleName(const char* name, char* out, int32_t size);

void luaRegisterCGameEngine(paLuaTableScope& scope);

class paEngineFilesService;
// The engine's "file" for a ball object's physics log
// (game/physics/ball/paBallServices.h).
const paEngineFilesService& engineFilesService();
