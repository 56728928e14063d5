// Which club is out at which stage of a tournament, and which competition
// the views start on.
#include "tests/support/metagame/competition_double.h"

#include <gtest/gtest.h>

namespace {

TEST(CompetitionContainer, EliminationFollowsTheStagesFeeds)
{
    tvtest::CompetitionContainerDouble t20;
    t20.compType = CompTournamentT20;
    t20.stages.resize(5);
    t20.stages[0].clubs = {1, 2, 3};
    t20.stages[1].clubs = {4, 5, 6};
    t20.stages[2].clubs = {5};
    // Club 4 is in stage 3 but not in stage 2. If stage 1 fed 3, the row {1, 4, true, true} would
    // find 4 still in, so this list tells the two feeds apart.
    t20.stages[3].clubs = {1, 4};
    t20.stages[4].clubs = {1, 5};
    // Stage 4 has no later stage to look in, so its losers come from knockedOut: 5 is out there
    // although clubs still lists it.
    t20.stages[4].knockedOut = {5};
    struct Case {
        int stage, club;
        bool completeFirst;
        bool eliminated;
    };
    const Case cases[] = {
        {0, 2, false, false}, // stage 0 still running
        {0, 2, true, true},   // stage 0 feeds 3, which does not list 2
        {0, 1, true, false},
        {1, 4, true, true},   // stage 1 feeds 2, not 3
        {1, 5, true, false},
        {3, 4, true, true},   // stage 3 feeds the final
        {4, 5, true, true},   // the final: lost a match there
        {4, 1, true, false},
        {5, 1, true, false},  // no such stage
        {-1, 1, true, false},
    };
    for (const Case& c : cases) {
        // The flag goes on all five stages at once. Until the asked stage is complete, a club
        // missing from the next one is not yet out.
        for (auto& stage : t20.stages)
            stage.complete = c.completeFirst;
        EXPECT_EQ(t20.isClubKnockedOut(c.stage, uint8_t(c.club)), c.eliminated) << c.stage << " " << c.club;
    }

    tvtest::CompetitionContainerDouble odi;
    odi.stages.resize(3);
    odi.stages[0] = t20.stages[0];
    odi.stages[0].complete = true;
    odi.stages[1].complete = true;
    odi.stages[1].clubs = {7};
    // Club 1 is here and not in stage 1, so the false answer for it shows that stage 0 feeds 2 as
    // well.
    odi.stages[2].clubs = {1};
    EXPECT_TRUE(odi.isClubKnockedOut(0, 2));
    EXPECT_TRUE(odi.isClubKnockedOut(1, 7)) << "stage 1 feeds 2 in an ODI tournament";
    EXPECT_FALSE(odi.isClubKnockedOut(0, 1));
    odi.compType = CompLeague;
    EXPECT_FALSE(odi.isClubKnockedOut(0, 2)) << "other kinds have no stages";
    // Under the T20 kind stage 0 feeds 3, past the three stages held here.
    odi.compType = CompTournamentT20;
    EXPECT_FALSE(odi.isClubKnockedOut(0, 2)) << "a stage the container lacks is not read";
}

TEST(CompetitionContainer, FirstIncompleteCompetition)
{
    tvtest::CompetitionContainerDouble container;
    // An empty container answers 0, not -1.
    EXPECT_EQ(container.getCurrentCompetitionIndex(), 0);
    container.stages.resize(3);
    container.stages[0].complete = true;
    EXPECT_EQ(container.getCurrentCompetitionIndex(), 1);
    for (auto& stage : container.stages)
        stage.complete = true;
    EXPECT_EQ(container.getCurrentCompetitionIndex(), 2) << "all complete: the last";
}

} // namespace
