// CInnings: totals and extras, Duckworth-Lewis adjustments, overs,
// dismissals, players, challenges, and the saved record including damaged
// and older forms.
#include "game/rules/scorecard/CInnings.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Innings, NewInningsIsEmpty)
{
    CInnings innings;
    EXPECT_EQ(innings.getTotalRuns(), 0);
    EXPECT_EQ(innings.getExtras(), 0);
    EXPECT_EQ(innings.getExistingOverCount(), 0);
    EXPECT_EQ(innings.getLastDismissal(), nullptr);
    EXPECT_EQ(innings.getDismissalCount(), 0);
    EXPECT_EQ(innings.getUnsuccessfulChallenges(0), 0);
    EXPECT_EQ(innings.getUnsuccessfulChallenges(1), 0);
    EXPECT_EQ(innings.getFieldingSide(), 0);
    EXPECT_FALSE(innings.hasAdjustedTarget());
    EXPECT_EQ(innings.nextPlayerId(-1), -1);
    // The fixed words of the image.
    EXPECT_EQ(innings.overs.capacity, 500);
    EXPECT_EQ(innings.dismissals.capacity, 10);
    EXPECT_EQ(innings.unsuccessfulChallenges.count, 2);
    EXPECT_EQ(innings.unsuccessfulChallenges.capacity, 2);
    const int32_t tableWords[6] = {-1, 32, 24, 0, 0, 40};
    EXPECT_EQ(memcmp(&innings.playerStatistics.emptyKey, tableWords, sizeof tableWords), 0);
}

TEST(Innings, FieldingSideIsTheOtherSide)
{
    const uint8_t expected[3] = {0, 2, 1};
    for (uint8_t side = 0; side < 3; ++side) {
        CInnings innings;
        innings.battingSide = side;
        EXPECT_EQ(innings.getFieldingSide(), expected[side]) << int(side);
    }
}

TEST(Innings, TotalsAndExtras)
{
    struct Row {
        uint16_t running, fours, sixes, byes, legByes, noBalls, wides, added, removed;
        int32_t total, extras;
        const char* why;
    };
    const Row rows[] = {
        {100, 32, 0, 0, 0, 0, 6, 0, 0, 138, 6, "100 run, 8 fours, 6 wides"},
        {150, 40, 36, 4, 3, 2, 1, 0, 0, 236, 10, "every kind"},
        {20, 8, 2, 0, 0, 0, 0, 0, 50, 30, 0, "a removal larger than the total is not applied"},
        {20, 10, 0, 0, 0, 0, 0, 0, 30, 0, 0, "a removal equal to the total leaves 0"},
        {65535, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, "the sum is 16 bits"},
        {0, 0, 0, 40000, 40000, 0, 0, 0, 0, 14464, 80000, "extras are not cut to 16 bits"},
    };
    for (const Row& r : rows) {
        CInnings innings;
        innings.runsEarnedByRunning = r.running;
        innings.runsEarnedFromFours = r.fours;
        innings.runsEarnedFromSixes = r.sixes;
        innings.runsEarnedFromByes = r.byes;
        innings.runsEarnedFromLegByes = r.legByes;
        innings.runsEarnedFromNoBalls = r.noBalls;
        innings.runsEarnedFromWides = r.wides;
        innings.runsAddedByDuckworthLewis = r.added;
        innings.runsRemovedByDuckworthLewis = r.removed;
        EXPECT_EQ(innings.getTotalRuns(), r.total) << r.why;
        EXPECT_EQ(innings.getExtras(), r.extras) << r.why;
    }
}

TEST(Innings, DuckworthLewisAdjustments)
{
    CInnings innings;
    innings.runsEarnedByRunning = 100;
    innings.runsEarnedFromFours = 32;
    innings.runsEarnedFromWides = 6;
    ASSERT_EQ(innings.getTotalRuns(), 138);

    innings.setNewTargetDuckworthLewis(150);
    EXPECT_EQ(innings.runsAddedByDuckworthLewis, 12);
    EXPECT_EQ(innings.getTotalRuns(), 150);
    EXPECT_TRUE(innings.hasAdjustedTarget());
    EXPECT_EQ(innings.getTotalRunAdjustments(), 12);

    innings.setNewTargetDuckworthLewis(140);
    EXPECT_EQ(innings.runsRemovedByDuckworthLewis, 10);
    EXPECT_EQ(innings.getTotalRuns(), 140);
    EXPECT_EQ(innings.getTotalRunAdjustments(), 2);

    innings.setNewTargetDuckworthLewis(140); // already there: nothing changes
    EXPECT_EQ(innings.runsAddedByDuckworthLewis, 12);
    EXPECT_EQ(innings.runsRemovedByDuckworthLewis, 10);

    innings.setNewTargetDuckworthLewis(0);
    EXPECT_EQ(innings.getTotalRuns(), 0);
    EXPECT_EQ(innings.getTotalRunAdjustments(), 12 - 150);
}

