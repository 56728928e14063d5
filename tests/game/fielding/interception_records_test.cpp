// The interception records and what scripts hold of them: attempts reached
// through handles that find their record again at every use.
#include "game/fielding/interception/CPlayerInterceptionKnowledge.h"
#include "game/fielding/interception/CSetCatchName.h"
#include "engine/core/text/paPermanentNames.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// First pins the defaults, then gives every field another value, so that emptying has something to
// undo everywhere.
TEST(InterceptionRecords, ANewAttemptIsEmptyAndEmptyingKeepsWhoseItIs)
{
    CInterceptAttempt a;
    EXPECT_EQ(a.priority, 10);
    EXPECT_EQ(a.playerId, 128);
    // Minus one stands for no time; zero would be a real moment on the clock.
    EXPECT_EQ(a.interceptTime.microseconds, -1);
    EXPECT_EQ(a.timeUntilStart.microseconds, -1);
    EXPECT_EQ(a.interceptType, CInterceptionType_None);

    a.interceptPosition = vec2(3.0f, 4.0f);
    a.animName = paPermanentNames::idOf("Dive");
    a.bestUnit = paPermanentNames::idOf("Unit");
    a.priority = 2;
    a.interceptType = CInterceptionType_Reflex;
    a.interceptTime = Time{5};
    a.timeUntilStart = Time{6};
    a.distanceToIntercept = 7.0f;
    a.distanceToBall = 8.0f;
    a.playerId = 9;
    // The chained assignment raises all seven flags, so one that empty() forgot would remain 1 and
    // break the comparison below.
    a.interceptOnFull = a.blocked = a.inUse = a.valid = a.success = a.latePlaneHit = a.isDivePlane = 1;
    a.empty();
    // A fresh attempt plus the three fields that emptying must keep: the unit, the player and the
    // distance to the ball.
    CInterceptAttempt expected;
    expected.bestUnit = paPermanentNames::idOf("Unit");
    expected.playerId = 9;
    expected.distanceToBall = 8.0f;
    // Comparing whole records means that a field added later is covered too, provided that it is
    // given a value above.
    EXPECT_EQ(std::memcmp(&a, &expected, sizeof a), 0);

    EXPECT_EQ(CSetCatchName().animName, paPermanentNames::idOf("SetCatch"));
}

using InterceptionRecordsLua = tvtest::SimLuaTest;

TEST_F(InterceptionRecordsLua, HandlesReachTheRecordTheyCameFrom)
{
    // The script returns an empty string when every assert holds. Each getGather() call makes a
    // new handle, and the second one sees what the first wrote, so handles share the record
    // instead of carrying copies. Scripts may write inUse and valid, but blocked is left to the
    // arbitration. The literal sizes have to change together with the records.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(CPlayerInterceptionKnowledge.getFetchSize() == 168)
        assert(CSetCatchName.getFetchSize() == 4 and CSetCatchName().animName == "SetCatch")
        assert(CInterceptionType.SetCatch ~= CInterceptionType.Gather)
        local k = CPlayerInterceptionKnowledge()
        assert(next(k:getInterceptions()) == nil) -- no attempt has a name
        local g = k:getGather()
        assert(g.valid == false and g.priority == 10 and g.animName == nil)
        assert(g.interceptType == CInterceptionType.None)
        g.inUse = true
        g.valid = true
        assert(k:getGather().inUse and k:getGather().valid)
        local ok, err = pcall(function() g.blocked = true end)
        assert(not ok, "blocked is read-only")
        assert(not pcall(function() return CInterceptAttempt() end), "scripts make no handle")
    )lua"),
              "");
}

// A record built in a knowledge buffer is a view that ends with its buffer:
// its handles then raise a Lua error instead of reading freed memory.
TEST_F(InterceptionRecordsLua, AHandleWhoseRecordIsGoneIsALuaError)
{
    // Calling __gc by hand ends the buffer at a known point, where waiting for the collector would
    // leave the moment open. The globals keep the view and the handle reachable past it. Reading
    // and writing are tried separately, since each has to find the record again.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        buf = CKnowledgeBuffer(512)
        k = buf:createConstructorFnProxy(CPlayerInterceptionKnowledge)()
        gather = k:getGather()
        gather.inUse = true
        getmetatable(buf).__gc(buf)
        local ok, err = pcall(function() return gather.inUse end)
        assert(not ok and err:find("holds no live CPlayerInterceptionKnowledge", 1, true), err)
        ok, err = pcall(function() gather.valid = true end)
        assert(not ok and err:find("holds no live CPlayerInterceptionKnowledge", 1, true), err)
    )lua"),
              "");
}

// Names key the table in the order gather, reflex, set catch: a later
// attempt of the same name replaces an earlier one.
TEST_F(InterceptionRecordsLua, InterceptionsAreKeyedByAnimationName)
{
    CPlayerInterceptionKnowledge k;
    k.gather().animName = paPermanentNames::idOf("Scoop");
    k.gather().priority = 1;
    // The reflex deliberately takes the set catch's name; the priorities 2 and 0 then tell which
    // of the two ended up in the table.
    k.reflex().animName = paPermanentNames::idOf("SetCatch");
    k.reflex().priority = 2;
    k.setCatch().animName = paPermanentNames::idOf("SetCatch");
    k.setCatch().priority = 0;
    k.setCatch().interceptOnFull = 1;
    g_CPlayerInterceptionKnowledgeClassInfo.push(L, &g_CPlayerInterceptionKnowledgeClassInfo, &k);
    lua_setglobal(L, "k");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local t = k:getInterceptions()
        local n = 0
        for _ in pairs(t) do n = n + 1 end
        assert(n == 2, n)
        assert(t.Scoop.priority == 1 and t.SetCatch.priority == 0 and t.SetCatch.interceptOnFull)
        t.SetCatch.inUse = true
        assert(k:getInterceptions().SetCatch.inUse)
    )lua"),
              "");
    // The comma runs lua_getglobal first, so the instance is on top of the stack when index -1 is
    // read. The checks use what Lua holds and not the local k, so they do not depend on whether
    // push copied it.
    const auto* held = static_cast<const CPlayerInterceptionKnowledge*>(
        (lua_getglobal(L, "k"), luaToClassInstance(L, &g_CPlayerInterceptionKnowledgeClassInfo, -1)));
    // Popping does not end the instance: the global k still refers to it while held is used.
    lua_pop(L, 1);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->setCatch().inUse, 1);
    // The script's write went through the shared name, so it must reach the set catch and leave
    // the reflex that lost the name untouched.
    EXPECT_EQ(held->reflex().inUse, 0);
}

} // namespace
