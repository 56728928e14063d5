// Party member settings: defaults, levels, texts, the lists and their limits,
// and the profile keys written and read back, including hostile profiles.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/app/input/CPartyMemberSettings.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

class SettingsTest : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCPartyMemberSettings(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        luaPushObjectPointer(L, &g_CPartyMemberSettingsClassInfo, &settings);
        lua_setglobal(L, "s");
    }
    std::string run(const char* code)
    {
        std::string error;
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }

    CPartyMemberSettings settings;
};

// A profile of the settings' keys: the schema, and a buffer holding the
// header and one data area.
struct Profile {
    Profile()
    {
        CPartyMemberSettings::declareProfileFields(&schema);
        base = schema.headerSize();
        buffer = std::make_unique<CDataBuffer>(base + int32_t(schema.getDataSize()));
        schema.writeHeader(buffer.get(), 0);
    }
    // Where the named field's bytes start in the buffer.
    int32_t at(const char* name) const { return base + int32_t(schema.findField(name)->offset); }
    // Reads the written bytes back through a schema made from the stored header.
    bool readInto(CPartyMemberSettings* into) const
    {
        paKeyedBlob stored;
        if (stored.readHeader(buffer.get(), 0) == paKeyedBlob::kError)
            return false;
        return into->readProfileFields(stored, buffer.get(), base);
    }

    paKeyedBlob schema;
    int32_t base = 0;
    std::unique_ptr<CDataBuffer> buffer;
};

TEST_F(SettingsTest, NewRecordHasTheDefaults)
{
    EXPECT_EQ(run(R"(
        assert(s.replays == true and s.useBobbleHeads == false)
        assert(s.automatedFielding == 2 and s.difficulty == 1 and s.simulateSpeed == 4)
        assert(math.abs(s.musicvolume - 0.50196) < 1e-5, s.musicvolume)
        assert(s.casual_umpire1_playerId == -1 and s.casual_umpire2_playerId == -1)
        assert(s.casual_clubId == 255 and s.casual_weatherType == 1)
        assert(s.cameraBowling == "" and s.sharingPassword == "")
        assert(s.countOf_sharingTeamSearch == 0 and s.countOf_sharingPlayersIdsHaveBeenRated == 0)
        assert(native.CPartyMemberSettings.MAX_SAVED_SEARCHES() == 14)
    )"),
              "");
    paKeyedBlob schema;
    CPartyMemberSettings::declareProfileFields(&schema);
    EXPECT_EQ(schema.getFieldCount(), CPartyMemberSettings::kKeyCount);
    // The inner header names the 15 fields once; each entry holds their 103 bytes.
    EXPECT_EQ(schema.findField("sharingPlayerSearch")->size, uint32_t(6 + 12 * 15 + 14 * 103));
    EXPECT_EQ(schema.findField("sharingPlayersIdsHaveBeenRated")->size, 20u);
    EXPECT_EQ(schema.findField("casual_pitchPattern")->size, 20u);
}

TEST_F(SettingsTest, LevelsRoundAndClamp)
{
    struct Case {
        double set;
        uint8_t stored;
    };
    const Case cases[] = {{1.2, 255}, {-0.3, 0}, {0.5, 128}, {1.0, 255}, {0.0, 0}, {0.998, 254}, {0.999, 255}};
    for (const Case& c : cases) {
        lua_pushnumber(L, c.set);
        lua_setglobal(L, "x");
        EXPECT_EQ(run("s.musicvolume = x"), "");
        EXPECT_EQ(settings.musicvolume, c.stored) << c.set;
    }
    EXPECT_EQ(run("s.crowdvolume = 0/0"), "");
    EXPECT_EQ(settings.crowdvolume, 0);
    EXPECT_EQ(run("s.crowdvolume = 1; assert(math.abs(s.crowdvolume - 1) < 1e-6)"), "");
}

TEST_F(SettingsTest, TextsAndNarrowFieldsAreCutToFit)
{
    EXPECT_EQ(run(R"(
        s.cameraBowling = "far"
        assert(s.cameraBowling == "far")
        s.cameraBowling = "0123456789abcdefXYZ"
        assert(s.cameraBowling == "0123456789abcde")
        s.casual_ground = "0123456789abcdefghijklmn"
        assert(s.casual_ground == "0123456789abcdefghi")
        s.difficulty = 258
        assert(s.difficulty == 2)
        s.sharingLastMessageId = 65537
        assert(s.sharingLastMessageId == 1)
    )"),
              "");
    EXPECT_EQ(settings.cameraBowling[15], 0);
}

