// The tour container: clubs and players copied in from the profile's
// managers, the staged save and the load that resumes a match, the
// defaults of a record without some fields, and the save's title.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/metagame/tours/CTourContainer.h"
#include "tests/game/metagame/tours/tour_fixture.h"
#include "tests/support/env.h"
#include "tests/support/metagame/competition_results.h"
#include "tests/support/metagame/player_tables.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/utc_clock.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <memory>

namespace {

using tourtest::series;
using tourtest::warmUp;

// The profile's managers: clubs 1 (host), 2 (touring) and 3 with two
// players each, the touring club's being 7 and 8.
struct Master {
    CClubManager clubs;
    std::unique_ptr<CPlayerManager> players = tvtest::madePlayerManager();

    // Player ids run on from 5 across the clubs: club 1 gets 5 and 6, club 2 gets 7 and 8, club 3
    // gets 9 and 10. Each surname repeats its id, so a copied player can be traced back after
    // renumbering.
    Master()
    {
        int32_t next = 5;
        for (int32_t id : {1, 2, 3}) {
            CClub* club = clubs.addClub(id);
            snprintf(club->name, sizeof club->name, "Club %d", int(id));
            snprintf(club->icon, sizeof club->icon, "ic%d", int(id));
            for (int k = 0; k < 2; ++k) {
                CPlayer* p = tvtest::addPlayerAt(*players, next);
                snprintf(p->identity.surname, sizeof p->identity.surname, "P%d", int(next));
                // The id moves on here, after the player has been added and named with it.
                club->roster[club->rosterCount++] = next++;
            }
        }
    }
};

// Builds a tour of two-day warm-ups set end to end from day 0, one for each opponent listed, then
// a series of three five-day matches on days 10, 15 and 20. Even the five warm-ups a template can
// hold would end on day 9, clear of the series.
CTourTemplate tourOf(uint8_t host, uint8_t touring, std::initializer_list<uint8_t> warmUpOpponents)
{
    CTourTemplate t;
    t.setName("Winter tour");
    t.hostId = host;
    t.touringId = touring;
    int day = 0;
    for (uint8_t opponent : warmUpOpponents) {
        EXPECT_TRUE(t.tryToAddWarmUpEvent(warmUp(day, 2, opponent)));
        day += 2;
    }
    CCompetitionEvent e = series(3, 5);
    e.competitionTemplate.matchType = tvtest::twentyOverMatchType();
    // The match type assigned above brings its own length, so the five days are set after it.
    e.competitionTemplate.matchType.daysPerMatch = 5;
    EXPECT_TRUE(t.tryToAddCompetitionOnStartDay(e, 10, 100));
    return t;
}

TEST(TourContainer, CopyInRenumbersWithoutCollisions)
{
    Master master;
    // The touring club's roster is 7, 8; the container's manager already
    // holds ids 0 to 7, so its copies become 8 and 9.
    auto container = std::make_unique<CTourContainer>();
    for (int32_t id = 0; id < 8; ++id)
        tvtest::addPlayerAt(container->getPlayerManager(), id);
    // Club 2 is the host in this template and club 3 the touring club, so the host's copy is the
    // one checked.
    container->getTour().setTemplate(tourOf(2, 3, {}));
    master.clubs.getClub(2)->roster[0] = 7;
    master.clubs.getClub(2)->roster[1] = 8;
    // Copying also rewrites the club ids in the tour's template to the container's own, which is
    // why the host is looked up through the template below and not as club 2.
    container->addClubsAndPlayersFromMaster(master.clubs, *master.players);
    const CTourTemplate& t = container->getTour().getTemplate();
    const CClub* host = container->getClubManager().getClub(t.hostId);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->name, "Club 2");
    EXPECT_EQ(host->rosterCount, 2);
    // Ids 0 to 7 are taken, so the first player copied, the host's, gets 8.
    EXPECT_EQ(host->roster[0], 8);
    EXPECT_EQ(host->roster[1], 9);
    // The surname shows that new id 8 is the old player 7, not the one the container already held
    // under some other id.
    EXPECT_STREQ(container->getPlayerManager().getPlayer(8)->identity.surname, "P7");
    EXPECT_STREQ(container->getPlayerManager().getPlayer(9)->identity.surname, "P8");
}

