#include "tests/engine/asset/asset_lua_support.h"

#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_state.h"

namespace assettest {

lua_State* luaState()
{
    static lua_State* L = [] {
        lua_State* state = tvtest::newBridgeState();
        {
            paLuaTableScope scope(state);
            luaRunAllClassRegistrations(scope);
        }
        return state;
    }();
    currentLuaState = L;
    return L;
}

std::string run(const std::string& code)
{
    lua_State* L = luaState();
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "?";
    }
    lua_settop(L, top);
    return error;
}

double number(const char* global)
{
    lua_State* L = luaState();
    lua_getglobal(L, global);
    const double v = lua_isnil(L, -1) ? -1 : lua_tonumber(L, -1);
    lua_settop(L, -2);
    return v;
}

bool boolean(const char* global)
{
    lua_State* L = luaState();
    lua_getglobal(L, global);
    const bool v = lua_toboolean(L, -1) != 0;
    lua_settop(L, -2);
    return v;
}

std::string text(const char* global)
{
    lua_State* L = luaState();
    lua_getglobal(L, global);
    const char* v = lua_tostring(L, -1);
    std::string result = v ? v : "<nil>";
    lua_settop(L, -2);
    return result;
}

void setGlobalObject(const char* global, const void* object, const paLuaClassInfo* info)
{
    lua_State* L = luaState();
    luaPushObjectPointer(L, info, object);
    lua_setglobal(L, global);
}

} // namespace assettest
