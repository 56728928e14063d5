#include "engine/luabind/paLuaEnum.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaClass.h"

#include <cstring>

namespace {
// Hand-written: the enum builder's own metamethod; any value may come, and one
// without a metatable answers nothing.
// __tostring and __towatch: the metatable (the enum class table) maps the enumerator to its name.
int enumeratorName(lua_State* L)
{
    if (!lua_getmetatable(L, 1))
        return 0;
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    return 1;
}

// Hand-written: the enum builder's own, shared by every enum class table.
// E:fromInt(n): raw lookup of the integer in the enum class table.
int enumFromInt(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, luaL_checkinteger(L, 2));
    lua_rawget(L, 1);
    return 1;
}

// Hand-written: the enum builder's own; the enumerator's class is its own descriptor.
int enumToInt(lua_State* L)
{
    // The enumerator's own class (the descriptor its userdata carries) checks it.
    const paLuaClassInfo* info = luaUserdataClass(L, 1);
    if (!info || info->push != luaPushEnumerator)
        luaL_typerror(L, 1, "enumerator");
    int32_t value = 0;
    luaCheckArgumentOut(L, info, 1, &value);
    lua_pushinteger(L, value);
    return 1;
}
}

void luaBeginEnum(lua_State* L, paLuaEnumBuilder& builder, paLuaClassInfo* info, const char* name)
{
    lua_pushlightuserdata(L, info);
    luaCreateClassMetatable(L, name, false);
    info->check = luaCheckArgumentOut;
    info->push = luaPushEnumerator;
    info->valueSize = 4;
    lua_pushvalue(L, -1);
    luaRawSetFieldFromTop(L, -3, name);
    builder.L = L;
    builder.info = info;
    builder.count = 0;
    builder.addMetamethods();
}

void paLuaEnumBuilder::addMetamethods()
{
    lua_pushcfunction(L, enumeratorName);
    luaRawSetFieldFromTop(L, -2, "__tostring");
    lua_pushcfunction(L, enumeratorName);
    luaRawSetFieldFromTop(L, -2, "__towatch");
    lua_pushcfunction(L, enumFromInt);
    luaRawSetFieldFromTop(L, -2, "fromInt");
    lua_pushcfunction(L, enumToInt);
    luaRawSetFieldFromTop(L, -2, "toInt");
}

paLuaEnumBuilder& paLuaEnumBuilder::addValue(int32_t value, const char* name)
{
    // "Count" is the number of values (setCount), never one of them: an
    // enumerator of that name would be counted too.
    if (strcmp(name, "Count") == 0)
        paFatal("Lua enum %s: \"Count\" is its number of values, not a value", info->name ? info->name : "?");
    const int table = lua_gettop(L);
    memcpy(newInstanceUserdata(L, info, sizeof(value), table), &value, sizeof(value));
    lua_pushvalue(L, -1);
    luaRawSetFieldFromTop(L, table, name); // table[name] = enumerator
    lua_pushvalue(L, -1);
    lua_pushstring(L, name);
    lua_rawset(L, table);                  // table[enumerator] = name
    lua_rawseti(L, table, value);          // table[value] = enumerator
    ++count;
    return *this;
}

paLuaEnumBuilder& paLuaEnumBuilder::setCount(int32_t n)
{
    lua_pushinteger(L, n);
    luaRawSetFieldFromTop(L, -2, "Count");
    return *this;
}

void paLuaEnumBuilder::close() { lua_settop(L, -2); }

int luaPushEnumerator(lua_State* L, const paLuaClassInfo* info, const void* value)
{
    int32_t n;
    memcpy(&n, value, sizeof(n));
    luaPushClassMetatable(info, L);
    if (lua_isnil(L, -1))
        return 1;
    lua_rawgeti(L, -1, n);
    lua_replace(L, -2);
    return 1;
}

void luaAddEnum(lua_State* L, paLuaClassInfo* info, const char* name, const char* const* names, int32_t count,
                int32_t first)
{
    paLuaEnumBuilder e;
    luaBeginEnum(L, e, info, name);
    for (int32_t i = 0; i < count; ++i)
        e.addValue(first + i, names[i]);
    e.setCount(count);
    e.close();
}

void luaReadEnumKeyedNumbers(lua_State* L, int table, const paLuaClassInfo* info, const char* const* names,
                             int32_t count, const char* what, float* read)
{
    for (int32_t i = 0; i < count; ++i) {
        luaPushEnumerator(L, info, &i);
        lua_gettable(L, table);
        if (lua_type(L, -1) != LUA_TNUMBER)
            luaL_error(L, "%s needs a number for %s.%s, got %s", what, info->name, names[i], luaL_typename(L, -1));
        read[i] = float(lua_tonumber(L, -1));
        lua_settop(L, -2);
    }
}
