#include "engine/luabind/paLuaError.h"

#include <cstdarg>
#include <cstdio>

int luaErrorf(lua_State* L, const char* format, ...)
{
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    if (length < 0)
        message[0] = '\0';
    return luaL_error(L, "%s", message);
}
