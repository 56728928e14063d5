// Fixtures made when the last club enters (round robin, knockout, series),
// round names, and the saved competition.
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "tests/support/exact_buffer.h"
#include "tests/support/metagame/competition_results.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using tvtest::competitionTemplate;
using tvtest::enterClubs;

// Reads the first matchCount slots in order, home club first, so a comparison checks slot and side
// as well as the pairing.
std::vector<std::pair<int, int>> pairsOf(const CRound& round)
{
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < round.matchCount; ++i)
        pairs.push_back({round.matches[i].homeId, round.matches[i].awayId});
    return pairs;
}

// The fixture appears when the fourth club enters. That last club keeps its place while the others
// turn round it: the orders ABC, BCA and CAB give D the opponents A, B and C in slot 0, with D
// away, home, away, and the two left over meet in slot 1.
TEST(CompetitionFixture, FourClubLeague)
{
    CCompetition league;
    league.setTemplate(competitionTemplate(CompLeague, 4));
    const uint8_t A = 11, B = 12, C = 13, D = 14;
    enterClubs(&league, {A, B, C});
    EXPECT_FALSE(league.getIsFullOfClubs());
    EXPECT_EQ(league.getFixtureRoundCount(), 0);
    league.addClub(D);
    EXPECT_TRUE(league.getIsFullOfClubs());
    ASSERT_EQ(league.getFixtureRoundCount(), 3);
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(pairsOf(league.getRound(0)), (P{{A, D}, {B, C}}));
    EXPECT_EQ(pairsOf(league.getRound(1)), (P{{D, B}, {C, A}}));
    EXPECT_EQ(pairsOf(league.getRound(2)), (P{{C, D}, {A, B}}));
    EXPECT_EQ(league.getCurrentRoundIndex(), 0);
    EXPECT_FALSE(league.addClub(15)) << "a full competition takes no more clubs";
}

// With 5 clubs one must sit out each round, so the bye is entered as a sixth club and the
// template's numClubs grows from 5 to 6. The real and slot counts stay 5, and the 6 entries play 6
// - 1 = 5 rounds.
TEST(CompetitionFixture, OddLeagueGetsTheBye)
{
    CCompetition league;
    league.setTemplate(competitionTemplate(CompLeague, 5));
    enterClubs(&league, {1, 2, 3, 4, 5});
    EXPECT_EQ(league.getTemplate().numClubs, 6);
    EXPECT_EQ(league.getClubCount(), 6);
    EXPECT_EQ(league.getClubIdByIndex(5), CCompetition::BYE_CLUB_ID);
    EXPECT_TRUE(league.getIsFullOfClubs());
    EXPECT_EQ(league.getRealClubCount(), 5);
    EXPECT_EQ(league.getClubSlotCount(), 5);
    EXPECT_EQ(league.getFixtureRoundCount(), 5);
}

