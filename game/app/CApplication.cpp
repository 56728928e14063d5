#include "game/app/CApplication.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaNatives.h"
#include "engine/luabind/paScriptSources.h"
#include "engine/panet/CMarshallingRegistrar.h"
#include "engine/render/paWindow.h"
#include "game/app/paAlerts.h"
#include "game/app/paCommandLine.h"
#include "game/app/paFatalHandlers.h"
#include "game/app/paLuaNativeLibrary.h"
#include "game/app/paScriptMounts.h"
#include "platform/sys/clock.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Until the frame timer paces frames, a headless frame rests this long so an
// idle game does not spin a core.
constexpr uint32_t kIdleFrameMilliseconds = 16;
}

CApplication::CApplication() = default;

CApplication::~CApplication()
{
    shutdown();
}

bool CApplication::init(paCommandLine* options, const paWorkerCounts* workers, CSystemEventManager* events)
{
    m_options = options;
    m_events = events;
    m_workers = *workers;
    if (options->getOption("mode") == nullptr || options->getOption("mode")[0] == 0)
        options->setOption("mode", "retail");
    options->setOption("retail", "");
    if (!options->hasOption("basedir"))
        options->setOption("basedir", "korvane");
    if (options->hasOption("nosteam")) {
        options->setOption("noonline", "");
        options->setOption("nosignin", "");
    }
    m_window = new (paAlloc(sizeof(paWindow))) paWindow();
    return m_window->create("D3DWindow", 1280, 720);
}

bool CApplication::tick(paKeyEventBuffer* keys)
{
    m_keyEvents = keys;
    m_keyboard.setEventSource(keys);
    if (m_exiting)
        return false;
    ++m_frameCount;
    plat::sleepMilliseconds(kIdleFrameMilliseconds);
    return true;
}

void CApplication::onInputDevicesChanged()
{
}

void CApplication::requestExit()
{
    m_exiting = true;
}

int32_t CApplication::shutdown()
{
    if (m_window) {
        m_window->~paWindow();
        paFree(m_window);
        m_window = nullptr;
    }
    // The buffer lives on the main loop's stack, which is gone by now.
    m_keyboard.setEventSource(nullptr);
    m_keyEvents = nullptr;
    return 0;
}

// ---- Fatal handlers, message boxes, the script host, the bootstrap and the registration modules ----

namespace {
// The application whose natives the state holds. A native checks its upvalue
// against it, since a script can replace a C function's upvalues through the
// debug library.
CApplication* s_nativesApplication = nullptr;
} // namespace

void CApplication::onFatalError()
{
    paLuaHost* host = m_scriptHost ? m_scriptHost : paLuaHost::instance;
    if (!host || host->getErrorMode() != paLuaHost::kErrorModeFatal) {
        // A fatal stop outside the fatal mode leaves a core for the developer.
        abort();
    }
    unhandledExceptionHandler(0);
}

void CApplication::reportError(const char* message)
{
    // Nothing shows it to the player; a developer watching the console sees it.
    fprintf(stderr, "Lua error: %s\n", message ? message : "");
}

bool CApplication::askYesNo(const char* text)
{
    return showMessageBox(kMessageBoxError, kButtonsYesNo, text) == 0;
}

void CApplication::onOutOfMemory(paHeap*, int32_t size)
{
    paFatal("out of memory (a request of %d bytes)", size);
}

void CApplication::onMemoryDumpRequest()
{
}

void CApplication::setVersionText(const char* text)
{
    m_versionText = paString::fromCString(text ? text : "");
}

paLuaRef CApplication::keepScriptTable(lua_State* L, int index)
{
    paLuaRef* kept = m_scriptReferences.pushBack();
    if (!kept)
        paFatal("no room to keep a script table");
    new (kept) paLuaRef(L, index);
    return *kept;
}

paLuaRef CApplication::pushKeptEnvironment(lua_State* L)
{
    paLuaTable environment;
    paLuaTable::createEnvironment(environment, L);
    lua_pushvalue(L, environment.index());
    lua_setfield(L, environment.index(), "_ENV");
    return keepScriptTable(L, environment.index());
}

void CApplication::releaseScriptReferences()
{
    lua_State* L = m_scriptHost ? m_scriptHost->getState() : nullptr;
    if (L) {
        const paLuaCurrentState current(L);
        for (paLuaRef& kept : m_scriptReferences)
            kept.release();
    }
    // Without a state the references went with it.
    m_scriptReferences.clear();
}

void CApplication::destroyScriptHost()
{
    releaseScriptReferences();
    if (s_nativesApplication == this)
        s_nativesApplication = nullptr;
    delete m_scriptHost;
    m_scriptHost = nullptr;
    delete m_scriptSources;
    m_scriptSources = nullptr;
}

paLuaHost* CApplication::createScriptHost(paCommandLine* options, uint32_t storageFlags, paHeap* luaHeap,
                                          const paScriptFileSystems& fileSystems, uint32_t logThreadId)
{
    paScriptSources* sources = new paScriptSources;
    if (!sources)
        return nullptr;
    paScriptMounts mounts;
    mounts.build(*options, storageFlags, fileSystems);
    mounts.addTo(*sources);

    paLuaHost* host = new paLuaHost(this);
    if (!host->createState(luaHeap, sources, true, logThreadId)) {
        delete host;
        delete sources;
        return nullptr;
    }
    luaCreateBoundTypeRegistry(host->getState());
    // The GUID bindings and the editor library's Lua hand-over join here once
    // those are built.
    m_scriptSources = sources;
    m_scriptHost = host;
    return host;
}

