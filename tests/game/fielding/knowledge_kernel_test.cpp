// The fielding kernels' rule reads (each rule's default when it is absent or
// holds another kind of value) and the step clock.
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/knowledge/CKnowledgeBuffer.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/rules/format/CRuleDict.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>

namespace {

TEST(KnowledgeRules, EveryRuleHasItsDefault)
{
    struct Case {
        const char* label;
        CRuleValue value; // under every name read below
        bool flag;
        uint8_t id;
        float number;
        int32_t sideIndex;
    };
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
        for (const char* name : {"fieldingActive", "bowlerId", "strikerEnd", "fieldingSide"})
            ASSERT_EQ(rules.set(name, c.value), CRuleDict::SetResult::Stored);
        EXPECT_EQ(knowledgeRuleFlag(rules, "fieldingActive"), c.flag) << c.label;
        EXPECT_EQ(knowledgeRuleId(rules, "bowlerId"), c.id) << c.label;
        EXPECT_EQ(knowledgeRuleNumber(rules, "strikerEnd", -5.0f), c.number) << c.label;
        EXPECT_EQ(knowledgeFieldingSideIndex(rules), c.sideIndex) << c.label;
    }
}

// A knowledge buffer bound whole is sized by its own header.
TEST(KnowledgeBufferArgument, TheHeaderStatesTheSize)
{
    struct Case {
        int32_t size, used, capacity;
        const char* fault;
    };
    const Case cases[] = {
        {128, 0, 100, ""},
        {128, 112, 112, ""},
        {256, 0, 113, ""},
        {128, 0, 113, "paKb_job_: the buffer has 128 bytes where its header states 256"},
        {128, 40, 32, "paKb_job_: the buffer has a bad header (used 40, capacity 32)"},
        {128, -16, 32, "bad header (used -16"},
        {128, 0, -1, "bad header (used 0, capacity -1)"},
        {8, 0, 0, "the buffer has 8 bytes, less than its 16-byte header"},
    };
    alignas(16) uint8_t bytes[256] = {};
    for (const Case& c : cases) {
        auto* buffer = ::new (bytes) CKnowledgeBuffer(c.capacity);
        buffer->used = c.used;
        const CJobBuffer input{c.size, bytes};
        paJobFault fault;
        const paKernelArgs a("paKb_job_", &input, 1, nullptr, 0, &fault);
        const bool ok = knowledgeBufferRoom(a, a.in(0), "the buffer") && knowledgeBufferArg(a, a.in(0), "the buffer");
        EXPECT_EQ(ok, *c.fault == '\0') << c.capacity;
        EXPECT_NE(std::string(fault.text).find(c.fault), std::string::npos) << fault.text;
    }
}

using TimeKnowledgeLua = tvtest::SimLuaTest;

TEST_F(TimeKnowledgeLua, ScriptsSetTheStepClock)
{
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
