// The score entity: tentative runs of the ball by type, the end of the ball,
// the sums by scorer and side, the credit to a match result, its save, and
// the score types and innings a script may pass.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/rules/scorecard/CScoreEntity.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void add(CScoreEntity& e, EScoreType type, int32_t runs, int32_t side = 1, int32_t asset = -1)
{
    e.addTentativeScore(type, side, 1, runs, false, 0, asset != -1, asset, false);
}

TEST(ScoreEntity, NewEntityHasEmptyCurrentSlotsAndZeroedPreviousOnes)
{
    const CScoreEntity e;
    for (const CScoreInfo& slot : e.currentBallScores) {
        EXPECT_EQ(slot.scoreType, -1);
        EXPECT_EQ(slot.scorerObjectId, -1);
        EXPECT_EQ(slot.scorerAssetId, -1);
        EXPECT_EQ(slot.totalScore, 0);
    }
    const CScoreInfo zero = {0, 0, 0, 0, 0, 0, 0, 0};
    for (const CScoreInfo& slot : e.previousBallScores)
        EXPECT_EQ(memcmp(&slot, &zero, sizeof zero), 0);
    EXPECT_EQ(e.getCurrentBallScoreForAsset(-1), 0) << "every slot holds 0 runs";
}

TEST(ScoreEntity, TwoThenOneBecomeThreeSolidRunsAtTheEndOfTheBall)
{
    CScoreEntity e;
    e.addSimulatedScore(10);
    add(e, EScoreType_Run, 2);
    add(e, EScoreType_Run, 1);
    EXPECT_EQ(e.currentBallScores[EScoreType_Run].numberScores, 2);
    EXPECT_EQ(e.currentBallScores[EScoreType_Run].totalScore, 3);
    EXPECT_EQ(e.getCurrentBallScore(), 3);
    EXPECT_EQ(e.getCurrentInningsTentativeScore(), 13);
    e.endBall();
    EXPECT_EQ(e.getCurrentInningsSolidScore(), 13);
    EXPECT_EQ(e.getPreviousBallScore(), 3);
    EXPECT_EQ(e.getCurrentBallScore(), 0);
    EXPECT_EQ(e.currentBallScores[EScoreType_Run].scoreType, -1);
}

TEST(ScoreEntity, NoBallHitForFourFillsBothSlots)
{
    CScoreEntity e;
    add(e, EScoreType_NoBall, 1, 1, 21);
    add(e, EScoreType_BoundaryFour, 4, 1, 21);
    EXPECT_EQ(e.getCurrentBallScoreOfType(EScoreType_BoundaryFour), 4);
    EXPECT_EQ(e.getCurrentBallScoreOfType(EScoreType_NoBall), 1);
    EXPECT_EQ(e.getCurrentBallScoreForAsset(21), 5);
    EXPECT_EQ(e.getCurrentBallScoreForSide(1), 5);
    EXPECT_EQ(e.getCurrentBallScoreForSide(2), 0);
}

TEST(ScoreEntity, SimulatedRunsAndBlockingAndWrap)
{
    CScoreEntity e;
    e.addSimulatedScore(7);
    EXPECT_EQ(e.getCurrentInningsSolidScore(), 7);
    EXPECT_EQ(e.getCurrentBallScore(), 0);
    e.blockLegalScoring();
    EXPECT_TRUE(e.isLegalScoringBlocked());
    e.endBall();
    EXPECT_FALSE(e.isLegalScoringBlocked());
    add(e, EScoreType_Bye, 200);
    add(e, EScoreType_Bye, 100);
    EXPECT_EQ(e.getCurrentBallScoreOfType(EScoreType_Bye), 44) << "300 runs wrap at 256";
}

TEST(ScoreEntity, BallRunsGoToTheBattersLineOfTheResult)
{
    CMatchResult result;
    result.homeIds[3] = 40;
    result.awayIds[3] = 41;
    CScoreEntity e;
    add(e, EScoreType_Run, 2, 1, 40);
    add(e, EScoreType_BoundaryFour, 4, 1, 40);
    e.addTentativeScoreToMatchResult(&result, 2, 1);
    EXPECT_EQ(result.innings[2].batsmen[3].runs, 6);
    e.addTentativeScoreToMatchResult(&result, 2, 2);
    EXPECT_EQ(result.innings[2].batsmen[3].runs, 6) << "the away side has no player 40";
}