// Checks the rules of a round robin instead of listed pairs, for 15 club counts by 3 cycle counts.
// The largest, 16 clubs over 3 cycles, makes 45 rounds in memory, more than the saved record
// keeps.
TEST(CompetitionFixture, RoundRobinProperties)
{
    for (int clubs = 2; clubs <= 16; ++clubs)
        for (int cycles = 1; cycles <= 3; ++cycles) {
            SCOPED_TRACE(std::to_string(clubs) + " clubs, " + std::to_string(cycles) + " cycles");
            CCompetition league;
            league.setTemplate(competitionTemplate(CompLeague, clubs, cycles));
            for (int id = 0; id < clubs; ++id)
                league.addClub(uint8_t(id));
            // n counts the bye as a club: 5 clubs give n = 6, so two cycles make 2 * 5 = 10 rounds
            // of 3 matches.
            const int n = clubs % 2 == 0 ? clubs : clubs + 1;
            ASSERT_EQ(league.getFixtureRoundCount(), cycles * (n - 1));
            // meetings[{home, away}] over the whole fixture, by cycle.
            for (int c = 0; c < cycles; ++c) {
                std::map<std::pair<int, int>, int> meetings;
                for (int r = 0; r < n - 1; ++r) {
                    // Cycles lie one after another: with n = 6, round 2 of cycle 1 is fixture
                    // round 1 * 5 + 2 = 7.
                    const CRound& round = league.getRound(c * (n - 1) + r);
                    ASSERT_EQ(round.matchCount, n / 2);
                    std::set<int> playing;
                    int byes = 0;
                    for (int m = 0; m < round.matchCount; ++m) {
                        const CMatch& match = round.matches[m];
                        EXPECT_NE(match.homeId, CCompetition::BYE_CLUB_ID) << "the bye is always away";
                        byes += match.isBye() ? 1 : 0;
                        EXPECT_TRUE(playing.insert(match.homeId).second) << "plays twice in round " << r;
                        // insert reports false for an id already seen. The bye goes in as an away
                        // club too, so a second bye in one round would also fail here.
                        EXPECT_TRUE(playing.insert(match.awayId).second) << "plays twice in round " << r;
                        // The key keeps the sides, so the check below adds {a, b} and {b, a}:
                        // either club may be at home.
                        ++meetings[{match.homeId, match.awayId}];
                    }
                    EXPECT_EQ(byes, clubs % 2);
                }
                // Each pair once per cycle.
                for (int a = 0; a < clubs; ++a)
                    for (int b = a + 1; b < clubs; ++b)
                        EXPECT_EQ((meetings[{a, b}] + meetings[{b, a}]), 1) << a << " v " << b << " cycle " << c;
            }
            // The second cycle plays the first with home and away exchanged
            // (byes stay away).
            if (cycles >= 2)
                for (int r = 0; r < n - 1; ++r)
                    for (int m = 0; m < n / 2; ++m) {
                        const CMatch& first = league.getRound(r).matches[m];
                        // Compares slot with slot: with n = 6, round 2 of the first cycle is set
                        // against round 5 + 2 = 7. A third cycle's sides are not compared.
                        const CMatch& second = league.getRound(n - 1 + r).matches[m];
                        // Exchanging a bye would put it at home, which the check above forbids, so
                        // the resting club keeps the home place.
                        if (first.isBye())
                            EXPECT_EQ(second.homeId, first.homeId);
                        else {
                            EXPECT_EQ(second.homeId, first.awayId);
                            EXPECT_EQ(second.awayId, first.homeId);
                        }
                    }
        }
}

TEST(CompetitionFixture, LeagueFinalsRoundsWaitForTheLadder)
{
    CCompetition league;
    league.setTemplate(competitionTemplate(CompLeague, 6, 2, true, 4));
    enterClubs(&league, {1, 2, 3, 4, 5, 6});
    // 6 clubs over 2 cycles play 2 * 5 = 10 rounds, and 4 finalists add a semi-final round and a
    // final, rounds 10 and 11.
    ASSERT_EQ(league.getFixtureRoundCount(), 12);
    EXPECT_EQ(league.getRound(10).matchCount, 2);
    EXPECT_EQ(league.getRound(11).matchCount, 1);
    // The finals matches exist from the start, but 255 holds their places until the ladder decides
    // who fills them.
    EXPECT_EQ(league.getRound(10).matches[1].homeId, 255);
    EXPECT_EQ(league.getRound(11).matches[0].awayId, 255);

    // Finals of 3 clubs count -1 rounds: the last league round finds no room.
    CCompetition odd;
    odd.setTemplate(competitionTemplate(CompLeague, 4, 1, true, 3));
    enterClubs(&odd, {1, 2, 3, 4});
    EXPECT_EQ(odd.getFixtureRoundCount(), 2);
}

TEST(CompetitionFixture, KnockoutAndSeries)
{
    CCompetition knockout;
    knockout.setTemplate(competitionTemplate(CompKnockout, 8));
    enterClubs(&knockout, {21, 22, 23, 24, 25, 26, 27, 28});
    ASSERT_EQ(knockout.getFixtureRoundCount(), 3);
    using P = std::vector<std::pair<int, int>>;
    // Clubs are paired in the order they entered. The later rounds are made at the same time with
    // 255 in both places, to be filled by winners.
    EXPECT_EQ(pairsOf(knockout.getRound(0)), (P{{21, 22}, {23, 24}, {25, 26}, {27, 28}}));
    EXPECT_EQ(pairsOf(knockout.getRound(1)), (P{{255, 255}, {255, 255}}));
    EXPECT_EQ(pairsOf(knockout.getRound(2)), (P{{255, 255}}));

    CCompetition six;
    six.setTemplate(competitionTemplate(CompKnockout, 6));
    enterClubs(&six, {1, 2, 3, 4, 5, 6});
    // 6 clubs do not halve down to one, so the round count is -1. The fixture then holds no
    // rounds, and an empty fixture does not count as complete even with the clubs entered.
    EXPECT_EQ(six.getRoundCount(), -1);
    EXPECT_EQ(six.getFixtureRoundCount(), 0);
    EXPECT_FALSE(six.isComplete());

    CCompetition series;
    series.setTemplate(competitionTemplate(CompSeries, 2, 3));
    enterClubs(&series, {40, 30});
    ASSERT_EQ(series.getFixtureRoundCount(), 3);
    // A series has one match per round, and the club entered first is at home in each.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(pairsOf(series.getRound(r)), (P{{40, 30}}));

    CCompetition tournament;
    tournament.setTemplate(competitionTemplate(CompTournamentT20, 2));
    enterClubs(&tournament, {1, 2});
    EXPECT_EQ(tournament.getFixtureRoundCount(), 0);
}

