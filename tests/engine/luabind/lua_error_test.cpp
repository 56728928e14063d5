// The printf-style Lua error: numbers luaL_error cannot format (64-bit, %u,
// %x, %g) come out whole, later arguments read their own bits, and a
// message longer than the buffer is cut rather than overrun.
#include "engine/luabind/paLuaClass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct Raised {
    lua_State* L = luaL_newstate();
    ~Raised() { lua_close(L); }
    // Calls fn protected; its error message.
    std::string run(lua_CFunction fn)
    {
        lua_pushcfunction(L, fn);
        if (lua_pcall(L, 0, 0, 0) == 0)
            return "<no error>";
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }
};

TEST(LuaErrorf, FormatsWhatLuaLErrorCannot)
{
    Raised lua;
    EXPECT_EQ(lua.run([](lua_State* L) {
                  return luaErrorf(L, "id %lld is outside 0-%d", (long long)-9000000000123LL, 77);
              }),
              "id -9000000000123 is outside 0-77");
    EXPECT_EQ(lua.run([](lua_State* L) {
                  return luaErrorf(L, "%u bytes, code 0x%08X, %g s, %s", 4000000000u, 0xBEEFu, 0.25, "tail");
              }),
              "4000000000 bytes, code 0x0000BEEF, 0.25 s, tail");
}

TEST(LuaErrorf, ALongMessageIsCut)
{
    Raised lua;
    const std::string message = lua.run([](lua_State* L) {
        static const std::string big(5000, 'x');
        return luaErrorf(L, "%s%d", big.c_str(), 12345);
    });
    EXPECT_GE(message.size(), 400u);
    EXPECT_LT(message.size(), 1024u);
    EXPECT_EQ(message.find("12345"), std::string::npos);
}

} // namespace