TEST_F(SettingsTest, ListsAddRemoveAndRefuseOutsideTheirBounds)
{
    EXPECT_EQ(run(R"(
        for i = 1, 3 do s:add_sharingTeamSearch(native.CSharingSearchCriteria()) end
        assert(s.countOf_sharingTeamSearch == 3)
        local second = s:get_sharingTeamSearch(2)
        s:remove_sharingTeamSearch(1)
        assert(s.countOf_sharingTeamSearch == 2)
        local fresh = s:addNew_sharingTeamSearch()
        assert(s.countOf_sharingTeamSearch == 3)

        s:add_sharingPlayersIdsHaveBeenRated(11)
        s:add_sharingPlayersIdsHaveBeenRated(22)
        s:add_sharingPlayersIdsHaveBeenRated(33)
        s:remove_sharingPlayersIdsHaveBeenRated(1)
        assert(s:get_sharingPlayersIdsHaveBeenRated(1) == 22 and s:get_sharingPlayersIdsHaveBeenRated(2) == 33)
        -- The new slot shows what the removed entry left in it.
        assert(s:addNew_sharingPlayersIdsHaveBeenRated() == 33)
    )"),
              "");
    EXPECT_EQ(settings.sharingTeamSearch.count, 3);

    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"for i = 1, 15 do s:addNew_sharingPlayerSearch() end", "already holds its 14 entries"},
        {"for i = 1, 6 do s:add_sharingPlayersIdsHaveBeenRated(i) end", "already holds its 5 entries"},
        {"s:get_sharingUmpireSearch(1)", "outside the list"},
        {"s:remove_sharingTeamSearch(0)", "outside the list"},
        {"s:remove_sharingTeamSearch(4)", "outside the list"},
        {"s:get_sharingPlayersIdsHaveBeenRated(-1)", "outside the list"},
        {"s:add_sharingTeamSearch(5)", "CSharingSearchCriteria"},
    };
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
    }
    EXPECT_EQ(settings.sharingPlayerSearch.count, 14);
    EXPECT_EQ(settings.sharingPlayersIdsHaveBeenRated.count, 5);
}

TEST_F(SettingsTest, AllGroundsAndAllTutorials)
{
    EXPECT_EQ(run(R"(
        assert(not s:getHaveCompletedAllTutorials())
        for _, t in ipairs({ "pace", "spin", "batting", "running", "fielding" }) do
            s["completedTutorial_" .. t] = true
        end
        assert(s:getHaveCompletedAllTutorials())
        s.completedTutorial_spin = false
        assert(not s:getHaveCompletedAllTutorials())
        for _, g in ipairs({ "aus", "aus_2", "eng", "eng_2", "ind", "ind_2", "nz", "pak", "sa", "sri", "wi",
                             "scg" }) do
            s["playedMatchAtGround_" .. g] = true
        end
        assert(not s:getHavePlayedMatchAtAllGrounds())
        s.playedMatchAtGround_bowral = true
        assert(s:getHavePlayedMatchAtAllGrounds())
    )"),
              "");
}

