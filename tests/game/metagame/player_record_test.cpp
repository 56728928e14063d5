// The player record: its network image, its keyed form with the appearance
// layout, older stored forms, downloads and peer images, the names, order,
// comparisons and censoring; the two appearance layout tables.
#include "engine/asset/content/paStringTable.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/characters/CCricketUniformVisualConfig.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/players/CPlayerSerialisable.h"
#include "game/metagame/records/paVisualLayouts.h"
#include "game/online/CStringVerification.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- Helpers

// A blob declared by add, written by write into a buffer of its size.
struct Saved {
    // The field table this image was written with. Tests look fields up here to find their offset
    // and size in the buffer.
    paKeyedBlob blob;
    // Made by saveWith and deleted by the destructor. Pass a Saved by pointer or reference,
    // because a copied one would delete the same buffer a second time.
    CDataBuffer* buffer = nullptr;
    // Where the field data starts, just after the header. A field's offset counts from here, so
    // its first byte is data[base + offset].
    int32_t base = 0;
    ~Saved() { delete buffer; }
};

// Add must declare every field before anything is measured, since the buffer is allocated once to
// the exact size. The header goes in first and yields the base that write needs. Use a fresh Saved
// for each call: a second call on the same one would replace the buffer pointer without deleting
// the first buffer.
template <class Add, class Write>
void saveWith(Saved* saved, Add add, Write write)
{
    add(&saved->blob);
    const int32_t size = saved->blob.headerSize() + int32_t(saved->blob.getDataSize());
    saved->buffer = new CDataBuffer(size);
    saved->base = saved->blob.writeHeader(saved->buffer, 0);
    write(saved->blob, saved->buffer, saved->base);
}

// Reads the header just written back into a fresh table, as a loader does.
template <class Read>
bool loadWith(const Saved& saved, Read read)
{
    // This table is filled from the buffer alone, so read sees the names and sizes the writer
    // stored, not the ones the current layout declares. That is what lets the older-layout tests
    // present missing, narrower or wider fields.
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(saved.buffer, 0);
    // With an unreadable header there is no base to read from, so read is never called and its
    // target keeps its contents.
    if (header == paKeyedBlob::kError)
        return false;
    return read(static_cast<const paKeyedBlob&>(stored), saved.buffer, header);
}

// Takes the name builder as a member pointer, so the short and the scorecard name run through the
// same buffer handling. The returned std::string copies the characters out before the local
// storage goes away.
std::string shortName(const CPlayerIdentity& identity, void (CPlayerIdentity::*build)(paFixedString*) const)
{
    char storage[65];
    paFixedString text;
    text.init(storage, 64);
    (identity.*build)(&text);
    return text.c_str();
}

// The offset of the first byte that differs, or the size when none does.
size_t firstDifference(const CPlayer& a, const CPlayer& b)
{
    // The comparison runs over raw memory, padding and the tails of text fields included, so two
    // players count as equal only when all their bytes agree. Callers compare the result with
    // sizeof(CPlayer), and a failure then prints the offset to look at.
    const uint8_t* x = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(&b);
    size_t i = 0;
    while (i < sizeof(CPlayer) && x[i] == y[i])
        ++i;
    return i;
}

// The player with the appearance bytes that no saved field names zeroed:
// what its keyed form reads back as.
CPlayer withoutUnsavedAppearance(CPlayer player)
{
    // Offsets here count from the start of the appearance record, not of the player. The list has
    // to agree with the unnamed bytes in the character layout test; a byte that gains a field must
    // leave both. The player comes in by value, so the caller's own is not changed.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&player.visual);
    for (int32_t i : {5, 11, 78, 79, 234, 235})
        bytes[i] = 0;
    for (int32_t i = 46; i <= 63; ++i)
        bytes[i] = 0;
    return player;
}

// Everything but the two names and the id keeps its constructor value. The id defaults to 0 here,
// whereas a plain CPlayer starts at -1.
CPlayer namedPlayer(const char* first, const char* second, int32_t id = 0)
{
    CPlayer p;
    writeFixedText(p.identity.firstname, first);
    writeFixedText(p.identity.surname, second);
    p.id = id;
    return p;
}

// ---- Layout tables

// Every byte of the record is named by exactly one field (a 16-bit field
// names two), except those listed.
void expectCoverage(std::span<const paSchemaField> layout, int32_t recordSize, const std::set<int32_t>& unnamed)
{
    // Counts how many fields claim each byte. A 16-bit field at offset 6 adds one to bytes 6 and
    // 7, so an overlap shows up as 2 and a gap as 0.
    std::vector<int32_t> named(size_t(recordSize), 0);
    std::set<std::string> names;
    for (const paSchemaField& field : layout) {
        EXPECT_TRUE(names.insert(field.name).second) << "twice: " << field.name;
        ASSERT_TRUE(field.size == 1 || field.size == 2) << field.name;
        for (int32_t i = 0; i < field.size; ++i) {
            // This has to stop the helper before the increment below, which would otherwise write
            // past the end of the vector. An ASSERT in a helper returns from the helper only, and
            // the calling test carries on.
            ASSERT_LT(int32_t(field.offset) + i, recordSize) << field.name;
            ++named[size_t(field.offset) + size_t(i)];
        }
    }
    // The check works in both directions: a byte outside the exception list must be claimed once,
    // and a byte on the list must not be claimed at all, so a stale exception fails too.
    for (int32_t i = 0; i < recordSize; ++i)
        EXPECT_EQ(named[size_t(i)], unnamed.count(i) ? 0 : 1) << "record byte " << i;
}

// Returns a pointer into the layout's own storage, or null when no field has the name.
const paSchemaField* layoutField(std::span<const paSchemaField> layout, const char* name)
{
    for (const paSchemaField& field : layout)
        if (strcmp(field.name, name) == 0)
            return &field;
    return nullptr;
}

TEST(LayoutTable, CharacterTableNamesEachSavedByteOnce)
{
    const std::span<const paSchemaField> layout = characterVisualLayout();
    ASSERT_EQ(layout.size(), 211u);
    // Six single bytes and the run 46 to 63 make 24 unnamed bytes. That leaves 236 - 24 = 212
    // named bytes for 211 fields, so exactly one field is two bytes wide: common.hair_mdl.
    std::set<int32_t> unnamed = {5, 11, 78, 79, 234, 235};
    for (int32_t i = 46; i <= 63; ++i)
        unnamed.insert(i);
    expectCoverage(layout, 236, unnamed);
    EXPECT_STREQ(layout[0].name, "common.version_sli");
    EXPECT_STREQ(layout[210].name, "useTeamColour_opt");
    // Spot checks that tie names to places. The coverage check alone would still pass if two
    // one-byte fields had swapped offsets.
    const struct {
        const char* name;
        uint32_t offset;
        int32_t size;
    } cases[] = {
        {"common.hair_mdl", 6, 2},
        {"common.bodyShape.chest_sli", 68, 1},
        {"common.bodyShape.hands_sli", 75, 1},
        {"common.sweatbands_mat3", 41, 1},
        {"common.shoes_var", 13, 1},
        {"battingKit.lenst_sli", 104, 1},
        {"fieldingKit.eyewear_mdl", 117, 1},
        {"batterOpt_opt", 127, 1},
        {"headBlendShapes.morph63_sli", 193, 1},
        {"sponsorship.equipmentSponsor_var", 195, 1},
        {"skinOptions.age_sli", 213, 1},
        {"skinOptions.cgearCol_mat2", 203, 1},
        {"skinOptions.eyelashes_sli", 232, 1},
    };
    for (const auto& c : cases) {
        const paSchemaField* field = layoutField(layout, c.name);
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_EQ(field->offset, c.offset) << c.name;
        EXPECT_EQ(field->size, c.size) << c.name;
    }
}

