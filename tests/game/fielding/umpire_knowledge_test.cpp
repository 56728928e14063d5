// The umpires' ball knowledge and flowchart conditions, case by case.
#include "game/fielding/behaviour/CUmpireBallKnowledge.h"
#include "game/fielding/behaviour/CUmpireFlowchart.h"
#include "game/fielding/behaviour/paUmpireKnowledgeJobs.h"
#include "game/rules/format/CRuleDict.h"

#include <gtest/gtest.h>

namespace {

TEST(UmpireBallKnowledge, HoldingStandingOnTheBallAndApart)
{
    const struct {
        const char* name;
        uint8_t owner;
        vec2 ball, umpire;
        bool hasBall;
        float distance;
        vec2 direction;
    } cases[] = {
        {"holding the ball", 7, {3, 4}, {0, 0}, true, 0.0f, {0, 0}},
        {"standing on the ball's point", 128, {3, 4}, {3, 4}, false, 0.0f, {0, 0}},
        {"apart", 128, {3, 4}, {0, 0}, false, 5.0f, {0.6f, 0.8f}},
    };
    for (const auto& c : cases) {
        const CUmpireBallKnowledge k = computeUmpireBallKnowledge(7, c.owner, c.ball, c.umpire);
        EXPECT_EQ(k.hasBall, c.hasBall) << c.name;
        EXPECT_FLOAT_EQ(k.distanceFromBall, c.distance) << c.name;
        EXPECT_FLOAT_EQ(k.directionToBall.x, c.direction.x) << c.name;
        EXPECT_FLOAT_EQ(k.directionToBall.y, c.direction.y) << c.name;
    }
}

TEST(UmpireFlowchart, EndConditionsAndRules)
{
    const struct {
        const char* name;
        bool hasStrikerEnd;
        double strikerEnd;
        int32_t umpireEnd;
        bool squareLeg, bowlersEnd;
    } cases[] = {
        {"end 1 with strikerEnd 1", true, 1.0, 1, true, false},
        {"end -1 with strikerEnd 1", true, 1.0, -1, false, true},
        {"end 0 with strikerEnd 1", true, 1.0, 0, false, true},
        {"strikerEnd 0.7 truncates to 0", true, 0.7, 1, false, false},
        {"strikerEnd absent", false, 0.0, 1, false, false},
    };
    for (const auto& c : cases) {
        CRuleDict rules;
        if (c.hasStrikerEnd)
            rules.set("strikerEnd", CRuleValue::number(c.strikerEnd));
        const CFlowchartMask mask = CUmpireFlowchart::umpireMask(rules, c.umpireEnd);
        EXPECT_EQ(mask.test(2), c.squareLeg) << c.name;
        EXPECT_EQ(mask.test(3), c.bowlersEnd) << c.name;
        EXPECT_FALSE(mask.test(0) || mask.test(1)) << c.name;
    }
    CRuleDict rules;
    rules.set("ballIsDead", CRuleValue::boolean(true));
    rules.set("bowlingActive", CRuleValue::number(1)); // not a boolean: does not hold
    const CFlowchartMask mask = CUmpireFlowchart::umpireMask(rules, 1);
    EXPECT_TRUE(mask.test(7));
    EXPECT_FALSE(mask.test(4));
    EXPECT_EQ(mask.bits[0] & ~(1u << 7), 0u);
    EXPECT_EQ(mask.bits[1] | mask.bits[2] | mask.bits[3], 0u);
}

} // namespace