TEST(Innings, CountersWrap)
{
    CInnings innings;
    innings.wicketsTaken = 255;
    innings.incrementWicketsTaken();
    EXPECT_EQ(innings.wicketsTaken, 0);
    innings.addOversLostToStoppage(65535);
    innings.addOversLostToStoppage(3);
    EXPECT_EQ(innings.getOversLostToStoppage(), 2);
    innings.addOversLostToDelay(7);
    EXPECT_EQ(innings.getOversLostToDelay(), 7);
}

TEST(Innings, OversAreRefusedPastFiveHundred)
{
    CInnings innings;
    for (int32_t i = 0; i < CInnings::kMaxOvers; ++i) {
        CInningsOver* over = innings.registerOver();
        ASSERT_NE(over, nullptr) << i;
        over->totalRuns = uint8_t(i);
    }
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&innings),
                                      reinterpret_cast<uint8_t*>(&innings) + sizeof innings);
    EXPECT_EQ(innings.registerOver(), nullptr);
    EXPECT_EQ(innings.getExistingOverCount(), 500);
    EXPECT_EQ(0, memcmp(before.data(), &innings, sizeof innings)) << "a refused over changes nothing";
    EXPECT_EQ(innings.getOver(499)->totalRuns, uint8_t(499));
    EXPECT_EQ(innings.getOver(500), nullptr);
    EXPECT_EQ(innings.getOver(-1), nullptr);
}

TEST(Innings, CurrentOverFollowsTheCompletedOvers)
{
    CInnings innings;
    for (int i = 0; i < 3; ++i)
        innings.registerOver()->totalRuns = uint8_t(10 + i);
    innings.oversBowled = 2;
    EXPECT_EQ(innings.getCurrentOver(), innings.getOver(2));
    EXPECT_EQ(innings.getCurrentOver()->totalRuns, 12);
    innings.oversBowled = 500;
    EXPECT_EQ(innings.getCurrentOver(), nullptr);
}

TEST(Innings, DismissalsAreRefusedPastTen)
{
    CInnings innings;
    for (int32_t i = 0; i < CInnings::kMaxDismissals; ++i) {
        CDismissal* d = innings.registerDismissal();
        ASSERT_NE(d, nullptr) << i;
        EXPECT_EQ(d->batterAssetId, -1);
        EXPECT_EQ(d->primaryDismissalAssetId, -1);
        EXPECT_EQ(d->secondaryDismissalAssetId, -1);
        d->batterAssetId = 100 + i;
    }
    EXPECT_EQ(innings.registerDismissal(), nullptr);
    EXPECT_EQ(innings.registerDismissal(555), nullptr);
    EXPECT_EQ(innings.getDismissalCount(), 10);
    EXPECT_EQ(innings.getLastDismissal()->batterAssetId, 109);
    EXPECT_EQ(innings.unsuccessfulChallenges.count, 2) << "the field after the dismissals is untouched";
}

TEST(Innings, ReturningRetiredBatterKeepsOneEntry)
{
    CInnings innings;
    CDismissal* retired = innings.registerDismissal(7);
    ASSERT_NE(retired, nullptr);
    retired->dismissalMethod = kDismissalRetired;
    retired->dismissalRuns = 40;
    innings.registerDismissal(8)->dismissalMethod = kDismissalBowled;
    // Batter 7 comes back and is caught.
    CDismissal* out = innings.registerDismissal(7);
    EXPECT_EQ(out, retired);
    EXPECT_EQ(out->batterAssetId, 7);
    EXPECT_EQ(out->dismissalMethod, kDismissalDidNotBat);
    EXPECT_EQ(out->dismissalRuns, 0);
    out->dismissalMethod = kDismissalCaught;
    EXPECT_EQ(innings.getDismissalCount(), 2);
    EXPECT_EQ(innings.getDismissalForPlayer(7)->dismissalMethod, kDismissalCaught);
    // A batter already out is not reused: his entry stays as it was.
    CDismissal* again = innings.registerDismissal(8);
    EXPECT_NE(again, innings.getDismissal(1));
    EXPECT_EQ(innings.getDismissalCount(), 3);
    // With ten entries a returning retired batter still finds his.
    CInnings full;
    full.registerDismissal(1)->dismissalMethod = kDismissalRetired;
    for (int i = 2; i <= 10; ++i)
        full.registerDismissal(i)->dismissalMethod = kDismissalBowled;
    EXPECT_EQ(full.registerDismissal(1), full.getDismissal(0));
}

