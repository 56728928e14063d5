// The interception jobs on one thread: a fielder's three attempts refreshed
// from their sources, and the side's arbitration between all attempts.
#include "engine/core/text/paPermanentNames.h"
#include "tests/game/fielding/interception_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using fieldingtest::InterceptionFielder;
using fieldingtest::InterceptionWorld;

// ---------------------------------------------------------------- knowledge

constexpr uint8_t kOffered = 3; // the fielder every source offers an attempt to
constexpr int64_t kNowUs = 10000000;

// Takes milliseconds relative to the step clock, negative for the past: 800 gives 10,800,000 us
// and -500 gives 9,500,000 us.
Time interceptionAt(int64_t ms) { return Time{kNowUs + ms * 1000}; }

// At 10 s, fielder 3 at (0, 0): a gather result at (3, 4) 0.8 s ahead, a
// reflex plane ranked first 0.6 s ahead, and a catch on the full of the
// current disposal 1 s ahead at (1, 2). The ball flies at (10, 0), 1.5 m up,
// 15 m/s.
void offerEveryAttempt(InterceptionWorld& w)
{
    // The clock has to read kNowUs, because interceptionAt() counts from that constant and not
    // from the world's clock.
    w.clock.time = Time{kNowUs};
    w.ball.position = vec2(10.0f, 0.0f);
    w.ball.height = 1.5f;
    w.ball.groundVelocity = vec2(0.0f, 15.0f);
    // The same id goes into the catch point below; the set catch is filled only while the two
    // agree.
    w.ball.disposalId = CGuid{1234};
    InterceptionFielder& f = w.fielder(kOffered);
    f.position.set(vec2(0.0f, 0.0f), vec2(0.0f, 1.0f));
    CGatherAttemptResult& g = f.gather.bestAttemptResult;
    g.valid = 1;
    g.interceptionPosition = vec2(3.0f, 4.0f);
    g.interceptTime = interceptionAt(800);
    g.priority = 2;
    g.resultName = paPermanentNames::idOf("Scoop");
    f.gather.bestUnit = paPermanentNames::idOf("LowUnit");
    CReflexAnimationWeight weight;
    weight.planePriority = 5;
    weight.interceptTime = interceptionAt(600);
    weight.latePlaneHit = 1;
    weight.isDivePlane = 1;
    // The weight is stored under the name that reflexBest carries below. The reflex attempt draws
    // on both: priority, intercept time and the plane flags come from this weight, the time until
    // start from reflexBest.
    f.reflexQuery.setResult(paPermanentNames::idOf("DiveLeft"), weight);
    // The query's position serves as the reflex intercept point; half a metre from the fielder at
    // the origin, it gives the distance of 0.5 that the test expects.
    f.reflexQuery.position = vec2(0.0f, 0.5f);
    f.reflexBest.name = paPermanentNames::idOf("DiveLeft");
    f.reflexBest.rank = 0;
    f.reflexBest.success = 1;
    f.reflexBest.timeUntilStart = Time{200000};
    CIntercept catchPoint;
    catchPoint.interceptTime = interceptionAt(1000);
    catchPoint.interceptPosition = vec2(1.0f, 2.0f);
    catchPoint.caughtOnFull = 1;
    catchPoint.disposalId = CGuid{1234};
    f.intercept.setActiveIntercept(catchPoint);
}

void runInterceptionKnowledge(InterceptionWorld& w, uint8_t id)
{
    // The binding takes the id less one, so fielder 3 is bound as 2.
    fieldingtest::runCapabilityKernel(g_interceptionKnowledgeJobType,
                                      [&](CJob* job) { w.bindKnowledge(job, int32_t(id) - 1); });
}

