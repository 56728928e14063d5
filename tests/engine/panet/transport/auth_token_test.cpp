// Auth tokens reach scripts as identities only: one token is one value,
// equal to itself and to nothing else, with nothing to call.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CAuthToken.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

TEST(AuthToken, IdentityAndEqualityOnly)
{
    tvtest::LuaState L([&](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CAuthTokenRegistration);
    });
    CAuthToken first;
    CAuthToken second;
    luaPushValue<CAuthToken*>(L, &first);
    lua_setglobal(L, "a");
    luaPushValue<CAuthToken*>(L, &first);
    lua_setglobal(L, "again");
    luaPushValue<CAuthToken*>(L, &second);
    lua_setglobal(L, "b");
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(a == again and rawequal(a, again))
        assert(a ~= b)
        assert(not pcall(native.CAuthToken))
    )"),
              "");
}
