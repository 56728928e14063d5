/*
 * Gives the asset tests one Lua state per process, runs chunks in it, reads globals back as C++
 * values and hands native objects to scripts.
 */
#include "tests/engine/asset/asset_lua_support.h"

#include "engine/core/files/CFileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace assettest {

lua_State* luaState()
{
    // The static opens the state and passes the registrations on the first call only.
    static lua_State* L = tvtest::openLuaState(luaRunAllClassRegistrations);
    return tvtest::serveLuaState(L);
}

std::string run(const std::string& code) { return tvtest::runLua(luaState(), code); }
double number(const char* global) { return tvtest::globalNumber(luaState(), global, -1); }
bool boolean(const char* global) { return tvtest::globalBoolean(luaState(), global); }
std::string text(const char* global) { return tvtest::globalText(luaState(), global); }

void setGlobalObject(const char* global, const void* object, const paLuaClassInfo* info)
{
    lua_State* L = luaState();
    // The push leaves the value that lua_setglobal pops, so the stack stays level.
    luaPushObjectPointer(L, info, object);
    lua_setglobal(L, global);
}

} // namespace assettest
