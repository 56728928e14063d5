// The interception jobs on one thread: a fielder's three attempts refreshed
// from their sources, and the side's arbitration between all attempts.
#include "tests/game/fielding/interception_world.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fieldingtest::InterceptionWorld;

// ---------------------------------------------------------------- arbitration

struct ArbitratedAttempt {
    uint8_t player;
    CInterceptionType type;
    float x, z;           // the intercept point
    int64_t timeMs;       // the intercept time
    bool success;
    bool inUse;
    bool blockedAfter;    // expected
};

struct ArbitrationCase {
    const char* label;
    bool delivery; // the ball is still the bowler's delivery
    int32_t count;
    ArbitratedAttempt attempts[4];
};

int32_t arbitrationSlot(CInterceptionType type)
{
    return type == CInterceptionType_Gather  ? CPlayerInterceptionKnowledge::kGather
           : type == CInterceptionType_Reflex ? CPlayerInterceptionKnowledge::kReflex
                                              : CPlayerInterceptionKnowledge::kSetCatch;
}

constexpr auto G = CInterceptionType_Gather;
constexpr auto R = CInterceptionType_Reflex;
constexpr auto S = CInterceptionType_SetCatch;
constexpr uint8_t kArbKeeper = InterceptionWorld::kKeeper;

const ArbitrationCase kArbitrationCases[] = {
    {"two set catches: the earlier stays, whatever the distance", false, 2,
     {{3, S, 0, 30, 900, true, false, true}, {4, S, 40, 30, 800, true, false, false}}},
    {"a gather 4.9 m from another fielder's set catch is blocked", false, 2,
     {{3, S, 0, 20, 900, true, false, false}, {4, G, 4.9f, 20, 700, true, false, true}}},
    {"a gather 5.0 m from it is not", false, 2,
     {{3, S, 0, 20, 900, true, false, false}, {4, G, 5.0f, 20, 700, true, false, false}}},
    {"the set catch blocks its own fielder's gather at any distance", false, 2,
     {{3, S, 0, 20, 900, true, false, false}, {3, G, 30, 0, 700, true, false, true}}},
    {"during the delivery the keeper's gather ranks first and the set catch still blocks later gathers", true, 3,
     {{kArbKeeper, G, 1, 18, 1200, true, false, false},
      {3, S, 0, 20, 900, true, false, false},
      {4, G, 30, 30, 600, true, false, true}}},
    {"after the hit the same set catch ranks first and blocks the keeper's gather 2.2 m away", false, 2,
     {{kArbKeeper, G, 1, 18, 1200, true, false, true}, {3, S, 0, 20, 900, true, false, false}}},
    {"the keeper's gather and set catch during the delivery: the sort ranks the gather first", true, 2,
     {{kArbKeeper, G, 0, 5, 700, true, false, false}, {kArbKeeper, S, 0, 5, 600, true, false, false}}},
    {"with the keeper's reflex offered too, the sort ranks reflex, set catch, gather: the set catch blocks the gather",
     true, 3,
     {{kArbKeeper, G, 0, 5, 700, true, false, true},
      {kArbKeeper, S, 0, 5, 600, true, false, false},
      {kArbKeeper, R, 0, 5, 800, true, false, false}}},
    {"a successful earlier reflex ranks first and blocks another fielder's gather", false, 2,
     {{3, G, 0, 20, 900, true, false, true}, {4, R, 30, 20, 800, true, false, false}}},
    {"an unsuccessful earlier reflex ranks after the gather, which blocks it within 5 m", false, 2,
     {{3, G, 0, 20, 900, true, false, false}, {4, R, 3, 20, 800, false, false, true}}},
    {"and not beyond 5 m", false, 2,
     {{3, G, 0, 20, 900, true, false, false}, {4, R, 8, 20, 800, false, false, false}}},
    {"a gather in use blocks its own fielder's reflex at any distance", false, 2,
     {{3, G, 0, 20, 700, true, true, false}, {3, R, 9, 20, 800, true, false, true}}},
    {"a gather not in use leaves its own fielder's reflex", false, 2,
     {{3, G, 0, 20, 700, true, false, false}, {3, R, 0, 20, 800, true, false, false}}},
    {"a blocked gather blocks nothing, not even a reflex it ranks before", false, 3,
     {{3, G, 0, 20, 700, true, false, false},
      {4, G, 20, 20, 800, true, false, true},
      {5, R, 22, 20, 900, false, false, false}}},
    {"a single candidate is never blocked", false, 1, {{3, G, 0, 20, 700, true, false, false}}},
};

TEST(InterceptionArbitration, RanksTheSidesAttemptsAndBlocksWhatTheBetterRuleOut)
{
    for (const ArbitrationCase& c : kArbitrationCases) {
        InterceptionWorld world;
        world.setDelivery(c.delivery);
        for (int32_t i = 0; i < c.count; ++i) {
            const ArbitratedAttempt& a = c.attempts[i];
            CInterceptAttempt& attempt = world.of(a.player).attempts[arbitrationSlot(a.type)];
            attempt.playerId = a.player;
            attempt.interceptType = a.type;
            attempt.interceptPosition = vec2(a.x, a.z);
            attempt.interceptTime = Time{a.timeMs * 1000};
            attempt.success = a.success;
            attempt.inUse = a.inUse;
            attempt.valid = 1;
        }
        // An attempt that is not valid takes no part, even one that would rank first.
        CInterceptAttempt& idle = world.of(6).setCatch();
        idle.playerId = 6;
        idle.interceptType = CInterceptionType_SetCatch;
        idle.interceptTime = Time{1};
        fieldingtest::runCapabilityKernel(g_interceptionArbitrationJobType,
                                          [&](CJob* job) { world.bindArbitration(job); });
        for (int32_t i = 0; i < c.count; ++i) {
            const ArbitratedAttempt& a = c.attempts[i];
            EXPECT_EQ(world.of(a.player).attempts[arbitrationSlot(a.type)].blocked, a.blockedAfter ? 1 : 0)
                << c.label << ": attempt " << i;
        }
        EXPECT_EQ(idle.blocked, 0) << c.label;
    }
}

// A fielder of the list without a record offers nothing; listed records are
// still arbitrated, and the kernel reads nothing outside the pool.
TEST(InterceptionArbitration, AFielderWithoutARecordOffersNothing)
{
    InterceptionWorld world;
    world.fielders.insertSorted(40); // no record
    CInterceptAttempt& first = world.of(3).gather();
    first.playerId = 3;
    first.interceptType = CInterceptionType_Gather;
    first.interceptTime = Time{500000};
    first.valid = 1;
    CInterceptAttempt& second = world.of(4).gather();
    second = first;
    second.playerId = 4;
    second.interceptTime = Time{600000};
    fieldingtest::runCapabilityKernel(g_interceptionArbitrationJobType, [&](CJob* job) { world.bindArbitration(job); });
    EXPECT_EQ(first.blocked, 0);
    EXPECT_EQ(second.blocked, 1);
}

} // namespace
