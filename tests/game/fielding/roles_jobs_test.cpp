// The role kernels run on this thread over the reach world: the selection's
// hand-out of the six roles, the side's cost lists, will-get-hit, the guard
// and backup-line points, and the chain of the three side jobs into the
// selection.
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "tests/game/fielding/roles_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using fieldingtest::RolesWorld;

// Negative seconds give a time in the past. The result is relative to the clock at the moment of
// the call, so a time taken before a test moves `w.clock.time` keeps its old base.
Time later(const RolesWorld& w, double seconds) { return Time::add(w.clock.time, Time::fromSeconds(seconds)); }

// Replaces the whole list. The clear matters where a test sets costs more than once on one world,
// as the delivery-and-edge test does, since entries from the step before would otherwise still
// compete.
void setCosts(CPlayerFieldingCostList* list, std::initializer_list<std::pair<uint8_t, float>> entries)
{
    list->clear();
    for (const auto& e : entries)
        addFieldingCost(list, e.first, e.second);
}

// ---- selection

struct SelectionCase {
    // Reported through `SCOPED_TRACE`, so a failing expectation names its row.
    const char* label;
    // Runs on a newly built world before the job is bound, so a row states just what differs from
    // the defaults.
    std::function<void(RolesWorld&)> setup;
    // Gets the world too, because some expectations compare the result with the inputs, such as
    // the previous record.
    std::function<void(const RolesWorld&, const CFielderSelectionKnowledge&)> check;
};

