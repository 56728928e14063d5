#include "game/app/states/CGameEngine.h"

#include "engine/asset/paMemFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaHost.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

paLuaClassInfo g_CGameEngineClassInfo;

namespace {
constexpr int32_t kModuleNameSize = 260;

// A state module that breaks the loading rules: the message goes to the Lua
// host's error mode, as a Lua error would.
void stateModuleError(paLuaHost* host, const char* format, ...) __attribute__((format(printf, 2, 3)));
void stateModuleError(paLuaHost* host, const char* format, ...)
{
    char text[paLuaHost::kErrorTextSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!host->handleError(text))
        host->getListener()->onFatalError();
}
}

bool luaStateModuleName(const char* name, char* out, int32_t size)
{
    if (findSubstring(name, "_state"))
        return formatToBuffer(out, size_t(size), "%s", name) >= 0;
    const char* dot = strchr(name, '.');
    const int packageLength = dot ? int(dot - name) : int(stringLength(name));
    const char* rest = dot ? dot + 1 : "";
    return formatToBuffer(out, size_t(size), "%.*s.%s.%s_state", packageLength, name, rest, rest) >= 0;
}

CGameEngine::CGameEngine() : m_services(0)
{
    m_services.resizeStringKeys(kMaxServices);
}

CGameEngine::~CGameEngine()
{
    if (CState* state = m_stateMachine.current) {
        m_stateMachine.current = nullptr;
        state->drop();
    }
    m_services.freeStringKeys();
}

void CGameEngine::insertService(const char* name, void* service, const void* type)
{
    const paString key = paString::fromCString(name);
    bool found;
    paEngineServiceSlot& slot = m_services.slotAt(m_services.insertStringKey(key, &found));
    slot.service = service;
    slot.type = type;
}

void* CGameEngine::lookupService(const char* name, const void* type) const
{
    const paEngineServiceSlot* slot = m_services.find(paString::fromCString(name));
    if (!slot || (type && slot->type != type))
        return nullptr;
    return slot->service;
}

void CGameEngine::clearServices() { m_services.clearStringKeys(); }

void CGameEngine::changeState(CState* state, Time time, const paLuaRef& argumentsA, const paLuaRef& argumentsB)
{
    m_stateMachine.changeState(this, state, true, time, argumentsA, argumentsB);
}

void CGameEngine::clearState() { m_stateMachine.clearState(this); }

void CGameEngine::update(Time time, float dt) { m_stateMachine.update(this, time, dt); }

CLuaState* CGameEngine::loadLuaState(const char* name)
{
    paLuaHost* host = findService<paLuaHost>();
    if (!host || !host->getState())
        return nullptr;
    lua_State* L = host->getState();
    char module[kModuleNameSize];
    if (!luaStateModuleName(name, module, kModuleNameSize)) {
        stateModuleError(host, "Lua state %s: the module name is too long", name);
        return nullptr;
    }
    const int top = lua_gettop(L);
    paLuaTable environment;
    paLuaTable::createEnvironment(environment, L);
    lua_pushvalue(L, environment.index());
    lua_setfield(L, environment.index(), "_ENV");
    CLuaState* state = nullptr;
    if (host->requireModule(module, &environment)) {
        lua_pushliteral(L, "_BOOT");
        lua_rawget(L, environment.index());
        if (lua_type(L, -1) != LUA_TSTRING) {
            stateModuleError(host, "Lua state module %s has no _BOOT constructor name", module);
        } else {
            const char* constructor = lua_tostring(L, -1);
            lua_getfield(L, environment.index(), constructor);
            if (!lua_isfunction(L, -1)) {
                stateModuleError(host, "Lua state module %s: its constructor %s is not a function", module,
                                 constructor);
            } else if (paLuaHost::protectedCall(L, 0, 1)) {
                state = static_cast<CLuaState*>(luaToClassInstance(L, &g_CLuaStateClassInfo, -1));
                if (!state)
                    stateModuleError(host, "Lua state module %s: its constructor %s did not return a CLuaState",
                                     module, constructor);
            }
        }
    }
    lua_settop(L, top);
    return state;
}

