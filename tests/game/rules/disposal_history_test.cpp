// The ball disposal histories: the rings of 640 and 10 entries, their id
// index (a later push takes an id over; dropping or popping an entry forgets
// only what still names it), entries handed to scripts that die with their
// slot, and the limits scripts meet as Lua errors.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/history/detail/CBattingDisposalHistory.h"
#include "game/rules/history/detail/CBowlingDisposalHistory.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>

namespace {

CBallDisposalHistoryEntry entryWithId(int32_t id)
{
    CBallDisposalHistoryEntry e;
    e.id = id;
    e.time = Time{int64_t(id) * 1000};
    e.ballPhysicsObject.position = vec3(float(id), 1.0f, 0.0f);
    e.ballParams.friction = 0.5f;
    return e;
}

TEST(DisposalHistory, ABattingHistoryKeepsTheLast640)
{
    auto h = std::make_unique<CBattingDisposalHistory>();
    for (int32_t id = 1; id <= 641; ++id)
        h->pushHead(entryWithId(id));
    EXPECT_EQ(h->count(), 640);
    EXPECT_EQ(h->entry(0)->id, 2) << "the oldest is the second pushed";
    EXPECT_EQ(h->newest()->id, 641);
    EXPECT_EQ(h->findById(1), nullptr);
    ASSERT_NE(h->findById(2), nullptr);
    EXPECT_EQ(h->findById(2)->ballPhysicsObject.position.x, 2.0f);
    EXPECT_EQ(h->index().getCount(), 640);
    EXPECT_EQ(h->index().getCapacity(), 853);
}

TEST(DisposalHistory, AResetForgetsEntriesButNotWhereTheRingStands)
{
    auto h = std::make_unique<CBowlingDisposalHistory>();
    for (int32_t id = 1; id <= 13; ++id)
        h->pushHead(CBallDisposalWithDegradationHistoryEntry());
    const CBallDisposalWithDegradationHistoryEntry* oldest = h->entry(0);
    h->reset();
    EXPECT_EQ(h->count(), 0);
    EXPECT_EQ(h->newest(), nullptr);
    CBallDisposalWithDegradationHistoryEntry next;
    next.id = 5;
    h->pushHead(next);
    EXPECT_EQ(h->entry(0), oldest) << "the push lands where the oldest was";
    EXPECT_EQ(h->findById(5), oldest);
    EXPECT_EQ(h->index().getCapacity(), 13);
}

TEST(DisposalHistory, AReusedIdFindsTheLaterEntryUntilThatOneGoes)
{
    auto h = std::make_unique<CBowlingDisposalHistory>();
    CBallDisposalWithDegradationHistoryEntry e;
    e.id = 7;
    e.endTime = Time{1};
    h->pushHead(e);
    e.endTime = Time{2};
    h->pushHead(e);
    ASSERT_NE(h->findById(7), nullptr);
    EXPECT_EQ(h->findById(7)->endTime.microseconds, 2);
    h->popHead();
    EXPECT_EQ(h->count(), 1);
    EXPECT_EQ(h->entry(0)->endTime.microseconds, 1) << "the first stays in the ring";
    EXPECT_EQ(h->findById(7), nullptr) << "but is no longer found by id";
}

// Dropping the oldest entry forgets its id only while the id still names it.
TEST(DisposalHistory, DroppingTheOldestKeepsANewerEntryUnderTheSameId)
{
    auto h = std::make_unique<CBowlingDisposalHistory>();
    CBallDisposalWithDegradationHistoryEntry e;
    for (int32_t i = 0; i < 10; ++i) {
        e.id = i == 0 || i == 9 ? 42 : 100 + i;
        e.endTime = Time{i};
        h->pushHead(e);
    }
    e.id = 500;
    h->pushHead(e); // drops the first entry under 42
    ASSERT_NE(h->findById(42), nullptr) << "the newer entry under 42 is still held";
    EXPECT_EQ(h->findById(42)->endTime.microseconds, 9);
    EXPECT_EQ(h->index().getCount(), 10) << "ids 101 to 108, 42 and 500";
}

TEST(DisposalHistory, TheReservedIdIsKeptButNeverIndexed)
{
    auto h = std::make_unique<CBattingDisposalHistory>();
    h->pushHead(entryWithId(-1));
    EXPECT_EQ(h->count(), 1);
    EXPECT_EQ(h->findById(-1), nullptr);
    EXPECT_EQ(h->index().getCount(), 0);
}

TEST(DisposalHistory, ABowlingEntryCarriesThePitchAsItWas)
{
    auto h = std::make_unique<CBowlingDisposalHistory>();
    CBallDisposalWithDegradationHistoryEntry e;
    e.id = 3;
    e.pitchDecayState.fill(0.75f);
    e.pitchCracksState.changeIndex = 12;
    e.ballParams.bounceCount = 2;
    e.targetTimeScaleChangeRate = 0.5f;
    h->pushHead(e);
    e.pitchDecayState.fill(0.0f);
    const CBallDisposalWithDegradationHistoryEntry* stored = h->findById(3);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->pitchDecayState.cell(3, 40), 0.75f);
    EXPECT_EQ(stored->pitchCracksState.changeIndex, 12);
    EXPECT_EQ(stored->ballParams.bounceCount, 2);
    EXPECT_EQ(stored->targetTimeScaleChangeRate, 0.5f);
}