// The sources carry different times, priorities and names, so an attempt filled from the wrong
// source shows up in the checks.
TEST(InterceptionKnowledge, EachSourceFillsItsAttempt)
{
    InterceptionWorld w;
    offerEveryAttempt(w);
    runInterceptionKnowledge(w, kOffered);
    const CPlayerInterceptionKnowledge& k = w.fielder(kOffered).knowledge;

    const CInterceptAttempt& g = k.gather();
    EXPECT_TRUE(g.valid && g.success && !g.blocked && !g.interceptOnFull);
    EXPECT_EQ(g.interceptType, CInterceptionType_Gather);
    EXPECT_EQ(g.playerId, kOffered);
    EXPECT_EQ(g.animName, paPermanentNames::idOf("Scoop"));
    EXPECT_EQ(g.bestUnit, paPermanentNames::idOf("LowUnit"));
    EXPECT_EQ(g.priority, 2);
    EXPECT_EQ(g.interceptTime, interceptionAt(800));
    // From (0, 0) to (3, 4) is a 3-4-5 triangle, exact in floats, so plain equality is enough.
    EXPECT_EQ(g.distanceToIntercept, 5.0f);
    // Measured along the ground: the ball's height of 1.5 would make it about 10.1.
    EXPECT_EQ(g.distanceToBall, 10.0f);

    const CInterceptAttempt& r = k.reflex();
    EXPECT_TRUE(r.valid && r.success && r.latePlaneHit && r.isDivePlane);
    EXPECT_EQ(r.interceptType, CInterceptionType_Reflex);
    EXPECT_EQ(r.animName, paPermanentNames::idOf("DiveLeft"));
    EXPECT_EQ(r.priority, 5);
    EXPECT_EQ(r.interceptTime, interceptionAt(600));
    EXPECT_EQ(r.timeUntilStart, Time{200000});
    EXPECT_EQ(r.distanceToIntercept, 0.5f);

    const CInterceptAttempt& c = k.setCatch();
    EXPECT_TRUE(c.valid && c.success && c.interceptOnFull);
    EXPECT_EQ(c.interceptType, CInterceptionType_SetCatch);
    // offerEveryAttempt() names no animation for the catch; the name is the one a default
    // CSetCatchName holds.
    EXPECT_EQ(c.animName, paPermanentNames::idOf("SetCatch"));
    EXPECT_EQ(c.priority, 0);
    EXPECT_EQ(c.interceptTime, interceptionAt(1000));
    EXPECT_EQ(c.interceptPosition.y, 2.0f);
}

TEST(InterceptionKnowledge, AFielderNotRefreshedKeepsHisPreviousRecord)
{
    InterceptionWorld w;
    offerEveryAttempt(w);
    // The sources still offer everything, so only the missing entry in the refreshed set can keep
    // the job from writing.
    w.refreshed.remove(kOffered);
    CPlayerInterceptionKnowledge& k = w.fielder(kOffered).knowledge;
    k.gather().inUse = 1;
    // A refresh would set this priority to 0, so 7 is a mark that survives only if the record is
    // left alone.
    k.setCatch().priority = 7;
    CPlayerInterceptionKnowledge before;
    // Both the copy and the comparison work on raw bytes, so a write to a field that no check
    // names is noticed as well.
    memcpy(&before, &k, sizeof before);
    runInterceptionKnowledge(w, kOffered);
    EXPECT_EQ(memcmp(&before, &k, sizeof before), 0);
}

// An attempt in use is the fielder's until its intercept time lies more
// than 0.5 s past; then it is let go, emptied and, the same step, refilled.
TEST(InterceptionKnowledge, AnAttemptInUseIsHeldHalfASecondPastItsTime)
{
    // The two values lie 100 ms either side of the half second limit: 400 ms past is still held,
    // 600 ms past is let go.
    for (const int64_t pastMs : {400, 600}) {
        InterceptionWorld w;
        offerEveryAttempt(w);
        CPlayerInterceptionKnowledge& k = w.fielder(kOffered).knowledge;
        for (CInterceptAttempt* held : {&k.gather(), &k.reflex()}) {
            held->inUse = 1;
            held->valid = 1;
            // The sources offer priorities 2 and 5, so 9 tells a held attempt from a refilled one.
            held->priority = 9;
            held->interceptTime = interceptionAt(-pastMs);
        }
        runInterceptionKnowledge(w, kOffered);
        const bool kept = pastMs < 500;
        EXPECT_EQ(k.gather().priority, kept ? 9 : 2) << pastMs << " ms past";
        // Refilling does not take the attempt into use again; after the release the flag stays 0
        // until someone else sets it.
        EXPECT_EQ(k.gather().inUse, kept ? 1 : 0) << pastMs << " ms past";
        // Valid either way, once because the attempt was held and once because it was refilled, so
        // this line alone cannot tell the two apart; the priority does.
        EXPECT_EQ(k.gather().valid, 1) << pastMs << " ms past";
        EXPECT_EQ(k.reflex().priority, kept ? 9 : 5) << pastMs << " ms past";
        EXPECT_EQ(k.reflex().inUse, kept ? 1 : 0) << pastMs << " ms past";
    }
}