TEST_F(SettingsTest, WrittenProfileReadsBackAndNeverHoldsThePassword)
{
    EXPECT_EQ(run(R"(
        s.replays = false
        s.automatedFielding = 1
        s.musicvolume = 0.25
        s.cameraBatting = "behind"
        s.sharingUsername = "alice"
        s.sharingPassword = "hunter2secret"
        s.sharingLastMessageId = 4660
        s.casual_umpire1_playerId = -7
        s.casual_umpire2_playerId = 305419896
        s.casual_pitchType = 3
        s:add_sharingPlayersIdsHaveBeenRated(-2)
        s:add_sharingPlayersIdsHaveBeenRated(70000)
        s:add_sharingUmpireSearch(native.CSharingSearchCriteria())
        s:add_sharingUmpireSearch(native.CSharingSearchCriteria())
    )"),
              "");
    settings.sharingUmpireSearch.entries[1].searchName[0] = 'Q';
    settings.sharingUmpireSearch.entries[1].censorSuccessful = 0xCD;
    Profile profile;
    settings.writeProfileFields(profile.schema, profile.buffer.get(), profile.base);

    const uint8_t* bytes = profile.buffer->data;
    const int32_t size = profile.buffer->size;
    const char password[] = "hunter2";
    EXPECT_EQ(std::search(bytes, bytes + size, password, password + 7), bytes + size);
    // Multi-byte numbers are big-endian.
    EXPECT_EQ(bytes[profile.at("sharingLastMessageId")], 0x12);
    EXPECT_EQ(bytes[profile.at("casual_umpire2_playerId")], 0x12);
    EXPECT_EQ(bytes[profile.at("casual_umpire2_playerId") + 3], 0x78);

    CPartyMemberSettings back;
    std::strcpy(back.sharingPassword, "keepme");
    ASSERT_TRUE(profile.readInto(&back));
    EXPECT_FALSE(back.replays);
    EXPECT_EQ(back.automatedFielding, 1);
    EXPECT_EQ(back.musicvolume, 64);
    EXPECT_STREQ(back.cameraBatting, "behind");
    EXPECT_STREQ(back.sharingUsername, "alice");
    EXPECT_STREQ(back.sharingPassword, "keepme");
    EXPECT_EQ(back.sharingLastMessageId, 4660);
    EXPECT_EQ(back.casual_umpire1_playerId, -7);
    EXPECT_EQ(back.casual_umpire2_playerId, 305419896);
    EXPECT_EQ(back.casual_pitchType, 3);
    ASSERT_EQ(back.sharingPlayersIdsHaveBeenRated.count, 2);
    EXPECT_EQ(back.sharingPlayersIdsHaveBeenRated.entries[0], -2);
    EXPECT_EQ(back.sharingPlayersIdsHaveBeenRated.entries[1], 70000);
    ASSERT_EQ(back.sharingUmpireSearch.count, 2);
    EXPECT_EQ(back.sharingUmpireSearch.entries[1].searchName[0], 'Q');
    EXPECT_EQ(back.sharingUmpireSearch.entries[1].censorSuccessful, 0xCD);
    EXPECT_EQ(back.sharingPlayerSearch.count, 0);
}

TEST_F(SettingsTest, OldPasswordInAProfileIsIgnoredAndWipedByTheNextSave)
{
    Profile profile;
    settings.writeProfileFields(profile.schema, profile.buffer.get(), profile.base);
    std::memcpy(profile.buffer->data + profile.at("sharingPassword"), "oldsecret", 9);
    CPartyMemberSettings back;
    ASSERT_TRUE(profile.readInto(&back));
    EXPECT_STREQ(back.sharingPassword, "");
    back.writeProfileFields(profile.schema, profile.buffer.get(), profile.base);
    const uint8_t* field = profile.buffer->data + profile.at("sharingPassword");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(field[i], 0) << i;
}

TEST_F(SettingsTest, StoredValuesOutsideTheirRangeReadAsRules)
{
    struct Case {
        const char* key;
        uint8_t stored;
        uint8_t CPartyMemberSettings::*field;
        uint8_t loaded;
    };
    const Case cases[] = {
        {"casual_weatherType", 3, &CPartyMemberSettings::casual_weatherType, 2},
        {"casual_weatherType", 200, &CPartyMemberSettings::casual_weatherType, 2},
        {"casual_weatherType", 0, &CPartyMemberSettings::casual_weatherType, 0},
        {"automatedFielding", 7, &CPartyMemberSettings::automatedFielding, 2},
        {"automatedFielding", 0, &CPartyMemberSettings::automatedFielding, 0},
        {"casual_pitchType", 4, &CPartyMemberSettings::casual_pitchType, 0},
        {"casual_pitchType", 3, &CPartyMemberSettings::casual_pitchType, 3},
        {"casual_pitchHardness", 2, &CPartyMemberSettings::casual_pitchHardness, 0},
        {"casual_pitchCracks", 3, &CPartyMemberSettings::casual_pitchCracks, 0},
        {"casual_pitchCracks", 2, &CPartyMemberSettings::casual_pitchCracks, 2},
    };
    for (const Case& c : cases) {
        Profile profile;
        CPartyMemberSettings written;
        written.writeProfileFields(profile.schema, profile.buffer.get(), profile.base);
        profile.buffer->data[profile.at(c.key)] = c.stored;
        CPartyMemberSettings back;
        ASSERT_TRUE(profile.readInto(&back));
        EXPECT_EQ(back.*(c.field), c.loaded) << c.key << " " << int(c.stored);
    }
}

