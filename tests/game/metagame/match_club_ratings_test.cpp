// The match club's judgement of its players: the best lineup (batters,
// bowlers, the strongest left, captain and keeper), the batting and bowling
// star ratings, and the mean rank.
#include "game/metagame/clubs/CMatchClub.h"
#include "game/metagame/clubs/detail/LineupCandidate.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// A player whose six batting skills are bat and six bowling skills bowl.
CPlayer ratedPlayer(int32_t id, uint16_t bat, uint16_t bowl, BowlerTypes type = BowlerTypeFast)
{
    CPlayer player;
    player.id = id;
    // Both halves of the skill array get one value throughout, so a player's batting and bowling
    // fractions are simply bat and bowl over the full skill of 1350.
    for (int32_t i = 0; i < 6; ++i) {
        player.skills.skills[i] = bat;
        player.skills.skills[6 + i] = bowl;
    }
    player.identity.setBowlerType(type);
    return player;
}

struct Rated {
    int32_t id;
    uint16_t bat;
    uint16_t bowl;
};

std::unique_ptr<CMatchClub> clubOf(std::initializer_list<Rated> players)
{
    auto club = std::make_unique<CMatchClub>();
    // Built with the default bowler type, so these players all count as fast bowlers. EXPECT is
    // used because a fatal ASSERT cannot stand in a function that returns a value.
    for (const Rated& p : players)
        EXPECT_TRUE(club->tryAddPlayer(ratedPlayer(p.id, p.bat, p.bowl)));
    return club;
}

// Batters 1-6 (1 the best), bowlers 11-15 (11 the best), all-rounders 21, 22.
std::unique_ptr<CMatchClub> thirteen()
{
    // Listed out of order, so that a lineup in the right order must come from the selection and
    // not from the order of joining.
    return clubOf({{22, 550, 650},
                   {13, 280, 1080},
                   {4, 1050, 120},
                   {1, 1200, 150},
                   {15, 260, 980},
                   {6, 950, 100},
                   {2, 1150, 140},
                   {21, 700, 600},
                   {11, 300, 1180},
                   {5, 1000, 110},
                   {14, 270, 1030},
                   {3, 1100, 130},
                   {12, 290, 1130}});
}

TEST(LineupSelection, BattersBowlersThenTheStrongestInBattingOrder)
{
    auto club = thirteen();
    CClubLineup lineup;
    // The five bytes include the terminator. The name is set beforehand to show that the selection
    // fills in players and roles but leaves the name alone.
    memcpy(lineup.name, "Kept", 5);
    club->determineBestLineup(&lineup);
    // Six batters and five bowlers fill the first eleven places by falling batting skill. The
    // twelfth goes to the strongest left: 21 with a best skill of 700 against 650 for 22. It stays
    // last although 21 bats better than the bowlers ahead of it.
    const int32_t expected[12] = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 21};
    for (int32_t place = 0; place < 12; ++place)
        EXPECT_EQ(lineup.players[place], expected[place]) << "place " << place;
    // Player 1 bats at 1200, just above the 1180 at which player 11 bowls, and either skill counts
    // for the captaincy. The keeper is 6, whose bowling of 100 is the lowest chosen.
    EXPECT_EQ(lineup.captainId, 1) << "the highest single fraction";
    EXPECT_EQ(lineup.wicketKeeperId, 6) << "the chosen player who bowls least well";
    EXPECT_STREQ(lineup.name, "Kept");
}

TEST(LineupSelection, APlayerInBothPassesIsChosenOnceAndTheNextBowlerComesIn)
{
    // Batter 1 is also the best bowler: the bowling pass takes 11 to 14.
    auto club = clubOf({{1, 1200, 1300}, {2, 1150, 140}, {3, 1100, 130}, {4, 1050, 120}, {5, 1000, 110},
                        {6, 950, 100},   {11, 300, 1180}, {12, 290, 1130}, {13, 280, 1080}, {14, 270, 1030},
                        {15, 260, 980},  {21, 700, 600}});
    CClubLineup lineup;
    club->determineBestLineup(&lineup);
    // The club has exactly twelve players, so a full set means that each was chosen once; naming
    // player 1 twice would leave eleven ids.
    std::set<int32_t> ids(lineup.players, lineup.players + 12);
    EXPECT_EQ(ids.size(), 12u);
    for (int32_t wanted : {11, 12, 13, 14})
        EXPECT_TRUE(lineup.containsPlayer(wanted)) << wanted;
    EXPECT_EQ(lineup.players[0], 1);
    EXPECT_EQ(lineup.captainId, 1);
}