namespace {

CApplication* nativesApplication(lua_State* L)
{
    const int upvalue = lua_upvalueindex(1);
    if (lua_type(L, upvalue) != LUA_TLIGHTUSERDATA || !s_nativesApplication ||
        lua_touserdata(L, upvalue) != s_nativesApplication)
        luaL_error(L, "native application function called without its application");
    return s_nativesApplication;
}

int luaQuitGame(lua_State* L)
{
    nativesApplication(L);
    paSetQuitFlag(true);
    return 0;
}

int luaGetVersion(lua_State* L)
{
    lua_pushstring(L, nativesApplication(L)->getVersionText());
    return 1;
}

int luaExitRequested(lua_State* L)
{
    lua_pushboolean(L, nativesApplication(L)->isExiting() || paGetQuitFlag());
    return 1;
}

// Calls table.name(arguments...) under the host's error mode when the table
// has such a function; the `argumentCount` arguments are on top and are
// consumed either way.
void callIfPresent(lua_State* L, int table, const char* name, int argumentCount)
{
    lua_getfield(L, table, name);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, -2 - argumentCount);
        return;
    }
    lua_insert(L, -1 - argumentCount);
    paLuaHost::protectedCall(L, argumentCount, 0);
}

void requireWith(paLuaHost* host, lua_State* L, int table, const char* moduleName)
{
    const paLuaTable environment(L, table);
    host->requireModule(moduleName, &environment);
}

struct RegistrationModule {
    const char* name;
    bool fullGcAfter; // the AI's tables are built and their scaffolding dropped
};

// ORDER: each module may use what the ones before it registered.
constexpr RegistrationModule kRegistrationModules[] = {
    {"core.registration.core_registration", false},
    {"base.registration.base_registration", false},
    {"game.registration.game_registration", false},
    {"rules.registration.rules_registration", false},
    {"ai.registration.ai_registration", true},
    {"sim.registration.sim_registration", false},
    {"app.network.network_registration", false},
    {"actor.registration.actor_registration", false},
    {"attributes.registration.attributes_registration", false},
    {"listeners.registration.listeners_registration", false},
    {"rendering.registration.rendering_registration", false},
    {"simlisteners.registration.simlisteners_registration", false},
    {"app.registration.app_registration", false},
};

} // namespace

paLuaRef CApplication::bootstrapLua(paLuaHost* host, const paCommandLine* options)
{
    lua_State* L = host->getState();
    if (!L)
        return paLuaRef();
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);

    lua_newtable(L);
    keepScriptTable(L, -1);
    {
        lua_pushvalue(L, -1);
        paLuaTableScope scope(L);
        luaRegisterNativeLibrary(scope, options);
        s_nativesApplication = this;
        lua_pushlightuserdata(L, this);
        scope.setClosure(luaQuitGame, "quitGame", 1);
        lua_pushlightuserdata(L, this);
        scope.setClosure(luaGetVersion, "getVersion", 1);
        lua_pushlightuserdata(L, this);
        scope.setClosure(luaExitRequested, "exitRequested", 1);
    }
    lua_setglobal(L, "native");

    pushKeptEnvironment(L);
    const int imports = lua_gettop(L);
    requireWith(host, L, imports, "core.foundation.import");
    lua_pushliteral(L, "core.foundation.import");
    lua_pushvalue(L, imports);
    callIfPresent(L, imports, "addPackage", 2);

    host->requireModule("core.foundation.core", nullptr);

    pushKeptEnvironment(L);
    const int classes = lua_gettop(L);
    requireWith(host, L, classes, "core.foundation.class");
    lua_pushliteral(L, "core.foundation.class");
    lua_pushvalue(L, classes);
    callIfPresent(L, imports, "addPackage", 2);

    paLuaRef result(L, imports);
    lua_settop(L, top);
    return result;
}

void CApplication::runRegistrationModules(paLuaHost* host, CMarshallingRegistrar* registrar, bool editor)
{
    lua_State* L = host->getState();
    if (!L)
        return;
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);

    const paLuaRef registrations = pushKeptEnvironment(L);
    lua_settop(L, top);
    for (const RegistrationModule& module : kRegistrationModules) {
        CMemory::setCheckpoint();
        if (isExiting())
            return;
        registrations.push(L);
        requireWith(host, L, lua_gettop(L), module.name);
        // The stack goes back to where it was after every module.
        lua_settop(L, top);
        if (module.fullGcAfter)
            host->fullGc();
    }
    if (isExiting())
        return;
    registrations.push(L);
    luaPushObjectPointer(L, &g_CMarshallingRegistrarClassInfo, registrar);
    callIfPresent(L, top + 1, "postRegistrationCallback", 1);
    lua_settop(L, top);

    if (!editor || isExiting())
        return;
    pushKeptEnvironment(L);
    const int tools = lua_gettop(L);
    requireWith(host, L, tools, "tools.registration.tools_registration");
    luaPushObjectPointer(L, &g_CMarshallingRegistrarClassInfo, registrar);
    callIfPresent(L, tools, "postRegistrationCallback", 1);
    lua_settop(L, top);
}
