#include "engine/luabind/paLuaTable.h"

#include "engine/core/base/paLog.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/luabind/paLuaSortedKeys.h"

#include <lua.hpp>

#include <cstdio>

namespace {
inline int absoluteIndex(lua_State* L, int index)
{
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

bool defaultProtectedCall(lua_State* L, int argumentCount, int resultCount)
{
    const paLuaCurrentState current(L);
    if (lua_pcall(L, argumentCount, resultCount, 0) == 0)
        return true;
    const char* message = lua_tostring(L, -1);
    fprintf(stderr, "Lua error: %s\n", message ? message : "Unknown lua error");
    lua_settop(L, -2);
    return false;
}

paLuaProtectedCallFn s_protectedCall = defaultProtectedCall;
}

// ---- paLuaTable ---------------------------------------------------------------------

paLuaTable::paLuaTable(lua_State* L, int index) : m_L(L), m_index(absoluteIndex(L, index))
{
    luaL_checktype(L, m_index, LUA_TTABLE);
}

void paLuaTable::create(paLuaTable& view, lua_State* L, int arraySize, int recordSize)
{
    lua_createtable(L, arraySize, recordSize);
    view.m_L = L;
    view.m_index = lua_gettop(L);
}

paLuaTable paLuaTable::numbers(lua_State* L, const float* values, int count)
{
    paLuaTable view;
    create(view, L, count, 0);
    for (int i = 0; i < count; ++i) {
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, view.m_index, i + 1);
    }
    return view;
}

void paLuaTable::createEnvironment(paLuaTable& view, lua_State* L)
{
    lua_createtable(L, 0, 10);
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    view.m_L = L;
    view.m_index = lua_gettop(L);
}

void paLuaTable::createModuleEnvironment(paLuaTable& view, lua_State* L)
{
    createEnvironment(view, L);
    lua_pushvalue(L, view.m_index);
    lua_setfield(L, view.m_index, "_ENV");
}

void paLuaTable::push() const { lua_pushvalue(m_L, m_index); }

void paLuaTable::pushTo(lua_State* L) const { lua_pushvalue(L, m_index); }

void paLuaTable::setTable() const { lua_settable(m_L, m_index); }

void paLuaTable::applyProperties() const
{
    lua_State* L = m_L;
    const int classTable = lua_gettop(L);
    const int object = classTable - 1;
    lua_getfield(L, classTable, "__propset");
    const int setters = lua_gettop(L);
    // Setters run in key order: one may depend on what another set. Keys of
    // other types name no setter.
    const int32_t count =
        lua_istable(L, setters) ? luaPushSortedKeys(L, m_index, nullptr, paLuaOtherKeys::kSkip) : 0;
    const int keys = setters + 1;
    for (int32_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, keys, i);
        lua_rawget(L, setters);
        if (lua_isnil(L, -1)) {
            lua_settop(L, keys);
            continue;
        }
        lua_pushvalue(L, object);
        lua_rawgeti(L, keys, i);
        lua_rawget(L, m_index);
        lua_call(L, 2, 0);
        lua_settop(L, keys);
    }
    lua_settop(L, object - 1);
}

bool paLuaTable::getBool(const char* field, bool& out) const
{
    lua_getfield(m_L, m_index, field);
    const bool present = !lua_isnil(m_L, -1);
    if (present)
        out = lua_toboolean(m_L, -1) != 0;
    lua_settop(m_L, -2);
    return present;
}

vec3 paLuaTable::getVec3(const char* field, const vec3& fallback) const
{
    lua_getfield(m_L, m_index, field);
    vec3 out = fallback;
    if (!lua_isnil(m_L, -1))
        g_vec3ClassInfo.check(m_L, &g_vec3ClassInfo, lua_gettop(m_L), &out);
    lua_settop(m_L, -2);
    return out;
}

void paLuaTable::getBoolOr(const char* field, bool& out, bool fallback) const
{
    if (!getBool(field, out))
        out = fallback;
}

bool paLuaTable::pushRequired(const char* field, const char* format, va_list args, char* message) const
{
    lua_getfield(m_L, m_index, field);
    if (!lua_isnil(m_L, -1))
        return true;
    vsnprintf(message, kRequiredMessageSize, format, args);
    return false;
}

void paLuaTable::raiseMissing(const char* message) const
{
    // Tables come from scripts, so a missing field is the script's error,
    // never a stop: logged under this reader's name, then raised.
    paLog::instance()->writef("engine/luabind/paLuaTable", __LINE__, "%s", message);
    luaL_error(m_L, "%s", message);
}

