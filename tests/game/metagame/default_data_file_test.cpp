// The record-table default-data files (players, clubs): saved as the editor
// copy, read back whole or in time slices that resume from the records the
// table holds, stored layouts of another shape, and damaged or missing
// files.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "tests/support/metagame/player_tables.h"
#include "game/metagame/records/paDefaultDataFile.h"
#include "tests/support/stepping_clock.h"
#include "tests/engine/asset/memory_file_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The first path is where loadDefaults reads and the second is where saveDefaults writes, so a
// test that wants to load what it saved must first move the bytes across with shipEditorCopy.
constexpr const char* kPlayerFile = "defaultdata/playermanager";
constexpr const char* kPlayerCopy = "intermediate/common/defaultdata/playermanager";

class DefaultDataFile : public ::testing::Test {
protected:
    void SetUp() override { files.writable = true; }

    // count players, ids spread over the table, each with its own names,
    // skills and figures.
    static void fillPlayers(CPlayerManager& players, int32_t count)
    {
        // The product is taken before the remainder, so 40 players in a table of 300 get ids 0, 3,
        // up to 117. With 2000 players in a table of 2000 the step of 3 shares no factor with the
        // capacity, so each id is taken once: i = 667 gives 2001 % 2000 = 1. A capacity divisible
        // by 3 repeats ids once i reaches a third of it.
        for (int32_t i = 0; i < count; ++i) {
            CPlayer* p = tvtest::addPlayerAt(players, i * 3 % players.getCapacity());
            snprintf(p->identity.firstname, sizeof(p->identity.firstname), "F%d", i);
            snprintf(p->identity.surname, sizeof(p->identity.surname), "Sur%d", i);
            // The remainder keeps each skill within 0 to 1350 while neighbours differ: player 1,
            // skill 2 gets 7 + 182 = 189.
            for (int32_t s = 0; s < CPlayerSkills::kCount; ++s)
                p->skills.skills[s] = uint16_t((i * 7 + s * 91) % 1351);
            p->baseCareerStats[1].runsScored = uint16_t(i * 11);
            // Zero or negative, down to -299, so that the sign has to survive the stored form as
            // well as the digits.
            p->earnedCareerStats[0].topScore = int16_t(-(i % 300));
        }
    }
    // Compares slot by slot, so a record that came back under another id fails even when the
    // totals agree. A failed ASSERT leaves just this helper, and the calling test runs on.
    static void expectSamePlayers(CPlayerManager& a, CPlayerManager& b)
    {
        ASSERT_EQ(a.getCount(), b.getCount());
        for (int32_t id = 0; id < a.getCapacity(); ++id) {
            ASSERT_EQ(a.isValid(id), b.isValid(id)) << id;
            // The line above has shown both tables agree on this id, so skipping here keeps both
            // dereferences below to ids that hold a record.
            if (!a.isValid(id))
                continue;
            const CPlayer& x = *a.getPlayer(id);
            const CPlayer& y = *b.getPlayer(id);
            ASSERT_EQ(y.id, id);
            ASSERT_STREQ(x.identity.firstname, y.identity.firstname) << id;
            ASSERT_STREQ(x.identity.surname, y.identity.surname) << id;
            ASSERT_EQ(0, memcmp(x.skills.skills, y.skills.skills, sizeof(x.skills.skills))) << id;
            ASSERT_EQ(x.baseCareerStats[1], y.baseCareerStats[1]) << id;
            ASSERT_EQ(x.earnedCareerStats[0], y.earnedCareerStats[0]) << id;
        }
    }
    // The editor copy becomes the shipped file.
    void shipEditorCopy() { files.files[kPlayerFile] = files.files.at(kPlayerCopy); }
    // The caller owns the returned buffer. It holds a copy, so the vector may change or go away
    // afterwards.
    CDataBuffer* bufferOf(const std::vector<uint8_t>& bytes)
    {
        auto* buffer = new CDataBuffer(int32_t(bytes.size()));
        memcpy(buffer->data, bytes.data(), bytes.size());
        return buffer;
    }

