#pragma once
// A protected call for tests (luaSetProtectedCall(tvtest::recordingProtectedCall))
// that keeps each error's message, oldest first, instead of handing it to a
// host; a test clears the list when it installs the call.
#include "engine/luabind/paLuaTable.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace tvtest {

inline std::vector<std::string>& recordedLuaErrors()
{
    static std::vector<std::string> errors;
    return errors;
}

inline bool recordingProtectedCall(lua_State* L, int argumentCount, int resultCount)
{
    if (lua_pcall(L, argumentCount, resultCount, 0) == 0)
        return true;
    const char* message = lua_tostring(L, -1);
    recordedLuaErrors().push_back(message ? message : "(non-string error)");
    lua_settop(L, -2);
    return false;
}

} // namespace tvtest
