// Profiles of an older version: the raw player table in the field "players"
// is converted into the player manager.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/playermanager/paLegacyPlayerImport.h"
#include "tests/support/metagame/player_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds the old raw player table byte by byte, stores it as a field of a keyed blob and checks
// what the import puts into a player manager. LegacyImage starts as a table of free slots and put
// fills one of them; a slot is a 4-byte id followed by the old record. Behind the slots stands a
// six-word header whose first word is the key that marks a free slot. The tests cover a missing
// field, replacement by id, refused records, a cut image and another empty key.
constexpr int32_t kSlot = kLegacyPlayerSlotBytes;

struct LegacyImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kLegacyPlayerImageBytes, 0);

    LegacyImage()
    {
        for (int32_t slot = 0; slot < kLegacyPlayerSlots; ++slot)
            putWord(slot * kSlot, -1);
        // The first word is the empty key, equal to the -1 just written into the slots. Were the
        // two different, the zeroed slots would read as taken. The last word is the slot's size in
        // bytes.
        const int32_t header[6] = {-1, 40, 30, 0, 1, kSlot};
        memcpy(&bytes[kLegacyPlayerSlots * kSlot], header, sizeof header);
    }
    void putWord(int32_t at, int32_t value) { memcpy(&bytes[size_t(at)], &value, 4); }
    // An older record of a player named surname, in the slot under id: the
    // statistics blocks filled with their number, their last two bytes 0xA0
    // and 0xB0, and the padding after the attributes dirty.
    void put(int32_t slot, int32_t id, const char* surname)
    {
        CPlayer source;
        source.id = id;
        writeFixedText(source.identity.firstname, "Yaw");
        writeFixedText(source.identity.surname, surname);
        source.identity.age = 31;
        source.sharing.sharingId = 4242;
        uint8_t* at = &bytes[size_t(slot * kSlot)];
        memcpy(at, &id, 4);
        // The first 340 bytes are laid out as in today's CPlayer and can be copied whole. After
        // them the old record has 14 blocks of 42 bytes, 588 in all, which puts the sharing data
        // at 340 + 588 = 928.
        memcpy(at + 4, &source, 340);
        memset(at + 4 + 73, 0xEE, 3);
        for (int32_t block = 0; block < 14; ++block) {
            uint8_t* from = at + 4 + 340 + 42 * block;
            memset(from, block + 1, 42);
            from[40] = 0xA0;
            from[41] = 0xB0;
        }
        memcpy(at + 4 + 928, &source.sharing, 16);
    }
};

// A keyed blob holding the image (cut to size bytes) beside another field.
struct LegacyBlob {
    paKeyedBlob schema;
    std::unique_ptr<CDataBuffer> buffer;
    int32_t base = 0;

    LegacyBlob(const LegacyImage* image, int32_t size = kLegacyPlayerImageBytes)
    {
        schema.addField("version", 4);
        if (image)
            schema.addField(kLegacyPlayersField, uint32_t(size));
        // The fields must be declared before this point, since both sizes and the header are made
        // from them. Without an image the blob holds the version field alone.
        buffer = std::make_unique<CDataBuffer>(schema.headerSize() + int32_t(schema.getDataSize()));
        base = schema.writeHeader(buffer.get(), 0);
        // The size may be smaller than the image but not larger, as this many bytes are taken from
        // it.
        if (image)
            schema.writeField(buffer.get(), base, kLegacyPlayersField, image->bytes.data(), size);
    }
};

CPlayer* namedPlayer(CPlayerManager& players, int32_t id, const char* surname)
{
    CPlayer* player = tvtest::addPlayerAt(players, id);
    writeFixedText(player->identity.surname, surname);
    return player;
}

TEST(LegacyPlayerImport, ProfileWithoutTheFieldLeavesTheTableAsItWas)
{
    auto players = tvtest::madePlayerManager();
    namedPlayer(*players, 17, "Kept");
    // A missing field is no failure: the import answers true and touches nothing.
    const LegacyBlob blob(nullptr);
    EXPECT_TRUE(importLegacyPlayerTable(blob.schema, blob.buffer.get(), blob.base, players.get()));
    EXPECT_EQ(players->getCount(), 1);
    EXPECT_STREQ(players->getPlayer(17)->identity.surname, "Kept");
}

