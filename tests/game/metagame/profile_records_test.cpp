// The career records a profile holds in their least forms: the member
// statistics' image and level rule, and the player and club tables written
// and read in time-budgeted slices.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/players/CPartyMemberStats.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "tests/support/metagame/player_tables.h"
#include "tests/support/stepping_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using tvtest::SteppingClock;

// Feeds known experience, counters, player ids and clubs through the save code and checks what
// comes back. The statistics tests work on named fields, first in memory and then through a saved
// image. The table tests share one sequence: size a keyed blob, write its header, call
// beginProfileWrite, call writeProfileSlice until it returns true, then call beginProfileRead and
// readProfileSlice on a second manager. PlayerField sets up the blob for the player tests, while
// the club test builds its own.
TEST(PartyMemberStatsLevels, FollowTheStepsOfTheStatisticsRule)
{
    // Steps of 1200 + 15 k (k - 1): 1200, 1230, 1290, ...
    const struct {
        // Most rows sit on either side of a threshold: 1200 gives level 2, 1200 + 1230 = 2430
        // level 3 and 2430 + 1290 = 3720 level 4. The 59 steps add up to 1097400, which gives
        // level 60, and more experience stays there, up to the largest unsigned value.
        uint32_t experience;
        int32_t level;
    } cases[] = {{0, 1},       {1199, 1},       {1200, 2},       {2429, 2},        {2430, 3},
                 {3720, 4},    {1097399, 59},   {1097400, 60},   {10000000, 60},   {0xFFFFFFFFu, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(CPartyMemberStats::levelFromExperience(c.experience), c.level) << c.experience;
}

TEST(PartyMemberStatsImage, NamedStatisticsWrapInTheirWidthAndReadBackBySize)
{
    CPartyMemberStats stats;
    EXPECT_FALSE(stats.incrementStat("noSuchStat", 1));
    ASSERT_TRUE(stats.incrementStat("ExpAward_Dive", 65535));
    ASSERT_TRUE(stats.incrementStat("ExpAward_Dive", 1));
    uint16_t dive = 7;
    EXPECT_TRUE(stats.readFieldByName("ExpAward_Dive", &dive, 2));
    EXPECT_EQ(dive, 0) << "a 2-byte counter wraps";
    ASSERT_TRUE(stats.incrementStat("exp", 3));
    ASSERT_TRUE(stats.incrementStat("exp", -5));
    int64_t exp = 0;
    EXPECT_TRUE(stats.readFieldByName("exp", &exp, 8));
    EXPECT_EQ(exp, -2);
    // The 8-byte field holds -2, and the 4-byte read gives its low half, 0xFFFFFFFE, not the high
    // half, 0xFFFFFFFF.
    uint32_t narrow = 0;
    EXPECT_TRUE(stats.readFieldByName("exp", &narrow, 4)) << "up to the size asked for";
    EXPECT_EQ(narrow, 0xFFFFFFFEu);
    EXPECT_FALSE(stats.readFieldByName("exp", &exp, 16)) << "fewer bytes than asked for";
    EXPECT_FALSE(stats.readFieldByName("testwins", &narrow, 2)) << "block fields are not named statistics";
    EXPECT_EQ(CPartyMemberStats::fieldSize("exp"), 8);
    EXPECT_EQ(CPartyMemberStats::fieldSize("nothing"), 0);
}

TEST(PartyMemberStatsImage, ASavedImageReadsBackAndMissingStatisticsReadAsZero)
{
    CPartyMemberStats saved;
    saved.incrementStat("exp", 2430);
    saved.incrementStat("onlineWins", -1);
    CPartyMemberStats loaded;
    loaded.incrementStat("ExpAward_Edgy", 9);
    ASSERT_TRUE(loaded.processSavedData(saved.getSaveData(), 0));
    EXPECT_EQ(loaded.getExperience(), 2430u);
    EXPECT_EQ(loaded.getLevel(), 3);
    int32_t wins = 0;
    EXPECT_TRUE(loaded.readFieldByName("onlineWins", &wins, 4));
    EXPECT_EQ(wins, -1);

    // An older image with one statistic only: every other one becomes 0.
    paKeyedBlob older;
    // The image carries its own field list, so exp can be found by name although the other
    // statistics are absent. The buffer needs room for both header and data, and writeHeader
    // returns where the data starts.
    older.addField("exp", 8);
    CDataBuffer image(older.headerSize() + int32_t(older.getDataSize()));
    const int32_t base = older.writeHeader(&image, 0);
    const uint64_t exp = 1200;
    older.writeField(&image, base, "exp", &exp, 8);
    ASSERT_TRUE(loaded.processSavedData(&image, 0));
    EXPECT_EQ(loaded.getExperience(), 1200u);
    // wins was -1 after the first load, so the 0 shows that a load replaces the old values instead
    // of merging into them.
    EXPECT_TRUE(loaded.readFieldByName("onlineWins", &wins, 4));
    EXPECT_EQ(wins, 0);

    CDataBuffer tooShort(3);
    EXPECT_FALSE(loaded.processSavedData(&tooShort, 0));
    EXPECT_EQ(loaded.getExperience(), 1200u) << "an unreadable image changes nothing";
}

// The player table in a field of its own blob.
struct PlayerField {
    paKeyedBlob outer;
    std::unique_ptr<CDataBuffer> buffer;
    int32_t base = 0;
    int32_t position = 0;
    uint32_t size = 0;

    PlayerField()
    {
        outer.addField("playerManager", uint32_t(CPlayerManager::profileFieldSize()));
        // The field has to be added first, because the header and data sizes follow from the
        // fields. The table then starts at base plus the field's offset.
        buffer = std::make_unique<CDataBuffer>(outer.headerSize() + int32_t(outer.getDataSize()));
        base = outer.writeHeader(buffer.get(), 0);
        position = base + int32_t(outer.findField("playerManager")->offset);
        size = outer.findField("playerManager")->size;
    }
};

TEST(PlayerManagerTable, WrittenAndReadInSlicesKeepsTheValidIds)
{
    CPlayerManager players;
    players.increaseMemoryFootprint(false);
    const int32_t ids[] = {0, 7, 1234, 4999};
    // Each id gets its own value, 100, 107, 334 and 1099, so that a record read into the wrong
    // slot shows up.
    for (int32_t id : ids)
        tvtest::addPlayerAt(players, id)->skills.skills[0] = uint16_t(100 + id % 1000);
    PlayerField field;
    // Every reading of the clock moves it 10 ms: a 25 ms slice ends after
    // a few players.
    SteppingClock clock(0.010);
    // The writer's progress lives with the caller: index and written must be handed back unchanged
    // to the next slice. The reader below takes no such cursor.
    int32_t index = 0, written = 0, slices = 0;
    const int32_t at = players.beginProfileWrite(field.buffer.get(), field.position);
    while (!players.writeProfileSlice(field.buffer.get(), at, &index, &written, 0.025f))
        ++slices;
    // Four players cannot fill more than ten slices, so the budget must also end slices that write
    // no player.
    EXPECT_GT(slices, 10) << "the budget ends slices";
    EXPECT_EQ(written, 4);

    CPlayerManager back;
    back.increaseMemoryFootprint(false);
    tvtest::addPlayerAt(back, 3);
    back.clear();
    ASSERT_TRUE(back.beginProfileRead(field.buffer.get(), field.position, field.size));
    // Starts at 1 because the loop does not count the last call, the one that returns kDone.
    int32_t readSlices = 1;
    paProfileTableRead result;
    while ((result = back.readProfileSlice(field.buffer.get(), 0.025f)) == paProfileTableRead::kMore)
        ++readSlices;
    EXPECT_EQ(result, paProfileTableRead::kDone);
    EXPECT_GT(readSlices, 1);
    EXPECT_EQ(back.getCount(), 4);
    for (int32_t id : ids) {
        ASSERT_TRUE(back.isValid(id)) << id;
        EXPECT_EQ(back.getPlayer(id)->id, id);
        EXPECT_EQ(back.getPlayer(id)->skills.skills[0], 100 + id % 1000);
    }
    EXPECT_FALSE(back.isValid(1));
}

TEST(PlayerManagerTable, AStoredTableThatDoesNotFitItsFieldIsRefused)
{
    CPlayerManager players;
    players.increaseMemoryFootprint(false);
    tvtest::addPlayerAt(players, 1);
    PlayerField field;
    int32_t index = 0, written = 0;
    const int32_t at = players.beginProfileWrite(field.buffer.get(), field.position);
    players.writeProfileSlice(field.buffer.get(), at, &index, &written, 0.0f);
    CPlayerManager back;
    back.increaseMemoryFootprint(false);
    // The count says more entries than the field holds.
    const int32_t countAt = at - 2;
    // The two bytes before the first entry hold the count, high byte first, so this makes it
    // 65535.
    field.buffer->data[countAt] = 0xFF;
    field.buffer->data[countAt + 1] = 0xFF;
    EXPECT_FALSE(back.beginProfileRead(field.buffer.get(), field.position, field.size));
    // A field too small for the header.
    field.buffer->data[countAt] = 0;
    // Puts the true count of 1 back, so that the next refusal comes from the field size alone.
    field.buffer->data[countAt + 1] = 1;
    EXPECT_FALSE(back.beginProfileRead(field.buffer.get(), field.position, 8));
    // An entry whose id lies outside the table.
    ASSERT_TRUE(back.beginProfileRead(field.buffer.get(), field.position, field.size));
    const uint8_t badId[4] = {0, 0, 0x13, 0x88}; // 5000
    // An entry begins with its id, high byte first. It is changed after beginProfileRead has
    // accepted the header, so the error is left for the slice to find; 5000 is one past the last
    // id, 4999.
    memcpy(field.buffer->data + at, badId, 4);
    EXPECT_EQ(back.readProfileSlice(field.buffer.get(), 0.0f), paProfileTableRead::kCorrupt);
}

TEST(ClubManagerTable, ClubsRoundTripWithTheirFields)
{
    CClubManager clubs;
    CClub* three = clubs.addClub(3);
    writeFixedText(three->name, "Harriers");
    three->addPlayer(17);
    three->reserved1432[23] = 0xA5;
    // Gives the record an id that differs from its slot, to tell which of the two the reader
    // keeps.
    clubs.addClub(199)->id = 42;
    paKeyedBlob outer;
    outer.addField("clubManager2", uint32_t(CClubManager::profileFieldSize()));
    CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
    const int32_t base = outer.writeHeader(&buffer, 0);
    int32_t index = 0, written = 0;
    const int32_t at = clubs.beginProfileWrite(&buffer, base);
    // A budget of 0 does not cut the work short: one call finishes the table.
    ASSERT_TRUE(clubs.writeProfileSlice(&buffer, at, &index, &written, 0.0f));
    CClubManager back;
    ASSERT_TRUE(back.beginProfileRead(&buffer, base, outer.findField("clubManager2")->size));
    EXPECT_EQ(back.readProfileSlice(&buffer, 0.0f), paProfileTableRead::kDone);
    EXPECT_EQ(back.getCount(), 2);
    ASSERT_TRUE(back.isValid(3));
    EXPECT_EQ(std::string(back.getClub(3)->getName().c_str()), "Harriers");
    EXPECT_EQ(back.getClub(3)->getPlayerIdAt(0), 17);
    EXPECT_EQ(back.getClub(3)->reserved1432[23], 0) << "only the saved fields travel";
    EXPECT_EQ(back.getClub(199)->id, 199) << "the slot's id, not the record's";
}

} // namespace