// In the holder rows a newcomer takes a role if his cost is below the holder's cost less the
// assignment bonus. The paired rows sit just either side of that limit, so a changed bonus or
// comparison flips one of them.
const SelectionCase kSelectionCases[] = {
    {"a dead ball returns the previous record unchanged",
     [](RolesWorld& w) {
         // The previous record is given values unlike an empty result, so a job that built a new
         // record instead of copying this one would be noticed.
         w.rules->set("ballIsDead", CRuleValue::boolean(true));
         w.previous.active = true;
         w.previous.primaryFielder = 9;
         w.previous.keepersBall = true;
         w.previous.ballFieldedX = 4.0f;
         w.previous.ballFieldedValid = true;
         w.previous.backupShouldSupport = true;
     },
     [](const RolesWorld& w, const CFielderSelectionKnowledge& k) {
         // Comparing bytes covers the fields the setup left alone as well, and any padding, so the
         // record has to be carried over whole.
         EXPECT_EQ(memcmp(&k, &w.previous, sizeof k), 0);
     }},
    {"inactive fielding: not active and six ids of 128",
     [](RolesWorld& w) {
         // A previous primary of 3 is planted to show that a role does not survive into an
         // inactive step.
         w.rules->set("fieldingActive", CRuleValue::boolean(false));
         w.previous.primaryFielder = 3;
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) {
         EXPECT_FALSE(k.active);
         // 128 is the id that stands for nobody; the chain test at the end expects assigned roles
         // to lie below it.
         for (uint8_t id : {k.primaryFielder, k.backupFielder, k.strikerEndStumpGuard, k.nonStrikerEndStumpGuard,
                            k.strikerEndStumpBackup, k.nonStrikerEndStumpBackup})
             EXPECT_EQ(id, 128);
     }},
    {"the holder keeps the primary against a newcomer 1.4 cheaper (normal bonus 1.5)",
     [](RolesWorld& w) {
         // The holder counts as 2.0 - 1.5 = 0.5, which still beats 0.6.
         setCosts(&w.costs.side(0).primaryFielders, {{3, 0.6f}, {4, 2.0f}});
         w.previous.primaryFielder = 4;
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) { EXPECT_EQ(k.primaryFielder, 4); }},
    {"the holder loses the primary to a newcomer 1.6 cheaper (normal bonus 1.5)",
     [](RolesWorld& w) {
         // Now 0.4 is below the holder's 0.5, so the role changes hands.
         setCosts(&w.costs.side(0).primaryFielders, {{3, 0.4f}, {4, 2.0f}});
         w.previous.primaryFielder = 4;
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) { EXPECT_EQ(k.primaryFielder, 3); }},
    {"a raised flag on a holder: he keeps against a newcomer 2.9 cheaper (bonus 3.0)",
     [](RolesWorld& w) {
         // With the raised bonus the holder counts as 3.0 - 3.0 = 0.0 and beats 0.1. The normal
         // bonus would leave him at 1.5 and lose him the role, so the row proves which table was
         // read.
         setCosts(&w.costs.side(0).primaryFielders, {{3, 0.1f}, {4, 3.0f}});
         w.previous.primaryFielder = 4;
         w.bonusFlags.find(4)->flag = 1;
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) { EXPECT_EQ(k.primaryFielder, 4); }},
    {"after a bowled ball the keeper's hold with the raised table is his plain total: 1.19 beats him",
     [](RolesWorld& w) {
         // Without the special treatment of the keeper after a bowled ball, the raised bonus would
         // put him at 1.2 - 3.0 = -1.8 and he would keep the role. Here he counts as 1.2, so 1.19
         // is just enough.
         w.ball.disposalType = paDisposalTypes::kBowl;
         setCosts(&w.costs.side(0).primaryFielders, {{3, 1.19f}, {1, 1.2f}});
         w.previous.primaryFielder = 1;
         w.bonusFlags.find(1)->flag = 1;
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) { EXPECT_EQ(k.primaryFielder, 3); }},
    {"after a bowled ball the keeper's hold with the normal table is 1.5 above: 2.69 beats 1.2",
     [](RolesWorld& w) {
         // The keeper's total to beat is 1.2 + 1.5 = 2.7. This row puts the newcomer at 2.69 and
         // the next at 2.71, which pins the limit from both sides.
         w.ball.disposalType = paDisposalTypes::kBowl;
         setCosts(&w.costs.side(0).primaryFielders, {{3, 2.69f}, {1, 1.2f}});
         std::swap(w.costs.side(0).primaryFielders.entries[0], w.costs.side(0).primaryFielders.entries[1]);
         w.previous.primaryFielder = 1;
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) {
         EXPECT_FALSE(k.keepersBall) << "no disposal time: never the keeper's ball";
         EXPECT_EQ(k.primaryFielder, 3);
     }},
    {"...and 2.71 does not",
     [](RolesWorld& w) {
         w.ball.disposalType = paDisposalTypes::kBowl;
         setCosts(&w.costs.side(0).primaryFielders, {{1, 1.2f}, {3, 2.71f}});
         w.previous.primaryFielder = 1;
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) { EXPECT_EQ(k.primaryFielder, 1); }},
    {"a stump target: the guards and backups are chosen before the primary fielder",
     [](RolesWorld& w) {
         // Fielders 7 and 8 have the same costs in both lists, so the one chosen first shows which
         // role was filled first: that role takes 7, and the other must make do with 8 because a
         // fielder holds one role.
         w.ball.stumpTarget.present = 1;
         for (CPlayerFieldingCostList* l : {&w.costs.side(0).primaryFielders, &w.costs.side(0).strikerEndStumpGuards})
             setCosts(l, {{7, 0.5f}, {8, 1.0f}});
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) {
         EXPECT_EQ(k.strikerEndStumpGuard, 7);
         EXPECT_EQ(k.primaryFielder, 8);
     }},
    {"without one the primary fielder comes first",
     [](RolesWorld& w) {
         // Same costs as the row above but no stump target, so the outcome is reversed.
         for (CPlayerFieldingCostList* l : {&w.costs.side(0).primaryFielders, &w.costs.side(0).strikerEndStumpGuards})
             setCosts(l, {{7, 0.5f}, {8, 1.0f}});
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) {
         EXPECT_EQ(k.primaryFielder, 7);
         EXPECT_EQ(k.strikerEndStumpGuard, 8);
     }},
    {"the keeper's ball within timeToDisableKeeperPriority: nobody is assigned",
     [](RolesWorld& w) {
         // The ball was bowled 0.5 s ago. Together with the next row, at 1.5 s, this brackets the
         // time limit on the keeper's priority.
         w.ball.disposalType = paDisposalTypes::kBowl;
         w.ball.disposalTime.present = 1;
         w.ball.disposalTime.value = later(w, -0.5);
         setCosts(&w.costs.side(0).primaryFielders, {{1, 0.5f}, {3, 1.0f}});
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) {
         // The record is active although no primary is named, which tells this state apart from
         // inactive fielding, where the ids are 128 as well.
         EXPECT_TRUE(k.active);
         EXPECT_TRUE(k.keepersBall);
         EXPECT_EQ(k.primaryFielder, 128);
         EXPECT_EQ(k.ballFieldedValid, false);
     }},
    {"after it the normal assignment runs",
     [](RolesWorld& w) {
         w.ball.disposalType = paDisposalTypes::kBowl;
         w.ball.disposalTime.present = 1;
         // The costs match the row above and only the age of the delivery differs, so the keeper
         // now gets the ball by being cheapest, not by priority.
         w.ball.disposalTime.value = later(w, -1.5);
         setCosts(&w.costs.side(0).primaryFielders, {{1, 0.5f}, {3, 1.0f}});
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) {
         EXPECT_FALSE(k.keepersBall);
         EXPECT_EQ(k.primaryFielder, 1);
     }},
    {"a fielding side other than 1 or 2 counts as inactive",
     [](RolesWorld& w) {
         // A candidate is supplied as well, so the 128 expected below cannot come from an empty
         // list.
         w.rules->set("fieldingSide", CRuleValue::number(3));
         setCosts(&w.costs.side(0).primaryFielders, {{3, 1.0f}});
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) {
         EXPECT_FALSE(k.active);
         EXPECT_EQ(k.primaryFielder, 128);
     }},
    {"the base cost pool adds to each candidate",
     [](RolesWorld& w) {
         // Fielder 3 totals 1.0 + 1.0 = 2.0 against 1.5 for fielder 4. On list costs alone 3 would
         // have won.
         setCosts(&w.costs.side(0).primaryFielders, {{3, 1.0f}, {4, 1.5f}});
         w.baseCosts.find(3)->cost = 1.0f;
     },
     [](const RolesWorld&, const CFielderSelectionKnowledge& k) { EXPECT_EQ(k.primaryFielder, 4); }},
};