TEST(LineupSelection, EqualFractionsPutTheLowerIdFirstInEveryOrder)
{
    const CPlayer a = ratedPlayer(40, 900, 500);
    const CPlayer b = ratedPlayer(7, 900, 500);
    const LineupCandidate ca{a.skills.getBattingSkillsPercent(), a.skills.getBowlingSkillsPercent(), 40, &a};
    const LineupCandidate cb{b.skills.getBattingSkillsPercent(), b.skills.getBowlingSkillsPercent(), 7, &b};
    // The tie-break has to hold for all three orders. Without it two equal players would compare
    // as equivalent, and their places could depend on the order in which they joined.
    for (auto order : {compareByBatting, compareByBowling, compareByBestSkill}) {
        EXPECT_TRUE(order(cb, ca));
        EXPECT_FALSE(order(ca, cb));
    }
    // Ids compare unsigned: -1 comes after every real id.
    LineupCandidate none = cb;
    // Taken as unsigned, -1 is 4294967295, which is above 7, so the candidate without a real id
    // loses the tie.
    none.playerId = -1;
    EXPECT_TRUE(compareByBatting(cb, none));
}

TEST(LineupSelection, AShortClubLeavesTheRestOfTheLineupEmpty)
{
    // Player 0 is a real player here and the best batter. The batting values 1000, 600 and 200
    // give the order 0, 9, 3.
    auto club = clubOf({{0, 1000, 100}, {3, 200, 1000}, {9, 600, 600}});
    CClubLineup lineup;
    club->determineBestLineup(&lineup);
    EXPECT_EQ(lineup.players[0], 0);
    EXPECT_EQ(lineup.players[1], 9);
    EXPECT_EQ(lineup.players[2], 3);
    // Free places must hold the invalid id, since a zero would name the real player 0.
    for (int32_t place = 3; place < 12; ++place)
        EXPECT_EQ(lineup.players[place], CPlayer::INVALID_PLAYER_ID) << "not player 0, place " << place;

    auto empty = std::make_unique<CMatchClub>();
    // The lineup still holds the previous club's choice, so the captain and keeper have to be
    // reset and not just left unset.
    empty->determineBestLineup(&lineup);
    EXPECT_EQ(lineup.captainId, CPlayer::INVALID_PLAYER_ID);
    EXPECT_EQ(lineup.wicketKeeperId, CPlayer::INVALID_PLAYER_ID);
}

// Eleven players placed in the lineup's first eleven places.
struct LineupCase {
    const char* what;
    struct Slot {
        uint16_t bat;
        uint16_t bowl;
        BowlerTypes type;
    } slots[11];
    // Batting is rated for the top, middle and lower order, bowling for pace and spin.
    uint8_t batting[3];
    uint8_t bowling[2];
    int32_t battingStars;
    int32_t bowlingStars;
};

constexpr uint16_t kFull = 1350;
constexpr uint16_t kBat = 1350; // a batsman: bowling far below 30 per cent
constexpr BowlerTypes kPace = BowlerTypeFast;
constexpr BowlerTypes kSpin = BowlerTypeFingerSpin;

// Skills are fractions of 1350. As 0.85 of that is 1147.5, the pace and spin groups mix 1147 and
// 1148 in equal numbers to get a mean of exactly 0.85. The lone bowlers have 675 for 0.5 and 135
// for 0.1. The results are unsigned bytes, where a rating below zero would turn into a large
// number.
const LineupCase kLineupCases[] = {
    {"eleven full batters",
     {{kBat, 0, kPace}, {kBat, 0, kPace}, {kBat, 0, kPace}, {kBat, 0, kPace}, {kBat, 0, kPace}, {kBat, 0, kPace},
      {kBat, 0, kPace}, {kBat, 0, kPace}, {kBat, 0, kPace}, {kBat, 0, kPace}, {kBat, 0, kPace}},
     {10, 10, 10},
     {0, 0},
     10,
     0},
    {"four pace and two spin bowlers at 0.85",
     {{kFull, 0, kPace},
      {kFull, 0, kPace},
      {kFull, 0, kPace},
      {kFull, 0, kPace},
      {kFull, 0, kPace},
      {0, 1147, kPace},
      {0, 1148, kPace},
      {0, 1147, kPace},
      {0, 1148, kPace},
      {0, 1147, kSpin},
      {0, 1148, kSpin}},
     {10, 5, 0},
     {8, 8},
     7,
     8},
    {"one spinner at 0.5",
     {{kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace},
      {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace},
      {0, 675, kSpin}},
     {10, 10, 7},
     {0, 3},
     10,
     1},
    {"a lone weak pace bowler rates 0, not a wrapped byte",
     {{kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace},
      {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace}, {kFull, 0, kPace},
      {0, 135, kPace}},
     {10, 10, 7},
     {0, 0},
     10,
     0},
};

