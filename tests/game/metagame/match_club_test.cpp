// The game data records a team configuration holds: the match club's keyed
// record with its player table, the player record's keyed form and short
// name, and the fielding manager's record, with damaged counts read within
// their capacities.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "game/metagame/clubs/CMatchClub.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Derives most values from the id, so a record that comes back in another player's place shows up
// in a comparison. Id 300 gives age 20 + 300 % 10 = 20 and attributes of 50 + 300 % 40 = 70, while
// id 317 gives 27 and 87. The modulo keeps both within a byte for the positive ids used here.
CPlayer makePlayer(int32_t id)
{
    CPlayer player;
    player.id = id;
    writeFixedText(player.identity.firstname, "Kofi");
    writeFixedText(player.identity.surname, "Mensah");
    player.identity.age = uint8_t(20 + id % 10);
    player.identity.flags = CPlayerIdentity::kBatRightHanded;
// TV_PLAYER_ATTRIBUTES expands the macro once per attribute; the name argument is ignored and only
// the index is used, so each attribute of one player gets the same value.
#define TV_SET(name, index) player.attributes.values[index] = uint8_t(50 + id % 40);
    TV_PLAYER_ATTRIBUTES(TV_SET)
#undef TV_SET
    for (int32_t i = 0; i < 12; ++i)
        player.skills.skills[i] = uint16_t(id + i);
    // The sign carries the not-out mark, so the value has to survive as a signed number: id 300
    // stores -57 and id 317, with 317 % 3 = 2, stores -59.
    player.baseCareerStats[2].topScore = int16_t(-57 - id % 3); // 57 not out
    player.earnedCareerStats[3].runsScored = uint16_t(4000 + id);
    player.earnedInternationalCareerStats[2].tenWicketMatches = 3;
    player.baseInternationalCareerStats[0].stumpings = 9;
    player.flags = 0x45;
    player.onDiscId = uint16_t(id);
    player.sharing.sharingId = id * 3;
    // The hair and beard presets (appearance bytes 46 and 47) are not saved:
    // a saved player reads them back as 0.
    memset(reinterpret_cast<uint8_t*>(&player.visual) + 46, 0, 2);
    return player;
}

// Adds players with ids 300, 317, 334 and so on in steps of 17. At most 30 fit, so a larger
// argument would fail the expectation inside the loop.
std::unique_ptr<CMatchClub> makeClub(int32_t players)
{
    auto club = std::make_unique<CMatchClub>();
    writeFixedText(club->name, "Harbour Hawks");
    writeFixedText(club->hudName, "HAW");
    club->grading = ClubGrading_FirstClassGrade;
    writeFixedText(club->uniform.name, "Home");
    club->uniform.config.hat.colours[2] = 7;
    club->uniform.config.lettering.bits = 0x21;
    for (int32_t i = 0; i < players; ++i)
        EXPECT_TRUE(club->tryAddPlayer(makePlayer(300 + 17 * i)));
    // Fills twelve slots whatever the player count, so the lineup can name ids the table does not
    // hold: with 11 players the last id added is 470, but slot 11 names 300 + 17 * 11 = 487.
    for (int32_t slot = 0; slot < 12; ++slot)
        club->lineup.players[slot] = 300 + 17 * slot;
    club->lineup.captainId = 300;
    club->playerIdsWhoHaveNonOnDiscVisuals.append(317);
    writeFixedText(club->homeGroundName, "Quay Oval");
    club->commentaryThird = 12;
    return club;
}

// Builds the layout first because the buffer must be sized from it: header plus data. The header
// is written while the arguments of writeKeyed are evaluated, so the offset it returns is ready as
// the base for the fields.
std::unique_ptr<CDataBuffer> saveClub(const CMatchClub& club)
{
    paKeyedBlob schema;
    CMatchClub::addKeyedLayout(&schema);
    auto buffer = std::make_unique<CDataBuffer>(schema.headerSize() + int32_t(schema.getDataSize()));
    club.writeKeyed(schema, buffer.get(), schema.writeHeader(buffer.get(), 0));
    return buffer;
}