TEST(CompetitionFixture, SavedRecordHoldsThirtyThreeRounds)
{
    // A 16-club two-cycle league with finals of 16 has 34 rounds; the saved
    // record keeps the first 33 and never writes past its room.
    CCompetition league;
    league.setTemplate(competitionTemplate(CompLeague, 16, 2, true, 16));
    for (int id = 0; id < 16; ++id)
        league.addClub(uint8_t(id));
    // 16 clubs over 2 cycles play 2 * 15 = 30 rounds, and finals of 16 add 4 more (8, 4, 2 and 1
    // matches).
    EXPECT_EQ(league.getFixtureRoundCount(), 34);
    std::vector<uint8_t> bytes = tvtest::saveKeyedRecord(league);
    CCompetition read;
    ASSERT_TRUE(tvtest::loadKeyedRecord(bytes, &read));
    EXPECT_EQ(read.getFixtureRoundCount(), CCompetition::kSavedRounds);
}

TEST(CompetitionFixture, EnteringTheLastClubStampsTheTime)
{
    // The clock must be fixed before the competition is made, since a new competition already
    // carries a time stamp.
    tvtest::FixedUtcClock clock(1000);
    CCompetition league;
    EXPECT_EQ(league.getLastChangeTime().seconds, 1000);
    league.setTemplate(competitionTemplate(CompLeague, 2));
    tvtest::FixedUtcClock::set(2000);
    league.addClub(1);
    // The first club came in at 2000 without moving the stamp; the one that fills the competition
    // does move it.
    EXPECT_EQ(league.getLastChangeTime().seconds, 1000);
    league.addClub(2);
    EXPECT_EQ(league.getLastChangeTime().seconds, 2000);
}

TEST(RoundNames, ByKind)
{
    CCompetition league;
    // One cycle of 4 clubs gives rounds 0 to 2, so index 3 is the final. Names count from 1,
    // indexes from 0.
    league.setTemplate(competitionTemplate(CompLeague, 4, 1, true, 2));
    enterClubs(&league, {1, 2, 3, 4});
    EXPECT_STREQ(league.getRoundName(2).c_str(), "Round 3");
    EXPECT_STREQ(league.getRoundName(3).c_str(), "Final");

    CCompetition finals4;
    finals4.setTemplate(competitionTemplate(CompLeague, 6, 2, true, 4));
    enterClubs(&finals4, {1, 2, 3, 4, 5, 6});
    EXPECT_STREQ(finals4.getRoundName(9).c_str(), "Round 10");
    EXPECT_STREQ(finals4.getRoundName(10).c_str(), "SemiFinals");
    EXPECT_STREQ(finals4.getRoundName(11).c_str(), "Final");

    CCompetition series;
    // No club is entered: the names come from the template, without a fixture.
    series.setTemplate(competitionTemplate(CompSeries, 2, 3));
    EXPECT_STREQ(series.getRoundName(1).c_str(), "Match 2");

    CCompetition knockout;
    knockout.setTemplate(competitionTemplate(CompKnockout, 16));
    EXPECT_STREQ(knockout.getRoundName(0).c_str(), "RoundOf16");
    EXPECT_STREQ(knockout.getRoundName(3).c_str(), "Final");

    CCompetition tournament;
    tournament.setTemplate(competitionTemplate(CompTournamentODI, 2));
    EXPECT_EQ(tournament.getRoundName(0).length(), 0);
}

std::vector<uint8_t> saveCompetition(const CCompetition& competition)
{
    return tvtest::saveKeyedRecord(competition);
}

bool loadCompetition(std::vector<uint8_t>& bytes, CCompetition* competition)
{
    return tvtest::loadKeyedRecord(bytes, competition);
}