TEST(FielderSelectionJob, TheRolesFollowTheCostsTheHoldersAndTheKeeper)
{
    for (const SelectionCase& c : kSelectionCases) {
        SCOPED_TRACE(c.label);
        // A new world for each row keeps holders, flags and rules from leaking into the next one.
        RolesWorld w;
        c.setup(w);
        w.run([&](CJob* j) { w.bindSelection(j); });
        c.check(w, w.selected);
    }
}

// A delivery and the edge off it, step by step with the record fed back: the
// keeper (id 1) heads the list as the ball is bowled, then falls a hair
// behind the slip (id 2) as it nears him (late at every node, he takes it
// in his gloves); his claim holds for its second, so no role from the
// delivery carries into the stroke, and whoever the edge's costs favour is
// sent after it.
TEST(FielderSelectionJob, AnEdgeGoesToWhoeverItsCostsFavourNotToTheDeliverysHolder)
{
    constexpr uint8_t kKeeper = 1, kSlip = 2, kFineLeg = 6;
    // `edgeCosts` does not own its entries. Brace-initialising the array below keeps them alive as
    // long as `cases`, so the loop can use them by reference, but a `Case` copied somewhere
    // longer-lived would be left pointing at dead entries.
    struct Case {
        const char* label;
        std::initializer_list<std::pair<uint8_t, float>> edgeCosts;
        uint8_t sent;
    };
    const Case cases[] = {
        {"a thin edge straight back through the keeper", {{kKeeper, 130.2f}, {kSlip, 130.9f}, {kFineLeg, 131.4f}},
         kKeeper},
        {"a leg-side edge behind him, the keeper nearer where it stops",
         {{kKeeper, 130.33f}, {kSlip, 130.43f}, {kFineLeg, 131.34f}}, kKeeper},
        {"an edge the slip is in time for", {{kSlip, 0.41f}, {kFineLeg, 130.3f}, {kKeeper, 131.98f}}, kSlip},
        {"a fine edge fine leg is in time for", {{kFineLeg, 1.1f}, {kKeeper, 130.4f}, {kSlip, 130.5f}}, kFineLeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RolesWorld w;
        // Taken before any step moves the clock; the steps all measure from this moment, not from
        // one another.
        const Time release = w.clock.time;
        // Advances the world to `at` seconds after release, with the ball last disposed of at
        // `disposedAt` on the same scale, then runs one selection on the given costs.
        auto step = [&](double at, int32_t disposal, double disposedAt,
                        std::initializer_list<std::pair<uint8_t, float>> costs) {
            w.clock.time = Time::add(release, Time::fromSeconds(at));
            w.ball.disposalType = disposal;
            w.ball.disposalTime.present = 1;
            w.ball.disposalTime.value = Time::add(release, Time::fromSeconds(disposedAt));
            setCosts(&w.costs.side(0).primaryFielders, costs);
            // Has to come before the run, which overwrites `selected`. This copy is what lets a
            // role, or the lack of one, carry from step to step.
            w.previous = w.selected;
            w.run([&](CJob* j) { w.bindSelection(j); });
        };
        step(0.30, paDisposalTypes::kBowl, 0.0, {{kKeeper, 0.42f}, {kSlip, 0.85f}});
        EXPECT_TRUE(w.selected.keepersBall);
        // The slip is now cheaper by 0.02, yet the delivery is only 0.5 s old, so the keeper's
        // claim still blocks any assignment.
        step(0.50, paDisposalTypes::kBowl, 0.0, {{kSlip, 130.83f}, {kKeeper, 130.85f}});
        EXPECT_TRUE(w.selected.keepersBall) << "the keeper's claim lasts its second";
        // This is what makes the edge rows come out right. Had the slip been made primary here,
        // his bonus would count him as 130.9 - 1.5 = 129.4 in the first row, and he would beat the
        // keeper's 130.2.
        EXPECT_EQ(w.selected.primaryFielder, 128);
        // The stroke is 0.03 s old, well inside the claim's time, but the disposal is a hit and
        // not a delivery, so the keeper gets no priority.
        step(0.83, paDisposalTypes::kHitBat, 0.80, c.edgeCosts);
        EXPECT_FALSE(w.selected.keepersBall);
        // With no holder carried in, no bonus applies and the cheapest fielder of the row is sent.
        EXPECT_EQ(w.selected.primaryFielder, c.sent);
    }
}

// Where the ball is fielded: the committed node, the sprint wait node, then
// the primary fielder's own position.
TEST(FielderSelectionJob, TheFieldedPositionFallsThroughCommittedWaitAndPosition)
{
    struct Case {
        const char* label;
        // A negative value puts the committed intercept in the past, where it must no longer be
        // used.
        double committedIn; // seconds from now
        bool withNodes;
        bool withWait;
        // Zero or more is an index into the path, and -2 asks for the node nearest in time to the
        // committed intercept, which the test works out for itself.
        int32_t expectedNode; // -1: his position
    };
    // The rows knock out one source at a time. The third keeps both a committed time and a wait
    // but empties the path, as neither can be turned into a position without nodes.
    const Case cases[] = {
        {"a committed collect ahead: its nearest node", 0.25, true, true, -2},
        {"a committed time past: the sprint wait node", -0.25, true, true, 12},
        {"a path without nodes: his position", 0.25, false, true, -1},
        {"no wait: his position", -0.25, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RolesWorld w;
        // With a single candidate, fielder 3 is the primary in each row, so the committed time,
        // wait and position set up for him are the ones consulted.
        setCosts(&w.costs.side(0).primaryFielders, {{3, 1.0f}});
        w.committed.find(3)->interceptTime = later(w, c.committedIn);
        if (!c.withNodes)
            w.path.count = 0;
        if (c.withWait) {
            CPlayerBallWait wait;
            wait.id = 3;
            wait.waitIndex = 12;
            // Slot 3 holds the sprint waits, the same slot the cost test fills.
            w.teamWaits.side(0).waits[3].push(wait);
        }
        w.run([&](CJob* j) { w.bindSelection(j); });
        ASSERT_TRUE(w.selected.ballFieldedValid);
        vec2 expected = w.positions.find(3)->position;
        if (c.expectedNode >= 0) {
            // A precondition on the world's path: node 12 must lie more than 0.66 s ahead. If the
            // path is changed so that it does not, the test stops here instead of reporting a
            // misleading position.
            ASSERT_GT(Time::toSeconds(Time::subtract(w.path.nodes[12].time, w.clock.time)), 0.66);
            expected = w.path.nodes[c.expectedNode].ground();
        } else if (c.expectedNode == -2) {
            // Finds the nearest node by absolute difference in whole microseconds. The strict
            // comparison keeps the earlier node on a tie.
            int32_t best = 0;
            for (int32_t i = 1; i < w.path.count; ++i) {
                const int64_t d = w.path.nodes[i].time.microseconds - w.committed.find(3)->interceptTime.microseconds;
                const int64_t b = w.path.nodes[best].time.microseconds - w.committed.find(3)->interceptTime.microseconds;
                if ((d < 0 ? -d : d) < (b < 0 ? -b : b))
                    best = i;
            }
            expected = w.path.nodes[best].ground();
        }
        // Compared exactly, because the position is expected to be a node's or the fielder's own,
        // not one interpolated between nodes. The `y` of a ground `vec2` is the world's z.
        EXPECT_EQ(w.selected.ballFieldedX, expected.x);
        EXPECT_EQ(w.selected.ballFieldedZ, expected.y);
    }
}

// Three runs on one world: 2 s after the disposal the backup supports, at 11 s he no longer does,
// and a ball fielded outside the rope gets no support either.
TEST(FielderSelectionJob, TheBackupSupportsACloseInFieldedBallUntilStopSupportingAfter)
{
    RolesWorld w;
    setCosts(&w.costs.side(0).primaryFielders, {{3, 1.0f}});
    w.ball.disposalTime.present = 1;
    w.ball.disposalTime.value = later(w, -2.0);
    w.run([&](CJob* j) { w.bindSelection(j); });
    EXPECT_TRUE(w.selected.backupShouldSupport) << "his own position, inside the rope";
    w.ball.disposalTime.value = later(w, -11.0);
    w.run([&](CJob* j) { w.bindSelection(j); });
    EXPECT_FALSE(w.selected.backupShouldSupport);
    // Removing the disposal time rules out the age limit as the cause, leaving the position
    // outside the rope to explain the last result.
    w.ball.disposalTime.present = 0;
    w.positions.find(3)->position = vec2(0.0f, 80.0f); // outside the rope
    w.run([&](CJob* j) { w.bindSelection(j); });
    EXPECT_FALSE(w.selected.backupShouldSupport);
}

TEST(FielderSelectionConfig, AssignmentBonusesByPositionAndNoneForSix)
{
    const CFielderSelectionKnowledgeConfig c;
    EXPECT_EQ(c.getAssignmentBonus(kFieldingPosition_PrimaryFielder, false), 1.5f);
    EXPECT_EQ(c.getAssignmentBonus(kFieldingPosition_PrimaryFielder, true), 3.0f);
    EXPECT_EQ(c.getAssignmentBonus(kFieldingPosition_SecondaryFielder, true), 2.0f);
    EXPECT_EQ(c.getAssignmentBonus(kFieldingPosition_NonStrikerEndBackup, false), 0.5f);
    // Six is one past the last role and -1 is before the first. Both must give no bonus, whichever
    // table is asked for, rather than read outside it.
    EXPECT_EQ(c.getAssignmentBonus(6, false), 0.0f);
    EXPECT_EQ(c.getAssignmentBonus(6, true), 0.0f);
    EXPECT_EQ(c.getAssignmentBonus(-1, true), 0.0f);
}

// ---- the side's costs

float costOf(const CPlayerFieldingCostList& l, uint8_t id)
{
    // A linear search, since the lists are ordered by cost and an id can be anywhere in them.
    for (int32_t i = 0; i < l.size(); ++i)
        if (l.entries[i].id == id)
            return l.entries[i].cost;
    // Records a failure without stopping the test. The -1 returned could satisfy a check such as
    // "below zero", but the test has already failed by then.
    ADD_FAILURE() << "no entry for " << int(id);
    return -1.0f;
}

// Covers the three sources of a cost in order of preference. A committed intercept still ahead
// costs its seconds from now, one already past gives way to the sprint wait, and a fielder with
// neither pays 128 plus his distance from the ball's end point divided by 6.
TEST(TeamFielderKnowledgeJob, CommittedThenSprintWaitThenDistance)
{
    RolesWorld w;
    w.committed.find(3)->interceptTime = later(w, 0.5);
    w.committed.find(4)->interceptTime = later(w, -0.1);
    // The wait pushed last is also the slower one, so a job that took the first or the smallest
    // would give 2.0 instead of 2.5.
    CPlayerBallWait early, last;
    early.id = 4;
    early.interceptTime = 2.0f;
    last.id = 4;
    last.interceptTime = 2.5f;
    w.teamWaits.side(0).waits[3].push(early);
    w.teamWaits.side(0).waits[3].push(last);
    w.run([&](CJob* j) { w.bindTeamFielder(j); });
    const CFielderCostKnowledge& k = w.costs.side(0);
    EXPECT_NEAR(costOf(k.primaryFielders, 3), 0.5f, 1e-6f);
    EXPECT_EQ(costOf(k.primaryFielders, 4), 2.5f) << "the last sprint wait";
    // The end point is where the ball crosses the boundary if it does, otherwise the path's last
    // node.
    const vec2 end = w.path.positionWhileCrossingBoundary.present ? w.path.positionWhileCrossingBoundary.value.tovec2()
                                                                  : w.path.nodes[w.path.count - 1].ground();
    // A fielder 12 m away would cost 128 + 12 / 6 = 130, far behind anyone with an intercept a few
    // seconds off. The tolerance is looser than above because neighbouring floats just over 128
    // are already about 0.000015 apart.
    EXPECT_NEAR(costOf(k.primaryFielders, 6), 128.0f + vec2Length(w.positions.find(6)->position - end) / 6.0f, 1e-4f);
    EXPECT_EQ(k.primaryFielders.size(), 11);
    for (int32_t i = 1; i < k.primaryFielders.size(); ++i)
        EXPECT_LE(k.primaryFielders.entries[i - 1].cost, k.primaryFielders.entries[i].cost);
    EXPECT_TRUE(w.costs.side(1).primaryFielders.empty()) << "the other side is untouched";
}

TEST(TeamFielderKnowledgeJob, BowlerAndKeeperPenaltiesInBothLists)
{
    struct Case {
        const char* label;
        int32_t keeper;
        // Seconds added on top of the intercept time in each list. The second row gives totals for
        // a man who is both bowler and keeper, not the keeper's share alone.
        float primary, secondary;
    };
    const Case cases[] = {{"the bowler", 1, 1.0f, 0.5f}, {"a bowler who keeps", 5, 3.0f, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RolesWorld w;
        w.rules->set("keeperId", CRuleValue::number(c.keeper));
        // One second away, so the bowler is expected at 2.0 and 1.5, and at 4.0 and 2.5 when he
        // also keeps.
        w.committed.find(5)->interceptTime = later(w, 1.0);
        w.run([&](CJob* j) { w.bindTeamFielder(j); });
        EXPECT_NEAR(costOf(w.costs.side(0).primaryFielders, 5), 1.0f + c.primary, 1e-6f);
        EXPECT_NEAR(costOf(w.costs.side(0).secondaryFielders, 5), 1.0f + c.secondary, 1e-6f);
    }
}

TEST(TeamFielderKnowledgeJob, EqualCostsKeepTheSideListOrder)
{
    RolesWorld w;
    // The times are set in the order 7, 2, 9 but the result must read 2, 7, 9, so ties follow the
    // side's list and the sort has to be stable.
    for (uint8_t id : {7, 2, 9})
        w.committed.find(id)->interceptTime = later(w, 0.25);
    w.run([&](CJob* j) { w.bindTeamFielder(j); });
    const CPlayerFieldingCostList& l = w.costs.side(0).primaryFielders;
    EXPECT_EQ(l.entries[0].id, 2);
    EXPECT_EQ(l.entries[1].id, 7);
    EXPECT_EQ(l.entries[2].id, 9);
}

TEST(TeamFielderKnowledgeJob, WithoutAFieldingSideTheListsKeepTheirCopy)
{
    RolesWorld w;
    // One entry with a cost of 9 acts as a marker: a job that rebuilt the list would leave a
    // different size or cost.
    setCosts(&w.costs.side(0).primaryFielders, {{3, 9.0f}});
    w.rules->set("fieldingSide", CRuleValue::number(0));
    w.run([&](CJob* j) { w.bindTeamFielder(j); });
    ASSERT_EQ(w.costs.side(0).primaryFielders.size(), 1);
    EXPECT_EQ(w.costs.side(0).primaryFielders.entries[0].cost, 9.0f);
}

TEST(TeamStumpGuardKnowledgeJob, TheKeeperAtTheStumpsCostsBelowZero)
{
    RolesWorld w;
    // Puts the keeper at the stumps on the positive end, so his running time is negligible and his
    // bonus takes the cost below zero.
    w.place(1, vec2(0.0f, fieldingtest::kPitchLength * 0.5f));
    w.run([&](CJob* j) { w.bindStumpGuards(j); });
    const CFielderCostKnowledge& k = w.costs.side(0);
    EXPECT_LT(costOf(k.strikerEndStumpGuards, 1), 0.0f);
    EXPECT_EQ(k.strikerEndStumpGuards.entries[0].id, 1);
    EXPECT_EQ(k.strikerEndStumpGuards.size(), 11);
    EXPECT_EQ(k.nonStrikerEndStumpGuards.size(), 11);
    // The bowler's bonus at the other end.
    RolesWorld plain;
    plain.place(1, vec2(0.0f, fieldingtest::kPitchLength * 0.5f));
    // Hands the bowler's role to an id other than 5. The two worlds are otherwise alike, so
    // fielder 5's running time cancels out and the difference is his bonus of 2.0.
    plain.rules->set("bowlerId", CRuleValue::number(100));
    plain.run([&](CJob* j) { plain.bindStumpGuards(j); });
    EXPECT_NEAR(costOf(k.nonStrikerEndStumpGuards, 5), costOf(plain.costs.side(0).nonStrikerEndStumpGuards, 5) - 2.0f,
                1e-5f);
}

// ---- will-get-hit

struct HitCase {
    const char* label;
    vec3 nodes[4];
    // How many of the four nodes are in use; the rest stay zero and must not be read as path.
    int32_t count;
    vec2 player;
    // Separate answers: at 1.5 m the bowler can catch the ball although it will not hit the
    // player.
    bool willGetHit, canBowlerCatch;
};

// Three nodes make two segments and the last is left out, so a player at x = 15, beside the
// second, is not hit, while one at x = 5 is. Two nodes leave no segment to examine.
TEST(PlayerWillGetHitJob, OnlyLowCloseSegmentsStillToComeAndNotTheLastOne)
{
    // Height 0.95, strafe distance 2: threshold 2 m, hit within 1 m.
    const HitCase cases[] = {
        {"three nodes: only the first segment is examined",
         {{0, 1, 0}, {10, 1, 0}, {20, 1, 0}}, 3, vec2(15.0f, 0.2f), false, false},
        {"...which hits beside it", {{0, 1, 0}, {10, 1, 0}, {20, 1, 0}}, 3, vec2(5.0f, 0.2f), true, true},
        {"falling 3 m to 0.5 m: not beside its start", {{0, 3, 0}, {10, 0.5f, 0}, {20, 0.2f, 0}}, 3,
         vec2(0.0f, 0.5f), false, false},
        {"...but beside its end", {{0, 3, 0}, {10, 0.5f, 0}, {20, 0.2f, 0}}, 3, vec2(10.0f, 0.5f), true, true},
        {"1.5 m away below the threshold: the bowler can catch, no hit",
         {{0, 1, 0}, {10, 1, 0}, {20, 1, 0}}, 3, vec2(5.0f, 1.5f), false, true},
        {"two nodes: nothing examined", {{0, 1, 0}, {10, 1, 0}}, 2, vec2(5.0f, 0.0f), false, false},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.label);
        RolesWorld w;
        w.derived.find(0)->height = 0.95f;
        w.path.count = c.count;
        for (int32_t i = 0; i < c.count; ++i) {
            w.path.nodes[i].position = c.nodes[i];
            w.path.nodes[i].time = later(w, 0.5 * double(i));
        }
        w.place(0, c.player);
        // Starts out true so that a row expecting false shows the job clears an old answer.
        w.willGetHit.find(0)->canBowlerCatch = true;
        w.run([&](CJob* j) { w.bindWillGetHit(j, 0); });
        const CPlayerWillGetHitKnowledge& k = *w.willGetHit.find(0);
        EXPECT_EQ(k.willGetHit, c.willGetHit);
        EXPECT_EQ(k.canBowlerCatch, c.canBowlerCatch);
        // Without a hit the time must be -1, not a leftover or a plausible moment.
        if (!c.willGetHit)
            EXPECT_EQ(k.hitTime.microseconds, -1);
    }
}

// The ball passes x = 1 on each of its three segments. The first is level with him at 0.5 s and
// the second at 1.5 s; the later of these is reported, and the third is ignored as the last one.
TEST(PlayerWillGetHitJob, TheLastQualifyingSegmentsTimeAndNothingPast)
{
    RolesWorld w;
    w.derived.find(0)->height = 0.95f;
    w.path.count = 4;
    const vec3 nodes[4] = {{0, 1, 0}, {2, 1, 0}, {0, 1, 0}, {50, 1, 0}};
    for (int32_t i = 0; i < 4; ++i) {
        w.path.nodes[i].position = nodes[i];
        w.path.nodes[i].time = later(w, double(i));
    }
    w.place(0, vec2(1.0f, 0.0f));
    w.run([&](CJob* j) { w.bindWillGetHit(j, 0); });
    EXPECT_TRUE(w.willGetHit.find(0)->willGetHit);
    EXPECT_EQ(w.willGetHit.find(0)->hitTime, later(w, 1.5)) << "the second segment's time";
    // Two seconds on, both examined segments have ended. The node times were fixed earlier and do
    // not move with the clock.
    w.clock.time = later(w, 2.0);
    w.run([&](CJob* j) { w.bindWillGetHit(j, 0); });
    EXPECT_FALSE(w.willGetHit.find(0)->willGetHit);
}

// ---- backups and guards

struct BackupCase {
    const char* label;
    std::function<void(RolesWorld&)> setup;
    std::function<void(const RolesWorld&, const CPlayerBackupKnowledge&)> check;
};

// Distance from the pitch centre to either set of stumps, which stand at plus and minus this value
// along `y`.
constexpr float kHalf = fieldingtest::kPitchLength * 0.5f;

// The guard rows share a guard distance of 2 to 6 m from the stumps. With a throw origin, the
// distance grows with the length of the throw and the guard stands on the far side of the stumps
// from it.
const BackupCase kBackupCases[] = {
    {"no backup lines: both absent, both guards computed",
     [](RolesWorld& w) {
         w.backupLines.strikerEndBackupPresent = 0;
         w.backupLines.nonStrikerEndBackupPresent = 0;
     },
     [](const RolesWorld&, const CPlayerBackupKnowledge& k) {
         EXPECT_FALSE(k.strikerEndBackup.present);
         EXPECT_FALSE(k.nonStrikerEndBackup.present);
         EXPECT_GT(k.strikerEndGuard.time, 0.0f);
         EXPECT_GT(k.nonStrikerEndGuard.time, 0.0f);
     }},
    {"a fielder on the line",
     [](RolesWorld& w) { w.place(0, vec2(0.0f, 20.0f)); },
     [](const RolesWorld& w, const CPlayerBackupKnowledge& k) {
         ASSERT_TRUE(k.strikerEndBackup.present);
         EXPECT_EQ(k.strikerEndBackup.value.closest.distance, 0.0f);
         // The fielder at y = 20 is on the line already, and the inner point lies 6 m further in,
         // at y = 14.
         EXPECT_NEAR(k.strikerEndBackup.value.inner.distance, 6.0f, 1e-5f);
         const float strafe = w.mover.attributes.values[paMovementQuantities::kStrafeSpeed];
         EXPECT_NEAR(k.strikerEndBackup.value.inner.time, 6.0f / strafe, 1e-4f);
     }},
    {"a fielder beyond the finish: the finish is nearest",
     [](RolesWorld& w) { w.place(0, vec2(1.0f, 40.0f)); },
     [](const RolesWorld&, const CPlayerBackupKnowledge& k) {
         EXPECT_EQ(k.strikerEndBackup.value.closest.position.y, 30.0f);
         EXPECT_EQ(k.strikerEndBackup.value.closest.position.x, 0.0f);
         // Measured from the nearest point on the line, not from the fielder: 30 - 14 = 16,
         // whereas he himself is about 26 m from the inner point.
         EXPECT_NEAR(k.strikerEndBackup.value.inner.distance, 16.0f, 1e-5f);
     }},
    {"no origin: each guard guardDistance.min straight out",
     [](RolesWorld&) {},
     [](const RolesWorld&, const CPlayerBackupKnowledge& k) {
         // Without an origin there is no throw to stand behind, so the guard is placed beyond the
         // stumps, away from the pitch.
         EXPECT_NEAR(k.strikerEndGuard.position.y, kHalf + 2.0f, 1e-5f);
         EXPECT_NEAR(k.nonStrikerEndGuard.position.y, -kHalf - 2.0f, 1e-5f);
         EXPECT_EQ(k.strikerEndGuard.position.x, 0.0f);
     }},
    {"an origin within the throw range's min: guardDistance.min from the stumps, away from it",
     [](RolesWorld& w) {
         // `reserved` carries the throw's origin here and counts only with its present flag set.
         // At 5 m beyond the stumps it is too short a throw to push the guard past the 2 m
         // minimum.
         w.backupLines.reserved = vec2(0.0f, kHalf + 5.0f);
         w.backupLines.reservedPresent = 1;
     },
     [](const RolesWorld&, const CPlayerBackupKnowledge& k) {
         EXPECT_NEAR(k.strikerEndGuard.position.y, kHalf - 2.0f, 1e-4f);
     }},
    {"an origin beyond the range's max: guardDistance.max",
     [](RolesWorld& w) {
         w.backupLines.reserved = vec2(0.0f, kHalf + 40.0f);
         w.backupLines.reservedPresent = 1;
     },
     [](const RolesWorld&, const CPlayerBackupKnowledge& k) {
         EXPECT_NEAR(k.strikerEndGuard.position.y, kHalf - 6.0f, 1e-4f);
     }},
    {"an origin halfway through the range: halfway between",
     [](RolesWorld& w) {
         w.backupLines.reserved = vec2(0.0f, kHalf + 20.0f);
         w.backupLines.reservedPresent = 1;
     },
     [](const RolesWorld&, const CPlayerBackupKnowledge& k) {
         // Halfway gives 2 + 0.5 * (6 - 2) = 4 m.
         EXPECT_NEAR(k.strikerEndGuard.position.y, kHalf - 4.0f, 1e-4f);
     }},
    {"a zero-width throw range: guardDistance.min",
     [](RolesWorld& w) {
         // A range of no width would mean dividing by zero when scaling the distance. The expected
         // result is the minimum, even though the origin, at 40 m, is past the range's end.
         w.config.guardThrowRange = CRange(20.0f, 20.0f);
         w.backupLines.reserved = vec2(0.0f, kHalf + 40.0f);
         w.backupLines.reservedPresent = 1;
     },
     [](const RolesWorld&, const CPlayerBackupKnowledge& k) {
         EXPECT_NEAR(k.strikerEndGuard.position.y, kHalf - 2.0f, 1e-4f);
     }},
    {"strikerEnd 0 counts as positive: the striker's guard at +z, the non-striker's at -z",
     [](RolesWorld& w) { w.rules->set("strikerEnd", CRuleValue::number(0)); },
     [](const RolesWorld&, const CPlayerBackupKnowledge& k) {
         // Zero has no sign to pick an end by, so the row fixes that it is treated like a positive
         // value.
         EXPECT_NEAR(k.strikerEndGuard.position.y, kHalf + 2.0f, 1e-5f);
         EXPECT_NEAR(k.nonStrikerEndGuard.position.y, -kHalf - 2.0f, 1e-5f);
     }},
    {"strikerEnd negative swaps the ends",
     [](RolesWorld& w) { w.rules->set("strikerEnd", CRuleValue::number(-1)); },
     [](const RolesWorld&, const CPlayerBackupKnowledge& k) {
         EXPECT_NEAR(k.strikerEndGuard.position.y, -kHalf - 2.0f, 1e-5f);
         EXPECT_NEAR(k.nonStrikerEndGuard.position.y, kHalf + 2.0f, 1e-5f);
     }},
};

TEST(PlayerBackupKnowledgeJob, GuardPointsAndBackupLinePoints)
{
    for (const BackupCase& c : kBackupCases) {
        SCOPED_TRACE(c.label);
        RolesWorld w;
        c.setup(w);
        w.run([&](CJob* j) { w.bindPlayerBackup(j, 0); });
        c.check(w, *w.backups.find(0));
    }
}

TEST(TeamBackupKnowledgeJob, WeightedTimesSortedWithTiesInListOrder)
{
    RolesWorld w;
    // The team job only weighs times that the per-player job has written, so that job must first
    // run for everyone.
    for (int32_t i = 0; i < w.everyone.count; ++i)
        w.run([&](CJob* j) { w.bindPlayerBackup(j, i); });
    // Two fielders with the same times: the earlier in the side's list first.
    *w.backups.find(9) = *w.backups.find(2);
    w.run([&](CJob* j) { w.bindTeamBackups(j); });
    const CPlayerFieldingCostList& l = w.costs.side(0).strikerEndBackups;
    ASSERT_EQ(l.size(), 11);
    const CBackupInterception& b = w.backups.find(4)->strikerEndBackup.value;
    // The time to the inner point counts half and the time to the nearest point counts in full.
    EXPECT_NEAR(costOf(l, 4), b.inner.time * 0.5f + b.closest.time * 1.0f, 1e-5f);
    // Starting at -1 makes the last check fail if neither fielder is found, since -1 is not 0.
    int32_t two = -1, nine = -1;
    for (int32_t i = 0; i < l.size(); ++i) {
        if (i > 0)
            EXPECT_LE(l.entries[i - 1].cost, l.entries[i].cost);
        two = l.entries[i].id == 2 ? i : two;
        nine = l.entries[i].id == 9 ? i : nine;
    }
    // Equal costs must be neighbours, with 2 ahead of 9 as in the side's list.
    EXPECT_EQ(nine, two + 1);
}

// ---- the chain

TEST(RoleStage, TheThreeSideJobsFillAllSixListsAndTheSelectionReadsThem)
{
    RolesWorld w;
    w.runStage();
    w.runRoles();
    const CFielderCostKnowledge& k = w.costs.side(0);
    EXPECT_EQ(k.primaryFielders.size(), 11);
    EXPECT_EQ(k.secondaryFielders.size(), 11);
    EXPECT_EQ(k.strikerEndStumpGuards.size(), 11);
    EXPECT_EQ(k.nonStrikerEndStumpGuards.size(), 11);
    EXPECT_EQ(k.strikerEndBackups.size(), 11);
    EXPECT_EQ(k.nonStrikerEndBackups.size(), 11);
    // A reference to the live record, which the second run overwrites; that is why the comparison
    // at the end needs its own copy.
    const CFielderSelectionKnowledge& s = w.selected;
    EXPECT_TRUE(s.active);
    // No one holds a role on the first pass, so the head of the cost list is expected to become
    // primary.
    EXPECT_EQ(s.primaryFielder, k.primaryFielders.entries[0].id);
    const uint8_t ids[6] = {s.primaryFielder,       s.backupFielder,         s.strikerEndStumpGuard,
                            s.nonStrikerEndStumpGuard, s.strikerEndStumpBackup, s.nonStrikerEndStumpBackup};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_LT(ids[i], 128);
        // Compares each role with those before it, which covers every pair once.
        for (int32_t j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]) << "one fielder, one role";
    }
    // The next step with the same costs keeps every role.
    const CFielderSelectionKnowledge first = s;
    // The holders now have their bonus on unchanged costs, so no role should move and the record
    // must match byte for byte.
    w.runRoles();
    EXPECT_EQ(memcmp(&first, &w.selected, sizeof first), 0);
}

} // namespace