// Takes the layout from the buffer's own header rather than from addKeyedLayout, which lets the
// same helper load current, altered and older records. The error test comes first, so readKeyed
// does not run with a bad base.
bool loadClub(const CDataBuffer& buffer, CMatchClub* club)
{
    paKeyedBlob schema;
    const int32_t header = schema.readHeader(&buffer, 0);
    return header != paKeyedBlob::kError && club->readKeyed(schema, &buffer, header);
}

// Overwrites one two-byte field of a saved record in place, high byte first as counts are stored:
// 40 becomes 0x00, 0x28. The field is found through the buffer's header, so the buffer must
// already hold a saved record.
void setBe16(CDataBuffer* buffer, const char* field, uint16_t value)
{
    paKeyedBlob schema;
    const int32_t base = schema.readHeader(buffer, 0);
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    schema.writeField(buffer, base, field, bytes, 2);
}

TEST(PlayerRecord, NewAppearanceIsCurrent)
{
    // The appearance's defaults, already of the current version.
    const CPlayer player;
    CCricketCharacterVisualConfig expected;
    // A bare appearance is marked by hand here, and the player above is not, so equality shows
    // that constructing a player already does the marking.
    expected.markCurrentVersion();
    EXPECT_EQ(player.visual.common.version, CCricketCharacterVisualConfig::kCurrentVersion);
    EXPECT_EQ(std::memcmp(&player.visual, &expected, sizeof expected), 0);
}

TEST(MatchClub, KeyedRecordReadsBackByteForByte)
{
    auto club = makeClub(11);
    auto buffer = saveClub(*club);
    paKeyedBlob schema;
    const int32_t base = schema.readHeader(buffer.get(), 0);
    const paKeyedBlobField* count = schema.findField("players3Count");
    // The count is joined from two bytes, high byte first; the shift binds tighter than the or, so
    // 11 reads as 0 << 8 | 11.
    EXPECT_EQ(buffer->data[base + count->offset] << 8 | buffer->data[base + count->offset + 1], 11);
    // The key column has room for 30 keys although only 11 players are held, so a record's size
    // does not depend on how full the club is.
    EXPECT_EQ(schema.findField("players3Keys")->size, 18u + 30 * 4);
    // The id list is saved at its full in-memory size: 16 bytes of count, capacity and reserved
    // words, then 30 ids of 4 bytes, 16 + 120 = 136.
    EXPECT_EQ(schema.findField("playerIds")->size, 136u);

    auto back = std::make_unique<CMatchClub>();
    ASSERT_TRUE(loadClub(*buffer, back.get()));
    const uint8_t* a = reinterpret_cast<const uint8_t*>(back.get());
    const uint8_t* b = reinterpret_cast<const uint8_t*>(club.get());
    // A scan instead of memcmp, so a failure names the offset of the difference. The bound is
    // tested before the bytes are read, and reaching sizeof means the records match, down to which
    // table slot each player occupies.
    size_t first = 0;
    while (first < sizeof(CMatchClub) && a[first] == b[first])
        ++first;
    EXPECT_EQ(first, sizeof(CMatchClub)) << "the first byte that differs";
    EXPECT_EQ(back->getLineupSkillTotal(), club->getLineupSkillTotal());
}