TEST(LayoutTable, UniformTableNamesEachSavedByteOnce)
{
    const std::span<const paSchemaField> layout = uniformVisualLayout();
    ASSERT_EQ(layout.size(), 65u);
    // 67 bytes less the two unnamed ones is 65, the number of fields, so every uniform field is a
    // single byte.
    expectCoverage(layout, 67, {50, 53});
    EXPECT_STREQ(layout[0].name, "version_sli");
    // The table's order is not the order in memory: the version comes first in the table but sits
    // in the last byte of the record.
    EXPECT_EQ(layout[0].offset, 66u);
    EXPECT_STREQ(layout[1].name, "helmet_mdl");
    EXPECT_EQ(layoutField(layout, "hat_mdl")->offset, 0u);
    EXPECT_EQ(layoutField(layout, "hat_var")->offset, 1u);
    EXPECT_EQ(layoutField(layout, "hat_mat0")->offset, 2u);
    EXPECT_EQ(layoutField(layout, "numberColours_mat1")->offset, 65u);
}

// The layout is a parameter so that a test can save a cut-down set of fields, while readAppearance
// always reads with the full current one.
void saveAppearance(Saved* saved, const CCricketCharacterVisualConfig& visual,
                    std::span<const paSchemaField> layout)
{
    saveWith(
        saved, [&](paKeyedBlob* blob) { addSchemaFields(*blob, layout.data(), layout.size()); },
        [&](const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) {
            writeSchemaFields(blob, buffer, base, &visual, layout.data(), layout.size());
        });
}

bool readAppearance(const Saved& saved, CCricketCharacterVisualConfig* visual)
{
    // Clears the constructor's values first. A byte that no field names then reads as 0 and cannot
    // be mistaken for one that was restored.
    memset(static_cast<void*>(visual), 0, sizeof *visual);
    const std::span<const paSchemaField> layout = characterVisualLayout();
    return loadWith(saved, [&](const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base) {
        return readSchemaFields(blob, buffer, base, visual, layout.data(), layout.size());
    });
}

TEST(LayoutTable, HairModelIsSavedAsTwoBigEndianBytes)
{
    CCricketCharacterVisualConfig visual;
    // 300 is 0x012C, too large for one byte, so both halves of the field matter: the high byte
    // 0x01 must be stored first and 0x2C after it.
    visual.common.hair.setStoredValue(300);
    Saved saved;
    saveAppearance(&saved, visual, characterVisualLayout());
    const paKeyedBlobField* field = saved.blob.findField("common.hair_mdl");
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->size, 2u);
    EXPECT_EQ(saved.buffer->data[saved.base + int32_t(field->offset)], 0x01);
    EXPECT_EQ(saved.buffer->data[saved.base + int32_t(field->offset) + 1], 0x2C);
    CCricketCharacterVisualConfig read;
    ASSERT_TRUE(readAppearance(saved, &read));
    EXPECT_EQ(read.common.hair.storedValue(), 300);
}

TEST(LayoutTable, WrittenAppearanceReadsBackNamedBytesOnly)
{
    CCricketCharacterVisualConfig visual;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&visual);
    // Byte i gets i + 1, so the 236 bytes hold 1 to 236. All are different and none is zero, so a
    // dropped byte or two swapped ones cannot go unnoticed.
    for (int32_t i = 0; i < int32_t(sizeof visual); ++i)
        bytes[i] = uint8_t(i + 1);
    Saved saved;
    saveAppearance(&saved, visual, characterVisualLayout());
    CCricketCharacterVisualConfig read;
    ASSERT_TRUE(readAppearance(saved, &read));
    const uint8_t* got = reinterpret_cast<const uint8_t*>(&read);
    for (int32_t i = 0; i < int32_t(sizeof read); ++i) {
        const bool unnamed = i == 5 || i == 11 || (i >= 46 && i <= 63) || i == 78 || i == 79 || i >= 234;
        EXPECT_EQ(got[i], unnamed ? 0 : bytes[i]) << "record byte " << i;
    }
}

TEST(LayoutTable, AStoredAppearanceWithoutSkinOptionsReadsThemAsZero)
{
    CCricketCharacterVisualConfig visual;
    memset(static_cast<void*>(&visual), 9, sizeof visual);
    const std::span<const paSchemaField> layout = characterVisualLayout();
    // Builds the layout of a record saved before the skin fields existed by leaving out each name
    // that starts with the 12 characters "skinOptions.". That removes 38 one-byte fields, which
    // cover record bytes 196 to 233.
    std::vector<paSchemaField> older;
    for (const paSchemaField& field : layout)
        if (strncmp(field.name, "skinOptions.", 12) != 0)
            older.push_back(field);
    ASSERT_EQ(older.size(), 211u - 38u);
    Saved saved;
    saveAppearance(&saved, visual, older);
    CCricketCharacterVisualConfig read;
    ASSERT_TRUE(readAppearance(saved, &read));
    const uint8_t* got = reinterpret_cast<const uint8_t*>(&read);
    for (int32_t i = 196; i < 234; ++i)
        EXPECT_EQ(got[i], 0) << "skin byte " << i;
    EXPECT_EQ(read.common.ethnicity, 9) << "the other groups read as stored";
}

TEST(LayoutTable, UniformSavesVersionAndHatModelByName)
{
    CCricketUniformVisualConfig kit;
    kit.version = 3;
    kit.hat.option = 17;
    const std::span<const paSchemaField> layout = uniformVisualLayout();
    Saved saved;
    saveWith(
        &saved, [&](paKeyedBlob* blob) { addSchemaFields(*blob, layout.data(), layout.size()); },
        [&](const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) {
            writeSchemaFields(blob, buffer, base, &kit, layout.data(), layout.size());
        });
    // A missing field gives -1, which no stored byte can equal, so the expectation fails cleanly
    // instead of following a null pointer.
    const auto byteOf = [&](const char* name) {
        const paKeyedBlobField* field = saved.blob.findField(name);
        return field ? int(saved.buffer->data[saved.base + int32_t(field->offset)]) : -1;
    };
    EXPECT_EQ(byteOf("version_sli"), 3);
    EXPECT_EQ(byteOf("hat_mdl"), 17);
}

// ---- The network image

