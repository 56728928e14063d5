// A club's keyed record: a full round trip, the older field forms, the
// sharing blob, and hostile bytes that must be clamped or refused.
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "tests/support/metagame/player_tables.h"
#include "tests/support/stepping_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Cuts the fixed roster array at playerCount(), so a comparison sees the stored ids and not the
// unused tail.
std::vector<int32_t> storedRoster(const CClub& club)
{
    return std::vector<int32_t>(club.roster, club.roster + club.playerCount());
}

// A club with every saved field set from the generator.
CClub randomClub(Random& random)
{
    // The id is drawn below 200 and can repeat between calls, so a caller that needs distinct
    // clubs sets its own id afterwards.
    CClub club(uint8_t(random.nextIntBelow(200)));
    snprintf(club.name, sizeof club.name, "Club %u", random.nextIntBelow(100000));
    writeFixedText(club.hudName, "ABC");
    writeFixedText(club.icon, "ico");
    writeFixedText(club.shirtName, "Shirt");
    club.onDiscId = uint16_t(random.nextIntBelow(65536));
    club.era = uint8_t(random.nextIntBelow(ClubEra_Count));
    club.grading = uint8_t(random.nextIntBelow(5));
    club.rank = uint8_t(random.nextIntBelow(5));
    // Fills the roster to capacity. The ids come from a range of 5000, so the same id can be drawn
    // twice.
    for (int32_t i = 0; i < CClub::MAX_ROSTER_SIZE; ++i)
        club.addPlayer(int32_t(random.nextIntBelow(5000)));
    for (int32_t i = 0; i < CClub::MAX_LINEUPS; ++i) {
        CClubLineup lineup;
        snprintf(lineup.name, sizeof lineup.name, "L%d", i);
        // Picks from the first 30 roster places, so a lineup names players the club has. A lineup
        // that names someone outside the roster is not kept by the sharing read.
        for (int32_t& id : lineup.players)
            id = club.roster[random.nextIntBelow(30)];
        // Captain and keeper are taken from the lineup itself, which keeps both inside the roster
        // as well.
        lineup.captainId = lineup.players[0];
        lineup.wicketKeeperId = lineup.players[1];
        club.addLineup(lineup);
    }
    // Adds uniforms up to the capacity before the default indexes are drawn. addNewUniform() hands
    // back the new entry, and the name is written straight into it.
    for (int32_t i = 0; i < CClub::MAX_UNIFORMS; ++i)
        snprintf(club.addNewUniform()->name, sizeof CUniform::name, "Kit %d", i);
    for (int32_t m = 0; m < 4; ++m) {
        // The draw has to stay inside the uniforms just added: an index past them reads back as 0,
        // and the round trip would no longer match.
        club.defaultUniformIndex[m] = uint8_t(random.nextIntBelow(6));
        club.defaultLineupIndex[m] = uint8_t(random.nextIntBelow(8));
    }
    club.sponsor = uint8_t(random.nextIntBelow(20));
    club.commentary[0] = uint16_t(random.nextIntBelow(289));
    // 829 is the highest value that survives a read of this entry and 830 comes back as 0, so the
    // draw stops below 830.
    club.commentary[3] = uint16_t(random.nextIntBelow(830));
    writeFixedText(club.homeGroundKey, "ground");
    writeFixedText(club.homeGroundName, "The Park");
    writeFixedText(club.homeGroundLocation, "Town");
    // Bounded for the same reason: 101 is kept on reading and 102 turns into 0.
    club.homeGroundCommentary[0] = uint8_t(random.nextIntBelow(102));
    club.homeGroundCommentary[3] = uint8_t(random.nextIntBelow(21));
    club.seasonalLocation = uint8_t(random.nextIntBelow(4));
    club.flags = uint8_t(random.nextIntBelow(256));
    club.sharing.sequenceNumber = uint16_t(random.nextIntBelow(1000));
    club.sharing.sharingId = int32_t(random.nextIntBelow(100000));
    club.sharing.currentAuthor = 7;
    return club;
}