    // Google Test builds a new fixture for each test, so files and failure settings left here by
    // one test don't reach the next.
    blobtest::MemoryFileSystem files;
    tvtest::SteppingClock clock{0.0};
};

TEST_F(DefaultDataFile, SaveCopyOverAndLoadGivesTheSameRecords)
{
    auto saved = tvtest::madePlayerManager(300);
    fillPlayers(*saved, 40);
    ASSERT_TRUE(saved->saveDefaults(&files));
    paKeyedBlob layout;
    CPlayerManager::declareProfileFields(&layout);
    // The size follows the capacity and not the 40 players held: the header, a 2-byte count, then
    // 300 elements.
    EXPECT_EQ(files.files.at(kPlayerCopy).size(), size_t(layout.headerSize()) + 2 + 300 * layout.getDataSize())
        << "room for every id the table holds";
    shipEditorCopy();
    auto loaded = tvtest::madePlayerManager(300);
    // The saved ids end at 117, so 299 isn't in the file. A load that merged into the table
    // instead of replacing it would leave 41 records against 40.
    tvtest::addPlayerAt(*loaded, 299); // cleared by the load
    loaded->loadDefaults(&files);
    expectSamePlayers(*saved, *loaded);

    auto clubs = std::make_unique<CClubManager>();
    CClub* seven = clubs->addClub(7);
    snprintf(seven->name, sizeof seven->name, "Seven");
    // The three flags are set to the opposite of what a shipped club should show, and the sharing
    // fields get values other than their defaults. The checks after the load therefore fail if the
    // editor's state passes through the round trip unchanged.
    seven->setFlag(CClub::kStringsValidForOnline, false);
    seven->setFlag(CClub::kUserCreatedContent, true);
    seven->setFlag(CClub::kLocallyEdited, true);
    seven->sharing.sharingId = 5;
    seven->sharing.sequenceNumber = 3;
    // A second id far from the first shows that onDiscId follows each club's own id and not its
    // place in the file.
    clubs->addClub(199);
    ASSERT_TRUE(clubs->saveDefaults(&files));
    files.files["defaultdata/clubmanager"] = files.files.at("intermediate/common/defaultdata/clubmanager");
    auto clubsBack = std::make_unique<CClubManager>();
    clubsBack->loadDefaults(&files);
    ASSERT_EQ(clubsBack->getCount(), 2);
    const CClub& shipped = *clubsBack->getClub(7);
    EXPECT_STREQ(shipped.name, "Seven");
    EXPECT_EQ(shipped.onDiscId, 7) << "the club's own id";
    EXPECT_EQ(shipped.flags, CClub::kStringsValidForOnline | CClub::kShippedWithGame);
    EXPECT_EQ(shipped.sharing.sharingId, -1);
    EXPECT_EQ(shipped.sharing.sequenceNumber, 0);
    EXPECT_TRUE(clubsBack->isValid(199));
    EXPECT_EQ(clubsBack->getClub(199)->onDiscId, 199);
}

TEST_F(DefaultDataFile, SliceEqualsWhole)
{
    auto source = tvtest::madePlayerManager(2000);
    // The table is filled completely, so the slices below have 2000 records to share out and the
    // count can serve as the measure of progress.
    fillPlayers(*source, 2000);
    ASSERT_TRUE(source->saveDefaults(&files));
    shipEditorCopy();
    auto whole = tvtest::madePlayerManager(2000);
    CDataBuffer* buffer = whole->loadDefaultsBegin(&files);
    ASSERT_TRUE(whole->loadDefaultsContinue(buffer, 0, 0.0f)) << "a budget of 0 has no limit";
    expectSamePlayers(*source, *whole);

    // Set after the whole load, so that only the sliced load sees time pass.
    clock.setStep(0.001); // 1 ms a reading: each element costs 1 ms
    auto sliced = tvtest::madePlayerManager(2000);
    buffer = sliced->loadDefaultsBegin(&files);
    int32_t calls = 0;
    bool done = false;
    while (!done) {
        const int32_t before = sliced->getCount();
        // The same buffer and the same start position 0 go in on every call, so the position must
        // not be advanced by the caller. The result is true once the load is over.
        done = sliced->loadDefaultsContinue(buffer, 0, 0.005f);
        ++calls;
        // Progress on every call is what ends this loop: with at least one record a call, 2000
        // records need at most 2000 calls, the limit checked below.
        ASSERT_GT(sliced->getCount(), before) << "every call reads at least one record";
        ASSERT_LE(sliced->getCount() - before, 5) << "the budget stops the call";
        ASSERT_LE(calls, 2000);
    }
    // At most five records a call means that 2000 records take at least 2000 / 5 = 400 calls;
    // fewer would mean the budget was overrun.
    EXPECT_GE(calls, 400) << "5 ms slices of 1 ms records";
    expectSamePlayers(*whole, *sliced);
}