TEST(PlayerRecord, WireImage)
{
    // The values are picked to expose misplaced or reversed bytes: 0x01020304 has four different
    // bytes, and the attribute and skill runs rise by one for each entry.
    CPlayer player;
    player.id = 0x01020304;
    player.identity.commentaryNickname = 0x0102;
    player.identity.commentaryName = 2690;
    writeFixedText(player.identity.firstname, "John");
    writeFixedText(player.identity.surname, "Smith");
    writeFixedText(player.identity.shirtName, "SMITHY");
    player.identity.voice = 14;
    player.identity.bowlType = 4;
    player.identity.age = 33;
    player.identity.nationality = 190;
    player.identity.mentality = 5;
    player.identity.shirtNumber = 77;
    player.identity.setBattingHandedness(kHand_Right);
    player.identity.setFlag(CPlayerIdentity::kBowlExertion, true);
    for (int32_t i = 0; i < 13; ++i)
        player.attributes.values[i] = uint8_t(50 + i);
    for (int32_t i = 0; i < 12; ++i)
        player.skills.skills[i] = uint16_t(1000 + i);
    player.setFlag(CPlayer::kMyPlayer);
    player.onDiscId = 0xBEEF;
    player.baseCareerStats[1].matchesPlayed = 0x0A0B;
    player.earnedInternationalCareerStats[2].matchesPlayed = 7;
    player.sharing.sequenceNumber = 0x1234;
    player.sharing.originalAuthor = 11;
    player.sharing.currentAuthor = -1;
    player.sharing.sharingId = 0x55667788;

    // The expected image is written by hand at fixed offsets instead of with offsetof, so moving a
    // member of the record fails the test. Bytes not set below stay zero and are compared as well,
    // which covers the text tails and gaps such as bytes 73 to 75 and 337.
    std::vector<uint8_t> golden(972, 0);
    // The low byte goes first, as the record lies in memory on a little-endian host. The keyed
    // form differs here, since it stores its numbers high byte first.
    const auto put16 = [&](int32_t at, uint16_t v) {
        golden[size_t(at)] = uint8_t(v);
        golden[size_t(at) + 1] = uint8_t(v >> 8);
    };
    const auto put32 = [&](int32_t at, uint32_t v) {
        for (int32_t i = 0; i < 4; ++i)
            golden[size_t(at + i)] = uint8_t(v >> (8 * i));
    };
    // Copies the characters without their terminator; the zeros already in the image end the text
    // and pad the rest of its field.
    const auto putText = [&](int32_t at, const char* text) { memcpy(&golden[size_t(at)], text, strlen(text)); };
    put32(0, 0x01020304);
    put16(4, 0x0102);
    put16(6, 2690);
    putText(8, "John");
    putText(24, "Smith");
    putText(40, "SMITHY");
    golden[53] = 14;
    golden[54] = 4;
    golden[55] = 33;
    golden[56] = 190;
    golden[57] = 5;
    golden[58] = 77;
    golden[59] = 0x05; // right-handed batting, exertion
    for (int32_t i = 0; i < 13; ++i)
        golden[size_t(60 + i)] = uint8_t(50 + i);
    // The appearance is its own record, stored as it is.
    CCricketCharacterVisualConfig visual;
    // The test never touches the player's appearance, so a default record marked with the current
    // version must match it. Its version is byte 45 of the appearance, which is byte 121 of the
    // player.
    visual.markCurrentVersion();
    memcpy(&golden[76], &visual, 236);
    ASSERT_EQ(golden[76 + 45], 7) << "the current appearance version";
    for (int32_t i = 0; i < 12; ++i)
        put16(312 + 2 * i, uint16_t(1000 + i));
    // Bit 0 is set by the constructor and bit 6 by setFlag(kMyPlayer) above, giving 0x01 + 0x40 =
    // 0x41.
    golden[336] = 0x41; // strings valid, my player
    put16(338, 0xBEEF);
    // Career blocks lie 44 bytes apart with matchesPlayed at the front. Block 1 of the base career
    // stats is at 340 + 44 = 384, and block 2 of the earned international stats at 824 + 88 = 912.
    // That last block ends at 956, where the sharing information begins.
    put16(340 + 44, 0x0A0B);
    put16(824 + 2 * 44, 7);
    put16(956, 0x1234);
    put32(960, 11);
    put32(964, 0xFFFFFFFF);
    put32(968, 0x55667788);

    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&player);
    // Uses EXPECT so that one run lists every differing byte, and casts to int so that they print
    // as numbers instead of characters.
    for (size_t i = 0; i < golden.size(); ++i)
        EXPECT_EQ(int(bytes[i]), int(golden[i])) << "byte " << i;
}

TEST(PlayerRecord, NewPlayerDefaults)
{
    const CPlayer p;
    EXPECT_EQ(p.id, -1);
    // The value that the Lua side calls NOT_SHIPPED_ON_DISC. It is the largest 16-bit number, so 0
    // stays usable as a disc id.
    EXPECT_EQ(p.onDiscId, 65535);
    EXPECT_EQ(p.flags, 1);
    EXPECT_EQ(p.visual.common.version, 7);
    EXPECT_EQ(p.identity.voice, 1);
    EXPECT_EQ(p.identity.age, 24);
    EXPECT_EQ(p.identity.shirtNumber, 1);
    EXPECT_EQ(p.sharing.sequenceNumber, 0);
    EXPECT_EQ(p.sharing.originalAuthor, -1);
    EXPECT_EQ(p.sharing.currentAuthor, -1);
    EXPECT_EQ(p.sharing.sharingId, -1);
}

// ---- The keyed form

void savePlayer(Saved* saved, const CPlayer& player)
{
    // The layout and the writer both come from CPlayer and must stay in step, because the buffer
    // is sized from what addKeyedLayout declares before writeKeyed fills it.
    saveWith(saved, CPlayer::addKeyedLayout, [&](const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) {
        player.writeKeyed(blob, buffer, base);
    });
}

bool readPlayer(const Saved& saved, CPlayer* player)
{
    return loadWith(saved, [&](const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base) {
        return player->readKeyed(blob, buffer, base);
    });
}

TEST(PlayerRecord, KeyedFormReadsBackEveryField)
{
    CPlayer player;
    for (uint8_t& value : player.attributes.values)
        value = 50; // below 50 reads back raised
    // What the read should give back: the saved player less the appearance bytes that have no
    // field. Comparing with the player itself would fail on those bytes if any of them is not
    // zero.
    const CPlayer fresh = withoutUnsavedAppearance(player);
    Saved saved;
    savePlayer(&saved, player);
    // The target starts with a different name, age, disc id and flags, so a field that the read
    // forgot to set would show up as a difference from the fresh player.
    CPlayer read = namedPlayer("Other", "Record", 5);
    read.identity.age = 80;
    read.onDiscId = 3;
    read.flags = 0xF0;
    ASSERT_TRUE(readPlayer(saved, &read));
    read.id = -1; // the id is the table's, not the record's
    EXPECT_EQ(firstDifference(read, fresh), sizeof(CPlayer));
    EXPECT_EQ(read.onDiscId, 65535);
    EXPECT_EQ(read.flags, 1);
    EXPECT_EQ(saved.blob.getFieldCount(), 627) << "a player table adds its \"playerId\" to these";

    // A full player, every part set.
    player = namedPlayer("Mary Ann", "Lee", 9);
    for (uint8_t& value : player.attributes.values)
        value = 60;
    player.identity.commentaryName = 2000;
    player.identity.bowlType = 3;
    player.identity.setBowlingHandedness(kHand_Right);
    player.visual.common.hair.setStoredValue(300);
    player.visual.skinOptions.age = 40;
    for (int32_t i = 0; i < 12; ++i)
        player.skills.skills[i] = uint16_t(100 * i);
    // All eight flag bits must survive the keyed form. A download behaves differently and drops
    // two of them.
    player.flags = 0xFF;
    player.onDiscId = 1799;
    player.earnedCareerStats[3].matchesPlayed = 12;
    player.baseInternationalCareerStats[2].ducks = 3;
    player.sharing = {7, 0, 100, 200, 300};
    Saved full;
    savePlayer(&full, player);
    CPlayer back;
    ASSERT_TRUE(readPlayer(full, &back));
    // The keyed record carries no id, so it is copied over before the whole-record comparison;
    // otherwise the first four bytes would differ.
    back.id = player.id;
    EXPECT_EQ(firstDifference(back, withoutUnsavedAppearance(player)), sizeof(CPlayer));
}