TEST(InterceptionKnowledge, AReflexIsOfferedOnlyToTheFielderRankedFirst)
{
    InterceptionWorld w;
    offerEveryAttempt(w);
    CPlayerInterceptionKnowledge& k = w.fielder(kOffered).knowledge;
    runInterceptionKnowledge(w, kOffered);
    // The reflex must first have been offered, or the later check that valid was cleared would
    // pass for an attempt that never was valid.
    ASSERT_EQ(k.reflex().valid, 1);
    // Ranks count from zero: offerEveryAttempt() gives 0 for the first, so 2 means two fielders
    // are ranked before him.
    w.fielder(kOffered).reflexBest.rank = 2;
    runInterceptionKnowledge(w, kOffered);
    EXPECT_EQ(k.reflex().valid, 0);
    EXPECT_EQ(k.reflex().priority, 5) << "clearing valid leaves the rest";
    // In use, it stays as it was.
    k.reflex().inUse = 1;
    // The run before cleared valid, so it is set again by hand; the rank is still 2, and only
    // inUse now protects the attempt.
    k.reflex().valid = 1;
    runInterceptionKnowledge(w, kOffered);
    EXPECT_EQ(k.reflex().valid, 1);
    // A gather result that is no longer valid clears the gather attempt's valid alike.
    w.fielder(kOffered).gather.bestAttemptResult.valid = 0;
    // The gather attempt is not in use here, so nothing holds it against the lost result.
    runInterceptionKnowledge(w, kOffered);
    EXPECT_EQ(k.gather().valid, 0);
}

// The set catch follows the active intercept every step: each row breaks one
// of its conditions, and the attempt is emptied even while in use.
struct SetCatchCase {
    const char* label;
    // Changes a world in which offerEveryAttempt() has already made every condition hold, so a row
    // needs to touch only what it breaks.
    void (*arrange)(InterceptionWorld&);
    bool filled;
};

// The first row breaks nothing and shows that the common setup does fill the attempt; without it
// the rows expecting an empty one could pass for the wrong reason.
const SetCatchCase kSetCatchCases[] = {
    {"a catch on the full of the current disposal", [](InterceptionWorld&) {}, true},
    {"a catch of another disposal", [](InterceptionWorld& w) { w.ball.disposalId = CGuid{99}; }, false},
    {"an intercept that is not on the full",
     [](InterceptionWorld& w) { w.fielder(kOffered).intercept.activeIntercept.caughtOnFull = 0; }, false},
    {"no active intercept", [](InterceptionWorld& w) { w.fielder(kOffered).intercept.resetActiveIntercept(); }, false},
    {"a ball that has bounced", [](InterceptionWorld& w) { w.ball.hasBounced = 1; }, false},
    {"an intercept 0.5 s past", [](InterceptionWorld& w) {
         // Exactly half a second past is already too late for a set catch, at 9.5 s on a clock of
         // 10 s.
         w.fielder(kOffered).intercept.activeIntercept.interceptTime = interceptionAt(-500); }, false},
    {"a slow ball 0.1 m up is settled",
     [](InterceptionWorld& w) {
         // Velocity (1, 1) is a speed of about 1.41 m/s, which counts as slow. The ball must be
         // both slow and low to be settled; the two rows after this one each break one half of
         // that.
         w.ball.groundVelocity = vec2(1.0f, 1.0f);
         w.ball.height = 0.1f;
     },
     false},
    {"a slow ball 1 m up over a ground z of 0.1 is not: the low-ball value is the height",
     [](InterceptionWorld& w) {
         w.ball.groundVelocity = vec2(1.0f, 1.0f);
         w.ball.height = 1.0f;
         // The second component of the position is the ground z. If the job took it for the
         // height, 0.1 would make this ball settled and empty the attempt.
         w.ball.position = vec2(10.0f, 0.1f);
     },
     true},
    {"a fast ball 0.1 m up is not settled",
     [](InterceptionWorld& w) {
         // A speed of 2 m/s is already fast enough to keep a ball this low from being settled.
         w.ball.groundVelocity = vec2(0.0f, 2.0f);
         w.ball.height = 0.1f;
     },
     true},
};

