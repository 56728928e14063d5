#pragma once
// The engine object that every engine state receives: it owns the state
// machine and a name map of the application's services, and gives scripts a
// few file and platform helpers.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "game/app/states/CState.h"

#include <cstdint>
#include <type_traits>

class CLuaState;
class paFileSystem;
class paLuaHost;
class paMemFileSystem;

// The name of a service type in the engine's map: native code sets and finds
// the service by its type, anything that knows only names (scripts) by this
// name. A type without a name here is no service.
template <class T>
struct paServiceName;
template <>
struct paServiceName<paLuaHost> {
    static constexpr const char* value = "lua";
};
template <>
struct paServiceName<paFileSystem> {
    static constexpr const char* value = "file";
};
template <>
struct paServiceName<paMemFileSystem> {
    static constexpr const char* value = "memFileSystem";
};

// Its address stands for the type T in a service slot.
template <class T>
inline constexpr char paServiceTypeTag = 0;

struct paEngineServiceSlot {
    paString name;
    void* service;
    const void* type; // the paServiceTypeTag of the type it was set as; null when set by name
};

class CGameEngine {
public:
    // The service map is fixed: a 65th service is a fatal error.
    static constexpr int32_t kMaxServices = 64;

    CGameEngine();
    // Drops the current state's use, if one is left (without exiting it).
    ~CGameEngine();
    CGameEngine(const CGameEngine&) = delete;
    CGameEngine& operator=(const CGameEngine&) = delete;

    // Insert-or-assign under the type's name; the type is explicit
    // (setService<paFileSystem>(files)), so a derived object is stored as the
    // service type it is found as.
    template <class T>
    void setService(std::type_identity_t<T>* service)
    {
        insertService(paServiceName<T>::value, service, &paServiceTypeTag<T>);
    }
    // Null when the name holds nothing, or a service that was not set as a T.
    template <class T>
    T* findService() const
    {
        return static_cast<T*>(lookupService(paServiceName<T>::value, &paServiceTypeTag<T>));
    }
    // By name, untyped, as scripts know services. A service set by name is not
    // found by type.
    void setService(const char* name, void* service) { insertService(name, service, nullptr); }
    void* findService(const char* name) const { return lookupService(name, nullptr); }
    void clearServices();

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
    void insertService(const char* name, void* service, const void* type);
    // type null: whatever the name holds.
    void* lookupService(const char* name, const void* type) const;

    paHashMap<paEngineServiceSlot, paStringKey> m_services;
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
