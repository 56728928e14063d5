// The bridge's lifetime helpers: watched pointers cleared by every way a
// script or an owner ends an object and moved with a block, held values
// found again at each use, values kept in a holder's environment, and the
// re-check after script code ran.
#include "engine/luabind/paLuaHeld.h"
#include "engine/luabind/paLuaWatched.h"
#include "lua_test_support.h"

#include <string>

namespace {

using LuaLifetime = LuaFixture;

// A finaliser a script calls by hand, on an owned instance and on a handle,
// ends the object: its watchers see null. A pointer userdata's finaliser
// ends nothing (the owner keeps the object), so its watcher stays.
TEST_F(LuaLifetime, WatchedPointersSeeTheObjectsEnd)
{
    struct Case {
        const char* make;
        const paLuaClassInfo* info;
        bool ends;
    };
    const Case cases[] = {
        {"o = native.CTestBag()", &g_CTestBagClassInfo, true},
        {"o = native.CTestHandle()", &g_CTestHandleClassInfo, true},
        {"o = native.test.getArray()", &g_CTestArrayClassInfo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        ok(c.make);
        lua_getglobal(L, "o");
        paLuaWatchedPointer watched;
        watched.reset(luaToClassInstance(L, c.info, -1));
        lua_settop(L, 0);
        ASSERT_NE(watched.get(), nullptr);
        ok("getmetatable(o).__gc(o) o = nil");
        EXPECT_EQ(watched.get() != nullptr, !c.ends);
        fullGc();
    }
}

// The owner's forgets clear watchers by address and by range, a moved block
// takes its watchers along, and the check is a Lua error naming the holder.
TEST_F(LuaLifetime, ForgetsClearAndMovesFollow)
{
    int from[4] = {}, to[4] = {};
    paLuaWatched<int> second(&from[1]), fourth(&from[3]), outside(&to[0]);
    paLuaWatchedPointer::move(from, sizeof from, to);
    EXPECT_EQ(second.get(), &to[1]);
    EXPECT_EQ(fourth.get(), &to[3]);
    EXPECT_EQ(outside.get(), &to[0]);
    luaForgetObjectPointer(&g_CTestBagClassInfo, &to[1]);
    EXPECT_FALSE(second);
    luaForgetObjectPointersIn(&to[2], 2 * sizeof(int));
    EXPECT_FALSE(fourth);
    EXPECT_TRUE(outside);
    lua_pushcfunction(L, [](lua_State* S) -> int {
        paLuaWatched<int> gone;
        gone.check(S, "CHolder.use", "ring");
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "CHolder.use: its ring was disposed or went with its owner");
    lua_settop(L, 0);
}

// A held value keeps its object from the collector and finds it again at
// each use; a finalised one is gone, and check says so as a Lua error.
TEST_F(LuaLifetime, HeldValuesKeepAndFindTheirObject)
{
    ok("o = native.CTestBag() o:add(4)");
    paLuaHeld<CTestBag> held;
    lua_getglobal(L, "o");
    held.hold(L, -1);
    lua_settop(L, 0);
    ok("o = nil");
    fullGc();
    ASSERT_NE(held.find(L), nullptr);
    EXPECT_EQ(held.find(L)->items[0], 4);
    held.push(L);
    lua_setglobal(L, "o");
    ok("getmetatable(o).__gc(o) o = nil");
    EXPECT_EQ(held.find(L), nullptr);
    lua_pushlightuserdata(L, &held);
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            static_cast<paLuaHeld<CTestBag>*>(lua_touserdata(S, lua_upvalueindex(1)))->check(S, "CHolder.use");
            return 0;
        },
        1);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "CHolder.use: its CTestBag was disposed");
    lua_settop(L, 0);
    held.release();
    EXPECT_FALSE(held.isSet());
}

