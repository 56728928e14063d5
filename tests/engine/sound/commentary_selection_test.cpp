// Choosing a commentary line: the weights of shared conditions, the
// history's deadlines, fresh lines before remembered ones and the draw's
// proportions, with the process-wide 15-bit generator seeded.
#include "engine/core/math/random/paRand15.h"
#include "engine/sound/commentary/CCommentaryConditionsMask.h"
#include "engine/sound/commentary/CCommentaryHistory.h"
#include "tests/engine/sound/commentary_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

using namespace commentarytest;

// The lowest k bits set: 0 gives 0 and 3 gives 7. 64 is handled apart because shifting a 64-bit
// value by 64 is undefined.
uint64_t firstBits(int32_t k) { return k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1; }

// A bank of remembered and fresh lines in one group, each needing nothing
// or one condition.
class Commentary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In this map a, b and c are bits 1, 2 and 4, the values the tests pass as present
        // conditions. "early" and "late" need nothing and so qualify in every draw; a test that
        // wants another line to win must first put both in the history.
        banks.add("bank", pack(R"json({
          "conditionMaps": [["a", "b", "c"]],
          "groups": [{"name": "g", "conditionMap": 0, "lines": [
            {"name": "early", "historyTimeout": 1, "fragments": [{"id": "e", "delay": 1}]},
            {"name": "late", "historyTimeout": 2, "fragments": [{"id": "l", "delay": 2}]},
            {"name": "fresh", "historyTimeout": 3, "conditions": ["a"]},
            {"name": "needsB", "conditionMap": 0, "conditions": ["b", "c"]}
          ]}]
        })json"));
        bank = banks.loadNow("bank");
        ASSERT_TRUE(bank && bank->isLoaded());
        // The draws come from one generator shared by the whole process. Seeding it here makes
        // each test's results independent of the tests run before it.
        processRand15().seed(20261217);
    }
    void TearDown() override { banks.manager.unload(bank); }

    // The group and its mask are passed as parallel arrays, here of length 1.
    bool select(uint64_t present, CCommentaryLines::Choice* choice, float now = 0.0f)
    {
        const paString group = paString::fromCString("g");
        return bank->selectLine(history, now, &group, &present, 1, choice);
    }
    // The history is keyed by a line's id, so the name is hashed first; the plain name would match
    // no line.
    void remember(const char* name, float deadline) { history.addItem(paString::fromCString(lineId(name).c_str()), deadline); }

    Banks banks;
    CCommentaryLines* bank = nullptr;
    CCommentaryHistory history;
};

// The weight is 4^(n - 1) for n shared conditions, with 0 counting like 1: three give 16 and nine
// give 4^8 = 65536. Ten would give 262144 and are held at 65536.
TEST_F(Commentary, WeightsGrowFourfoldPerSharedConditionUpTo65536)
{
    const struct {
        int32_t shared;
        uint32_t weight;
    } cases[] = {{0, 1}, {1, 1}, {2, 4}, {3, 16}, {4, 64}, {8, 16384}, {9, 65536}, {10, 65536}, {64, 65536}};
    for (const auto& c : cases) {
        // Bit 63 serves as a condition that is present but not needed. At 64 shared conditions no
        // bit is left over for it.
        SCOPED_TRACE(c.shared);
        // Present conditions the line does not need change nothing.
        const uint64_t present = firstBits(c.shared) | (c.shared < 64 ? uint64_t(1) << 63 : 0);
        EXPECT_EQ(CCommentaryConditionsMask::weight(present, firstBits(c.shared)), c.weight);
    }
    // Shared bits anywhere count alike.
    EXPECT_EQ(CCommentaryConditionsMask::weight(uint64_t(1) << 40 | 1u << 7, uint64_t(1) << 40 | 1u << 7), 4u);
}

// Numbers 1 to 32 land in low and 33 to 64 in high, so 33 is bit 0 of high. Anything else,
// fractions included, leaves the mask as it was. 1e300 fits no integer type, so the range has to
// be judged on the double, before any conversion.
TEST_F(Commentary, SetConditionTakesNumbersFrom1To64)
{
    const struct {
        double number;
        uint32_t low, high;
    } cases[] = {{1, 1, 0},          {32, 0x80000000u, 0}, {33, 0, 1}, {64, 0, 0x80000000u}, {0, 0, 0},
                 {65, 0, 0},         {-1, 0, 0},           {1.5, 0, 0}, {1e300, 0, 0},       {-1e300, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        CCommentaryConditionsMask mask;
        mask.setCondition(c.number);
        EXPECT_EQ(mask.low, c.low);
        EXPECT_EQ(mask.high, c.high);
    }
    tvtest::LuaState L(luaRegisterCCommentaryConditionsMask);
    // If 0 and 65 wrapped round to 64 and 1, the two masks would share both conditions and weigh
    // 4, not 1.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local present = native.CCommentaryConditionsMask()
        present:setCondition(0)
        present:setCondition(65)
        local line = native.CCommentaryConditionsMask()
        line:setCondition(1)
        line:setCondition(64)
        assert(present:weightLine(line) == 1)
        present:setCondition(1)
        present:setCondition(64)
        assert(present:weightLine(line) == 4)
        assert(present:weightLine(native.CCommentaryConditionsMask()) == 1)
    )lua"),
              "");
}