TEST(CompetitionFixture, SavedCompetitionReadsBack)
{
    // The value has five significant bytes, so a time cut to 32 bits would lose the leading 0x01
    // checked at the end.
    tvtest::FixedUtcClock clock(0x0102030405LL);
    CCompetition league;
    league.setTemplate(competitionTemplate(CompLeague, 5, 1));
    enterClubs(&league, {7, 8, 9, 10, 11});
    int32_t position = 0;
    // position goes in as the slot to start from and comes out as the slot found. Slot 0 of round
    // 0 is 7 against the bye, so it ends as 1 and the result goes to 8 v 11.
    const CMatch* first = league.getRound(0).nextNonByeMatch(&position);
    ASSERT_NE(first, nullptr);
    const CMatchResult result = tvtest::homeWin();
    league.setMatchResult(0, position, result);

    std::vector<uint8_t> bytes = saveCompetition(league);
    CCompetition read;
    ASSERT_TRUE(loadCompetition(bytes, &read));
    EXPECT_EQ(read.getTemplate().numClubs, 6);
    ASSERT_EQ(read.getFixtureRoundCount(), league.getFixtureRoundCount());
    for (int r = 0; r < read.getFixtureRoundCount(); ++r)
        EXPECT_EQ(pairsOf(read.getRound(r)), pairsOf(league.getRound(r))) << r;
    EXPECT_TRUE(read.getRound(0).matches[position].resultSet);
    EXPECT_EQ(read.getMatchResult(0, position).innings[0].batsmen[0].runs, 150);
    EXPECT_EQ(read.getClubCount(), 6);
    EXPECT_EQ(read.getClubIdByIndex(5), CCompetition::BYE_CLUB_ID);
    EXPECT_EQ(read.getCurrentRoundIndex(), league.getCurrentRoundIndex());
    EXPECT_EQ(read.getLastChangeTime().seconds, 0x0102030405LL);

    // The time lies least significant byte first.
    paKeyedBlob blob;
    CCompetition::addKeyedLayout(&blob);
    // Field offsets count from the end of the blob's header, so its size is added to reach the
    // byte in the saved record.
    const size_t at = size_t(blob.headerSize()) + blob.findField("lastChangeTime")->offset;
    EXPECT_EQ(bytes[at], 0x05);
    EXPECT_EQ(bytes[at + 4], 0x01);
}

TEST(CompetitionFixture, EmptyCompetitionRecordStopsAfterItsTemplate)
{
    CCompetition empty;
    CCompetitionTemplate none = competitionTemplate(CompLeague, 4);
    none.compType = 255;
    empty.setTemplate(none);
    CCompetition source;
    source.setTemplate(competitionTemplate(CompLeague, 4));
    enterClubs(&source, {1, 2, 3, 4});
    // A full competition's record with the template's kind set to 255.
    CCompetition marked = source;
    // Only the kind changes. The copy still holds 4 clubs and 3 rounds, so the zero counts read
    // back come from the 255 alone.
    marked.getTemplate().compType = 255;
    std::vector<uint8_t> bytes = saveCompetition(marked);
    CCompetition read;
    ASSERT_TRUE(loadCompetition(bytes, &read));
    EXPECT_EQ(read.getTemplate().compType, 255);
    EXPECT_EQ(read.getFixtureRoundCount(), 0);
    EXPECT_EQ(read.getClubCount(), 0);
}

TEST(CompetitionFixture, DamagedCountsStayInsideTheRecord)
{
    CCompetition league;
    league.setTemplate(competitionTemplate(CompLeague, 4));
    enterClubs(&league, {1, 2, 3, 4});
    std::vector<uint8_t> bytes = saveCompetition(league);
    paKeyedBlob blob;
    CCompetition::addKeyedLayout(&blob);
    const size_t base = size_t(blob.headerSize());
    bytes[base + blob.findField("currentRoundIndex")->offset] = 200;
    bytes[base + blob.findField("clubIdsCount")->offset + 1] = 40;
    CCompetition read;
    // The answer is not checked: the load may take or refuse the record, and either way what is
    // left in read must keep within its limits.
    loadCompetition(bytes, &read);
    EXPECT_EQ(read.getCurrentRoundIndex(), 2) << "kept on the last round";
    EXPECT_LE(read.getClubCount(), CCompetition::kMaxClubs);

    // A template of another kind reserves its own round count: a knockout
    // of 6 clubs has none, and reads no rounds.
    CCompetition knockout = league;
    // The copy still carries the league's 3 rounds, so the record's rounds and its template
    // disagree, and the template's count decides.
    knockout.getTemplate().compType = CompKnockout;
    knockout.getTemplate().numClubs = 6;
    bytes = saveCompetition(knockout);
    ASSERT_TRUE(loadCompetition(bytes, &read));
    EXPECT_EQ(read.getFixtureRoundCount(), 0);
    // read last held round index 2, so this also shows that a load does not leave the old index
    // standing.
    EXPECT_EQ(read.getCurrentRoundIndex(), 0);
}

} // namespace

