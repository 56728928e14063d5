// The running knowledge: the runners' position history and its reads.
#include "engine/core/math/paVector.h"
#include "game/fielding/capability/CRunnersPositionInfo.h"
#include "game/fielding/capability/CRunningKnowledge.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RunnersPositionInfo, KeepsTheLastThirty)
{
    CRunnersPositionInfo info;
    for (int32_t i = 0; i < 31; ++i)
        info.add(float(i + 1), float(10 * (i + 1)), i == 0, float(-(i + 1)), false);
    ASSERT_EQ(info.count, 30);
    EXPECT_EQ(info.entries[0].time, 2.0f) << "the first entry was dropped";
    EXPECT_EQ(info.entries[29].time, 31.0f);
    bool flag = true;
    EXPECT_EQ(info.strikerDistanceAt(40.0f, &flag), 310.0f * 40.0f / 31.0f);
    EXPECT_FALSE(flag) << "the only flagged entry went with the first";
}

TEST(RunnersPositionInfo, InterpolatesBetweenSamples)
{
    CRunnersPositionInfo info;
    info.add(1.0f, 2.0f, false, 20.0f, true);
    info.add(2.0f, 4.0f, true, 10.0f, false);
    info.add(4.0f, 8.0f, false, 0.0f, false);
    struct Case {
        float t, striker;
        bool strikerFlag;
        float nonStriker;
        bool nonStrikerFlag;
    };
    const Case cases[] = {
        {0.5f, 1.0f, false, 10.0f, false},       // before the oldest: towards (0, 0)
        {1.0f, 2.0f, false, 20.0f, false},       // on an entry: that entry is the next point
        {1.5f, 3.0f, false, 15.0f, true},
        {3.0f, 6.0f, true, 5.0f, true},
        {8.0f, 16.0f, true, 0.0f, true},         // beyond the newest: newest d t / newest time
    };
    for (const Case& c : cases) {
        bool flag = false;
        EXPECT_EQ(info.strikerDistanceAt(c.t, &flag), c.striker) << c.t;
        EXPECT_EQ(flag, c.strikerFlag) << c.t;
        EXPECT_EQ(info.nonStrikerDistanceAt(c.t, &flag), c.nonStriker) << c.t;
        EXPECT_EQ(flag, c.nonStrikerFlag) << c.t;
    }
    bool flag = true;
    EXPECT_TRUE(std::isnan(CRunnersPositionInfo().strikerDistanceAt(1.0f, &flag)));
    EXPECT_FALSE(flag);
}

TEST(RunningKnowledgeRecords, Scripts)
{
    tvtest::LuaState L(luaRegisterVec2, luaRegisterCRunningKnowledge, luaRegisterCRunnersPositionInfo);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local k = native.CRunningKnowledge()
        assert(k.id == nil and k.position.x == 0 and k.runSpeed == 0)
        assert(native.CRunningKnowledge.getFetchSize() == 68)
        assert(not pcall(function() k.runSpeed = 1 end), "read-only")
        k:reset()
        assert(k.id == 0, "a cleared record is all zero")
        local t = native.CTeamRunningKnowledge()
        assert(t.runsDesired == false and native.CTeamRunningKnowledge.getFetchSize() == 40)
        local h = native.CRunnersPositionInfo()
        assert(h.getFetchSize() == 616)
        h:addRunnersPositionInfo(1, 2, true, 20, false)
        local d, flag = h:getStrikerDistanceFromCreaseAtTime(2)
        assert(d == 4 and flag == true, tostring(d))
        d, flag = h:getNonStrikerDistanceFromCreaseAtTime(0.5)
        assert(d == 10 and flag == false)
        h:printHistory()
    )lua"),
              "");
}

} // namespace