TEST(ScoreEntity, SaveHoldsFourFieldsAndReadsBackEveryByte)
{
    CScoreEntity e;
    add(e, EScoreType_Wide, 5, 2, 9);
    e.endBall();
    add(e, EScoreType_LegBye, 3, 2, 8);
    e.blockLegalScoring();
    EXPECT_EQ(CScoreEntity::getSaveSize(), 6 + 4 * 12 + 285);
    CDataBuffer buffer(CScoreEntity::getSaveSize());
    EXPECT_EQ(e.save(&buffer, 0), CScoreEntity::getSaveSize());
    CScoreEntity back;
    ASSERT_TRUE(back.load(&buffer, 0));
    EXPECT_EQ(memcmp(&back, &e, sizeof e), 0);
}

class ScoreEntityScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCMatchResult(scope);
        luaRegisterCScoreEntity(scope);
    }
};

TEST_F(ScoreEntityScript, IteratesTheSlotsAndReadsTypesByEnumOrNumber)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local e = native.CScoreEntity()
        e:addTentativeScore(native.EScoreType.NoBall, 1, 1, 1, nil, 12, false)
        e:addTentativeScore(1, 1, 1, 4, 77, nil, true)
        assert(e:getCurrentBallScoreOfType(native.EScoreType.BoundaryFour) == 4)
        assert(e:getCurrentBallScoreForObject(77) == 4 and e:getCurrentBallScoreForAsset(12) == 1)
        local seen = {}
        for i, info in e:iterCurrentBall() do seen[#seen + 1] = i .. ":" .. info.totalScore end
        assert(table.concat(seen, " ") == "1:0 2:4 3:0 4:1 5:0 6:0 7:0", table.concat(seen, " "))
        e:endBall()
        local n = 0
        for i, info in e:iterPreviousBall() do n = n + 1 end
        assert(n == 7 and e.previousBallScore == 5 and e.currentInningsSolidScore == 5)
    )"),
              "");
}

// A slot is a record inside the entity: a script that keeps the slot and
// lets the entity go still reads the entity's memory, so the slot keeps it.
TEST_F(ScoreEntityScript, ASlotKeepsItsEntityAlive)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        for _, iterate in ipairs({"iterCurrentBall", "iterPreviousBall"}) do
            local e = native.CScoreEntity()
            e:addTentativeScore(1, 1, 1, 4, 77, nil, true)
            e:endBall()
            e:addTentativeScore(1, 1, 1, 4, 77, nil, true)
            local entities = setmetatable({e}, {__mode = "v"})
            local step, self, position = e[iterate](e)
            local _, slot = step(self, step(self, position))
            e, self = nil, nil
            collectgarbage("collect")
            collectgarbage("collect")
            assert(entities[1] ~= nil, iterate .. ": the slot's entity was collected")
            assert(slot.totalScore == 4, iterate)
        end
    )"),
              "");
}

TEST_F(ScoreEntityScript, OutOfRangeTypesAndInningsAreLuaErrors)
{
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"e:addTentativeScore(7, 1, 1, 1, nil, nil, false)", "a score type is 0 to 6"},
        {"e:addTentativeScore(-1, 1, 1, 1, nil, nil, false)", "a score type is 0 to 6"},
        {"e:getCurrentBallScoreOfType(7)", "a score type is 0 to 6"},
        {"e:getCurrentBallScoreOfType(native.EScoreType.Count)", "a score type is 0 to 6"},
        {"e:addTentativeScoreToMatchResult(native.CMatchResult(), 0, 1)", "an innings is 1 to 4"},
        {"e:addTentativeScoreToMatchResult(native.CMatchResult(), 5, 1)", "an innings is 1 to 4"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, std::string("local e = native.CScoreEntity() ") + c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
    }
}

} // namespace
