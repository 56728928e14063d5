#pragma once
// Native code run inside a protected call, so that a script error it raises
// (or a Lua function it calls raises) comes back as a status the caller can
// clean up after before passing the error on.
#include <lua.hpp>

namespace paLuaDetail {

// Hand-written, not a builder entry: it is no script-visible function but
// the C function lua_pcall must be given to run a native body (argument 1, a
// light userdata) with the caller's values as arguments 2 onwards;
// lua_cpcall would take the body but drop those arguments.
template <class Body>
int protectedBodyThunk(lua_State* L)
{
    (*static_cast<Body*>(lua_touserdata(L, 1)))(L);
    return 0;
}

} // namespace paLuaDetail

// Puts the function that runs body(L) and the body below the
// `argumentCount` values on top of the stack: a protected call of
// argumentCount + 1 arguments then runs it with those values as arguments 2
// onwards. For a caller whose protected call is its own (a host's handler).
template <class Body>
void luaPushProtectedBody(lua_State* L, Body& body, int argumentCount)
{
    lua_pushcfunction(L, &paLuaDetail::protectedBodyThunk<Body>);
    lua_insert(L, -1 - argumentCount);
    lua_pushlightuserdata(L, &body);
    lua_insert(L, -1 - argumentCount);
}

// Runs body(L) in lua_pcall with the `argumentCount` values on top of the
// stack as its arguments 2 onwards (the call takes them off). Answers
// lua_pcall's status; when it is not 0 the error is on top.
template <class Body>
int luaProtectedCall(lua_State* L, Body& body, int argumentCount = 0)
{
    luaPushProtectedBody(L, body, argumentCount);
    return lua_pcall(L, argumentCount + 1, 0, 0);
}