TEST_F(SettingsTest, MissingKeysReadAsDefaultsOrKeepWhatIsHeld)
{
    // A profile of only two keys.
    paKeyedBlob schema;
    schema.addField("difficulty", 1);
    schema.addField("sharingPlayersIdsHaveBeenRatedCount", 2);
    const int32_t base = schema.headerSize();
    CDataBuffer buffer(base + int32_t(schema.getDataSize()));
    schema.writeHeader(&buffer, 0);
    buffer.data[base] = 3;
    buffer.data[base + 2] = 4; // a count without its list

    CPartyMemberSettings back;
    back.showKPH = false;
    back.musicvolume = 9;
    std::strcpy(back.cameraRunning, "kept");
    back.sharingPlayersIdsHaveBeenRated.count = 1;
    back.sharingPlayersIdsHaveBeenRated.entries[0] = 42;
    ASSERT_TRUE(back.readProfileFields(schema, &buffer, base));
    EXPECT_TRUE(back.showKPH);
    EXPECT_EQ(back.musicvolume, 128);
    EXPECT_EQ(back.difficulty, 3);
    EXPECT_STREQ(back.cameraRunning, "kept");
    EXPECT_EQ(back.sharingPlayersIdsHaveBeenRated.count, 1);
    EXPECT_EQ(back.sharingPlayersIdsHaveBeenRated.entries[0], 42);
}

TEST_F(SettingsTest, StoredCountsAreCappedByCapacityAndStoredBytes)
{
    CPartyMemberSettings written;
    for (int32_t i = 0; i < 5; ++i)
        written.sharingPlayersIdsHaveBeenRated.entries[written.sharingPlayersIdsHaveBeenRated.count++] = 100 + i;
    for (int32_t i = 0; i < 14; ++i)
        written.sharingTeamSearch.entries[written.sharingTeamSearch.count++].playerAge = uint8_t(i);
    Profile profile;
    written.writeProfileFields(profile.schema, profile.buffer.get(), profile.base);
    uint8_t* data = profile.buffer->data;
    data[profile.at("sharingPlayersIdsHaveBeenRatedCount") + 1] = 7;
    data[profile.at("sharingTeamSearchCount")] = 0xFF;
    data[profile.at("sharingTeamSearchCount") + 1] = 0xFF;
    CPartyMemberSettings back;
    ASSERT_TRUE(profile.readInto(&back));
    EXPECT_EQ(back.sharingPlayersIdsHaveBeenRated.count, 5);
    EXPECT_EQ(back.sharingPlayersIdsHaveBeenRated.entries[4], 104);
    EXPECT_EQ(back.sharingTeamSearch.count, 14);
    EXPECT_EQ(back.sharingTeamSearch.entries[13].playerAge, 13);
}

TEST_F(SettingsTest, DamagedNestedListIsRefusedAndTheListKept)
{
    CPartyMemberSettings written;
    written.sharingPlayerSearch.count = 2;
    Profile profile;
    written.writeProfileFields(profile.schema, profile.buffer.get(), profile.base);
    // The inner header claims a data size far beyond the field.
    uint8_t* inner = profile.buffer->data + profile.at("sharingPlayerSearch");
    inner[2] = 0x7F;
    CPartyMemberSettings back;
    back.sharingPlayerSearch.count = 1;
    EXPECT_FALSE(profile.readInto(&back));
    EXPECT_EQ(back.sharingPlayerSearch.count, 1);
    EXPECT_TRUE(back.replays);
}

TEST_F(SettingsTest, ArbitraryBytesNeverReadOutside)
{
    // Each prefix of a valid profile, and each byte flipped: the reader
    // answers, and ASan checks it stays inside the buffer.
    CPartyMemberSettings written;
    written.sharingTeamSearch.count = 3;
    written.sharingPlayersIdsHaveBeenRated.count = 2;
    Profile profile;
    written.writeProfileFields(profile.schema, profile.buffer.get(), profile.base);
    const int32_t size = profile.buffer->size;
    for (int32_t cut = 0; cut < size; cut += 7) {
        CDataBuffer shorter(cut > 0 ? cut : 1);
        std::memcpy(shorter.data, profile.buffer->data, size_t(cut > 0 ? cut : 1));
        paKeyedBlob stored;
        if (stored.readHeader(&shorter, 0) == paKeyedBlob::kError)
            continue;
        CPartyMemberSettings back;
        back.readProfileFields(stored, &shorter, stored.headerSize());
        EXPECT_LE(back.sharingTeamSearch.count, 14);
    }
    for (int32_t i = 0; i < profile.base; ++i) {
        const uint8_t saved = profile.buffer->data[i];
        profile.buffer->data[i] = uint8_t(saved ^ 0xA5);
        CPartyMemberSettings back;
        profile.readInto(&back);
        EXPECT_LE(back.sharingPlayersIdsHaveBeenRated.count, 5);
        profile.buffer->data[i] = saved;
    }
}

} // namespace