TEST(Innings, DismissalForPlayerIsTheFirst)
{
    CInnings innings;
    innings.registerDismissal()->batterAssetId = 5;
    innings.registerDismissal()->batterAssetId = 6;
    innings.registerDismissal()->batterAssetId = 5;
    EXPECT_EQ(innings.getDismissalForPlayer(5), innings.getDismissal(0));
    EXPECT_EQ(innings.getDismissalForPlayer(6), innings.getDismissal(1));
    EXPECT_EQ(innings.getDismissalForPlayer(4), nullptr);
}

TEST(Innings, PlayersAreRegisteredOnce)
{
    CInnings innings;
    CPlayerStats* first = innings.registerPlayer(42);
    first->runsScored = 17;
    EXPECT_EQ(innings.registerPlayer(42), first);
    EXPECT_EQ(first->runsScored, 17);
    EXPECT_EQ(innings.getPlayerStatistics(42), first);
    EXPECT_EQ(innings.getPlayerStatistics(43), nullptr);
    EXPECT_EQ(innings.getPlayerStatistics(-1), nullptr);
    EXPECT_EQ(innings.tryRegisterPlayer(-1), nullptr);
}

// The 24 ids of two lineups, then a 25th.
TEST(Innings, TwentyFourPlayersFitAndATwentyFifthIsRefused)
{
    CInnings innings;
    for (int32_t id = 1; id <= 24; ++id)
        ASSERT_NE(innings.registerPlayer(id * 1000), nullptr) << id;
    EXPECT_EQ(innings.playerStatistics.count, 24);
    EXPECT_EQ(innings.tryRegisterPlayer(25000), nullptr);
    EXPECT_NE(innings.tryRegisterPlayer(24000), nullptr) << "a known player is still found";
    EXPECT_EXIT(innings.registerPlayer(25000), ::testing::ExitedWithCode(1), "25th");
    EXPECT_EXIT(innings.registerPlayer(-1), ::testing::ExitedWithCode(1), "-1 cannot be stored");
}

TEST(Innings, PlayersIterateInSlotOrder)
{
    CInnings innings;
    const int32_t ids[] = {9, 1, 300, 77, 5000000, -7};
    for (int32_t id : ids)
        innings.registerPlayer(id)->runsScored = uint16_t(id & 0xff);
    // Each id sits in the first free slot from hashInt32(id) % 32.
    std::vector<int32_t> expected;
    for (int32_t slot = 0; slot < CInningsPlayerTable::kSlots; ++slot)
        if (innings.playerStatistics.slots[slot].key != -1)
            expected.push_back(innings.playerStatistics.slots[slot].key);
    std::vector<int32_t> visited;
    for (int32_t id = innings.nextPlayerId(-1); id != -1; id = innings.nextPlayerId(id))
        visited.push_back(id);
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(visited.size(), 6u);
    EXPECT_EQ(innings.nextPlayerId(123456), -1) << "an unknown id ends the walk";
}

// The slots are part of the image: each id takes the first free slot from
// hashInt32(id) % 32, in registration order, wrapping at the end.
TEST(Innings, PlayersTakeTheirHashedSlots)
{
    CInnings innings;
    bool taken[CInningsPlayerTable::kSlots] = {};
    for (int32_t id = 100; id < 124; ++id) {
        int32_t slot = int32_t(hashInt32(id) % 32u);
        while (taken[slot])
            slot = (slot + 1) % CInningsPlayerTable::kSlots;
        taken[slot] = true;
        EXPECT_EQ(innings.registerPlayer(id), &innings.playerStatistics.slots[slot].value) << id;
        EXPECT_EQ(innings.playerStatistics.slots[slot].key, id);
    }
}