TEST(TourContainer, AClubNamedTwiceIsCopiedTwice)
{
    Master master;
    auto container = std::make_unique<CTourContainer>();
    // Club 3 is the opponent of both warm-ups, on days 0 and 2.
    container->getTour().setTemplate(tourOf(1, 2, {3, 3}));
    container->addClubsAndPlayersFromMaster(master.clubs, *master.players);
    const CTourTemplate& t = container->getTour().getTemplate();
    // Copies are numbered from 0 in the order host, touring club, warm-up opponents, so the two
    // entries for club 3 become clubs 2 and 3.
    EXPECT_EQ(t.hostId, 0);
    EXPECT_EQ(t.touringId, 1);
    EXPECT_EQ(t.warmUpEvents.items[0].opponentId, 2);
    EXPECT_EQ(t.warmUpEvents.items[1].opponentId, 3);
    EXPECT_EQ(container->getClubManager().getCount(), 4);
    // Four club copies with two players each.
    EXPECT_EQ(container->getPlayerManager().getCount(), 8);
    const CClub* a = container->getClubManager().getClub(2);
    const CClub* b = container->getClubManager().getClub(3);
    EXPECT_STREQ(a->name, "Club 3");
    EXPECT_STREQ(b->name, "Club 3");
    EXPECT_NE(a->roster[0], b->roster[0]) << "each copy has players of its own";
}

// Lays out and writes in stages, as the save layer does, each slice of a
// manager's table taking two entries: the seconds clock moves one second a
// reading and the budget is two and a half.
struct StagedSave {
    tvtest::SteppingClock seconds{1.0};
    std::unique_ptr<CDataBuffer> buffer;
    // Counts the calls to getSaveData, the one that finishes included.
    int32_t calls = 0;

    // Runs a whole save: the container declares its fields, the buffer is sized to hold the header
    // and the data, the header is written, and getSaveData is called until it reports the end.
    explicit StagedSave(CTourContainer& container)
    {
        paKeyedBlob schema;
        container.declareSaveFields(schema);
        buffer = std::make_unique<CDataBuffer>(schema.headerSize() + int32_t(schema.getDataSize()));
        const int32_t dataStart = schema.writeHeader(buffer.get(), 0);
        // Starts at zero and is handed to every call, as the place where getSaveData keeps how far
        // it has come between slices.
        int32_t progress[4] = {};
        // The limit of 1000 ends the loop if a save never finishes; the call count checked by the
        // test then comes out wrong.
        while (++calls < 1000 && !container.getSaveData(buffer.get(), dataStart, &schema, 2.5f, progress)) {
        }
    }
};

TEST(TourContainer, SaveLoadResume)
{
    tvtest::FixedUtcClock clock(1400000000);
    Master master;
    auto saved = std::make_unique<CTourContainer>();
    saved->getTour().setTemplate(tourOf(1, 2, {3}));
    saved->addClubsAndPlayersFromMaster(master.clubs, *master.players);
    CTour& tour = saved->getTour();
    tour.beginCompetitions();
    // Day 0 is the warm-up and day 10 is round 1, which leaves round 2 on day 15 as the next event
    // to play.
    ASSERT_TRUE(tour.addMatchResult(0, tvtest::homeWin()));
    ASSERT_TRUE(tour.addMatchResult(10, tvtest::awayWin()));
    saved->setMatchInProgressSet(true);
    saved->setMatchInProgressDaysFromStartOfTour(15);
    saved->getMatchInProgress().matchSeed = 4242;
    saved->getMatchInProgress().timeOfDay = 14.25f;

    StagedSave save(*saved);
    // Every id below a table's capacity is visited, two a slice: 150 slices
    // for the players, 5 for the clubs, their two starts and the rest.
    EXPECT_EQ(save.calls, 158);

    // The clock moves on before the second container is made, so a creation time of 1400000000
    // there can come only from the record.
    clock.set(1500000000);
    auto loaded = std::make_unique<CTourContainer>();
    ASSERT_TRUE(loaded->processSavedData(save.buffer.get()));
    EXPECT_EQ(loaded->getTimeOfCreation().seconds, 1400000000);
    const CTour& back = loaded->getTour();
    EXPECT_EQ(back.getDaysIntoTourOfNextIncompleteEvent(), tour.getDaysIntoTourOfNextIncompleteEvent());
    EXPECT_EQ(back.getDaysIntoTourOfNextIncompleteEvent(), 15);
    // Round 1 holds days 10 to 14, so day 15 is the first one not yet completed.
    EXPECT_EQ(back.getCompletedUpToDay(), 15);
    EXPECT_TRUE(back.getWarmUpResultSlot(0).innings[0].isSet);
    const CCompetition& series = back.getCompetitionSlot(0);
    ASSERT_EQ(series.getFixtureRoundCount(), 3);
    EXPECT_TRUE(series.getRound(0).matches[0].resultSet);
    EXPECT_EQ(series.getRound(0).matches[0].result.innings[1].batsmen[0].runs, 150);
    EXPECT_FALSE(series.getRound(1).matches[0].resultSet);
    EXPECT_TRUE(loaded->getMatchInProgressSet());
    EXPECT_EQ(loaded->getMatchInProgressDaysFromStartOfTour(), 15);
    EXPECT_EQ(loaded->getMatchInProgress().matchSeed, 4242);
    // 14.25 is exact in binary, so plain equality is enough.
    EXPECT_EQ(loaded->getMatchInProgress().timeOfDay, 14.25f);
    // Host, touring club and the single warm-up opponent, with two players each.
    EXPECT_EQ(loaded->getClubManager().getCount(), 3);
    EXPECT_EQ(loaded->getPlayerManager().getCount(), 6);
    // The touring club has a new id in the container. Finding "Club 2" through the loaded template
    // shows that the template and the club table still agree.
    EXPECT_STREQ(loaded->getClubManager().getClub(back.getTemplate().touringId)->name, "Club 2");

    // The creation time is big-endian, the last change little-endian.
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(save.buffer.get(), 0);
    // A field's offset counts from the end of the header, so the header's length is added first.
    const uint8_t* created = save.buffer->data + header + stored.findField("timeOfCreation")->offset;
    const uint8_t* changed = save.buffer->data + header + stored.findField("lastChangeTime")->offset;
    const uint64_t seconds = 1400000000;
    // 1400000000 is 0x53724E00: the creation time is stored as 00 00 00 00 53 72 4E 00 and the
    // last change as 00 4E 72 53 00 00 00 00. The 64-bit type matters, as the shifts go up to 56.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(created[i], uint8_t(seconds >> (8 * (7 - i)))) << i;
        EXPECT_EQ(changed[i], uint8_t(seconds >> (8 * i))) << i;
    }
}

