// The competition views filled from the records: a league's ladder, a
// knockout's bracket before and after results, and the online tournament's
// bracket with its placeholders, the user's side and the winner's icon.
#include "engine/core/text/paFixedText.h"
#include "engine/ui/image/CTextureWidget.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/competitions/CCompetition.h"
#include "game/metagame/competitions/COnlineTournament.h"
#include "game/ui/competitions/paCompetitionTables.h"
#include "tests/game/ui/competitions/competition_fixture.h"
#include "tests/support/metagame/competition_results.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Each test builds a competition or tournament record in memory, hands it to one of the update
// functions together with the engine's texture manager, and reads the filled widget back row by
// row or match by match. League and knockout take club names and icon names from the fixture's
// club manager, while the online tournament carries them in its own player records. Textures are
// made before the update that should find them. Where references are counted, the widget is
// disposed first, so that the count shows only what it failed to return.
class CompetitionTables : public competitiontest::CompetitionTest {
protected:
    // Clubs 0 to n - 1 named "Club<id>" with the icon "ic<id>".
    void addClubs(int32_t n)
    {
        // The id is also the number in both strings, so club 2 is "Club2" with icon "ic2". The
        // ladder test relies on this to work out a row's expected name from its clubId.
        for (int32_t c = 0; c < n; ++c) {
            CClub* club = clubs->addClub(c);
            snprintf(club->name, sizeof club->name, "Club%d", c);
            snprintf(club->icon, sizeof club->icon, "ic%d", c);
        }
    }
    std::unique_ptr<CClubManager> clubs = std::make_unique<CClubManager>();
};

TEST_F(CompetitionTables, ALadderOfSixClubs)
{
    addClubs(6);
    // Club 2 is the only club given a cropped icon here, so its row is the one checked for a logo.
    made("ui/textures/clubicons_cropped/ic2.texture", 8, 8);
    CCompetition league;
    league.setTemplate(tvtest::competitionTemplate(CompLeague, 6));
    tvtest::enterClubs(&league, {0, 1, 2, 3, 4, 5});
    // Six clubs make three matches in round 0. Playing them all gives every club one match, hence
    // three wins in total and "1" in each played column.
    for (int32_t m = 0; m < league.getRound(0).matchCount; ++m)
        league.setMatchResult(0, m, tvtest::homeWin());
    auto ladder = std::make_unique<CLadderMenuWidget>(&aide(), 4);
    ladder->textFont.reset(fonts->test10);
    // Wide enough for the short club names to come back whole, as the comparison with "Club<id>"
    // needs.
    ladder->clubNameTrimW = 400.0f;
    updateCompetitionLadder(league, *ladder, *clubs, &engine->textures(), fonts->renderer());
    ASSERT_EQ(ladder->itemCount(), 6);
    int32_t wins = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const CLadderEntry& row = ladder->entry(i);
        EXPECT_STREQ(row.position, std::to_string(i + 1).c_str());
        EXPECT_STREQ(row.played, "1");
        EXPECT_STREQ(row.netRunRate, "0.00") << "net run rate is off";
        EXPECT_EQ(std::string(row.clubName.c_str()), "Club" + std::to_string(row.clubId));
        // The won column is text. Its first digit is the whole number here, since a club with one
        // match has 0 or 1 wins.
        wins += row.won[0] - '0';
    }
    EXPECT_EQ(wins, 3);
    EXPECT_STREQ(ladder->entry(0).points, "2");
    int32_t logos = 0;
    // Club 2 is looked up by id because its place depends on how the table is sorted.
    for (int32_t i = 0; i < 6; ++i)
        logos += ladder->entry(i).logo && ladder->entry(i).clubId == 2 ? 1 : 0;
    EXPECT_EQ(logos, 1);
    // The rows hold their logos until dispose, so the count has to come after it.
    ladder->dispose();
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/ic2.texture"), 0) << "the rows' references went back";
}