// A record saved with only some of the fields (an older layout).
struct OlderField {
    // The length of bytes becomes the stored width of the field, so a test can save a field
    // narrower or wider than the current layout has it. The bytes are stored as given, so numbers
    // must already be in the order the field uses.
    const char* name;
    std::vector<uint8_t> bytes;
};

// Both steps walk the same list, so each field is written with exactly the size it was declared
// with. An empty list gives a record that has a header and no fields.
void saveOlder(Saved* saved, const std::vector<OlderField>& fields)
{
    saveWith(
        saved,
        [&](paKeyedBlob* blob) {
            for (const OlderField& f : fields)
                blob->addField(f.name, uint32_t(f.bytes.size()));
        },
        [&](const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) {
            for (const OlderField& f : fields)
                blob.writeField(buffer, base, f.name, f.bytes.data(), int32_t(f.bytes.size()));
        });
}

// High byte first: for i = 0 the shift is 56. 2000 is 0x7D0, so it becomes six zero bytes followed
// by 07 D0.
std::vector<uint8_t> be64(uint64_t v)
{
    std::vector<uint8_t> b(8);
    for (int32_t i = 0; i < 8; ++i)
        b[size_t(i)] = uint8_t(v >> (56 - 8 * i));
    return b;
}

// Low byte first, for the older times that were stored in host order: 0x100 becomes 00 01 and six
// zeros.
std::vector<uint8_t> le64(uint64_t v)
{
    std::vector<uint8_t> b(8);
    for (int32_t i = 0; i < 8; ++i)
        b[size_t(i)] = uint8_t(v >> (8 * i));
    return b;
}

TEST(PlayerRecord, OlderLayoutReads)
{
    Saved saved;
    saveOlder(&saved, {
                          {"firstname", {'A', 'l', 0}},
                          {"surname", std::vector<uint8_t>(16, 'Z')}, // fills its field
                          {"height", {30}},
                          {"weight", {0, 70}},             // stored wider
                          {"common.hair_mdl", {5}},        // stored narrower
                          {"common.version_sli", {7}},
                          {"timeOfLastEditRaw", be64(2000)},
                          {"timeOfLastUploadRaw", be64(1000)},
                          {"flag3", {0}},
                          {"sharingPlayerId", {0, 0, 1, 0}},
                      });
    CPlayer read;
    // Set to a value the saved record does not contain, so the 0 expected below can only come from
    // the read clearing an absent appearance field, not from leaving it alone.
    read.visual.skinOptions.age = 99;
    ASSERT_TRUE(readPlayer(saved, &read));
    EXPECT_STREQ(read.identity.firstname, "Al");
    // The 16 stored characters leave no room for an end in a 16-byte field, so the last one gives
    // way to the terminator and 15 remain.
    EXPECT_EQ(std::string(read.identity.surname), std::string(15, 'Z')) << "ended inside its field";
    // Absent fields do not all behave alike. Age, voice, shirt number and disc id come out at a
    // new player's defaults, attributes read 0 and are then raised to 50, and appearance fields
    // read 0.
    EXPECT_EQ(read.identity.age, 24);
    EXPECT_EQ(read.identity.voice, 1);
    EXPECT_EQ(read.identity.shirtNumber, 1);
    EXPECT_EQ(read.onDiscId, 65535);
    EXPECT_EQ(read.attributes.values[0], 50) << "height 30 is raised to 50";
    // The stored width decides how a number is read: the two bytes 0 and 70 give 70, and the
    // single byte 5 gives hair model 5 although the field now takes two.
    EXPECT_EQ(read.attributes.values[1], 70);
    EXPECT_EQ(read.attributes.values[2], 50) << "absent reads 0, raised to 50";
    EXPECT_EQ(read.visual.common.hair.storedValue(), 5);
    EXPECT_EQ(read.visual.skinOptions.age, 0) << "an absent appearance field reads 0";
    EXPECT_EQ(read.visual.common.version, 7);
    // The record also stores flag3 as 0, so the set flag has to come from the two times: the edit
    // at 2000 is later than the upload at 1000.
    EXPECT_TRUE(read.testFlag(CPlayer::kLocallyEditedSinceLastUpload)) << "edited after the last upload";
    EXPECT_FALSE(read.testFlag(CPlayer::kStringsValidForOnline)) << "absent flags read clear";
    EXPECT_EQ(read.sharing.sharingId, 256) << "the older name of the sharing id";
    EXPECT_EQ(read.sharing.currentAuthor, -1);
}

TEST(PlayerRecord, OlderEditAndUploadTimes)
{
    // The edited mark has three possible sources. The host-order pair wins over the raw pair, and
    // flag3 counts when no times are stored. Equal times mean not edited. The unsigned row
    // compares all ones with 1, which a signed comparison would take as -1 and call earlier. The
    // 0x100 and 0xFF row proves the byte order: read high byte first, the edit would be the
    // smaller number.
    const struct {
        const char* what;
        std::vector<OlderField> fields;
        bool edited;
    } cases[] = {
        {"raw, edit later", {{"timeOfLastEditRaw", be64(5)}, {"timeOfLastUploadRaw", be64(4)}}, true},
        {"raw, edit earlier", {{"timeOfLastEditRaw", be64(4)}, {"timeOfLastUploadRaw", be64(5)}}, false},
        {"raw, equal", {{"timeOfLastEditRaw", be64(5)}, {"timeOfLastUploadRaw", be64(5)}}, false},
        {"raw, compared unsigned", {{"timeOfLastEditRaw", be64(~0ull)}, {"timeOfLastUploadRaw", be64(1)}}, true},
        {"host order, edit later", {{"timeOfLastEdit", le64(0x100)}, {"timeOfLastUpload", le64(0xFF)}}, true},
        {"host order wins over raw",
         {{"timeOfLastEdit", le64(1)},
          {"timeOfLastUpload", le64(2)},
          {"timeOfLastEditRaw", be64(9)},
          {"timeOfLastUploadRaw", be64(1)}},
         false},
        {"flag3 alone", {{"flag3", {1}}}, true},
        {"none", {}, false},
    };
    for (const auto& c : cases) {
        Saved saved;
        saveOlder(&saved, c.fields);
        CPlayer read;
        ASSERT_TRUE(readPlayer(saved, &read)) << c.what;
        EXPECT_EQ(read.testFlag(CPlayer::kLocallyEditedSinceLastUpload), c.edited) << c.what;
        // The times are read, never written.
        paKeyedBlob layout;
        CPlayer::addKeyedLayout(&layout);
        EXPECT_EQ(layout.findField("timeOfLastEditRaw"), nullptr);
    }
}