// A table written by another layout: "playerId" 2 bytes wide, a field this
// layout lacks after the player's fields (so the stored element is longer),
// and no "age".
TEST_F(DefaultDataFile, StoredLayoutOfAnotherShape)
{
    paKeyedBlob stored;
    stored.addField("playerId", 2);
    stored.addField("firstname", 16);
    stored.addField("skill3", 2);
    stored.addField("futureField", 37);
    const int32_t header = stored.headerSize();
    // The four widths make 2 + 16 + 2 + 37 = 57 bytes, and each record starts that far after the
    // one before.
    const int32_t stride = int32_t(stored.getDataSize());
    // The ids cover one byte (5), a value that needs both bytes (260 is 0x0104) and the last slot
    // of a table of 1800 (1799).
    const uint16_t ids[] = {5, 260, 1799};
    CDataBuffer buffer(header + 2 + 3 * stride);
    stored.writeHeader(&buffer, 0);
    const uint8_t count[2] = {0, 3};
    buffer.writeAt(header, count, 2);
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t base = header + 2 + i * stride;
        // Stored high byte first, like the count above: 260 becomes 1, 4.
        const uint8_t id[2] = {uint8_t(ids[i] >> 8), uint8_t(ids[i])};
        stored.writeField(&buffer, base, "playerId", id, 2);
        char name[16] = {};
        snprintf(name, sizeof(name), "P%u", ids[i]);
        stored.writeField(&buffer, base, "firstname", name, 16);
        const uint8_t skill[2] = {0, uint8_t(10 + i)};
        stored.writeField(&buffer, base, "skill3", skill, 2);
        // The leading bytes are non-zero so that a reader which strayed into this unknown field
        // would pick up wrong values instead of harmless zeros.
        const uint8_t junk[37] = {0xff, 0xff, 0xff};
        stored.writeField(&buffer, base, "futureField", junk, 37);
    }
    files.files[kPlayerFile].assign(buffer.data, buffer.data + buffer.size);
    auto players = tvtest::madePlayerManager(1800);
    players->loadDefaults(&files);
    ASSERT_EQ(players->getCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const CPlayer* p = players->getPlayer(ids[i]);
        ASSERT_NE(p, nullptr) << ids[i];
        char name[16];
        snprintf(name, sizeof(name), "P%u", ids[i]);
        EXPECT_STREQ(p->identity.firstname, name);
        EXPECT_EQ(p->skills.skills[3], 10 + i) << "read at the stored stride";
        // The expected age comes from a newly constructed player, so this check follows the
        // default if that changes.
        EXPECT_EQ(p->identity.age, CPlayer().identity.age) << "absent: the default";
    }
}

