// Scripts fill the batting knowledge with strikes and shot directions; jobs
// read it by layout, so the defaults a script leaves out must be the
// record's, and what a script gets wrong must be a Lua error.
#include "game/fielding/batting/CBattingKnowledge.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using BattingKnowledgeLua = tvtest::SimLuaTest;

// Holds just the fields addStrike insists on, so a test adds or removes only what it is about.
// Each call builds a new table, and changes to one strike do not reach the next.
constexpr const char* kStrike = R"lua(
    function strike(name)
        return {shotName = name, lowDirection = vec2(0, 1), highDirection = vec2(1, 0),
                minRange = 5, maxRange = 60}
    end
)lua";

TEST_F(BattingKnowledgeLua, RequiredFieldsAloneGiveTheDefaults)
{
    // The helper becomes a global of this Lua state and must load before the script that calls it.
    // Stopping here keeps a broken helper from looking like a failure of the record.
    ASSERT_EQ(tvtest::runLua(L, kStrike), "");
    // The sizes fit together: 32 strikes of 288 bytes are 9216, and 16 more make 9232. The bat
    // position is compared within 1e-6 because 0.343 and 0.041 have no exact float value. A
    // connection time not given reads -1 microsecond, and a direction not chosen yet reads nil.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(CBattingKnowledge.getFetchSize() == 9232 and CBattingArea.getFetchSize() == 288)
        local k = CBattingKnowledge()
        assert(k.strikeCount == 0)
        k:addStrike(strike("drive"))
        assert(k.strikeCount == 1)
        for i, a in k:iterStrikes() do
            assert(i == 1 and a.shotName == "drive" and a.inputTiming == "ideal")
            assert(a.connectionType == CConnectionType.Connect and a.edge == EBatEdge.None)
            local b = a.batPositionVector
            assert(b.x == 0 and math.abs(b.y - 0.343) < 1e-6 and math.abs(b.z - 0.041) < 1e-6)
            assert(Time.ToMicroseconds(a.connectionTime) == -1)
            assert(a.shotQuality == 1 and a.timingError == 0 and a.gridIndex == 0 and a.edgeThickness == 0)
            assert(a.intersectionPoint.x == 0 and a.batNormal.z == 0)
            assert(a.lowDirection.y == 1 and a.highDirection.x == 1)
            assert(a.bestShotDirection == nil and a.interceptingFielderId == nil)
            assert(not a.shotDirectionDetermined and not a.fielderPredictionComplete and not a.possibleSix)
        end
    )lua"), "");
}

TEST_F(BattingKnowledgeLua, GivenFieldsAreKept)
{
    ASSERT_EQ(tvtest::runLua(L, kStrike), "");
    // Each value differs from its default, so a field that was ignored would show. The grid index
    // may be negative, and 0.25 is exact as a float, which allows a plain comparison.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local k = CBattingKnowledge()
        local t = strike("cut")
        t.inputTiming = "late"; t.connectionType = CConnectionType.Physics; t.edge = EBatEdge.Outside
        t.gridIndex = -7; t.shotQuality = 0.25; t.connectionTime = Time.FromMicroseconds(1500)
        t.batPositionVector = vec3(1, 2, 3)
        k:addStrike(t)
        local a
        for _, s in k:iterStrikes() do a = s end
        assert(a.inputTiming == "late" and a.connectionType == CConnectionType.Physics)
        assert(a.edge == EBatEdge.Outside and a.gridIndex == -7 and a.shotQuality == 0.25)
        assert(Time.ToMicroseconds(a.connectionTime) == 1500 and a.batPositionVector.z == 3)
    )lua"), "");
}

TEST_F(BattingKnowledgeLua, ShotDirectionSetsTheFirstStrikeOfTheName)
{
    ASSERT_EQ(tvtest::runLua(L, kStrike), "");
    // Shot names need not be unique, and a direction goes to the first strike that matches. The
    // second pull therefore keeps nil, which leaves seen with a length of 1. A direction for a
    // name without a strike is ignored and raises no error.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local k = CBattingKnowledge()
        k:addStrike(strike("pull")); k:addStrike(strike("pull")); k:addStrike(strike("hook"))
        k:addShotDirection({shotName = "pull", bestShotDirection = vec2(0.6, 0.8)})
        k:addShotDirection({shotName = "sweep", bestShotDirection = vec2(1, 0)}) -- no such strike
        local seen = {}
        for i, a in k:iterStrikes() do seen[i] = a.bestShotDirection end
        assert(#seen == 1 and math.abs(seen[1].y - 0.8) < 1e-6, "only the first pull has a direction")
        local copy = CBattingKnowledge()
        copy:copy(k)
        assert(copy.strikeCount == 3)
        k:clear()
        assert(k.strikeCount == 0)
        for _ in k:iterStrikes() do error("a cleared record yields nothing") end
    )lua"), "");
}

TEST_F(BattingKnowledgeLua, MissingFieldsAndAFullRecordAreLuaErrors)
{
    ASSERT_EQ(tvtest::runLua(L, kStrike), "");
    // Each message is only the part of the error that tells which field was at fault. The value
    // 2^40 is a valid Lua number but does not fit the grid index, so it must be refused rather
    // than cut down.
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"local t = strike('x'); t.shotName = nil; k:addStrike(t)", "shotName required"},
        {"local t = strike('x'); t.lowDirection = nil; k:addStrike(t)", "direction required"},
        {"local t = strike('x'); t.highDirection = nil; k:addStrike(t)", "direction required"},
        {"local t = strike('x'); t.minRange = nil; k:addStrike(t)", "minRange required"},
        {"local t = strike('x'); t.maxRange = nil; k:addStrike(t)", "maxRange required"},
        {"local t = strike('x'); t.gridIndex = 2^40; k:addStrike(t)", "gridIndex"},
        {"local t = strike('x'); t.shotQuality = 'high'; k:addStrike(t)", "shotQuality"},
        {"k:addShotDirection({bestShotDirection = vec2(1, 0)})", "shotName required"},
        {"k:addShotDirection({shotName = 'x'})", "direction required"},
        {"for i = 1, 33 do k:addStrike(strike('s' .. i)) end", "no room"},
    };
    for (const auto& c : cases) {
        // k is a global on purpose: the record outlives the chunk, and the check after the loop
        // reads it. If the chunk ran without an error the text would be empty and the search below
        // would fail.
        const std::string error = tvtest::runLua(L, std::string("k = CBattingKnowledge() ") + c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
    }
    // This reads the record left by the last case, so the case that fills it must stay at the end
    // of the table. The 33rd strike was refused and the 32 before it remain counted.
    EXPECT_EQ(tvtest::runLua(L, "assert(k.strikeCount == 32, k.strikeCount)"), "");
}

TEST_F(BattingKnowledgeLua, InfluenceMapConfigIsReadWrite)
{
    // A negative strength is kept as given and not clamped to 0.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local c = CFielderInfluenceMapConfig()
        c.strength = -0.5; c.referenceMethod = true
        assert(c.strength == -0.5 and c.referenceMethod and CFielderInfluenceMapConfig.getFetchSize() == 8)
    )lua"), "");
}

} // namespace