TEST(PlayerRecord, SharingInformationOlderNames)
{
    // The id has been saved under three names. With only one present, that one is used; with both
    // sharingId and sharingPlayerId present, the latter wins, so 8 is expected and not 5. With
    // none, the id becomes -1.
    const struct {
        std::vector<OlderField> fields;
        int32_t sharingId;
    } cases[] = {
        {{}, -1},
        {{{"sharingId", {0, 0, 0, 5}}}, 5},
        {{{"sharingTeamId", {0, 0, 0, 6}}}, 6},
        {{{"sharingId", {0, 0, 0, 5}}, {"sharingPlayerId", {0, 0, 0, 8}}}, 8},
    };
    for (const auto& c : cases) {
        Saved saved;
        saveOlder(&saved, c.fields);
        CSharingInformation sharing;
        // A leftover 99 would show that an absent id had been skipped instead of set to -1.
        sharing.sharingId = 99;
        ASSERT_TRUE(loadWith(saved, [&](const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base) {
            return sharing.readKeyed(blob, buffer, base);
        }));
        EXPECT_EQ(sharing.sharingId, c.sharingId);
        EXPECT_EQ(sharing.originalAuthor, -1);
    }
}

// ---- Downloads

TEST(PlayerRecord, DownloadedPlayerDropsEarnedStatsAndOwnMarks)
{
    CPlayer player = namedPlayer("Jo", "Root", 3);
    player.visual.common.version = 2; // saving marks it current
    player.earnedCareerStats[0].matchesPlayed = 9;
    player.earnedInternationalCareerStats[1].matchesPlayed = 4;
    player.baseCareerStats[0].matchesPlayed = 20;
    player.flags = 0xFF;
    // Saving changes the player itself by marking its appearance version as current, which is why
    // the version 2 set above is 7 on the next line. The returned buffer belongs to the caller,
    // and the test deletes it at the end.
    CDataBuffer* buffer = player.saveToBuffer();
    EXPECT_EQ(player.visual.common.version, 7);
    CPlayer read;
    ASSERT_TRUE(read.loadFromBuffer(buffer, 0));
    EXPECT_STREQ(read.identity.surname, "Root");
    EXPECT_EQ(read.baseCareerStats[0].matchesPlayed, 20);
    EXPECT_EQ(read.earnedCareerStats[0].matchesPlayed, 0);
    EXPECT_EQ(read.earnedInternationalCareerStats[1].matchesPlayed, 0);
    // Bits 6 and 4 are cleared and the rest kept, so 0xFF becomes 0xAF. Bit 6 is kMyPlayer, which
    // must not carry over to whoever loads the download.
    EXPECT_EQ(read.flags, 0xFF & ~(1 << 6) & ~(1 << 4));
    delete buffer;
}

TEST(PlayerRecord, DownloadsThatDoNotReadLeaveThePlayerAlone)
{
    CPlayer good = namedPlayer("Jo", "Root", 3);
    CDataBuffer* whole = good.saveToBuffer();
    // Each row does one kind of damage: a non-zero size shortens the buffer, and a field name has
    // its single byte overwritten with value.
    const struct {
        const char* what;
        int32_t size;         // of the buffer handed over (0: whole)
        const char* field;    // a field to overwrite
        uint8_t value;
    } cases[] = {
        {"cut short", 100, nullptr, 0},
        {"header only", 6, nullptr, 0},
        {"bowling type 9", 0, "bowlType", 9},
        {"voice 15", 0, "voice", 15},
        {"mentality 6", 0, "mentality", 6},
    };
    for (const auto& c : cases) {
        // Every case works on its own copy, so damage from one row cannot reach the next and whole
        // stays intact.
        CDataBuffer copy(whole->size);
        memcpy(copy.data, whole->data, size_t(whole->size));
        if (c.size)
            copy.setSize(c.size);
        if (c.field) {
            // The header is read back from the copy so that writeField can find the field by name
            // at the place where it was really stored.
            paKeyedBlob stored;
            const int32_t header = stored.readHeader(&copy, 0);
            ASSERT_NE(header, paKeyedBlob::kError);
            stored.writeField(&copy, header, c.field, &c.value, 1);
        }
        CPlayer target = namedPlayer("Keep", "Me", 1);
        // A snapshot for the byte comparison below. A refused download must not leave half its
        // fields behind, even when the bad value is met after good ones have been read.
        const CPlayer before = target;
        EXPECT_FALSE(target.loadFromBuffer(&copy, 0)) << c.what;
        EXPECT_EQ(memcmp(&target, &before, sizeof target), 0) << c.what;
    }
    delete whole;
}

// ---- Peer images

struct PeerBlock {
    std::vector<uint8_t> bytes;
};

PeerBlock writePeerPlayer(const CPlayer& player)
{
    // The bytes stay empty when coding or finishing fails. Reading the player back is then the
    // caller's check that writing worked.
    PeerBlock block;
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        // The inner scopes set the order of teardown: the serialiser goes before the stream is
        // finished, and the stream goes before the buffer it writes to is destroyed.
        paRangeCoderStream stream(buffer);
        bool ok;
        {
            paSerialiser s(&stream, nullptr, stream.mode());
            // The same function reads and writes depending on the stream's mode, so it takes a
            // player it may change. The copy keeps the caller's const.
            CPlayer copy = player;
            ok = serialisePlayerRecord(s, &copy);
        }
        // finish stands first in the condition so that it runs even if coding failed. The position
        // is taken only afterwards, when the coder has nothing more to put into the buffer.
        if (stream.finish() && ok)
            block.bytes.assign(buffer->data(), buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    return block;
}

bool readPeerPlayer(const PeerBlock& block, CPlayer* player, const char** why)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(block.bytes.data(), int32_t(block.bytes.size()));
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        // Both results count: the record function reports values it refuses, and isOk reports
        // trouble in the stream itself, such as a block that runs out.
        ok = serialisePlayerRecord(s, player, why) && s.isOk();
    }
    paMessageBuffer::destroy(buffer);
    return ok;
}