TEST(StarRating, BreakdownsOverTheFirstElevenPlaces)
{
    for (const LineupCase& c : kLineupCases) {
        auto club = std::make_unique<CMatchClub>();
        for (int32_t place = 0; place < 11; ++place) {
            const auto& slot = c.slots[place];
            ASSERT_TRUE(club->tryAddPlayer(ratedPlayer(100 + place, slot.bat, slot.bowl, slot.type)));
            // The places are written directly, because the ratings depend on who stands where and
            // a computed lineup would reorder the players.
            club->lineup.players[place] = 100 + place;
        }
        club->lineup.players[11] = CPlayer::INVALID_PLAYER_ID;
        uint8_t batting[3];
        uint8_t bowling[2];
        club->determineBattingStarRatingBreakdown(batting);
        club->determineBowlingStarRatingBreakdown(bowling);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(batting[i], c.batting[i]) << c.what << ", batting " << i;
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(bowling[i], c.bowling[i]) << c.what << ", bowling " << i;
        EXPECT_EQ(club->determineBattingStarRating(), c.battingStars) << c.what;
        EXPECT_EQ(club->determineBowlingStarRating(), c.bowlingStars) << c.what;
    }
}

TEST(StarRating, OnlyTheBestFourPaceAndTwoSpinBowlersCount)
{
    // Six pace bowlers, two of them weak: those two are not counted.
    auto club = std::make_unique<CMatchClub>();
    // Places 0 to 3 bowl at full skill, 4 and 5 at a tenth, and the rest do not bowl. A mean over
    // all six pace bowlers would be (4 + 0.2) / 6 = 0.7, while the best four alone give the full
    // 10. There is no spinner, so that rating is 0.
    for (int32_t place = 0; place < 11; ++place) {
        const uint16_t bowl = place < 4 ? 1350 : (place < 6 ? 135 : 0);
        CPlayer player = ratedPlayer(place, place < 6 ? 0 : 1350, bowl);
        ASSERT_TRUE(club->tryAddPlayer(player));
        club->lineup.players[place] = place;
    }
    uint8_t bowling[2];
    club->determineBowlingStarRatingBreakdown(bowling);
    EXPECT_EQ(bowling[0], 10);
    EXPECT_EQ(bowling[1], 0);
}

TEST(StarRating, LineupSkillTotalAndScaling)
{
    auto club = thirteen();
    // Total and scaling work on the club's own lineup, so it must be filled first. It leaves out
    // player 22, who serves as the unscaled comparison below.
    club->determineBestLineup(&club->lineup);
    const uint32_t total = club->getLineupSkillTotal();
    club->scaleLineupSkills(1.0f);
    EXPECT_EQ(club->getLineupSkillTotal(), total) << "a factor of 1 changes nothing";
    club->scaleLineupSkills(1.2f);
    const CPlayer* best = club->getPlayer(1);
    // Player 1 bats at 1200, and 1200 * 1.2 = 1440 is 90 above the cap for each of six skills. His
    // bowling of 150 would become 180 by the factor alone, so anything above that is the excess
    // handed on.
    EXPECT_EQ(best->skills.skills[0], 1350) << "1440 is capped";
    EXPECT_GT(best->skills.skills[6], 180) << "the excess went to the skills below the cap";
    EXPECT_EQ(club->getPlayer(22)->skills.skills[0], 550) << "the player left out is not scaled";
}

TEST(MatchClub, RankIsTheTruncatedMeanOfThePlayersRanks)
{
    auto club = std::make_unique<CMatchClub>();
    // The mean over no players must not divide by zero.
    EXPECT_EQ(club->determineRank(), 0) << "no players";
    CPlayer four = ratedPlayer(1, 1350, 1350);
    CPlayer three = ratedPlayer(2, 800, 800);
    // One higher skill in each half lifts this player to the rank of 3 that is asserted below.
    three.skills.skills[0] = 1000;
    three.skills.skills[6] = 1000;
    ASSERT_EQ(four.rank(), 4);
    ASSERT_EQ(three.rank(), 3);
    CPlayer threeToo = three;
    // The copy needs its own id to be added as another player.
    threeToo.id = 3;
    for (const CPlayer* p : {&four, &three, &threeToo})
        ASSERT_TRUE(club->tryAddPlayer(*p));
    // The ranks 4, 3 and 3 add up to 10, and 10 / 3 is cut to 3.
    EXPECT_EQ(club->determineRank(), 3);
}

} // namespace