TEST(Innings, ChallengeCounters)
{
    CInnings innings;
    EXPECT_TRUE(innings.registerUnsuccessfulChallenge(0));
    EXPECT_TRUE(innings.registerUnsuccessfulChallenge(1));
    EXPECT_TRUE(innings.registerUnsuccessfulChallenge(1));
    EXPECT_FALSE(innings.registerUnsuccessfulChallenge(2));
    EXPECT_FALSE(innings.registerUnsuccessfulChallenge(-1));
    EXPECT_EQ(innings.getUnsuccessfulChallenges(0), 1);
    EXPECT_EQ(innings.getUnsuccessfulChallenges(1), 2);
    innings.resetUnsuccessfulChallenges();
    EXPECT_EQ(innings.getUnsuccessfulChallenges(1), 0);
    EXPECT_EQ(innings.unsuccessfulChallenges.count, 2);
}

// ---------------------------------------------------------------- saved record

// An innings saved into a buffer of its own: header at 0, data after it.
struct SavedInnings {
    explicit SavedInnings(const CInnings& innings) : buffer(4096)
    {
        CInnings::addKeyedFields(&schema);
        base = schema.writeHeader(&buffer, 0);
        innings.writeKeyed(schema, &buffer, base);
        buffer.setSize(base + int32_t(schema.getDataSize()));
    }
    // The buffer offset of a field of the innings schema.
    int32_t at(const char* name) const { return base + int32_t(schema.findField(name)->offset); }
    void putBe16(const char* name, uint16_t value)
    {
        const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
        buffer.writeAt(at(name), bytes, 2);
    }
    bool readInto(CInnings* innings) const
    {
        paKeyedBlob stored;
        EXPECT_EQ(stored.readHeader(&buffer, 0), base);
        return innings->readKeyed(stored, &buffer, base);
    }
    CDataBuffer buffer;
    paKeyedBlob schema;
    int32_t base = 0;
};

CInnings sampleInnings()
{
    CInnings innings;
    innings.battingSide = 2;
    innings.legalBallsBowled = 70;
    innings.totalBallsBowled = 75;
    innings.totalBallsSimulated = 74;
    innings.oversBowled = 11;
    innings.addOversLostToStoppage(3);
    innings.addOversLostToDelay(4);
    innings.wicketsTaken = 3;
    innings.runsEarnedByRunning = 50;
    innings.runsEarnedFromFours = 24;
    innings.runsEarnedFromSixes = 12;
    innings.runsEarnedFromByes = 1;
    innings.runsEarnedFromLegByes = 2;
    innings.runsEarnedFromNoBalls = 3;
    innings.runsEarnedFromWides = 4;
    innings.runsAddedByDuckworthLewis = 5;
    innings.runsRemovedByDuckworthLewis = 6;
    innings.time = -123456;
    innings.declare();
    innings.startInnings();
    for (int32_t i = 0; i < 5; ++i) {
        CPlayerStats* stats = innings.registerPlayer(1000 + i * 37);
        stats->runsScored = uint16_t(10 * i + 1);
        stats->stumpings = uint8_t(i);
        stats->timeAtCrease = -i;
    }
    for (int32_t i = 0; i < 12; ++i) {
        CInningsOver* over = innings.registerOver();
        over->totalRuns = uint8_t(i * 3);
        over->wicketsTaken = uint8_t(i % 2);
        over->ballsBowled = 6;
    }
    for (int32_t i = 0; i < 3; ++i) {
        CDismissal* d = innings.registerDismissal(1000 + i * 37);
        d->primaryDismissalAssetId = 2000 + i;
        d->secondaryDismissalAssetId = i == 0 ? -1 : 3000 + i;
        d->dismissalMethod = uint8_t(kDismissalBowled + i);
        d->dismissalOver = uint8_t(3 * i);
        d->dismissalBall = uint16_t(20 * i + 1);
        d->dismissalRuns = uint16_t(40 + i);
    }
    innings.registerUnsuccessfulChallenge(1);
    return innings;
}

TEST(InningsSave, SchemaSizes)
{
    paKeyedBlob schema;
    CInnings::addKeyedFields(&schema);
    EXPECT_EQ(schema.getFieldCount(), 28);
    EXPECT_EQ(schema.headerSize(), 342);
    EXPECT_EQ(schema.getDataSize(), 3040u);
    const struct {
        const char* name;
        uint32_t size;
    } nested[] = {{"playerStatisticsDictKeys", 114}, {"playerStatisticsDictValues", 1050}, {"overs", 1542},
                  {"dismissals", 270},               {"unsuccessfulChallenges", 20}};
    for (const auto& field : nested)
        EXPECT_EQ(schema.findField(field.name)->size, field.size) << field.name;
}