namespace {

// Damaged competition records read through the checked readers: each read
// ends read or refused, nothing outside the stored bytes is touched
// (AddressSanitizer watches the exact allocation), and what was read stays
// inside what a competition holds, so the results code can run on it.
TEST(CompetitionFixture, DamagedRecordsStayInsideTheirBytes)
{
    CCompetition league;
    league.setTemplate(competitionTemplate(CompLeague, 5, 1, true, 2));
    enterClubs(&league, {1, 2, 3, 4, 5});
    league.setMatchResult(0, 1, tvtest::homeWin());
    const std::vector<uint8_t> image = tvtest::saveKeyedRecord(league);
    paKeyedBlob layout;
    CCompetition::addKeyedLayout(&layout);
    const size_t base = size_t(layout.headerSize());
    const size_t fixtureCountAt = base + layout.findField("fixtureCount")->offset;
    const size_t fixtureAt = base + layout.findField("fixture")->offset;

    // A fixed seed repeats the same damage on each run, so a failing round number can be traced.
    Random random(20261217);
    int32_t refused = 0;
    constexpr int32_t kRounds = 200;
    for (int32_t round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> bytes = image;
        const int32_t mutations = 1 + random.nextIntBelow(3);
        for (int32_t m = 0; m < mutations && !bytes.empty(); ++m) {
            const size_t any = size_t(random.nextIntBelow(int32_t(bytes.size())));
            const size_t entry = 6 + 12 * size_t(random.nextIntBelow(layout.getFieldCount()));
            const size_t early = fixtureAt + size_t(random.nextIntBelow(4096));
            switch (random.nextIntBelow(6)) {
            case 0: bytes.resize(any); break;
            // The mask runs from 1 to 255, leaving out 0, so the byte is sure to change.
            case 1: bytes[any] ^= uint8_t(1 + random.nextIntBelow(255)); break;
            case 2: bytes[early] ^= uint8_t(1 + random.nextIntBelow(255)); break; // inside the first rounds
            case 3: bytes[entry + 4 + size_t(random.nextIntBelow(8))] ^= uint8_t(1 + random.nextIntBelow(255)); break;
            case 4:
                bytes[fixtureCountAt] = 0xFF;
                bytes[fixtureCountAt + 1] = uint8_t(random.nextIntBelow(256));
                break;
            case 5: bytes[early] = 0xFF; break;
            }
        }
        tvtest::ExactBuffer exact(bytes.size(), bytes.data());
        paKeyedBlob stored;
        CCompetition read;
        const int32_t header = stored.readHeader(&exact.buffer, 0);
        // A bad header ends the attempt before readKeyed, which takes the header's value. A
        // refused record is not skipped: the checks below must hold for whatever part of it was
        // read.
        if (header == paKeyedBlob::kError || !read.readKeyed(stored, &exact.buffer, header))
            ++refused;
        ASSERT_LE(read.getFixtureRoundCount(), CCompetition::kSavedRounds) << round;
        ASSERT_LE(read.getClubCount(), CCompetition::kMaxClubs) << round;
        ASSERT_TRUE(read.getFixtureRoundCount() == 0 || read.getCurrentRoundIndex() < read.getFixtureRoundCount())
            << round;
        for (int32_t r = 0; r < read.getFixtureRoundCount(); ++r)
            ASSERT_LE(read.getRound(r).matchCount, CRound::kMaxMatches) << round;
        Ladder ladder;
        // The answers are not compared with anything; the calls are made to run the results code
        // over damaged clubs, rounds and results.
        read.computeLadder(&ladder);
        read.getWinnerId();
        read.hasClubLostMatch(1);
    }
    // These two bounds test the test: of 200 rounds more than 10 must be refused and at least one
    // read, or the damage would exercise a single path.
    EXPECT_GT(refused, kRounds / 20) << "the mutations reach the checks";
    EXPECT_LT(refused, kRounds) << "some damage leaves a readable record";
}

} // namespace
