#pragma once
// Running Lua from tests: a chunk with its error as the answer, an
// expression's value as text, globals read back, and the shared Lua checks
// (tests/support/lua/checks.lua) loaded into a state.
#include <lua.hpp>

#include <string>
#include <utility>

namespace tvtest {

// Loads the code as a chunk of that name and runs it unprotected by any
// host: "" when it ran, else the error message. The stack is left as found.
inline std::string runLua(lua_State* L, const std::string& code, const char* chunkName = "=test")
{
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), chunkName) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "(non-string error)";
    }
    lua_settop(L, top);
    return error;
}

// The value of an expression through tostring, or "error: <message>".
inline std::string evalLua(lua_State* L, const std::string& expression)
{
    const int top = lua_gettop(L);
    const std::string code = "return tostring(" + expression + ")";
    std::string result;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=eval") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        result = std::string("error: ") + lua_tostring(L, -1);
    else
        result = lua_tostring(L, -1);
    lua_settop(L, top);
    return result;
}

// A global as a number (`absent` when nil), a boolean, or text ("<nil>" when
// it has none).
inline double globalNumber(lua_State* L, const char* name, double absent = 0)
{
    lua_getglobal(L, name);
    const double value = lua_isnil(L, -1) ? absent : lua_tonumber(L, -1);
    lua_settop(L, -2);
    return value;
}

inline bool globalBoolean(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_settop(L, -2);
    return value;
}

inline std::string globalText(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const char* value = lua_tostring(L, -1);
    std::string text = value ? value : "<nil>";
    lua_settop(L, -2);
    return text;
}

// Runs a Lua file by its path: "" when it ran, else why not.
inline std::string runLuaFile(lua_State* L, const char* path)
{
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadfile(L, path) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        error = lua_tostring(L, -1);
    lua_settop(L, top);
    return error;
}

// Runs a file of tests/support/lua: "" when it ran, else why not.
inline std::string loadLuaSupport(lua_State* L, const char* name)
{
    const int top = lua_gettop(L);
    std::string error;
    const std::string path = std::string(TV_TEST_SUPPORT_DIR "/lua/") + name;
    if (luaL_loadfile(L, path.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        error = lua_tostring(L, -1);
    lua_settop(L, top);
    return error;
}

// Defines expectError, near, nearV and nearQ as globals.
inline std::string loadLuaChecks(lua_State* L) { return loadLuaSupport(L, "checks.lua"); }

// Defines hostileSweep (sweep.lua), then runs the sweep script, which leaves
// the sweep's report in the global `report`. The answer lists what is wrong:
// the script's error, or the faults the sweep found; "" when all is well.
inline std::string runHostileSweep(lua_State* L, const std::string& script)
{
    std::string error = loadLuaSupport(L, "sweep.lua");
    if (error.empty())
        error = runLua(L, script, "=sweep");
    if (error.empty())
        error = runLua(L, "assert(#report.faults == 0, table.concat(report.faults, '\\n'))", "=faults");
    return error;
}

// Runs native code inside a protected call, as a script's call into a bound
// function would: "" when it returned, else the Lua error it raised.
template <class Fn>
std::string runNativeProtected(lua_State* L, Fn&& fn)
{
    struct Call {
        static int run(lua_State* state)
        {
            (*static_cast<Fn*>(lua_touserdata(state, 1)))();
            return 0;
        }
    };
    const int top = lua_gettop(L);
    std::string error;
    if (lua_cpcall(L, &Call::run, &fn) != 0) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "(non-string error)";
    }
    lua_settop(L, top);
    return error;
}

} // namespace tvtest