TEST(InningsSave, RoundTripIntoAFreshInnings)
{
    const CInnings innings = sampleInnings();
    const SavedInnings saved(innings);
    CInnings read;
    EXPECT_TRUE(saved.readInto(&read));
    EXPECT_EQ(0, memcmp(&read, &innings, sizeof innings)) << "the whole image is reproduced";
}

TEST(InningsSave, ReadingKeepsPlayersTheSaveDoesNotHave)
{
    const SavedInnings saved(sampleInnings());
    CInnings read;
    read.registerPlayer(77)->catches = 2;
    read.registerPlayer(1000)->catches = 9; // in the save too: replaced
    for (int i = 0; i < 4; ++i)
        read.registerOver();
    EXPECT_TRUE(saved.readInto(&read));
    EXPECT_EQ(read.playerStatistics.count, 6);
    EXPECT_EQ(read.getPlayerStatistics(77)->catches, 2);
    EXPECT_EQ(read.getPlayerStatistics(1000)->catches, 0);
    EXPECT_EQ(read.getPlayerStatistics(1000)->runsScored, 1);
    EXPECT_EQ(read.getExistingOverCount(), 12) << "stored overs replace the list";
}

TEST(InningsSave, AbsentFieldsKeepTheInnings)
{
    paKeyedBlob partial; // a record holding only two scalars
    partial.addField("runsEarnedFromSixes", 2);
    partial.addField("declared", 1);
    CDataBuffer buffer(128);
    const int32_t base = partial.writeHeader(&buffer, 0);
    const uint16_t sixes = 66;
    const uint8_t declared = 1;
    partial.writeField(&buffer, base, "runsEarnedFromSixes", &sixes, 2);
    partial.writeField(&buffer, base, "declared", &declared, 1);

    CInnings read = sampleInnings();
    paKeyedBlob stored;
    ASSERT_EQ(stored.readHeader(&buffer, 0), base);
    EXPECT_TRUE(read.readKeyed(stored, &buffer, base));
    CInnings expected = sampleInnings();
    expected.runsEarnedFromSixes = 66;
    EXPECT_EQ(0, memcmp(&read, &expected, sizeof read));
}

// Counts beyond the capacities and damaged arrays: read as far as sound,
// never beyond the record, and reported.
TEST(InningsSave, DamagedSavesAreCappedAndReported)
{
    struct Damage {
        const char* why;
        void (*apply)(SavedInnings* saved);
        void (*check)(const CInnings& read);
    };
    const Damage cases[] = {
        {"statistics count 30",
         [](SavedInnings* s) { s->putBe16("playerStatisticsDictCount", 30); },
         [](const CInnings& read) { EXPECT_LE(read.playerStatistics.getCount(), 24); }},
        {"overs count 600", [](SavedInnings* s) { s->putBe16("oversCount", 600); },
         [](const CInnings& read) { EXPECT_EQ(read.getExistingOverCount(), 500); }},
        {"dismissals count 11", [](SavedInnings* s) { s->putBe16("dismissalsCount", 11); },
         [](const CInnings& read) {
             EXPECT_EQ(read.getDismissalCount(), 10);
             EXPECT_EQ(read.unsuccessfulChallenges.count, 2);
         }},
        {"the empty id stored as a player",
         [](SavedInnings* s) {
             const int32_t empty = -1;
             s->buffer.writeAt(s->at("playerStatisticsDictKeys") + 18 + 4, &empty, 4); // second key
         },
         [](const CInnings& read) { EXPECT_EQ(read.playerStatistics.getCount(), 4); }},
        {"challenge words changed",
         [](SavedInnings* s) {
             const int32_t count = 200;
             s->buffer.writeAt(s->at("unsuccessfulChallenges"), &count, 4);
         },
         [](const CInnings& read) {
             EXPECT_EQ(read.unsuccessfulChallenges.count, 2);
             EXPECT_EQ(read.getUnsuccessfulChallenges(1), 1);
         }},
        {"element header declaring elements larger than the field",
         [](SavedInnings* s) {
             // Data size of the over schema: 3 -> 200, so only 7 elements fit the field.
             const uint8_t size[4] = {0, 0, 0, 200};
             s->buffer.writeAt(s->at("overs") + 2, size, 4);
         },
         [](const CInnings& read) { EXPECT_LE(read.getExistingOverCount(), 12); }},
    };
    for (const Damage& damage : cases) {
        SavedInnings saved(sampleInnings());
        damage.apply(&saved);
        CInnings read;
        EXPECT_FALSE(saved.readInto(&read)) << damage.why;
        damage.check(read);
        EXPECT_EQ(read.overs.capacity, 500) << damage.why;
        EXPECT_EQ(read.dismissals.capacity, 10) << damage.why;
    }
}

