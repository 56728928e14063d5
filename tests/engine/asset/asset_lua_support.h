#pragma once
// One Lua state for the asset tests, with the bridge's registries and every
// class of the list registered into the global table `native`. Registrations
// run once per process, so the state is shared by the tests of a program.
#include <lua.hpp>

#include <string>

struct paLuaClassInfo;

namespace assettest {

lua_State* luaState();
// Runs a chunk; "" on success, else the error message.
std::string run(const std::string& code);
// The global's value as a number (nil gives -1).
double number(const char* global);
bool boolean(const char* global);
std::string text(const char* global);
// Sets the global to a pointer of a bound class.
void setGlobalObject(const char* global, const void* object, const paLuaClassInfo* info);

} // namespace assettest