TEST(PlayerRecord, PeerImagesTravelUnchangedAndBadOnesAreRefused)
{
    CPlayer sent = namedPlayer("Ben", "Stokes", 42);
    sent.identity.commentaryName = 2690;
    sent.skills.skills[3] = 1350;
    sent.flags = 0x8B;
    const char* why = nullptr;
    CPlayer received;
    ASSERT_TRUE(readPeerPlayer(writePeerPlayer(sent), &received, &why)) << why;
    // The whole record must match, id included. In contrast to the keyed form, the peer image does
    // carry the id.
    EXPECT_EQ(memcmp(&received, &sent, sizeof sent), 0);

    // Several rows sit just past the limit. Commentary name 2690 has just crossed and 2691 must
    // not, and the randomise test shows nickname 157 and voice 14 to be within range. The text
    // rows fill the whole array, 16, 16 and 13 bytes, so no terminator is left.
    const struct {
        const char* what;
        void (*spoil)(CPlayer&);
    } cases[] = {
        {"first name without an end", [](CPlayer& p) { memset(p.identity.firstname, 'A', 16); }},
        {"surname without an end", [](CPlayer& p) { memset(p.identity.surname, 'A', 16); }},
        {"shirt name without an end", [](CPlayer& p) { memset(p.identity.shirtName, 'A', 13); }},
        {"bowling type 5", [](CPlayer& p) { p.identity.bowlType = 5; }},
        {"voice 15", [](CPlayer& p) { p.identity.voice = 15; }},
        {"mentality 6", [](CPlayer& p) { p.identity.mentality = 6; }},
        {"nickname 158", [](CPlayer& p) { p.identity.commentaryNickname = 158; }},
        {"commentary name 2691", [](CPlayer& p) { p.identity.commentaryName = 2691; }},
    };
    for (const auto& c : cases) {
        // Starts from the player that has just crossed without complaint, so the one spoilt field
        // is the only possible cause of a refusal.
        CPlayer bad = sent;
        c.spoil(bad);
        CPlayer target = namedPlayer("Keep", "Me", 1);
        const CPlayer before = target;
        // Cleared for each case, so that a reason left from an earlier refusal cannot satisfy the
        // check below.
        why = nullptr;
        EXPECT_FALSE(readPeerPlayer(writePeerPlayer(bad), &target, &why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        EXPECT_EQ(memcmp(&target, &before, sizeof target), 0) << c.what;
    }
    PeerBlock cut = writePeerPlayer(sent);
    // Half a block is still a valid start of a player, so only running out of data can make this
    // read fail.
    cut.bytes.resize(cut.bytes.size() / 2);
    EXPECT_FALSE(readPeerPlayer(cut, &received, &why)) << "a block that ends inside the player";
}

// The registry's coding step over the Lua value on top (writing) or
// pushing what it read.
PeerBlock writePeerValue(lua_State* L, std::string* error)
{
    // As in writePeerPlayer, empty bytes mean failure. The error text is copied out while the
    // context that holds it is still in scope.
    PeerBlock block;
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        bool ok;
        {
            paSerialiser s(&stream, nullptr, stream.mode());
            paMarshalContext context{L, nullptr, &s, s.mode(), 0, 1000, {}};
            ok = serialisePlayerSerialisableValue(context);
            *error = context.error;
        }
        if (stream.finish() && ok)
            block.bytes.assign(buffer->data(), buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    return block;
}

bool readPeerValue(lua_State* L, const PeerBlock& block, std::string* error)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(block.bytes.data(), int32_t(block.bytes.size()));
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        paMarshalContext context{L, nullptr, &s, s.mode(), 0, 1000, {}};
        // On success the value read is left on the Lua stack for the caller to take; on a refusal
        // nothing must be pushed.
        ok = serialisePlayerSerialisableValue(context) && s.isOk();
        *error = context.error;
    }
    paMessageBuffer::destroy(buffer);
    return ok;
}

TEST(PlayerRecord, SerialisableValueCrossesAsTheScriptsClass)
{
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CPlayerSerialisableRegistration);
    });
    // runLua gives back the error text, so an empty string means that the script ran to its end
    // and no assert in it failed.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        sent = native.CPlayerSerialisable()
        sent.player.id = 31
        sent.player.identity.surname = "Peer"
    )lua"),
              "");
    std::string error;
    lua_getglobal(L, "sent");
    const PeerBlock block = writePeerValue(L, &error);
    // Empties the stack, so that the value pushed by the read below is the only thing on it when
    // lua_setglobal takes it off.
    lua_settop(L, 0);
    ASSERT_FALSE(block.bytes.empty()) << error;
    ASSERT_TRUE(readPeerValue(L, block, &error)) << error;
    lua_setglobal(L, "received");
    // The received value must be a new object with equal contents; getting sent itself back would
    // prove nothing about the bytes.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(received ~= sent and received.player.id == 31 and received.player.identity.surname == "Peer")
    )lua"),
              "");
    lua_pushinteger(L, 5);
    EXPECT_TRUE(writePeerValue(L, &error).bytes.empty()) << "a number is no CPlayerSerialisable";
    EXPECT_NE(error.find("CPlayerSerialisable expected"), std::string::npos) << error;
    lua_settop(L, 0);

    CPlayer bad;
    bad.identity.voice = 200;
    const int32_t top = lua_gettop(L);
    // A block written straight from a player is accepted as input here because the script class is
    // coded as its player record. That makes it possible to send a voice no script value had to
    // hold, and the reason for the refusal must reach the Lua error text.
    EXPECT_FALSE(readPeerValue(L, writePeerPlayer(bad), &error));
    EXPECT_NE(error.find("voice"), std::string::npos) << error;
    EXPECT_EQ(lua_gettop(L), top) << "nothing pushed for a refused player";
    // This name starts with pa, while the Lua class and the error text above start with C. The two
    // are separate strings, and changing one does not change the other.
    EXPECT_STREQ(CPlayerSerialisable::typeName().c_str(), "paPlayerSerialisable");
}

// ---- Names, order, comparisons

TEST(PlayerNames, ShortScorecardAndFullNames)
{
    // The short name uses the first word's initial and the scorecard name every word's, so "John
    // Paul" gives "J." and "J. P.". Leading blanks and tabs only separate words for the initials,
    // but the full name keeps them and always adds its one space, even after an empty first name.
    // An accented first letter is two bytes and must stay whole. The last row fills both fields:
    // 15 + 1 + 15 = 31 characters.
    const struct {
        const char* first;
        const char* second;
        const char* shortName;
        const char* scorecard;
        const char* full;
    } cases[] = {
        {"John Paul", "Smith", "J. Smith", "J. P. Smith", "John Paul Smith"},
        {"  Mary Ann", "Lee", "M. Lee", "M. A. Lee", "  Mary Ann Lee"},
        {"", "Lee", "Lee", "Lee", " Lee"},
        {"   ", "Lee", "Lee", "Lee", "    Lee"},
        {"a\tb  c", "D", "a. D", "a. b. c. D", "a\tb  c D"},
        {"\xC3\x89mile", "Zola", "\xC3\x89. Zola", "\xC3\x89. Zola", "\xC3\x89mile Zola"},
        {"Abcdefghijklmno", "Pqrstuvwxyzabcd", "A. Pqrstuvwxyzabcd", "A. Pqrstuvwxyzabcd",
         "Abcdefghijklmno Pqrstuvwxyzabcd"},
    };
    for (const auto& c : cases) {
        const CPlayer p = namedPlayer(c.first, c.second);
        EXPECT_EQ(shortName(p.identity, &CPlayerIdentity::getShortName), c.shortName) << c.first;
        EXPECT_EQ(shortName(p.identity, &CPlayerIdentity::getScorecardName), c.scorecard) << c.first;
        EXPECT_STREQ(p.identity.getFullNameString().c_str(), c.full) << c.first;
    }
}

