// The fielding kernels' rule reads (each rule's default when it is absent or
// holds another kind of value) and the step clock.
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/rules/format/CRuleDict.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(KnowledgeRules, EveryRuleHasItsDefault)
{
    // One row stores a single value under all four names and lists what each reader makes of it.
    struct Case {
        const char* label;
        CRuleValue value; // under every name read below
        bool flag;
        // 128 is the answer when the rule holds no usable id.
        uint8_t id;
        float number;
        // Sides 1 and 2 map to 0 and 1; anything else gives -1.
        int32_t sideIndex;
    };
    // The readers differ on the same number: -1 passes through as a number but is no id, and 3 is
    // an id but no side. Numbers never count as a true flag, not even 1.
    const Case cases[] = {
        {"absent", CRuleValue::nil(), false, 128, -5.0f, -1},
        {"true", CRuleValue::boolean(true), true, 128, -5.0f, -1},
        {"false", CRuleValue::boolean(false), false, 128, -5.0f, -1},
        {"side 1", CRuleValue::number(1), false, 1, 1.0f, 0},
        {"side 2", CRuleValue::number(2), false, 2, 2.0f, 1},
        {"side 0", CRuleValue::number(0), false, 0, 0.0f, -1},
        {"side 3", CRuleValue::number(3), false, 3, 3.0f, -1},
        {"negative", CRuleValue::number(-1), false, 128, -1.0f, -1},
        {"not finite", CRuleValue::number(NAN), false, 128, -5.0f, -1},
    };
    for (const Case& c : cases) {
        CRuleDict rules;
        // Storing must succeed even for nil and NAN, or the row would test an absent rule instead.
        for (const char* name : {"fieldingActive", "bowlerId", "strikerEnd", "fieldingSide"})
            ASSERT_EQ(rules.set(name, c.value), CRuleDict::SetResult::Stored);
        EXPECT_EQ(knowledgeRuleFlag(rules, "fieldingActive"), c.flag) << c.label;
        EXPECT_EQ(knowledgeRuleId(rules, "bowlerId"), c.id) << c.label;
        // The fallback -5 differs from every stored number, so a default cannot pass for a value
        // read.
        EXPECT_EQ(knowledgeRuleNumber(rules, "strikerEnd", -5.0f), c.number) << c.label;
        EXPECT_EQ(knowledgeFieldingSideIndex(rules), c.sideIndex) << c.label;
    }
}

using TimeKnowledgeLua = tvtest::SimLuaTest;

TEST_F(TimeKnowledgeLua, ScriptsSetTheStepClock)
{
    // The time must come back exactly, but `dt` is compared within 1e-7 because 1/60 has no exact
    // binary form.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local clock = CTimeKnowledge()
        assert(CTimeKnowledge.getFetchSize() == 16)
        assert(Time.ToMicroseconds(clock.time) == 0 and clock.dt == 0)
        clock.time = Time.FromMicroseconds(2500000)
        clock.dt = 1 / 60
        assert(Time.ToMicroseconds(clock.time) == 2500000)
        assert(math.abs(clock.dt - 1 / 60) < 1e-7)
    )lua"),
              "");
}

} // namespace
