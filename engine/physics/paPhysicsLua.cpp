#include "engine/physics/paPhysicsLua.h"

#include <lua.hpp>

#include <cstdarg>
#include <cstdio>

void physicsLuaError(lua_State* L, const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    luaL_error(L, "%s", message);
    __builtin_unreachable();
}