TEST(PlayerRecord, OrderBySurnameFirstNameThenUnsignedId)
{
    // Surname decides first, then first name, then the id. Ids compare as unsigned, so -1 becomes
    // 4294967295 and sorts after 4999. Text compares by byte value: "smith" follows "Smith", and
    // the 0xC3 that starts an accented letter follows Z, which a comparison of signed chars would
    // reverse. Equal players are not less than each other, as sorting requires.
    const struct {
        CPlayer a;
        CPlayer b;
        bool less;
    } cases[] = {
        {namedPlayer("A", "Smith", 9), namedPlayer("Z", "Taylor", 1), true},
        {namedPlayer("Z", "Smith", 1), namedPlayer("A", "Smith", 9), false},
        {namedPlayer("A", "Smith", 1), namedPlayer("A", "Smith", 2), true},
        {namedPlayer("A", "Smith", -1), namedPlayer("A", "Smith", 4999), false},
        {namedPlayer("A", "Smith", 4999), namedPlayer("A", "Smith", -1), true},
        {namedPlayer("A", "smith", 0), namedPlayer("A", "Smith", 0), false},
        {namedPlayer("A", "\xC3\x89", 0), namedPlayer("A", "Z", 0), false},
        {namedPlayer("A", "Smith", 3), namedPlayer("A", "Smith", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a < c.b, c.less) << c.a.identity.surname << c.a.id << " < " << c.b.identity.surname << c.b.id;
}

TEST(PlayerRecord, IsSamePlayer)
{
    CPlayer a = namedPlayer("John", "Smith", 1);
    a.sharing.currentAuthor = 5;
    a.sharing.sharingId = 10;
    // Surname, age and the initial of the first name decide, so John and Jim count as the same
    // player. The second argument adds the sharing id and the current author to the comparison.
    const struct {
        const char* what;
        void (*change)(CPlayer&);
        bool same;
        bool sameSharing;
    } cases[] = {
        {"identical", [](CPlayer&) {}, true, true},
        {"other sharing id", [](CPlayer& b) { b.sharing.sharingId = 11; }, true, false},
        {"other author", [](CPlayer& b) { b.sharing.currentAuthor = 6; }, true, false},
        {"same initial", [](CPlayer& b) { writeFixedText(b.identity.firstname, "Jim"); }, true, true},
        {"other initial", [](CPlayer& b) { writeFixedText(b.identity.firstname, "Tim"); }, false, false},
        {"other age", [](CPlayer& b) { b.identity.age = 25; }, false, false},
        {"other surname", [](CPlayer& b) { writeFixedText(b.identity.surname, "Smyth"); }, false, false},
    };
    for (const auto& c : cases) {
        CPlayer b = a;
        // The ids differ in every row, the identical one included, so the id cannot be part of the
        // comparison.
        b.id = 2;
        c.change(b);
        EXPECT_EQ(a.isSamePlayer(b, false), c.same) << c.what;
        EXPECT_EQ(a.isSamePlayer(b, true), c.sameSharing) << c.what;
    }
}

// A string table holding one text for the key, released at the end.
struct LocalisedText {
    LocalisedText(const char* key, const char* text)
    {
        // Builds the table image by hand: a count of one, then the key's length and characters,
        // then the text's length and characters. Lengths are 32-bit, low byte first, and the
        // strings have no terminator. For "CensoredPlayerSurname" and "Player" that is 4 + 4 + 21
        // + 4 + 6 = 39 bytes.
        std::vector<uint8_t> image;
        const auto u32 = [&](uint32_t v) {
            for (int32_t i = 0; i < 4; ++i)
                image.push_back(uint8_t(v >> (8 * i)));
        };
        u32(1);
        u32(uint32_t(strlen(key)));
        image.insert(image.end(), key, key + strlen(key));
        u32(uint32_t(strlen(text)));
        image.insert(image.end(), text, text + strlen(text));
        EXPECT_TRUE(addStringTableImage(image.data(), image.size()));
    }
    // Releasing here lets the next case load its own text under the same key. The object must
    // therefore stay in scope until censor has looked the text up.
    ~LocalisedText() { releaseStringTable(); }
};

TEST(PlayerRecord, CensorKeepsInitialsAndCutsToTheFields)
{
    // The surname becomes its initial, a dash and the localised text, and the shirt name is built
    // from the same initial, not from the old shirt name. "S-Censored Player Name" is cut to 15
    // characters for the 16-byte surname and to 12 for the 13-byte shirt name. An empty surname
    // leaves just the dash in front.
    const struct {
        const char* localised;
        const char* first;
        const char* second;
        const char* censoredFirst;
        const char* censoredSurname;
        const char* censoredShirt;
    } cases[] = {
        {"Player", "John", "Smith", "J", "S-Player", "S-Player"},
        {"Player", "", "", "", "-Player", "-Player"},
        {"Player", "\xC3\x89mile", "\xC3\x89mile", "\xC3\x89", "\xC3\x89-Player", "\xC3\x89-Player"},
        {"Censored Player Name", "John", "Smith", "J", "S-Censored Play", "S-Censored P"},
    };
    for (const auto& c : cases) {
        LocalisedText text("CensoredPlayerSurname", c.localised);
        CPlayer p = namedPlayer(c.first, c.second);
        writeFixedText(p.identity.shirtName, "SHIRT");
        p.censor();
        EXPECT_STREQ(p.identity.firstname, c.censoredFirst) << c.localised;
        EXPECT_STREQ(p.identity.surname, c.censoredSurname) << c.localised;
        EXPECT_STREQ(p.identity.shirtName, c.censoredShirt) << c.localised;
        // Zero-padded: the bytes after the text are zero.
        for (size_t i = strlen(p.identity.surname); i < sizeof p.identity.surname; ++i)
            EXPECT_EQ(p.identity.surname[i], 0);
    }
}


TEST(PlayerRecord, StringsOfferedForTheCheck)
{
    CPlayer p = namedPlayer("John Paul", "Smith");
    writeFixedText(p.identity.shirtName, "JP");
    CStringVerification check(nullptr);
    const paString list = p.addStringsToBeVerified(&check);
    // The built names are offered along with the three typed ones, since joining harmless parts
    // may form something else. Each string is quoted and ends its own line, in the order in which
    // check receives them.
    EXPECT_STREQ(list.c_str(), "\"John Paul\"\n\"Smith\"\n\"JP\"\n\"J. Smith\"\n\"J. P. Smith\"\n");
    ASSERT_EQ(check.strings().size(), 5u);
    EXPECT_STREQ(check.strings()[4].c_str(), "J. P. Smith");
}

// ---- Identity

TEST(PlayerIdentity, RandomiseDrawsInOrderWithinBounds)
{
    Random random(1234);
    // A copy of the generator in the same state. Every expectation below takes one draw from it,
    // so their order is the order randomise must draw in, and moving one of these lines breaks all
    // that follow.
    Random mirror = random;
    CPlayerIdentity identity;
    writeFixedText(identity.firstname, "Keep");
    identity.randomise(random);
    EXPECT_EQ((identity.flags & 1) != 0, mirror.nextFloat01() > 0.5);
    EXPECT_EQ((identity.flags & 2) != 0, mirror.nextFloat01() > 0.5);
    EXPECT_EQ((identity.flags & 4) != 0, mirror.nextFloat01() > 0.5);
    EXPECT_EQ(identity.commentaryNickname, mirror.nextIntBelow(158));
    EXPECT_EQ(identity.commentaryName, mirror.nextIntBelow(2691));
    // Adding one to a draw below 14 gives 1 to 14, so a random voice is never 0. Age works the
    // same way and gives 1 to 98.
    EXPECT_EQ(identity.voice, mirror.nextIntBelow(14) + 1);
    EXPECT_EQ(identity.bowlType, mirror.nextIntBelow(4));
    EXPECT_EQ(identity.age, mirror.nextIntBelow(98) + 1);
    EXPECT_EQ(identity.nationality, mirror.nextIntBelow(191));
    EXPECT_EQ(identity.mentality, mirror.nextIntBelow(5));
    EXPECT_EQ(identity.shirtNumber, mirror.nextIntBelow(99));
    // Equal states show that randomise took the same number of draws as the mirror: three for the
    // flags and eight for the fields.
    EXPECT_EQ(random.state, mirror.state) << "eleven draws, no more";
    EXPECT_STREQ(identity.firstname, "Keep");
    // The mirror proves the sequence for one seed; these 200 check that whatever is drawn also
    // passes the player's own validation.
    for (int32_t seed = 0; seed < 200; ++seed) {
        Random r(seed);
        CPlayerIdentity id;
        id.randomise(r);
        CPlayer p;
        p.identity = id;
        EXPECT_TRUE(p.validate()) << seed;
        EXPECT_GE(id.age, 1);
        EXPECT_LE(id.age, 98);
        EXPECT_GE(id.voice, 1);
    }
}

TEST(PlayerIdentity, BowlingStylesAndHands)
{
    // The arm changes the name for types 3 and 4 only in this table, for instance LegSpin against
    // OrthodoxSpin. Types 0 to 2 are pace. Numbers outside 0 to 4 give an empty text and count as
    // not pace.
    const struct {
        int32_t type;
        bool rightArm;
        const char* text;
        bool pace;
    } cases[] = {
        {0, true, "Fast", true},         {1, false, "FastMedium", true},  {2, true, "Medium", true},
        {3, true, "LegSpin", false},     {3, false, "OrthodoxSpin", false}, {4, true, "OffSpin", false},
        {4, false, "ChinamanSpin", false}, {5, true, "", false},           {-1, true, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(CPlayerIdentity::getBowlerTypeString(c.type, c.rightArm), c.text) << c.type;
        EXPECT_EQ(CPlayerIdentity::getBowlerTypeIsPace(c.type), c.pace) << c.type;
    }
    CPlayerIdentity identity;
    identity.setBattingHandedness(kHand_Right);
    identity.setBowlingHandedness(kHand_Right);
    // Batting right is bit 0 and bowling right is bit 1, so both together make 3. The steps after
    // this show that None clears a bit just as Left does.
    EXPECT_EQ(identity.flags, 3);
    identity.setBowlingHandedness(kHand_None);
    identity.setBattingHandedness(kHand_Left);
    EXPECT_EQ(identity.flags, 0);
}

// ---- Lua

TEST(PlayerRecord, Lua)
{
    // Both classes are registered because the script also puts a CPlayer into a
    // CPlayerSerialisable and reads it back.
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CPlayerRegistration);
        luaRunClassRegistration(scope, g_CPlayerSerialisableRegistration);
    });
    // The career getters hand out the player's own blocks, so matchesPlayed set through one is
    // seen by the next call. Career formats run from 0 to 3, and 4 or -1 raises a Lua error, which
    // pcall catches; the international getter answers nil for format 3 instead. Assigning s.player
    // copies q, while s.player.id = 8 then writes into that copy, so q keeps 7. Text longer than
    // its field is cut on assignment, here to 15 characters.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        local p = N.CPlayer()
        assert(p.id == N.CPlayer.INVALID_PLAYER_ID, tostring(p.id) .. " " .. tostring(N.CPlayer.INVALID_PLAYER_ID))
        assert(p.onDiscId == N.CPlayer.NOT_SHIPPED_ON_DISC, tostring(p.onDiscId))
        assert(N.CPlayer.NO_AUTHOR == -1, tostring(N.CPlayer.NO_AUTHOR))
        assert(p.sharing.sharingId == -1 and p.sharing.currentAuthor == -1, tostring(p.sharing.sharingId))
        assert(p.stringsValidForOnline and not p.wasShippedWithGame)
        p.identity.firstname = "John Paul"
        p.identity.surname = "Smith"
        assert(p:getShortName() == "J. Smith" and p:getScorecardName() == "J. P. Smith")
        assert(p:getFullName() == "John Paul Smith")
        assert(p:hasSameName("John Paul", "Smith") and not p:hasSameName("john paul", "Smith"))
        p.identity.surname = "Abcdefghijklmnopqrstuvwxyz"
        assert(p.identity.surname == "Abcdefghijklmno", "cut to its field")
        p.identity.surname = "Smith"
        p.height = 190
        assert(p.attributes.height == 190 or p.height == 190)
        p:setIsDirty(true)
        assert(p:getIsDirty() and not p:getIsMyPlayer())
        p:setLocallyEditedSinceLastUpload(true)
        assert(p:getLocallyEditedSinceLastUpload())
        assert(p:getBaseInternationalCareerStats(3) == nil, "no international block for other formats")
        local block = p:getEarnedCareerStats(3)
        block.matchesPlayed = 4
        assert(p:getEarnedCareerStats(3).matchesPlayed == 4)
        p:getEarnedInternationalCareerStats(2).matchesPlayed = 2
        p:resetEarnedStats()
        assert(p:getEarnedCareerStats(3).matchesPlayed == 0 and p:getEarnedInternationalCareerStats(2).matchesPlayed == 0)
        assert(not pcall(function() return p:getBaseCareerStats(4) end))
        assert(not pcall(function() return p:getBaseCareerStats(-1) end))
        local q = N.CPlayer()
        q:set(p)
        q.id = 7
        p.id = -1
        assert(q < p, "an id of -1 sorts last")
        assert(p:isSamePlayer(q, false))
        q.sharing.sharingId = 3
        assert(not p:isSamePlayer(q, true))
        assert(p:isEditable() ~= p:isReadOnly())
        assert(p:role() == N.PlayerRole.RoleAllRounder and p:rank() == 0)
        p:censor()
        assert(p.identity.firstname == "J")

        local i = N.CPlayerIdentity()
        assert(i.age == 24 and i.voice == 1 and i.shirtNumber == 1)
        i:randomise(N.Random(5))
        assert(i.age >= N.CPlayerIdentity.MIN_AGE and i.age < N.CPlayerIdentity.MAX_AGE)
        i:setBowlerType(N.BowlerTypes.BowlerTypeWristSpin)
        assert(i:bowlSpin() and i:bowlWristSpin() and not i:bowlPace())
        assert(i:getBowlerType() == N.BowlerTypes.BowlerTypeWristSpin)
        i:setBattingHandedness(N.CHandEnum.Right)
        assert(i.batRightHanded)
        i:setMentality(N.PlayerMentality.Precise)
        assert(N.CPlayerIdentity.getBowlerTypeString(3, false) == "OrthodoxSpin")
        assert(N.CPlayerIdentity.getBowlerTypeIsPace(2))
        assert(N.CPlayerIdentity.COMMENTARY_NAME_COUNT == 2691 and N.CPlayerIdentity.VOICE_COUNT == 15)

        local s = N.CPlayerSerialisable()
        s.player = q
        assert(s.player.id == 7 and s.player.identity.surname == "Smith")
        s.player.id = 8
        assert(s.player.id == 8 and q.id == 7, "assigning copies")
    )lua"),
              "");
}

} // namespace