TEST_F(CompetitionTables, AKnockoutBeforeAndAfterResults)
{
    addClubs(4);
    made("ui/textures/clubicons_small/ic0.texture", 8, 8);
    CCompetition knockout;
    knockout.setTemplate(tvtest::competitionTemplate(CompKnockout, 4));
    tvtest::enterClubs(&knockout, {0, 1, 2, 3});
    auto bracket = std::make_unique<CKnockoutWidget>(&aide());
    updateCompetitionKnockout(knockout, *bracket, *clubs, &engine->textures());
    // Four clubs give items 0 and 1 for the semi-finals and item 2 for the final.
    ASSERT_EQ(bracket->itemCount(), 3);
    EXPECT_EQ(bracket->getItem(0)->homeClubId, 0);
    EXPECT_EQ(bracket->getItem(0)->awayClubId, 1);
    EXPECT_STREQ(bracket->getItem(0)->homeShown(), "Club0");
    EXPECT_NE(bracket->getItem(0)->homeLogo, nullptr);
    EXPECT_EQ(bracket->getItem(0)->style, bracket->getRoundStyle(2)) << "the semi-finals' style";
    EXPECT_FALSE(bracket->getItem(2)->hasHome()) << "the final waits for its clubs";
    // Round styles are not indexed like the record's rounds: the semi-finals are round 0 in
    // setMatchResult but take style 2, and the final takes style 3.
    EXPECT_EQ(bracket->getItem(2)->style, bracket->getRoundStyle(3));

    // Match 0 is club 0 at home to club 1, so an away win marks the home side as lost and sends
    // club 1 to the final. The same widget is filled again, which shows that a second update
    // replaces the first one's contents.
    knockout.setMatchResult(0, 0, tvtest::awayWin());
    updateCompetitionKnockout(knockout, *bracket, *clubs, &engine->textures());
    EXPECT_TRUE(bracket->getItem(0)->hasResult);
    EXPECT_TRUE(bracket->getItem(0)->homeLost);
    EXPECT_EQ(bracket->getItem(2)->homeClubId, 1) << "the winner moved on";
    bracket->dispose();
    bracket.reset();
    EXPECT_EQ(refsOf("ui/textures/clubicons_small/ic0.texture"), 0);
}

COnlineTournamentPlayer tournamentSide(const char* name, const char* icon, uint8_t id)
{
    COnlineTournamentPlayer side;
    strcpy(side.name, name);
    strcpy(side.icon, icon);
    // The callers pass a different id for each side, 1 for the user and 2 to 4 for the opponents.
    side.userId[0] = id;
    side.userIdValid = 1;
    return side;
}

TEST_F(CompetitionTables, TheOnlineBracket)
{
    made("ui/textures/clubicons_small/winner.texture", 8, 8);
    auto t = std::make_unique<COnlineTournament>();
    t->numClubs = 4;
    t->begin();
    const COnlineTournamentPlayer me = tournamentSide("Mine", "winner", 1);
    t->currentMatchSetParticipants(me, tournamentSide("First", "a", 2));
    // The user wins the semi-final, which moves the current match on to the final before an
    // opponent for it is known.
    t->currentMatchSetResult(true);
    auto bracket = std::make_unique<CKnockoutWidget>(&aide());
    auto trophy = std::make_unique<CTextureWidget>(&aide());
    updateOnlineTournamentKnockout(*t, &engine->textures(), *bracket, *trophy, me);
    ASSERT_EQ(bracket->itemCount(), 3);
    EXPECT_TRUE(bracket->getItem(0)->hasResult);
    EXPECT_STREQ(bracket->getItem(0)->awayShown(), "First");
    EXPECT_TRUE(bracket->getItem(1)->disabled) << "a past round's match shown without clubs";
    EXPECT_TRUE(bracket->getItem(1)->hasHome());
    EXPECT_STREQ(bracket->getItem(2)->homeShown(), "Mine") << "the user's current match";
    EXPECT_FALSE(bracket->getItem(2)->hasAway());
    EXPECT_EQ(trophy->getTexture(), nullptr);

    // Winning this second match settles the four-club tournament, and only then does the trophy
    // get a texture, named after the icon of the user's side.
    t->currentMatchSetParticipants(me, tournamentSide("Second", "b", 3));
    t->currentMatchSetResult(true);
    updateOnlineTournamentKnockout(*t, &engine->textures(), *bracket, *trophy, me);
    ASSERT_NE(trophy->getTexture(), nullptr) << "the final's winner";
    EXPECT_STREQ(trophy->getTextureName().c_str(), "ui/textures/clubicons_small/winner.texture");

    // A peer's icon never steers the path.
    auto hostile = std::make_unique<COnlineTournament>();
    // With two clubs the first match is already the final, so a single result decides the trophy.
    hostile->numClubs = 2;
    hostile->begin();
    hostile->currentMatchSetParticipants(me, tournamentSide("Them", "x", 4));
    // The icon is written into the stored match after the participants are set, so the update
    // function itself meets the "../a" name. The user then loses, which makes this side the
    // winner, and the trophy is expected to show new.texture instead of a path built from that
    // name.
    strcpy(hostile->fixture[0].matches[0].away.icon, "../a");
    hostile->currentMatchSetResult(false);
    updateOnlineTournamentKnockout(*hostile, &engine->textures(), *bracket, *trophy, me);
    EXPECT_STREQ(trophy->getTextureName().c_str(), "ui/textures/clubicons_small/new.texture");
    trophy->dispose();
    bracket->dispose();
}

} // namespace