TEST(MatchClub, UniformKitSavesAByteAKeyAndUpgradesOnLoad)
{
    EXPECT_EQ(CUniform{}.config.version, CCricketUniformVisualConfig::kCurrentVersion) << "a new kit is current";
    auto club = makeClub(2);
    CCricketUniformVisualConfig& kit = club->uniform.config;
    // Marks the kit as version 1 so that loading has to upgrade it. The variants set next are the
    // old numbering, which the checks at the end expect to be changed.
    kit.version = 1;
    kit.top = {0, 1};
    kit.pants = {5, 2};
    kit.numberLetteringColour.materials[1] = 12;
    kit.umpireTop = 4;
    auto buffer = saveClub(*club);
    paKeyedBlob schema;
    const int32_t base = schema.readHeader(buffer.get(), 0);
    struct Key {
        const char* name;
        uint8_t value;
    };
    // The hat model's 255 is the default, left unset by this test and makeClub; hat colour 7 and
    // lettering 0x21 come from makeClub, and the rest are set above.
    const Key keys[] = {{"hat_mdl", 255}, {"hat_mat2", 7},           {"top_var", 1},
                        {"lettering_opt", 0x21}, {"numberColours_mat1", 12}, {"version_sli", 1}};
    // Looks at the raw saved bytes before any load, through the nested layout of the one-element
    // uniform array. This shows that saving stores version 1 and variant 1 as they are, so the
    // upgrade belongs to the load.
    const paArrayRead read =
        readArray(schema, buffer.get(), base, "uniform", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
            for (const Key& key : keys) {
                const paKeyedBlobField* field = inner.findField(key.name);
                EXPECT_NE(field, nullptr) << key.name;
                // EXPECT_NE reports but does not stop, so a missing field must be skipped here
                // before it is dereferenced.
                if (!field)
                    continue;
                EXPECT_EQ(field->size, 1u) << key.name;
                EXPECT_EQ(buffer->data[at + field->offset], key.value) << key.name;
            }
            EXPECT_EQ(inner.findField("umpireTop_mdl"), nullptr) << "the umpire's kit is not saved";
            return true;
        });
    EXPECT_EQ(read, paArrayRead::Read);

    auto back = std::make_unique<CMatchClub>();
    ASSERT_TRUE(loadClub(*buffer, back.get()));
    const CCricketUniformVisualConfig& loaded = back->uniform.config;
    // The saved top variant 1 becomes 14 and the trousers' 2 becomes 9, while fields outside the
    // upgrade, such as the hat colour, come back as saved.
    EXPECT_EQ(loaded.top.variant, 14) << "upgraded from version 1";
    EXPECT_EQ(loaded.pants.variant, 9);
    EXPECT_EQ(loaded.version, CCricketUniformVisualConfig::kCurrentVersion);
    EXPECT_EQ(loaded.hat.option, 255);
    EXPECT_EQ(loaded.hat.colours[2], 7);
    EXPECT_EQ(loaded.numberLetteringColour.materials[1], 12);
    // The 4 set above has no field in the record, so the fresh club's value remains.
    EXPECT_EQ(loaded.umpireTop, 0);
}

TEST(MatchClub, OverfullCountsReadWithinTheirCapacities)
{
    // Fills the table to its capacity of 30, so the only thing wrong with the players is the count
    // of 40 written over it.
    auto club = makeClub(30);
    auto buffer = saveClub(*club);
    setBe16(buffer.get(), "players3Count", 40);
    setBe16(buffer.get(), "playerIdsWhoHaveNonOnDiscVisualsCount", 40);
    auto back = std::make_unique<CMatchClub>();
    // The load reports failure yet keeps what fits, so a caller can meet a populated club after a
    // false return.
    EXPECT_FALSE(loadClub(*buffer, back.get()));
    EXPECT_EQ(back->players.getCount(), 30);
    EXPECT_TRUE(back->players.headerIsSound());
    // Only one id was appended, but the claimed 40 is cut to the list's capacity of 30 and not to
    // the number of ids that were really there.
    EXPECT_EQ(back->playerIdsWhoHaveNonOnDiscVisuals.count, 30);
}

