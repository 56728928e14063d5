// A class whose registration never ran in this process (only a test can
// build that state): pushing or checking one of its objects is a native
// caller's broken contract and stops through the fatal path, never a call
// through an empty descriptor.
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"

#include <gtest/gtest.h>

namespace {

struct NeverRegistered {
    int value = 7;
};

} // namespace

PA_LUA_CLASS(NeverRegistered, g_NeverRegisteredClassInfo);
paLuaClassInfo g_NeverRegisteredClassInfo;

namespace {

TEST(UnregisteredClassDeathTest, PushStops)
{
    EXPECT_EXIT(
        {
            lua_State* L = luaL_newstate();
            NeverRegistered object;
            luaPushValue<NeverRegistered*>(L, &object);
        },
        ::testing::ExitedWithCode(1), "push of an object .* registration never ran");
}

TEST(UnregisteredClassDeathTest, CheckStops)
{
    EXPECT_EXIT(
        {
            lua_State* L = luaL_newstate();
            lua_newtable(L);
            luaCheckSelf(L, paLuaClassOf<NeverRegistered>::info(), 1);
        },
        ::testing::ExitedWithCode(1), "argument 1 is checked against a class whose registration never ran");
}

TEST(UnregisteredClass, IsNotRegistered)
{
    EXPECT_FALSE(luaIsClassRegistered(g_NeverRegisteredClassInfo));
}

} // namespace