// Owns the written bytes. base is the offset at which the field data starts, just as writeHeader()
// returned it, and field writes are made relative to it.
struct ClubImage {
    std::unique_ptr<CDataBuffer> buffer;
    int32_t base = 0;
};

// The club written behind its header.
ClubImage clubImage(const CClub& club)
{
    // The fields must be in the layout before the buffer is made, because both the header size and
    // the data size are taken from it.
    paKeyedBlob layout;
    CClub::addKeyedLayout(&layout);
    ClubImage out;
    out.buffer = std::make_unique<CDataBuffer>(layout.headerSize() + int32_t(layout.getDataSize()));
    out.base = layout.writeHeader(out.buffer.get(), 0);
    club.writeKeyed(layout, out.buffer.get(), out.base);
    return out;
}

// Takes the layout from the stored header instead of from addKeyedLayout(), as a real load of an
// unfamiliar record would. The && keeps readKeyed() from running with kError as its data offset.
bool readClubImage(const CDataBuffer* buffer, CClub* club)
{
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, 0);
    return header != paKeyedBlob::kError && club->readKeyed(stored, buffer, header);
}

// A record of chosen fields, each filled by the case.
struct ClubFieldRecord {
    paKeyedBlob layout;
    std::unique_ptr<CDataBuffer> buffer;
    int32_t base = 0;

    // The whole field list is given up front because the buffer is sized once from the finished
    // layout. A field added later would have no room.
    explicit ClubFieldRecord(const std::vector<std::pair<const char*, uint32_t>>& fields)
    {
        for (const auto& [name, size] : fields)
            layout.addField(name, size);
        buffer = std::make_unique<CDataBuffer>(layout.headerSize() + int32_t(layout.getDataSize()));
        base = layout.writeHeader(buffer.get(), 0);
    }
    // The byte count passed on is that of the vector, not of the field, so a case can fill just
    // the front of a field, such as 15 bytes of a 24-byte name.
    void put(const char* name, const std::vector<uint8_t>& bytes)
    {
        layout.writeField(buffer.get(), base, name, bytes.data(), int32_t(bytes.size()));
    }
};