TEST(TourContainer, MissingFieldsTakeTheirDefaults)
{
    Master master;
    auto container = std::make_unique<CTourContainer>();
    container->getTour().setTemplate(tourOf(1, 2, {}));
    container->addClubsAndPlayersFromMaster(master.clubs, *master.players);
    // A value other than the default, so that the 255 expected below shows the load has reset it.
    container->setMatchInProgressDaysFromStartOfTour(7);
    // This record declares just two fields; whatever else the container looks for is absent.
    paKeyedBlob schema;
    schema.addField("timeOfCreation", 8);
    schema.addField("completedUpToDay", 1);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t base = schema.writeHeader(&buffer, 0);
    const uint8_t day = 4;
    schema.writeField(&buffer, base, "completedUpToDay", &day, 1);
    ASSERT_TRUE(container->processSavedData(&buffer));
    // The absent day falls back to 255 and the absent flag to false, whereas the absent club table
    // leaves what the container held.
    EXPECT_EQ(container->getMatchInProgressDaysFromStartOfTour(), 255);
    EXPECT_FALSE(container->getMatchInProgressSet());
    EXPECT_EQ(container->getClubManager().getCount(), 2) << "without \"clubManager\" the clubs stay";
    EXPECT_EQ(container->getTour().getCompletedUpToDay(), 4);
}

TEST(TourContainer, SaveTitle)
{
    tvtest::ScopedEnv zone("TZ", "UTC");
    tzset();
    tvtest::FixedUtcClock clock(1364741100); // 2013-03-31 14:45 UTC
    Master master;
    auto container = std::make_unique<CTourContainer>();
    container->getTour().setTemplate(tourOf(1, 2, {}));
    container->addClubsAndPlayersFromMaster(master.clubs, *master.players);
    paString lines[4];
    // Fills the array by position: the tour's name in 1, the touring club and the date in 2, the
    // club's icon in 3.
    container->getSaveTitleInfo(lines);
    EXPECT_STREQ(lines[1].c_str(), "Winter tour");
    const std::string club = lines[2].c_str();
    // rfind with position 0 can match only at the very start, so this checks that the line begins
    // with the club's name and a blank line.
    EXPECT_EQ(club.rfind("Club 2\n\n", 0), 0u) << club;
    // The day comes before the month, and 14:45 shows as a twelve-hour time without a leading
    // zero.
    EXPECT_NE(club.find("31/03/2013 2:45pm"), std::string::npos) << club;
    EXPECT_STREQ(lines[3].c_str(), "ic2");
    tzset();
}

} // namespace