// A player table that cannot take the save's players: extra ids are skipped.
TEST(InningsSave, PlayersBeyondTheTableAreSkipped)
{
    const SavedInnings saved(sampleInnings());
    CInnings read;
    for (int32_t id = 1; id <= 22; ++id)
        read.registerPlayer(id);
    EXPECT_FALSE(saved.readInto(&read));
    EXPECT_EQ(read.playerStatistics.count, 24);
}

// Dismissals saved with an older element schema without the second fielder:
// the elements are found by the stored element size and read -1 there.
TEST(InningsSave, OlderDismissalElementsAreRead)
{
    CInnings innings = sampleInnings();
    SavedInnings saved(innings);
    paKeyedBlob older;
    older.addField("batterAssetId", 4);
    older.addField("dismissalMethod", 1);
    older.addField("dismissalOver", 1);
    older.addField("dismissalBall", 2);
    older.addField("dismissalRuns", 2);
    older.addField("primaryDismissalAssetId", 4);
    const int32_t start = saved.at("dismissals");
    std::vector<uint8_t> zeros(270, 0);
    saved.buffer.writeAt(start, zeros.data(), 270);
    const int32_t first = start + older.writeHeader(&saved.buffer, start);
    for (int32_t i = 0; i < 3; ++i) {
        const CDismissal* d = innings.getDismissal(i);
        const int32_t at = first + i * 14;
        older.writeField(&saved.buffer, at, "batterAssetId", &d->batterAssetId, 4);
        older.writeField(&saved.buffer, at, "dismissalMethod", &d->dismissalMethod, 1);
        older.writeField(&saved.buffer, at, "dismissalOver", &d->dismissalOver, 1);
        older.writeField(&saved.buffer, at, "dismissalBall", &d->dismissalBall, 2);
        older.writeField(&saved.buffer, at, "dismissalRuns", &d->dismissalRuns, 2);
        older.writeField(&saved.buffer, at, "primaryDismissalAssetId", &d->primaryDismissalAssetId, 4);
    }

    CInnings read;
    EXPECT_TRUE(saved.readInto(&read));
    ASSERT_EQ(read.getDismissalCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const CDismissal* d = read.getDismissal(i);
        EXPECT_EQ(d->batterAssetId, 1000 + i * 37);
        EXPECT_EQ(d->primaryDismissalAssetId, 2000 + i);
        EXPECT_EQ(d->secondaryDismissalAssetId, -1);
        EXPECT_EQ(d->dismissalRuns, 40 + i);
    }
}

} // namespace

namespace {

// Saves damaged at random bytes (headers, counts, element headers) read
// without touching memory outside the buffer or the innings; the sanitizer
// build checks the first, the fixed words the second.
TEST(InningsSave, RandomDamageStaysInsideTheRecord)
{
    uint32_t state = 12345;
    auto draw = [&state](uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    for (int round = 0; round < 300; ++round) {
        SavedInnings saved(sampleInnings());
        for (int flips = 1 + int(draw(4)); flips > 0; --flips) {
            const uint8_t value = uint8_t(draw(256));
            saved.buffer.writeAt(int32_t(draw(uint32_t(saved.buffer.size))), &value, 1);
        }
        paKeyedBlob stored;
        if (stored.readHeader(&saved.buffer, 0) == paKeyedBlob::kError)
            continue;
        CInnings read;
        read.readKeyed(stored, &saved.buffer, saved.base);
        EXPECT_LE(read.getExistingOverCount(), 500);
        EXPECT_LE(read.getDismissalCount(), 10);
        EXPECT_LE(read.playerStatistics.getCount(), 24);
        EXPECT_EQ(read.overs.capacity, 500);
        EXPECT_EQ(read.dismissals.capacity, 10);
        EXPECT_EQ(read.unsuccessfulChallenges.capacity, 2);
    }
}

} // namespace