// Builds stored 16-bit values high byte first, whatever the host's byte order: 829 is 0x033D and
// gives 03 3D.
std::vector<uint8_t> bigEndian16(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

// The layout is pinned at 43 fields, so adding or removing a saved field fails here until the
// count is updated. randomClub() should then set the new field too, or the round trip proves
// little about it.
TEST(ClubKeyed, AFullClubComesBackWhole)
{
    paKeyedBlob layout;
    CClub::addKeyedLayout(&layout);
    EXPECT_EQ(layout.getFieldCount(), 43);
    Random random(5);
    for (int i = 0; i < 20; ++i) {
        const CClub club = randomClub(random);
        const ClubImage written = clubImage(club);
        // The id is not part of the keyed data, so the receiving club must be built with the same
        // one for the memory comparison to match.
        CClub back(club.id);
        ASSERT_TRUE(readClubImage(written.buffer.get(), &back));
        // Compares the whole object, including bytes after string terminators and any padding. A
        // member that is neither saved nor left at its constructed value shows up here.
        EXPECT_EQ(memcmp(&back, &club, sizeof club), 0) << i;
    }
}

TEST(ClubLegacy, OlderFormsAndFallbacks)
{
    {
        // A record with nothing but a name. The shirt name falls back to it, cut from 15
        // characters to 12, and the other absent fields take their defaults.
        ClubFieldRecord record({{"name", 24}});
        record.put("name", std::vector<uint8_t>(15, 'n'));
        CClub club(1);
        ASSERT_TRUE(club.readKeyed(record.layout, record.buffer.get(), record.base));
        EXPECT_EQ(std::string(readFixedText(club.shirtName).c_str()), std::string(12, 'n'));
        EXPECT_EQ(club.onDiscId, 65535);
        EXPECT_EQ(club.sponsor, 1);
        EXPECT_EQ(club.era, ClubEra_CurrentGeneration);
    }
    struct Short {
        uint16_t stored, read;
    };
    // The two sides of each limit: 829 is paired with 101, both the last values kept, and 830 with
    // 102, both of which must read as 0.
    for (Short c : {Short{829, 829}, Short{830, 0}}) {
        ClubFieldRecord record({{"m_commentaryShortName", 2}, {"m_homeGroundCommentaryFirst", 1}});
        record.put("m_commentaryShortName", bigEndian16({c.stored}));
        record.put("m_homeGroundCommentaryFirst", {uint8_t(c.stored == 829 ? 101 : 102)});
        CClub club(1);
        club.readKeyed(record.layout, record.buffer.get(), record.base);
        EXPECT_EQ(club.commentary[3], c.read);
        EXPECT_EQ(club.homeGroundCommentary[0], c.stored == 829 ? 101 : 0);
    }
    struct Year {
        uint16_t year;
        ClubEra era;
    };
    // The years sit on the borders: 1948 and 1949 fall in different decades, 2013 and 2014 split
    // current from future, and 1800 is pulled up to the earliest era.
    for (Year c : {Year{1948, ClubEra_Year1940s}, Year{1949, ClubEra_Year1950s}, Year{2013, ClubEra_CurrentGeneration},
                   Year{2014, ClubEra_FutureGeneration}, Year{1800, ClubEra_Year1930s}}) {
        ClubFieldRecord record({{"era", 1}, {"m_year", 2}});
        // The era byte is the same in each case while the expected era changes, which shows that a
        // stored year takes precedence over it.
        record.put("era", {2});
        record.put("m_year", bigEndian16({c.year}));
        CClub club(1);
        club.readKeyed(record.layout, record.buffer.get(), record.base);
        EXPECT_EQ(club.era, c.era) << c.year;
    }
    {
        // The older roster form: 36 bytes hold 18 two-byte ids, with 65535 marking an empty place.
        ClubFieldRecord record({{"rosterData", 36}, {"m_defaultLineupIndex", 1}});
        std::vector<uint16_t> ids(18, 65535);
        ids[0] = 3;
        // Place 1 stays empty between the two players, so the expected {3, 7} also checks that
        // gaps are closed up on reading.
        ids[2] = 7;
        std::vector<uint8_t> bytes;
        for (uint16_t id : ids)
            for (uint8_t b : bigEndian16({id}))
                bytes.push_back(b);
        record.put("rosterData", bytes);
        // The older form has one byte for the default lineup. The stored 2 is read as 1 and copied
        // to the four match types.
        record.put("m_defaultLineupIndex", {2});
        CClub club(1);
        ASSERT_TRUE(club.readKeyed(record.layout, record.buffer.get(), record.base));
        EXPECT_EQ(storedRoster(club), (std::vector<int32_t>{3, 7}));
        EXPECT_EQ(std::vector<int>(club.defaultLineupIndex, club.defaultLineupIndex + 4), (std::vector<int>{1, 1, 1, 1}));
    }
    {
        // A default uniform index past the uniforms reads as 0.
        CClub club(1);
        // With two uniforms, 0 and 1 are the valid indexes.
        club.addNewUniform();
        club.addNewUniform();
        club.defaultUniformIndex[2] = 1;
        ClubImage written = clubImage(club);
        paKeyedBlob stored;
        const int32_t header = stored.readHeader(written.buffer.get(), 0);
        // The 5s in places 0 and 2 are past the two uniforms and become 0, while the 1 in place 1
        // is valid and must survive. One bad entry does not reset its neighbours.
        const uint8_t five[4] = {5, 1, 5, 0};
        // Overwrites the field in place, so the rest of the record stays as writeKeyed() left it.
        stored.writeField(written.buffer.get(), header, "m_defaultUniformIndexForMatchTypeMap", five, 4);
        CClub back(1);
        ASSERT_TRUE(back.readKeyed(stored, written.buffer.get(), header));
        EXPECT_EQ(std::vector<int>(back.defaultUniformIndex, back.defaultUniformIndex + 4), (std::vector<int>{0, 1, 0, 0}));
    }
}

// Writing replaces local player ids with sharing ids, and reading leaves those sharing ids in the
// club. The reader is given no player manager, so turning them back into local ids is not part of
// this step.
TEST(ClubSharingBlob, NamesPlayersBySharingIdAndCleansOnRead)
{
    auto players = tvtest::madePlayerManager(64, 0);
    CClub club(9);
    CClubLineup lineup;
    // Local ids 4 to 15 get sharing ids 1004 to 1015 and fill lineup places 0 to 11. The two
    // ranges do not overlap, so an id that was left untranslated is easy to spot.
    for (int32_t id = 4; id < 16; ++id) {
        tvtest::addPlayerAt(*players, id)->sharing.sharingId = 1000 + id;
        club.addPlayer(id);
        lineup.players[id - 4] = id;
    }
    lineup.captainId = 4;
    lineup.wicketKeeperId = 6;
    club.addLineup(lineup);
    club.setFlag(CClub::kShippedWithGame, true);
    // The club is passed as const, so the translation to sharing ids must not show in its own
    // roster.
    std::unique_ptr<CDataBuffer> blob = CClub::createSharingBlob(club, *players);
    EXPECT_EQ(club.roster[0], 4) << "the club itself keeps its local ids";
    CClub back(3);
    ASSERT_TRUE(back.readFromSharingBlob(blob.get(), 0));
    ASSERT_EQ(back.playerCount(), 12);
    EXPECT_EQ(back.roster[0], 1004);
    EXPECT_EQ(back.roster[11], 1015);
    ASSERT_EQ(back.lineupCountBounded(), 1);
    EXPECT_EQ(back.lineups[0].captainId, 1004);
    EXPECT_EQ(back.lineups[0].wicketKeeperId, 1006);
    EXPECT_EQ(back.lineups[0].players[1], 1005);
    // The flag was set on the sender, so finding it clear proves that a shared club does not
    // arrive marked as shipped with the game.
    EXPECT_FALSE(back.getFlag(CClub::kShippedWithGame));
    EXPECT_EQ(back.id, 3) << "the blob holds no club id";
}

TEST(ClubKeyed, HostileInputs)
{
    // One row of the table: what is printed when a check fails, and run gets a freshly built club
    // to read into.
    struct Case {
        const char* what;
        std::function<void(CClub*)> run;
    };
    const Case cases[] = {
        {"a legacy rosterData of 400 ids",
         [](CClub* club) {
             ClubFieldRecord record({{"rosterData", 1600}});
             record.put("rosterData", std::vector<uint8_t>(1600, 1));
             club->readKeyed(record.layout, record.buffer.get(), record.base);
             // Checks the accessor and the raw count separately, since a bounded accessor could
             // hide a count left too high.
             EXPECT_EQ(club->playerCount(), CClub::MAX_ROSTER_SIZE);
             EXPECT_EQ(club->rosterCount, CClub::MAX_ROSTER_SIZE);
         }},
        {"counts above the capacities",
         [](CClub* club) {
             ClubImage written = clubImage(CClub(1));
             paKeyedBlob stored;
             const int32_t header = stored.readHeader(written.buffer.get(), 0);
             // Two FF bytes give 65535 in either byte order. The club behind the image is empty,
             // so the counts are the part that lies.
             for (const char* count : {"rosterCount", "lineupVectorCount", "uniformsCount",
                                       "m_defaultUniformIndexForMatchTypeMapCount"})
                 stored.writeField(written.buffer.get(), header, count, "\xFF\xFF", 2);
             club->readKeyed(stored, written.buffer.get(), header);
             EXPECT_LE(club->rosterCount, CClub::MAX_ROSTER_SIZE);
             EXPECT_LE(club->lineupCount, CClub::MAX_LINEUPS);
             EXPECT_LE(club->uniformCount, CClub::MAX_UNIFORMS);
         }},
        {"a lineup stride of 0",
         [](CClub* club) {
             // The nested header declares no fields and no data: every
             // lineup reads as absent ids, none past the field.
             ClubFieldRecord record({{"lineupVectorCount", 2}, {"lineupVector", 630}});
             record.put("lineupVectorCount", bigEndian16({8}));
             record.put("lineupVector", {0, 0, 0, 0, 0, 0});
             club->readKeyed(record.layout, record.buffer.get(), record.base);
             EXPECT_LE(club->lineupCount, CClub::MAX_LINEUPS);
             // Uses the bounded count so that the loop itself cannot leave the array, even if the
             // check above has failed.
             for (int32_t i = 0; i < club->lineupCountBounded(); ++i)
                 EXPECT_EQ(club->lineups[i].players[0], -1);
         }},
        {"a nested header running past its field",
         [](CClub* club) {
             ClubFieldRecord record({{"uniformsCount", 2}, {"uniforms", 8}, {"m_sponsor", 1}});
             record.put("uniformsCount", bigEndian16({2}));
             // Five fields declared in an eight-byte field.
             record.put("uniforms", {0, 5, 0, 0, 0, 92, 0, 0});
             record.put("m_sponsor", {4});
             // A false result does not mean the club was left untouched: the broken uniforms field
             // yields no uniforms, yet the sponsor after it is still read.
             EXPECT_FALSE(club->readKeyed(record.layout, record.buffer.get(), record.base));
             EXPECT_EQ(club->uniformCountBounded(), 0);
             EXPECT_EQ(club->sponsor, 4) << "the sound fields are read all the same";
         }},
        {"a sharing blob whose roster repeats a player and whose lineup names an absent one",
         [](CClub* club) {
             // The image is written directly, not through createSharingBlob(), so these ids reach
             // the reader as they stand and no player table is needed.
             CClub sent(1);
             for (int32_t id : {8, 9, 8})
                 sent.addPlayer(id);
             CClubLineup lineup;
             for (int32_t& id : lineup.players)
                 id = 8;
             // The first lineup is sound, as 8 and 9 are both in the roster. The second differs
             // just in its keeper, 77, who is not, and that is enough to lose the whole lineup.
             lineup.captainId = 9;
             lineup.wicketKeeperId = 9;
             sent.addLineup(lineup);
             lineup.wicketKeeperId = 77;
             sent.addLineup(lineup);
             ClubImage written = clubImage(sent);
             ASSERT_TRUE(club->readFromSharingBlob(written.buffer.get(), 0));
             EXPECT_EQ(storedRoster(*club), (std::vector<int32_t>{8, 9}));
             EXPECT_EQ(club->lineupCountBounded(), 1);
         }},
        {"a clubId of 40 in a 16-club block",
         [](CClub*) {
             // Uses managers of its own and ignores the club. A full-size manager writes id 40,
             // which has no slot in the 16-club manager that reads the block.
             auto wide = std::make_unique<CClubManager>();
             writeFixedText(wide->addClub(40)->name, "Forty");
             paKeyedBlob outer;
             outer.addField("clubManager2", uint32_t(CClubManager::profileFieldSize()));
             CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
             const int32_t base = outer.writeHeader(&buffer, 0);
             // With a budget of 0.0f the write is expected to finish in a single call, so no loop
             // is needed here.
             int32_t index = 0, written = 0;
             ASSERT_TRUE(wide->writeProfileSlice(&buffer, wide->beginProfileWrite(&buffer, base), &index, &written,
                                                 0.0f));
             auto narrow = std::make_unique<CClubManager>(16);
             // Opening the block succeeds; the bad id is met when the entries are read, and it
             // ends the read as kCorrupt without storing a club.
             ASSERT_TRUE(narrow->beginProfileRead(&buffer, base, outer.findField("clubManager2")->size));
             EXPECT_EQ(narrow->readProfileSlice(&buffer, 0.0f), paProfileTableRead::kCorrupt);
             EXPECT_EQ(narrow->getCount(), 0);
             for (int32_t id = 0; id < 16; ++id)
                 EXPECT_EQ(narrow->getClubSlot(id)->id, CClub::NO_ID) << "no slot was written";
         }},
        {"a header whose data runs past the buffer",
         [](CClub* club) {
             ClubImage written = clubImage(CClub(1));
             // Keeps the first half of a valid image, so the sizes in its header describe more
             // data than the buffer holds.
             CDataBuffer cut(written.buffer->size / 2);
             memcpy(cut.data, written.buffer->data, size_t(cut.size));
             EXPECT_FALSE(club->readFromSharingBlob(&cut, 0));
         }},
    };
    for (const Case& c : cases) {
        // Names the case in failure messages. An ASSERT inside a case returns from that lambda
        // alone, so the later cases still run.
        SCOPED_TRACE(c.what);
        auto club = std::make_unique<CClub>(1);
        c.run(club.get());
    }
}

// The keyed data of a club, for comparing what was saved.
std::vector<uint8_t> keyedBytes(const CClub& club)
{
    // Compares what is saved, header included, and not the object's memory, so the id and other
    // unsaved state do not take part.
    const ClubImage image = clubImage(club);
    return std::vector<uint8_t>(image.buffer->data, image.buffer->data + image.buffer->size);
}

TEST(ClubManager, SliceRoundTrip)
{
    Random random(200);
    auto source = std::make_unique<CClubManager>();
    for (int32_t id = 0; id < CClubManager::MAX_DATABASE_ENTRIES; ++id) {
        CClub club = randomClub(random);
        // Replaces the random id with the loop's own, so each club takes a different slot and none
        // overwrites another.
        club.id = uint8_t(id);
        source->addClub(club);
    }
    paKeyedBlob outer;
    outer.addField("clubManager2", uint32_t(CClubManager::profileFieldSize()));
    CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
    const int32_t base = outer.writeHeader(&buffer, 0);
    // Slices are written from the offset returned here, while the read further down starts again
    // from base.
    const int32_t at = source->beginProfileWrite(&buffer, base);

    // Each reading of the clock moves it 0.1 ms: a 0.15 ms budget writes one
    // entry a call.
    tvtest::SteppingClock clock(0.0001);
    // index and written carry the progress from one slice to the next, so they must live outside
    // the loop and not be reset.
    int32_t index = 0, written = 0, calls = 0;
    while (!source->writeProfileSlice(&buffer, at, &index, &written, 0.00015f)) {
        ++calls;
        ASSERT_EQ(written, calls) << "one entry a call";
        // Stops the test if the write never reports that it is done; 200 entries at one a call
        // stay well below 400.
        ASSERT_LT(calls, 400);
    }
    EXPECT_EQ(written, 200);

    auto back = std::make_unique<CClubManager>();
    ASSERT_TRUE(back->beginProfileRead(&buffer, base, outer.findField("clubManager2")->size));
    calls = 0;
    paProfileTableRead read;
    // Continues while there is more to read. The loop also ends on corrupt data, which is why the
    // result is checked for kDone afterwards.
    while ((read = back->readProfileSlice(&buffer, 0.00015f)) == paProfileTableRead::kMore)
        ASSERT_LT(++calls, 400);
    ASSERT_EQ(read, paProfileTableRead::kDone);
    ASSERT_EQ(back->getCount(), 200);
    for (int32_t id = 0; id < 200; ++id) {
        ASSERT_TRUE(back->isValid(id));
        ASSERT_EQ(keyedBytes(*back->getClub(id)), keyedBytes(*source->getClub(id))) << id;
    }

    // The manager's own compression of the 200 full clubs: within its
    // 81,920 bytes the table goes and comes back whole; over them it stays.
    const int32_t packed = back->reduceMemoryFootprint();
    RecordProperty("compressedBytes", packed);
    printf("200 full clubs compressed: %s\n", packed > 0 ? "within 81,920 bytes" : "over 81,920 bytes, table kept");
    if (packed > 0) {
        printf("compressed size %d bytes\n", packed);
        EXPECT_FALSE(back->hasTable());
        ASSERT_TRUE(back->increaseMemoryFootprint(true));
    }
    // Runs after either outcome, so the clubs must match the source whether the table was unpacked
    // or never left.
    for (int32_t id = 0; id < 200; ++id)
        ASSERT_EQ(keyedBytes(*back->getClub(id)), keyedBytes(*source->getClub(id))) << id;
}

} // namespace