TEST(MatchClub, PlayerKeyedFormDefaultsAndRaisedAttributes)
{
    // A record with just two fields stands for a sparse player: fields that are absent must fall
    // back to defaults, and that is no failure.
    paKeyedBlob outer;
    outer.addField("height", 1);
    outer.addField("surname", 16);
    CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
    const int32_t base = outer.writeHeader(&buffer, 0);
    const uint8_t height = 30;
    outer.writeField(&buffer, base, "height", &height, 1);
    // The literal is padded with zero bytes to the field's full width, because writeField is told
    // to take 16 bytes from it.
    outer.writeField(&buffer, base, "surname", "Lee\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    CPlayer player;
    ASSERT_TRUE(player.readKeyed(outer, &buffer, base));
    // The saved height of 30 is raised to 50 on reading, while age, which has no field, takes the
    // default 24.
    EXPECT_EQ(player.attributes.values[kAttribute_height], 50);
    EXPECT_EQ(player.identity.age, 24);
    EXPECT_EQ(player.onDiscId, CPlayer::NOT_SHIPPED_ON_DISC);
    EXPECT_EQ(player.earnedCareerStats[0].runsScored, 0);
    // Leading blanks and a second word test the initial: the blanks are skipped and only the first
    // word counts, giving "M." and not "M. A.".
    writeFixedText(player.identity.firstname, "  Mary Ann");
    char storage[65];
    paFixedString text;
    text.init(storage, 64);
    player.getShortName(&text);
    EXPECT_STREQ(text.c_str(), "M. Lee");
}

TEST(MatchClub, AddPlayerKeepsTheTableWithinItsCapacity)
{
    auto club = makeClub(30);
    // With 30 players held a new id is refused, but id 300 is accepted below because replacing a
    // held player needs no further room, and the id list does not grow.
    EXPECT_FALSE(club->tryAddPlayer(makePlayer(9999)));
    EXPECT_FALSE(club->tryAddPlayer(CPlayer()));
    EXPECT_TRUE(club->tryAddPlayer(makePlayer(300))) << "a copy already held is replaced";
    EXPECT_EQ(club->playerIds.count, 30);
}

// An older version's record holds its players as the image of its table,
// with 944-byte players whose statistics blocks are 42 bytes.
TEST(MatchClub, OlderRecordsPlayerImagesAreConverted)
{
    // Each old slot is a 4-byte key followed by a 944-byte player; the image is 40 such slots and
    // 24 trailing bytes, 40 * 948 + 24 = 37,944 in total.
    constexpr int32_t kSlot = 4 + 944;
    std::vector<uint8_t> image(40 * kSlot + 24, 0);
    for (int32_t slot = 0; slot < 40; ++slot) {
        // Marks each slot empty with key -1 first, since the zero fill would otherwise leave keys
        // of 0.
        const int32_t empty = -1;
        memcpy(&image[slot * kSlot], &empty, 4);
    }
    const CPlayer source = makePlayer(321);
    const struct {
        int32_t slot;
        int32_t key;
    } entries[] = {{3, 321}, {17, 654}};
    for (const auto& e : entries) {
        uint8_t* at = &image[e.slot * kSlot];
        memcpy(at, &e.key, 4);
        // The first 340 bytes are laid out alike in both versions. After them come 14 blocks of 42
        // bytes, ending at 340 + 588 = 928, where the 16 bytes of sharing data complete the 944.
        memcpy(at + 4, &source, 340);
        for (int32_t block = 0; block < 14; ++block) {
            uint8_t* from = at + 4 + 340 + 42 * block;
            // Each block is filled with its own number so that a conversion using the wrong stride
            // is caught; bytes 39 and 40 get distinct values because they move.
            memset(from, block + 1, 42);
            from[39] = 0xA0;
            from[40] = 0xB0;
        }
        memcpy(at + 4 + 928, &source.sharing, 16);
    }
    paKeyedBlob schema;
    schema.addField("id", 1);
    schema.addField("players", uint32_t(image.size()));
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t base = schema.writeHeader(&buffer, 0);
    schema.writeField(&buffer, base, "players", image.data(), int32_t(image.size()));

    auto club = std::make_unique<CMatchClub>();
    ASSERT_TRUE(loadClub(buffer, club.get()));
    ASSERT_EQ(club->players.getCount(), 2);
    const CPlayer* read = club->getPlayer(654);
    ASSERT_NE(read, nullptr);
    // Both entries were copied from player 321, so the id 654 can only have come from the slot's
    // key.
    EXPECT_EQ(read->id, 654) << "keyed by the table's key";
    EXPECT_STREQ(read->identity.surname, "Mensah");
    EXPECT_EQ(read->onDiscId, source.onDiscId);
    EXPECT_EQ(memcmp(&read->sharing, &source.sharing, sizeof source.sharing), 0);
    const CPlayer fresh;
    const uint8_t* blocks = reinterpret_cast<const uint8_t*>(read) + 340;
    const uint8_t* freshBlocks = reinterpret_cast<const uint8_t*>(&fresh) + 340;
    for (int32_t block = 0; block < 14; ++block) {
        // Converted blocks are 44 bytes apart instead of 42. Bytes 0 to 38 keep their place, old
        // bytes 39 and 40 land at 42 and 43, and 39 to 41 keep a new player's values.
        const uint8_t* b = blocks + 44 * block;
        EXPECT_EQ(b[0], block + 1);
        EXPECT_EQ(b[38], block + 1);
        EXPECT_EQ(memcmp(b + 39, freshBlocks + 44 * block + 39, 3), 0) << "a new player's bytes";
        EXPECT_EQ(b[42], 0xA0);
        EXPECT_EQ(b[43], 0xB0);
    }

    // A player whose names do not end, or an image of another size, fails
    // the load; the sound players are kept.
    memset(&image[3 * kSlot + 4 + 8], 'x', 16); // the first name, from record byte 8
    schema.writeField(&buffer, base, "players", image.data(), int32_t(image.size()));
    auto damaged = std::make_unique<CMatchClub>();
    EXPECT_FALSE(loadClub(buffer, damaged.get()));
    // Slot 3, player 321, was the one spoiled, so only 654 from slot 17 remains even though the
    // load as a whole fails.
    EXPECT_EQ(damaged->players.getCount(), 1);
    EXPECT_NE(damaged->getPlayer(654), nullptr);
}

TEST(FieldingManager, SavedManagerOfThreePresetsIs8296Bytes)
{
    auto manager = std::make_unique<CFieldingManager>();
    for (int32_t i = 0; i < 3; ++i) {
        CPreSetField& field = manager->fields[i];
        field = CPreSetField();
        writeFixedText(field.name, ("Field " + std::to_string(i)).c_str());
        // Gives each preset a different position, 51, 52 and 53, so presets swapped on reading
        // would not compare equal.
        field.positions[0] = uint8_t(51 + i);
        field.readOnly = 1;
    }
    manager->count = 3;
    manager->criteria[65].criteria = 0x81;
    paKeyedBlob schema;
    CFieldingManager::addKeyedLayout(&schema);
    EXPECT_EQ(schema.headerSize() + int32_t(schema.getDataSize()), 8296);
    CDataBuffer buffer(8296);
    const int32_t base = schema.writeHeader(&buffer, 0);
    manager->writeKeyed(schema, &buffer, base);
    const int32_t fields = base + int32_t(schema.findField("fields")->offset);
    // The field block is 8,154 bytes: 54 leading bytes and 150 slots of 54. With three presets
    // saved, the slots from 54 + 162 = 216 onwards must be zero. ASSERT stops at the first bad
    // byte instead of reporting thousands.
    for (int32_t i = fields + 54 + 3 * 54; i < fields + 8154; ++i)
        ASSERT_EQ(buffer.data[i], 0) << "slots past the count are zero";

    auto back = std::make_unique<CFieldingManager>();
    ASSERT_TRUE(back->readKeyed(schema, &buffer, base));
    EXPECT_EQ(memcmp(back.get(), manager.get(), sizeof(CFieldingManager)), 0);

    const uint8_t many[2] = {0, 200};
    schema.writeField(&buffer, base, "fieldsCount", many, 2);
    // Unlike the match club, the manager accepts an excessive count: 200 is cut to the 150 presets
    // it has room for and the read still succeeds.
    EXPECT_TRUE(back->readKeyed(schema, &buffer, base)) << "200 presets claimed: the room held is read";
    EXPECT_EQ(back->fieldCount(), 150);
}

} // namespace