TEST_F(Commentary, HistoryKeepsDeadlinesUntilTheyPass)
{
    const paString id = paString::fromCString("1234");
    EXPECT_EQ(history.getTimeoutInfo(id, 0.0f), 0.0f);
    history.addItem(id, 10.0f);
    history.addItem(id, 5.0f); // replaces
    // The answer is the time left, 5 - 2 = 3, counted from the second deadline and not from the
    // first, 10.
    EXPECT_EQ(history.getTimeoutInfo(id, 2.0f), 3.0f);
    EXPECT_EQ(history.getTimeoutInfo(id, 5.0f), 0.0f);
    EXPECT_EQ(history.getCount(), 1) << "at the deadline the entry stays";
    // The query itself removes an expired entry, so asking for a timeout can change the history.
    EXPECT_EQ(history.getTimeoutInfo(id, 5.0001f), 0.0f);
    EXPECT_EQ(history.getCount(), 0) << "past the deadline the entry goes";
    history.addItem(id, 1.0f);
    history.clear();
    EXPECT_EQ(history.getCount(), 0);
    tvtest::LuaState L(luaRegisterCCommentaryHistory);
    // The middle argument, 99, plays no part in the answer: 4.5 - 1 = 3.5.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local history = native.CCommentaryHistory()
        history:addItem("7", 99, 4.5)
        assert(history:getTimeoutInfo("7", 1) == 3.5)
        assert(history:getTimeoutInfo("8", 1) == 0)
        history:clear()
        assert(history:getTimeoutInfo("7", 1) == 0)
    )lua"),
              "");
}

TEST_F(Commentary, OnlyLinesWhoseConditionsAllHoldQualify)
{
    remember("early", 100.0f);
    remember("late", 100.0f);
    // b alone: "needsB" also needs c, so only the remembered lines qualify.
    for (int draw = 0; draw < 200; ++draw) {
        CCommentaryLines::Choice choice{};
        // 2 is b alone. "needsB" has the mask 6, and 2 & 6 is not 6, so sharing one of its
        // conditions is not enough.
        ASSERT_TRUE(select(2, &choice));
        const std::string id = choice.line.id();
        EXPECT_TRUE(id == lineId("early") || id == lineId("late")) << id;
    }
    // b and c: "needsB" is the one fresh line, weighing 4.
    CCommentaryLines::Choice choice{};
    ASSERT_TRUE(select(6, &choice));
    EXPECT_EQ(std::string(choice.line.id()), lineId("needsB"));
    EXPECT_EQ(choice.weight, 4.0f);
    EXPECT_EQ(choice.timeUntilTimeout, 0.0f);
    // A group the bank lacks gives nothing; the draw is still made.
    const paString missing = paString::fromCString("nope");
    const uint64_t all = ~uint64_t(0);
    // A copy of the generator predicts its course: moved on by one number, it must agree with the
    // real one after the failed selection. A selection thus uses one number whether or not it
    // finds a line.
    const paRand15 before = processRand15();
    EXPECT_FALSE(bank->selectLine(history, 0.0f, &missing, &all, 1, &choice));
    paRand15 expected = before;
    expected.next();
    EXPECT_EQ(processRand15().next(), expected.next());
}

// At time 10 the remembered lines have 40 and 70 left. Present condition a admits "fresh" and not
// "needsB", so one fresh line stands against two remembered ones in every draw.
TEST_F(Commentary, AFreshLineAlwaysBeatsRememberedOnes)
{
    remember("early", 50.0f);
    remember("late", 80.0f);
    for (int draw = 0; draw < 2000; ++draw) {
        CCommentaryLines::Choice choice{};
        ASSERT_TRUE(select(1, &choice, 10.0f));
        ASSERT_EQ(std::string(choice.line.id()), lineId("fresh"));
        ASSERT_EQ(choice.weight, 1.0f);
    }
}

// Remembered lines with 2 and 8 left weigh a quarter and all of their base:
// over 100,000 seeded draws the second comes four times as often.
TEST_F(Commentary, DrawFrequencies)
{
    // At time 10 the lines have 2 and 8 left. Each weighs its time left over the longest among the
    // candidates: 2 / 8 = 0.25 and 8 / 8 = 1.
    remember("early", 12.0f);
    remember("late", 18.0f);
    int32_t early = 0;
    int32_t late = 0;
    for (int draw = 0; draw < 100000; ++draw) {
        CCommentaryLines::Choice choice{};
        ASSERT_TRUE(select(0, &choice, 10.0f));
        if (std::string(choice.line.id()) == lineId("early")) {
            ++early;
            ASSERT_EQ(choice.weight, 0.25f);
            ASSERT_EQ(choice.timeUntilTimeout, 2.0f);
        } else {
            ++late;
            ASSERT_EQ(choice.weight, 1.0f);
            ASSERT_EQ(choice.timeUntilTimeout, 8.0f);
        }
    }
    // About 20,000 early draws against 80,000 late ones are expected. The ratio then strays by
    // roughly 0.03, so 0.1 allows about three standard deviations.
    EXPECT_NEAR(double(late) / double(early), 4.0, 0.1) << early << " / " << late;
}

TEST_F(Commentary, APassedDeadlineMakesALineFreshAgain)
{
    remember("early", 5.0f);
    remember("late", 5.0f);
    CCommentaryLines::Choice choice{};
    // At 6 both deadlines of 5 have passed. Both entries disappear although one line is chosen,
    // because the selection looks up every candidate in the history.
    ASSERT_TRUE(select(0, &choice, 6.0f));
    EXPECT_EQ(choice.timeUntilTimeout, 0.0f);
    EXPECT_EQ(history.getCount(), 0);
}

} // namespace