TEST(InterceptionKnowledge, TheSetCatchFollowsTheActiveIntercept)
{
    for (const SetCatchCase& c : kSetCatchCases) {
        InterceptionWorld w;
        offerEveryAttempt(w);
        CInterceptAttempt& held = w.fielder(kOffered).knowledge.setCatch();
        // These three fields tell filling from emptying: a fill leaves all of them alone, while
        // emptying clears inUse, resets timeUntilStart to kNoTime and keeps only bestUnit.
        held.inUse = 1;
        held.bestUnit = paPermanentNames::idOf("Kept");
        held.timeUntilStart = Time{77};
        // Has to come after offerEveryAttempt(), which would otherwise overwrite the change, and
        // before the job runs.
        c.arrange(w);
        runInterceptionKnowledge(w, kOffered);
        EXPECT_EQ(held.valid, c.filled ? 1 : 0) << c.label;
        EXPECT_EQ(held.inUse, c.filled ? 1 : 0) << c.label << ": the fill leaves inUse, emptying clears it";
        EXPECT_EQ(held.bestUnit, paPermanentNames::idOf("Kept")) << c.label;
        EXPECT_EQ(held.timeUntilStart, Time{c.filled ? 77 : CInterceptAttempt::kNoTime}) << c.label;
        EXPECT_EQ(held.interceptType, c.filled ? CInterceptionType_SetCatch : CInterceptionType_None) << c.label;
    }
}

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

// Only the first count entries are read; a row with fewer than four leaves the rest zeroed.
struct ArbitrationCase {
    const char* label;
    bool delivery; // the ball is still the bowler's delivery
    int32_t count;
    ArbitratedAttempt attempts[4];
};

// Maps a type to its place in a fielder's array of attempts. Whatever is neither gather nor reflex
// lands in the set catch slot, so a new type needs its own branch.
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

// The rows name only the expected blocked flag; the ranking itself is seen through which attempt
// rules out which.
TEST(InterceptionArbitration, RanksTheSidesAttemptsAndBlocksWhatTheBetterRuleOut)
{
    for (const ArbitrationCase& c : kArbitrationCases) {
        // Each row gets its own world, so attempts and blocked flags of one row cannot leak into
        // the next.
        InterceptionWorld world;
        world.setDelivery(c.delivery);
        for (int32_t i = 0; i < c.count; ++i) {
            const ArbitratedAttempt& a = c.attempts[i];
            // An attempt is stored by player and type, so a row must not list the same pair twice:
            // the second would overwrite the first and both would be checked against one flag.
            CInterceptAttempt& attempt = world.of(a.player).attempts[arbitrationSlot(a.type)];
            attempt.playerId = a.player;
            attempt.interceptType = a.type;
            attempt.interceptPosition = vec2(a.x, a.z);
            // Unlike interceptionAt(), this counts from zero: 900 becomes 900,000 us.
            attempt.interceptTime = Time{a.timeMs * 1000};
            attempt.success = a.success;
            attempt.inUse = a.inUse;
            attempt.valid = 1;
        }
        // An attempt that is not valid takes no part, even one that would rank first.
        CInterceptAttempt& idle = world.of(6).setCatch();
        idle.playerId = 6;
        idle.interceptType = CInterceptionType_SetCatch;
        // One microsecond is earlier than any time in the table, whose smallest is 600 ms. Rows
        // must leave player 6's set catch free, because this attempt occupies it.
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
    // Only the list of fielders grows; the pool of records stays as it was, so looking up 40 finds
    // nothing.
    world.fielders.insertSorted(40, world.ids); // no record
    CInterceptAttempt& first = world.of(3).gather();
    first.playerId = 3;
    first.interceptType = CInterceptionType_Gather;
    first.interceptTime = Time{500000};
    first.valid = 1;
    CInterceptAttempt& second = world.of(4).gather();
    // Copies the type, the position and valid, so only the player and the time set below tell the
    // two gathers apart.
    second = first;
    second.playerId = 4;
    second.interceptTime = Time{600000};
    fieldingtest::runCapabilityKernel(g_interceptionArbitrationJobType, [&](CJob* job) { world.bindArbitration(job); });
    EXPECT_EQ(first.blocked, 0);
    // The gather at 500 ms ranks before the one at 600 ms and blocks it, which shows that the
    // arbitration went on despite the fielder without a record.
    EXPECT_EQ(second.blocked, 1);
}

} // namespace