bool CGameEngine::fileExists(const char* name)
{
    paFileSystem* files = findService<paFileSystem>();
    return files && files->exists(name);
}

void CGameEngine::fileCreate(const char* name, const char* text, int32_t length)
{
    paFileSystem* files = findService<paFileSystem>();
    if (!files)
        return;
    paFile* file = files->open(name, 1, paFileSystem::kModeWrite);
    if (!file)
        return;
    file->write(text, uint32_t(length));
    paFile::close(file);
}

int CGameEngine::luaFileCreate(lua_State* L)
{
    const char* name = luaL_checkstring(L, 2);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 3, &length);
    if (length > size_t(INT32_MAX))
        luaL_argerror(L, 3, "text too long");
    fileCreate(name, text, int32_t(length));
    return 0;
}

int CGameEngine::luaFileGet(lua_State* L)
{
    const char* name = luaL_checkstring(L, 2);
    luaL_checktype(L, 3, LUA_TFUNCTION);
    paFileSystem* files = findService<paFileSystem>();
    paFile* file = files ? files->open(name, 0, paFileSystem::kModeRead) : nullptr;
    if (!file)
        return 0;
    const int64_t size = file->size();
    char* text = (size >= 0 && size < INT32_MAX) ? static_cast<char*>(paAlloc(int32_t(size + 1))) : nullptr;
    const bool read = text && file->read(text, uint32_t(size)) == uint32_t(size);
    paFile::close(file);
    if (!read) {
        paFree(text);
        return 0;
    }
    text[size] = 0;
    // The text is copied into Lua and freed before the call: an error in the
    // callback must not leak it.
    lua_pushvalue(L, 3);
    lua_pushlstring(L, text, size_t(size));
    paFree(text);
    lua_pushinteger(L, lua_Integer(size + 1));
    lua_call(L, 2, 0);
    return 0;
}

int CGameEngine::luaLoadMemPack(lua_State* L)
{
    return paMemFileSystem::luaLoadPack(L, findService<paMemFileSystem>(), 2, 0);
}

int CGameEngine::luaUnloadMemPack(lua_State* L)
{
    return paMemFileSystem::luaUnloadPack(L, findService<paMemFileSystem>(), 2);
}

int CGameEngine::luaChangeState(lua_State* L)
{
    CState* state = lua_isnoneornil(L, 2) ? nullptr : static_cast<CState*>(luaCheckClassArgument(L, &g_CStateClassInfo, 2));
    Time time;
    if (!lua_isnoneornil(L, 3))
        g_TimeClassInfo.check(L, &g_TimeClassInfo, 3, &time);
    luaCheckStateNesting(L);
    paLuaRef argumentsA(L, 4);
    paLuaRef argumentsB(L, 5);
    changeState(state, time, argumentsA, argumentsB);
    const paLuaCurrentState current(L);
    argumentsA.release();
    argumentsB.release();
    return 0;
}

namespace {

void engineClearState(CGameEngine* engine, lua_State* L)
{
    luaCheckStateNesting(L);
    engine->clearState();
}

} // namespace

void luaRegisterCGameEngine(paLuaTableScope& scope)
{
    luaBeginClass<CGameEngine>(scope, "CGameEngine")
        .rawMethod("changeState", &CGameEngine::luaChangeState)
        .method("clearState", &engineClearState)
        .method("fileExists", &CGameEngine::fileExists)
        .rawMethod("fileCreate", &CGameEngine::luaFileCreate)
        .rawMethod("fileGet", &CGameEngine::luaFileGet)
        .method("getPlatform", &CGameEngine::getPlatform)
        .rawMethod("loadMemPack", &CGameEngine::luaLoadMemPack)
        .rawMethod("unloadMemPack", &CGameEngine::luaUnloadMemPack);
}
