/*
 * Checks how a CGuid packs machine, predictor, derived and sequence numbers into 64 bits, and how
 * ids are allocated, derived, hashed and printed. The C++ tests build ids directly with
 * CGuid::make or take them from a CGuidManager, while the GuidLua tests run the same operations
 * through script bindings. Each test makes its own managers, so the expected sequence numbers
 * depend only on the start value passed in.
 */
#include "engine/core/math/random/paRandom.h"
#include "game/sim/ids/CGuid.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const CGuid& guid)
{
    // The return builds a string by reading up to a zero byte, so writeText must leave one within
    // kTextCapacity.
    char out[CGuid::kTextCapacity];
    guid.writeText(out, CGuid::kTextCapacity);
    return out;
}

TEST(GuidPacking, FieldsAreCutToTheirWidths)
{
    struct Case {
        uint32_t machine, predictor, derived;
        uint64_t sequence;
        uint32_t wantMachine, wantPredictor, wantDerived;
        uint64_t wantSequence;
    };
    // Widths are 6, 6, 8 and 44 bits, and excess high bits are dropped rather than clamped:
    // machine 70 is 64 + 6, so 6 remains.
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0, 0, 1},
        {63, 63, 255, CGuid::kSequenceMask, 63, 63, 255, CGuid::kSequenceMask},
        {64, 65, 256, uint64_t(1) << 44, 0, 1, 0, 0},          // 2^44 packs to 0
        {70, 127, 511, (uint64_t(1) << 44) + 5, 6, 63, 255, 5},
    };
    for (const Case& c : cases) {
        const CGuid guid = CGuid::make(c.machine, c.predictor, c.derived, c.sequence);
        EXPECT_EQ(guid.machine(), c.wantMachine);
        EXPECT_EQ(guid.predictor(), c.wantPredictor);
        EXPECT_EQ(guid.derived(), c.wantDerived);
        EXPECT_EQ(guid.sequence(), c.wantSequence);
    }
    // The layout itself is the wire and game-state form.
    EXPECT_EQ(CGuid::make(1, 2, 3, 4).value, 1u | (2u << 6) | (3u << 12) | (uint64_t(4) << 20));
}

TEST(GuidManager, HandsOutTheNumbersAfterItsStart)
{
    CGuidManager manager(0, 0);
    const CGuid first = manager.alloc();
    EXPECT_EQ(text(first), "machine=0, guid=1, predictor=0, derived=0");
    // The start value itself is not handed out: 41 gives 42 first, and the current index then
    // stands at 43, the number after it.
    CGuidManager other(4, 41);
    EXPECT_EQ(other.alloc().sequence(), 42u);
    EXPECT_EQ(other.alloc().machine(), 4u);
    EXPECT_EQ(other.currentSequenceIndex(), 43u);
}

TEST(GuidDerivation, DerivedSequenceEndsAt255)
{
    const CGuid base = CGuid::make(3, 0, 254, 9);
    CGuid next;
    ASSERT_TRUE(base.derivePredictedSequence(1, &next));
    EXPECT_EQ(next.derived(), 255u);
    EXPECT_EQ(next.predictor(), 1u);
    // A recognisable value, to show that a failed derivation leaves its output parameter as it
    // was.
    CGuid untouched = CGuid::make(1, 1, 1, 1);
    EXPECT_FALSE(next.derivePredictedSequence(1, &untouched));
    EXPECT_EQ(untouched, CGuid::make(1, 1, 1, 1));
}

TEST(GuidHash, IsFnvOverTheHighWordThenTheLowWord)
{
    // Worked by hand from the byte order: 00 00 00 00 | 01 00 00 00 ... of
    // the id 1 (high word first, each least significant byte first).
    uint32_t expected = 0x811C9DC5u;
    const uint8_t bytes[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    // Xor comes before the multiply, and the product relies on unsigned 32-bit wraparound.
    for (uint8_t b : bytes)
        expected = (expected ^ b) * 16777619u;
    EXPECT_EQ(CGuid(1).hash(), expected);
    // These differ only in predictor, which counts for the full hash but not for sameOrigin; a
    // different derived number does break sameOrigin.
    const CGuid a = CGuid::make(5, 1, 7, 99);
    const CGuid b = CGuid::make(5, 2, 7, 99);
    EXPECT_EQ(a.hashExcludingPrediction(), b.hashExcludingPrediction());
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_TRUE(a.sameOrigin(b));
    EXPECT_FALSE(a.sameOrigin(CGuid::make(5, 1, 8, 99)));
}

class GuidLua : public tvtest::SimLuaTest {};

TEST_F(GuidLua, ScriptsMakeDeriveAndPrintIds)
{
    // Script participants count from 1, so create(2, ...) yields machine 1 and predictor argument
    // 2 is stored as 1. Plain derive stores predictor 63.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local m = CGuidManager.create(1, LargeInt(0))
        local g = m:alloc()
        assert(tostring(g) == "machine=0, guid=1, predictor=0, derived=0", tostring(g))
        local d = g:derive(5)
        assert(tostring(d) == "machine=0, guid=1, predictor=63, derived=5", tostring(d))
        local p = g:derivePredicted(5, 1)
        assert(d:sameOrigin(p))
        assert(not (d == p))
        assert(d ~= p)
        local s = CGuidManager.create(2, LargeInt.FromNumber(7)):alloc():derivePredicted(254, 2)
        local t = s:derivePredictedSequence(2)
        assert(tostring(t) == "machine=1, guid=8, predictor=1, derived=255", tostring(t))
        assert(t:derivePredictedSequence(1) == nil)
        assert(CGuidManager.getGlobalParticipantId() == 3)
        assert(g:getHash() ~= d:getHash())
        assert(p:getHashExcludingPrediction() == d:getHashExcludingPrediction())
        -- the zero id is nil
        assert(CGuid():derivePredicted(0, 1) == nil)
        assert(CGuid.derivePredicted(nil, 0, 1) == nil)
        -- predictors wrap into their 6 bits, whatever a script gives
        assert(g:derivePredicted(1, -2147483648) ~= nil)
        local r = Random.FromGuid(g)
        assert(r ~= nil)
    )"),
              "");
}

TEST_F(GuidLua, RandomFromGuidIsSeededWithTheHash)
{
    // Same start as the script's manager below, so both sides hold machine 0, sequence 1 and hash
    // alike.
    const CGuid guid = CGuidManager(0, 0).alloc();
    ASSERT_EQ(tvtest::runLua(L, "seed = Random.FromGuid(CGuidManager.create(1, LargeInt(0)):alloc()):nextAsSeed()"),
              "");
    Random expected(int32_t(guid.hash()));
    EXPECT_EQ(tvtest::globalNumber(L, "seed"), double(nextAsSeed(expected)));
}

} // namespace