TEST_F(DefaultDataFile, DamagedTablesLeaveItEmpty)
{
    auto source = tvtest::madePlayerManager(300);
    fillPlayers(*source, 10);
    ASSERT_TRUE(source->saveDefaults(&files));
    const std::vector<uint8_t> good = files.files.at(kPlayerCopy);
    paKeyedBlob layout;
    CPlayerManager::declareProfileFields(&layout);
    // The count follows the header directly, the first record starts 2 bytes later, and playerId
    // lies at its own offset within that record. The damages below patch bytes through these
    // positions.
    const size_t countAt = size_t(layout.headerSize());
    const size_t firstId = countAt + 2 + size_t(layout.findField("playerId")->offset);
    const size_t stride = layout.getDataSize();

    // The lambdas capture nothing, so they convert to plain function pointers and get their
    // offsets as arguments. The count bytes 0xea, 0x60 make 60000 against a capacity of 300.
    // Cutting the file after five elements leaves half of the ten counted. Setting the third id
    // byte to 0x7f turns id 0 into 0x7f00, or 32512.
    struct Damage {
        const char* what;
        void (*apply)(std::vector<uint8_t>&, size_t countAt, size_t firstId, size_t stride);
    } damages[] = {
        {"a count above the capacity",
         [](std::vector<uint8_t>& b, size_t at, size_t, size_t) { b[at] = 0xea, b[at + 1] = 0x60; }},
        {"a count past the end",
         [](std::vector<uint8_t>& b, size_t at, size_t, size_t stride) { b.resize(at + 2 + 5 * stride); }},
        {"cut inside the header", [](std::vector<uint8_t>& b, size_t, size_t, size_t) { b.resize(20); }},
        {"an id outside the table",
         [](std::vector<uint8_t>& b, size_t, size_t id, size_t) { b[id + 2] = 0x7f; }},
        {"a repeated id",
         [](std::vector<uint8_t>& b, size_t, size_t id, size_t stride) {
             // The second record held id 3 and now repeats the first one's id 0. The other records
             // are intact, yet the table must still end up empty.
             memcpy(&b[id + stride], &b[id], 4);
         }},
    };
    for (const Damage& damage : damages) {
        // Each damage starts from a new copy of the good bytes, so a case can't be refused because
        // of an earlier one.
        std::vector<uint8_t> bytes = good;
        damage.apply(bytes, countAt, firstId, stride);
        std::unique_ptr<CDataBuffer> buffer(bufferOf(bytes));
        auto players = tvtest::madePlayerManager(300);
        // True means there is nothing more to do, not that records were read. A caller looping
        // until true, as SliceEqualsWhole does, would otherwise spin on a damaged file.
        EXPECT_TRUE(players->loadDefaultsContinue(buffer.get(), 0, 0.0f)) << damage.what << ": the load is over";
        EXPECT_EQ(players->getCount(), 0) << damage.what;
    }
    std::unique_ptr<CDataBuffer> buffer(bufferOf(good));
    auto players = tvtest::madePlayerManager(300);
    EXPECT_TRUE(players->loadDefaultsContinue(buffer.get(), int32_t(good.size()) + 1, 0.0f));
    EXPECT_EQ(players->getCount(), 0) << "a position past the end";
}

TEST_F(DefaultDataFile, AMissingFileStopsNamingIt)
{
    auto players = tvtest::madePlayerManager(10);
    // EXPECT_DEATH runs the statement in a child process and matches the text against its error
    // output, so this test goes on with players untouched.
    EXPECT_DEATH(players->loadDefaults(&files), "defaultdata/playermanager");
    EXPECT_DEATH(players->loadDefaults(nullptr), "no \"file\" file system");
}

TEST_F(DefaultDataFile, AFailedEditorCopyIsReported)
{
    auto players = tvtest::madePlayerManager(10);
    fillPlayers(*players, 3);
    files.writeLimit = 100;
    EXPECT_FALSE(players->saveDefaults(&files)) << "a short write";
    // Lifts the write limit so that the next save can fail through the refused open alone. That
    // one refusal is then used up, and the last save shows that the manager can still be saved
    // after the failures.
    files.writeLimit = -1;
    files.failOpens = 1;
    EXPECT_FALSE(players->saveDefaults(&files)) << "no file to write";
    EXPECT_FALSE(players->saveDefaults(nullptr));
    EXPECT_TRUE(players->saveDefaults(&files));
}