TEST(LegacyPlayerImport, StoredPlayerReplacesThePlayerOfItsId)
{
    auto players = tvtest::madePlayerManager();
    namedPlayer(*players, 17, "Old");
    namedPlayer(*players, 18, "Neighbour");
    LegacyImage image;
    // Slot and id are unrelated. Player 17 is replaced in place, 18 stays and 2400 is new, which
    // makes the count 3.
    image.put(5, 17, "New");
    image.put(39, 2400, "Last");
    const LegacyBlob blob(&image);
    ASSERT_TRUE(importLegacyPlayerTable(blob.schema, blob.buffer.get(), blob.base, players.get()));
    EXPECT_EQ(players->getCount(), 3);
    const CPlayer* read = players->getPlayer(17);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->id, 17);
    EXPECT_STREQ(read->identity.surname, "New");
    EXPECT_EQ(read->identity.age, 31);
    EXPECT_EQ(read->sharing.sharingId, 4242);
    EXPECT_STREQ(players->getPlayer(18)->identity.surname, "Neighbour");
    EXPECT_STREQ(players->getPlayer(2400)->identity.surname, "Last") << "the fortieth slot is read";

    const CPlayer fresh;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(read);
    const uint8_t* freshBytes = reinterpret_cast<const uint8_t*>(&fresh);
    EXPECT_EQ(memcmp(bytes + 73, freshBytes + 73, 3), 0) << "the padding is not copied";
    for (int32_t block = 0; block < 14; ++block) {
        // Blocks have grown from 42 to 44 bytes by two bytes put in at 40, so the old bytes 40 and
        // 41 are now 42 and 43. Block 1 moves from 340 + 42 = 382 to 340 + 44 = 384.
        const uint8_t* b = bytes + 340 + 44 * block;
        EXPECT_EQ(b[0], block + 1);
        EXPECT_EQ(b[39], block + 1) << "bytes 0 to 39 keep their places";
        EXPECT_EQ(memcmp(b + 40, freshBytes + 340 + 44 * block + 40, 2), 0) << "the new count keeps its default";
        EXPECT_EQ(b[42], 0xA0);
        EXPECT_EQ(b[43], 0xB0);
    }
}

TEST(LegacyPlayerImport, IdsAndRecordsFromTheFileAreChecked)
{
    auto players = tvtest::madePlayerManager();
    LegacyImage image;
    image.put(0, 5000, "TooHigh");
    image.put(1, -7, "Negative");
    image.put(2, 30, "Sound");
    image.put(3, 31, "Damaged");
    // The 4 skips the slot's key and the 8 leads to the first name in the record.
    memset(&image.bytes[3 * kSlot + 4 + 8], 'x', 16); // a first name without its end
    const LegacyBlob blob(&image);
    // False reports that something was refused; it does not undo the sound player already taken.
    EXPECT_FALSE(importLegacyPlayerTable(blob.schema, blob.buffer.get(), blob.base, players.get()));
    EXPECT_EQ(players->getCount(), 1) << "only the sound player is taken";
    EXPECT_STREQ(players->getPlayer(30)->identity.surname, "Sound");
}

TEST(LegacyPlayerImport, ShortImageAndStoredEmptyKey)
{
    // A field holding only the first two slots: the rest read as free.
    auto players = tvtest::madePlayerManager();
    LegacyImage image;
    image.put(0, 40, "First");
    image.put(2, 42, "Beyond");
    // The cut also takes away the header with the empty key, yet slot 1 with its -1 must still
    // read as free.
    const LegacyBlob shortBlob(&image, 2 * kSlot);
    EXPECT_TRUE(importLegacyPlayerTable(shortBlob.schema, shortBlob.buffer.get(), shortBlob.base, players.get()));
    EXPECT_EQ(players->getCount(), 1);
    EXPECT_NE(players->getPlayer(40), nullptr);

    // The image's own empty key marks the free slots.
    auto keyed = tvtest::madePlayerManager();
    LegacyImage zeroKeyed;
    // With -1 taken as the fixed empty key, these zero keys would read as players with id 0.
    for (int32_t slot = 0; slot < kLegacyPlayerSlots; ++slot)
        zeroKeyed.putWord(slot * kSlot, 0);
    zeroKeyed.putWord(kLegacyPlayerSlots * kSlot, 0);
    zeroKeyed.put(7, 77, "Seventh");
    const LegacyBlob blob(&zeroKeyed);
    EXPECT_TRUE(importLegacyPlayerTable(blob.schema, blob.buffer.get(), blob.base, keyed.get()));
    EXPECT_EQ(keyed->getCount(), 1);
    EXPECT_STREQ(keyed->getPlayer(77)->identity.surname, "Seventh");
}

} // namespace