void paLuaTable::getRequiredField(const char* field, int32_t& out, const char* format, ...) const
{
    char message[kRequiredMessageSize];
    va_list args;
    va_start(args, format);
    const bool present = pushRequired(field, format, args, message);
    va_end(args);
    if (!present)
        raiseMissing(message);
    luaToIntArg(m_L, -1, out);
    lua_settop(m_L, -2);
}

void paLuaTable::getRequiredField(const char* field, float& out, const char* format, ...) const
{
    char message[kRequiredMessageSize];
    va_list args;
    va_start(args, format);
    const bool present = pushRequired(field, format, args, message);
    va_end(args);
    if (!present)
        raiseMissing(message);
    out = float(luaL_checknumber(m_L, -1));
    lua_settop(m_L, -2);
}

void paLuaTable::getRequiredField(const char* field, double& out, const char* format, ...) const
{
    char message[kRequiredMessageSize];
    va_list args;
    va_start(args, format);
    const bool present = pushRequired(field, format, args, message);
    va_end(args);
    if (!present)
        raiseMissing(message);
    out = luaL_checknumber(m_L, -1);
    lua_settop(m_L, -2);
}

void paLuaTable::getRequiredField(const char* field, paString& out, const char* format, ...) const
{
    char message[kRequiredMessageSize];
    va_list args;
    va_start(args, format);
    const bool present = pushRequired(field, format, args, message);
    va_end(args);
    if (!present)
        raiseMissing(message);
    luaToString(m_L, -1, out);
    lua_settop(m_L, -2);
}

void paLuaTable::getRequiredField(const char* field, const paLuaClassInfo* info, void* out, const char* format, ...) const
{
    char message[kRequiredMessageSize];
    va_list args;
    va_start(args, format);
    const bool present = pushRequired(field, format, args, message);
    va_end(args);
    if (!present)
        raiseMissing(message);
    info->check(m_L, info, lua_gettop(m_L), out);
    lua_settop(m_L, -2);
}

// ---- paLuaFunction ---------------------------------------------------------------------

paLuaFunction::paLuaFunction(lua_State* L, int index) : m_L(L), m_index(absoluteIndex(L, index))
{
    luaL_checktype(L, m_index, LUA_TFUNCTION);
}

void paLuaFunction::push() const { lua_pushvalue(m_L, m_index); }

void paLuaFunction::call(int argumentCount, int resultCount) const { lua_call(m_L, argumentCount, resultCount); }

lua_State* paLuaFunction::pcall(int argumentCount, int resultCount) const
{
    return s_protectedCall(m_L, argumentCount, resultCount) ? m_L : nullptr;
}

void luaSetProtectedCall(paLuaProtectedCallFn function) { s_protectedCall = function ? function : defaultProtectedCall; }

int luaReturnTable(lua_State* L, const paLuaTable& table)
{
    table.pushTo(L);
    return 1;
}

// ---- paLuaRef ----------------------------------------------------------------------------

paLuaRef::paLuaRef(const paLuaTable& view) { assign(view); }

paLuaRef::paLuaRef(lua_State* L, int index) { assignFromStack(L, index); }

void paLuaRef::assignFromStack(lua_State* L, int index)
{
    lua_pushvalue(L, index);
    if (m_ref != kNone)
        luaL_unref(L, LUA_REGISTRYINDEX, m_ref);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX); // nil gives -1
}

void paLuaRef::assign(const paLuaTable& view) { assignFromStack(view.state(), view.index()); }

void paLuaRef::copyFrom(const paLuaRef& other)
{
    if (&other == this)
        return;
    if (other.isNone()) // copying none is a release: no state is needed when both are none
        return release();
    lua_State* L = currentLuaState;
    other.push(L);
    if (m_ref != kNone)
        luaL_unref(L, LUA_REGISTRYINDEX, m_ref);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

void paLuaRef::push(lua_State* L) const
{
    if (m_ref == kNone)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
}

void paLuaRef::release()
{
    if (m_ref == kNone)
        return;
    luaL_unref(currentLuaState, LUA_REGISTRYINDEX, m_ref);
    m_ref = kNone;
}

void luaToRef(lua_State* L, int index, paLuaRef& out) { out.assignFromStack(L, index); }

int luaReturnRef(lua_State* L, const paLuaRef& ref)
{
    ref.push(L);
    return 1;
}