// The manager-record form, with a manager whose record nests an array of
// records: saved, shipped, loaded back; a cut file is refused.
TEST_F(DefaultDataFile, ManagerRecord)
{
    auto saved = std::make_unique<CFieldingManager>();
    saved->count = 2;
    snprintf(saved->fields[1].name, sizeof(saved->fields[1].name), "Slips");
    // The last of the nine positions, so an array cut short in the nested record would show.
    saved->fields[1].positions[8] = 42;
    saved->criteria[10].criteria = 0x81;
    ASSERT_TRUE(paSaveDefaultRecord(&files, "fieldingmanager", *saved));
    files.files["defaultdata/fieldingmanager"] = files.files.at("intermediate/common/defaultdata/fieldingmanager");
    auto loaded = std::make_unique<CFieldingManager>();
    ASSERT_TRUE(paLoadDefaultRecord(&files, "fieldingmanager", loaded.get()));
    EXPECT_EQ(loaded->count, 2);
    EXPECT_STREQ(loaded->fields[1].name, "Slips");
    EXPECT_EQ(loaded->fields[1].positions[8], 42);
    EXPECT_EQ(loaded->criteria[10].criteria, 0x81);

    // 40 bytes end inside the record's 54-byte header, so there is no layout to read by.
    files.files["defaultdata/fieldingmanager"].resize(40);
    auto cut = std::make_unique<CFieldingManager>();
    EXPECT_FALSE(paLoadDefaultRecord(&files, "fieldingmanager", cut.get()));
    // A missing file stops the program, whereas the damaged one above answers false and leaves the
    // decision to the caller.
    EXPECT_DEATH(paLoadDefaultRecord(&files, "nosuchmanager", cut.get()), "defaultdata/nosuchmanager");
}

// The fixed-run form: eight elements, no count, stepped by the stored
// element size.
TEST_F(DefaultDataFile, FixedRunOfEight)
{
    CPreSetField saved[8];
    for (int32_t i = 0; i < 8; ++i) {
        snprintf(saved[i].name, sizeof(saved[i].name), "Run %d", i);
        saved[i].positions[0] = uint8_t(10 * i);
    }
    ASSERT_TRUE(paSaveDefaultRun(&files, "playervisuals", saved));
    paKeyedBlob layout;
    CPreSetField::addKeyedLayout(&layout);
    // The header and eight elements account for the whole file, so a count written in front would
    // fail this check.
    EXPECT_EQ(files.files.at("intermediate/common/defaultdata/playervisuals").size(),
              size_t(layout.headerSize()) + 8 * layout.getDataSize());
    files.files["defaultdata/playervisuals"] = files.files.at("intermediate/common/defaultdata/playervisuals");
    CPreSetField loaded[8];
    ASSERT_TRUE(paLoadDefaultRun(&files, "playervisuals", loaded));
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(loaded[i].name, saved[i].name);
        EXPECT_EQ(loaded[i].positions[0], 10 * i);
    }

    // A stored element longer than ours: a field this layout lacks at its end.
    paKeyedBlob longer;
    CPreSetField::addKeyedLayout(&longer);
    // Eleven more bytes on each element: a reader stepping by its own size would drift by 11 bytes
    // an element and miss the positions from the second one on.
    longer.addField("laterField", 11);
    const int32_t header = longer.headerSize();
    const int32_t stride = int32_t(longer.getDataSize());
    CDataBuffer buffer(header + 8 * stride);
    longer.writeHeader(&buffer, 0);
    for (int32_t i = 0; i < 8; ++i)
        saved[i].writeKeyed(longer, &buffer, header + i * stride);
    files.files["defaultdata/playervisuals"].assign(buffer.data, buffer.data + buffer.size);
    CPreSetField wide[8];
    ASSERT_TRUE(paLoadDefaultRun(&files, "playervisuals", wide));
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(wide[i].positions[0], 10 * i) << "the stored stride";

    // The header stays whole and one element is gone, so the refusal has to come from comparing
    // the room left with eight stored strides.
    files.files["defaultdata/playervisuals"].resize(size_t(header + 7 * stride));
    CPreSetField seven[8];
    EXPECT_FALSE(paLoadDefaultRun(&files, "playervisuals", seven)) << "seven elements are not a run of eight";
    EXPECT_EQ(seven[0].name[0], 0) << "nothing read";
}

} // namespace