// A value kept in a holder's environment lives as long as the holder, and
// a cycle through the environment is still collected.
TEST_F(LuaLifetime, KeptValuesLiveWithTheirHolder)
{
    ok("holder = native.CTestBag() kept = native.CTestBag() kept:add(9)");
    lua_getglobal(L, "holder");
    lua_getglobal(L, "kept");
    luaKeepWith(L, 1, 1, 2);
    luaKeepWith(L, 2, 1, 1); // the cycle
    lua_settop(L, 0);
    ok("weak = setmetatable({kept}, {__mode = 'v'}) kept = nil");
    fullGc();
    ok("assert(weak[1] and tostring(weak[1]) == '<9>', 'kept by its holder')");
    lua_getglobal(L, "holder");
    luaPushKept(L, 1, 1);
    luaPushKept(L, 1, 2);
    EXPECT_NE(luaToClassInstance(L, &g_CTestBagClassInfo, 2), nullptr);
    EXPECT_TRUE(lua_isnil(L, 3)) << "an empty slot";
    lua_settop(L, 0);
    ok("holder = nil");
    fullGc();
    ok("assert(weak[1] == nil, 'the cycle went with its holder')");
}

// Native code that pushes an object a script constructed gets the script's
// own userdata, so a value kept with it lives as long as the object however
// the method reached it; its collection frees the cache slot, a handle class
// keeps its own table, and an owner's forget leaves the instance whole.
TEST_F(LuaLifetime, APushedInstanceIsItsOwnUserdataAndKeepsWithIt)
{
    const int slots = luaRefSlotsInUse();
    ok("holder = native.CTestBag() kept = native.CTestBag() kept:add(9)"
       "weak = setmetatable({kept}, {__mode = 'v'}) kept = nil");
    lua_getglobal(L, "holder");
    auto* object = static_cast<CTestBag*>(luaToClassInstance(L, &g_CTestBagClassInfo, 1));
    luaPushObjectPointer(L, &g_CTestBagClassInfo, object);
    EXPECT_TRUE(lua_rawequal(L, 1, 2)) << "the pushed value is the instance's own userdata";
    EXPECT_EQ(luaRefSlotsInUse(), slots + 1) << "a cache slot for the instance native code pushed, none for the other";
    lua_getglobal(L, "weak");
    lua_rawgeti(L, -1, 1);
    luaKeepWith(L, 2, 1, -1); // through the pushed value
    lua_settop(L, 0);
    fullGc();
    ok("assert(weak[1] and tostring(weak[1]) == '<9>', 'kept with the instance')");
    // An owner's forget is for objects it gives back: the script's instance
    // stays whole, and only a later push makes a second userdata of it.
    luaForgetObjectPointer(&g_CTestBagClassInfo, object);
    ok("holder:add(1) assert(tostring(holder) == '<1>', tostring(holder))");
    ok("holder = nil");
    fullGc();
    ok("assert(weak[1] == nil, 'gone with the instance')");
    EXPECT_EQ(luaRefSlotsInUse(), slots);
    ok("h = native.CTestHandle()");
    EXPECT_EQ(luaRefSlotsInUse(), slots) << "a handle class keeps its own table";
    ok("h = nil");
    fullGc();
}

// After script code ran, the re-check finds a disposed self and raises the
// class's error; a live self passes.
TEST_F(LuaLifetime, TheRecheckFindsADisposedSelf)
{
    ok("o = native.CTestBag()");
    lua_getglobal(L, "o");
    void* object = luaToClassInstance(L, &g_CTestBagClassInfo, 1);
    luaCheckStillLive(L, &g_CTestBagClassInfo, 1, object);
    lua_settop(L, 0);
    lua_pushlightuserdata(L, object);
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            luaCheckStillLive(S, &g_CTestBagClassInfo, 1, lua_touserdata(S, lua_upvalueindex(1)));
            return 0;
        },
        1);
    lua_setglobal(L, "recheck");
    ok("getmetatable(o).__gc(o) expectError(function() recheck(o) end, 'CTestBag used after it was collected or disposed')");
}

} // namespace