// ---- scripts

class DisposalHistoryLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterTime(scope);
        luaRunClassRegistration(scope, g_CBattingDisposalHistoryRegistration);
        luaRunClassRegistration(scope, g_CBowlingDisposalHistoryRegistration);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
};

TEST_F(DisposalHistoryLua, EntriesAreReferencesUntilTheirSlotIsWrittenOver)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local h = CBowlingDisposalHistory()
        assert(h.count == 0 and h.head == nil and h:getEntryById(1) == nil)
        local e = CBallDisposalWithDegradationHistoryEntry()
        assert(e.time == Time.FromMicroseconds(0) and e.id == 0)
        e.id = 1
        e.time = Time.FromMicroseconds(500)
        e.ballPhysicsObject.gravityMult = 2
        assert(h:pushHead(e) == true)
        local first = h:getEntry(0)
        assert(first.id == 1 and first.time == Time.FromMicroseconds(500))
        assert(first.ballPhysicsObject.gravityMult == 2 and first.pitchDecayState ~= nil)
        assert(h.head.id == 1 and h:getEntryById(1).time == Time.FromMicroseconds(500))
        first.endTime = Time.FromMicroseconds(900) -- writes go into the history
        assert(h:getEntryById(1).endTime == Time.FromMicroseconds(900))
        e.id = 2
        for i = 1, 8 do h:pushHead(e) end
        assert(first.id == 1, "a slot no push has reached yet keeps its entry")
        h:pushHead(e) -- ring full: the tenth push lands after the first
        assert(first.id == 1)
        local view = first.ballPhysicsObject
        h:pushHead(e) -- drops the first and writes over its slot
        expectError(function() return first.id end)
        expectError(function() return view.gravityMult end)
        assert(h.count == 10 and h:getEntry(0).id == 2)
        expectError(function() h:getEntry(10) end, "not an entry")
        expectError(function() h:getEntry(-1) end, "not an entry")
        for i = 1, 10 do h:popHead() end
        assert(h.count == 0 and h.head == nil)
        expectError(function() h:popHead() end, "empty")
    )lua"),
              "");
}

TEST_F(DisposalHistoryLua, AnEntryKeepsItsHistoryAlive)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local function make()
            local h = CBattingDisposalHistory()
            local e = CBallDisposalHistoryEntry()
            e.id = 9
            e.timeScale = 0.5
            h:pushHead(e)
            return h:getEntryById(9)
        end
        local kept = make()
        collectgarbage()
        collectgarbage()
        assert(kept.id == 9 and kept.timeScale == 0.5)
        -- a bowling entry goes into the batting history as its base part
        local b = CBattingDisposalHistory()
        local w = CBallDisposalWithDegradationHistoryEntry()
        w.id = 4
        b:pushHead(w)
        assert(b.head.id == 4 and b.head.pitchDecayState == nil)
        expectError(function() CBowlingDisposalHistory():pushHead(CBallDisposalHistoryEntry()) end)
    )lua"),
              "");
}

} // namespace
