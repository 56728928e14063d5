// The team configuration: player states, the start-of-match skills and the
// skill changes carried into a career, the Lua face of its maps, and its
// keyed save, with damaged saves read as corrupt without touching memory
// outside the maps.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/format/CTeamConfig.h"
#include "tests/fuzz/team_tactics_input.h"
#include "tests/support/lua_key_orders.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

CPlayer makePlayer(int32_t id, uint16_t skill)
{
    CPlayer player;
    player.id = id;
    writeFixedText(player.identity.surname, "Surname");
    for (uint16_t& s : player.skills.skills)
        s = skill;
    return player;
}

// A club of 14 players whose lineup is ids 100 to 111.
std::unique_ptr<CMatchClub> makeClub()
{
    auto club = std::make_unique<CMatchClub>();
    for (int32_t i = 0; i < 14; ++i)
        EXPECT_TRUE(club->tryAddPlayer(makePlayer(100 + i, uint16_t(500 + i))));
    for (int32_t slot = 0; slot < 12; ++slot)
        club->lineup.players[slot] = 100 + slot;
    return club;
}

uint16_t readBe16(const CDataBuffer& buffer, int32_t offset)
{
    return uint16_t(buffer.data[offset] << 8 | buffer.data[offset + 1]);
}

TEST(TeamConfig, NewPlayerStateAndReplacedEntries)
{
    auto config = std::make_unique<CTeamConfig>();
    const CPlayerState fresh;
    EXPECT_EQ(fresh.stamina, 100.0f);
    EXPECT_EQ(fresh.confidence, 0.0f);
    EXPECT_EQ(fresh.injuryLevel, 0);
    CPlayerState tired;
    tired.stamina = 40.0f;
    ASSERT_TRUE(config->trySetPlayerState(5, fresh));
    ASSERT_TRUE(config->trySetPlayerState(5, tired));
    EXPECT_EQ(config->playerStateMap.getCount(), 1);
    EXPECT_EQ(config->getPlayerState(5)->stamina, 40.0f);
    EXPECT_EQ(config->getPlayerState(6), nullptr);
    EXPECT_FALSE(config->trySetPlayerState(-1, fresh));
    for (int32_t id = 10; id < 39; ++id)
        ASSERT_TRUE(config->trySetPlayerState(id, fresh));
    EXPECT_FALSE(config->trySetPlayerState(99, fresh)) << "a 31st state";
    EXPECT_TRUE(config->trySetPlayerState(10, tired)) << "an id already held";
}

TEST(TeamConfig, SetMatchClubSnapshotsExactlyTheLineup)
{
    auto config = std::make_unique<CTeamConfig>();
    config->startOfMatchSkills.tryInsert(7);
    auto club = makeClub();
    club->lineup.players[11] = 999; // not in the club: skipped
    config->setMatchClub(*club);
    EXPECT_EQ(config->startOfMatchSkills.getCount(), 11);
    EXPECT_EQ(config->startOfMatchSkills.get(7), nullptr);
    ASSERT_NE(config->startOfMatchSkills.get(104), nullptr);
    EXPECT_EQ(config->startOfMatchSkills.get(104)->skills[0], 504);
    EXPECT_EQ(config->startOfMatchSkills.get(112), nullptr) << "on the roster, not in the lineup";
}

TEST(TeamConfig, SkillChangesAreClampedIntoTheCareer)
{
    auto config = std::make_unique<CTeamConfig>();
    auto club = makeClub();
    config->setMatchClub(*club);
    CPlayer* matchCopy = config->matchClub.getPlayer(103);
    matchCopy->skills.skills[0] = uint16_t(503 + 30); // rose by 30
    matchCopy->skills.skills[1] = 3;                  // fell by 500
    CPlayer career = makePlayer(103, 0);
    career.skills.skills[0] = 1340;
    career.skills.skills[1] = 200;
    career.skills.skills[2] = 77;
    config->applyMatchSkillChanges(&career);
    EXPECT_EQ(career.skills.skills[0], 1350);
    EXPECT_EQ(career.skills.skills[1], 0);
    EXPECT_EQ(career.skills.skills[2], 77);

    CPlayer outsider = makePlayer(112, 9);
    config->applyMatchSkillChanges(&outsider);
    EXPECT_EQ(outsider.skills.skills[0], 9) << "not in the lineup";
    config->startOfMatchSkills.erase(103);
    CPlayer again = makePlayer(103, 9);
    config->applyMatchSkillChanges(&again);
    EXPECT_EQ(again.skills.skills[0], 9) << "no start-of-match entry: nothing changes";
}

TEST(TeamConfig, SaveOfThreeStatesWritesCountThreeAndReadsThemBack)
{
    auto config = std::make_unique<CTeamConfig>();
    config->setMatchClub(*makeClub());
    CPlayerState s;
    for (int32_t id : {3, 40, 77}) {
        s.injuryLevel = id;
        config->trySetPlayerState(id, s);
    }
    writeFixedText(config->supportVisualDescriptor.pattern, "hoops");
    config->fieldingManager.count = 2;
    writeFixedText(config->fieldingManager.fields[1].name, "Slips");
    CDataBuffer buffer(CTeamConfig::getSaveSize());
    ASSERT_EQ(config->save(&buffer, 0), CTeamConfig::getSaveSize());
    paKeyedBlob schema;
    const int32_t base = schema.readHeader(&buffer, 0);
    EXPECT_EQ(readBe16(buffer, base + int32_t(schema.findField("playerStateMapCount")->offset)), 3);
    EXPECT_EQ(schema.findField("supportVisualDescriptor")->size, 121u);
    EXPECT_EQ(schema.findField("playerStateMapKeys")->size, 138u);
    EXPECT_EQ(schema.findField("playerStateMapValues")->size, 666u);
    EXPECT_EQ(schema.findField("startOfMatchSkillsKeys")->size, 66u);
    EXPECT_EQ(schema.findField("startOfMatchSkillsValues")->size, 306u);

    auto back = std::make_unique<CTeamConfig>();
    ASSERT_TRUE(back->load(&buffer, 0));
    EXPECT_EQ(back->playerStateMap.getCount(), 3);
    for (int32_t id : {3, 40, 77})
        EXPECT_EQ(back->getPlayerState(id)->injuryLevel, id);
    EXPECT_EQ(back->startOfMatchSkills.getCount(), 12);
    EXPECT_EQ(back->startOfMatchSkills.get(105)->skills[11], 505);
    EXPECT_STREQ(back->supportVisualDescriptor.pattern, "hoops");
    EXPECT_EQ(back->fieldingManager.fieldCount(), 2);
    EXPECT_STREQ(back->fieldingManager.fields[1].name, "Slips");
    ASSERT_NE(back->matchClub.getPlayer(113), nullptr);
    EXPECT_EQ(back->matchClub.getPlayer(113)->skills.skills[4], 513);
    EXPECT_EQ(memcmp(&back->matchClub.lineup, &config->matchClub.lineup, sizeof(CClubLineup)), 0);
}

TEST(TeamConfig, SaveCarriesTheTeamTactics)
{
    auto config = std::make_unique<CTeamConfig>();
    config->teamTactics = *tacticsfuzz::fullTactics();
    CDataBuffer buffer(CTeamConfig::getSaveSize());
    ASSERT_EQ(config->save(&buffer, 0), CTeamConfig::getSaveSize());
    paKeyedBlob schema;
    schema.readHeader(&buffer, 0);
    EXPECT_EQ(schema.findField("teamTactics")->size, 210u + 48602u);
    auto back = std::make_unique<CTeamConfig>();
    ASSERT_TRUE(back->load(&buffer, 0));
    EXPECT_EQ(memcmp(&back->teamTactics, &config->teamTactics, sizeof(CTeamTactics)), 0);

    // A damaged tactics block fails the load.
    const int32_t tactics = schema.headerSize() + int32_t(schema.findField("teamTactics")->offset);
    paKeyedBlob inner;
    const int32_t base = tactics + inner.readHeader(&buffer, tactics);
    buffer.data[base + int32_t(inner.findField("battingOrder")->offset)] = 18;
    auto damaged = std::make_unique<CTeamConfig>();
    EXPECT_FALSE(damaged->load(&buffer, 0));
    EXPECT_EQ(damaged->teamTactics.battingOrder.count, 0);
}

// A save whose player states were written with fewer fields: the missing
// injury level reads 0.
TEST(TeamConfig, StateWithoutInjuryLevelReadsZero)
{
    paKeyedBlob outer;
    outer.addField("playerStateMapCount", 2);
    paKeyedBlob keys;
    keys.addField("key", 4);
    paKeyedBlob values;
    values.addField("stamina", 4);
    values.addField("confidence", 4);
    outer.addField("playerStateMapKeys", uint32_t(keys.headerSize() + 4));
    outer.addField("playerStateMapValues", uint32_t(values.headerSize() + 8));
    CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
    const int32_t base = outer.writeHeader(&buffer, 0);
    const uint8_t count[2] = {0, 1};
    outer.writeField(&buffer, base, "playerStateMapCount", count, 2);
    const int32_t keyAt = writeNestedArrayHeader(outer, &buffer, base, "playerStateMapKeys", keys);
    const int32_t id = 8;
    keys.writeField(&buffer, keyAt, "key", &id, 4);
    const int32_t valueAt = writeNestedArrayHeader(outer, &buffer, base, "playerStateMapValues", values);
    const float stamina = 55.0f;
    values.writeField(&buffer, valueAt, "stamina", &stamina, 4);

    auto config = std::make_unique<CTeamConfig>();
    config->trySetPlayerState(8, CPlayerState{1.0f, 1.0f, 1.0f, 1.0f, 9});
    ASSERT_TRUE(config->load(&buffer, 0));
    EXPECT_EQ(config->getPlayerState(8)->stamina, 55.0f);
    EXPECT_EQ(config->getPlayerState(8)->injuryLevel, 0);
    EXPECT_EQ(config->getPlayerState(8)->baseBattingConfidence, 0.0f);
}

// The fixture: a save with 31 player states (one with the key -1) and 13
// skills records, laid out to the capacity the count claims.
TEST(TeamConfig, OverfullCountsAndTheEmptyKeyLoadAsCorrupt)
{
    paKeyedBlob keys;
    keys.addField("key", 4);
    paKeyedBlob values;
    values.addField("injuryLevel", 4);
    paKeyedBlob skillValues;
    skillValues.addField("value", 24);
    paKeyedBlob outer;
    outer.addField("playerStateMapCount", 2);
    outer.addField("playerStateMapKeys", uint32_t(keys.headerSize() + 31 * 4));
    outer.addField("playerStateMapValues", uint32_t(values.headerSize() + 31 * 4));
    outer.addField("startOfMatchSkillsCount", 2);
    outer.addField("startOfMatchSkillsKeys", uint32_t(keys.headerSize() + 13 * 4));
    outer.addField("startOfMatchSkillsValues", uint32_t(skillValues.headerSize() + 13 * 24));
    CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
    const int32_t base = outer.writeHeader(&buffer, 0);
    const uint8_t stateCount[2] = {0, 31};
    const uint8_t skillCount[2] = {0, 13};
    outer.writeField(&buffer, base, "playerStateMapCount", stateCount, 2);
    outer.writeField(&buffer, base, "startOfMatchSkillsCount", skillCount, 2);
    const int32_t keyAt = writeNestedArrayHeader(outer, &buffer, base, "playerStateMapKeys", keys);
    const int32_t valueAt = writeNestedArrayHeader(outer, &buffer, base, "playerStateMapValues", values);
    for (int32_t i = 0; i < 31; ++i) {
        const int32_t id = i == 4 ? -1 : 1000 + i;
        keys.writeField(&buffer, keyAt + 4 * i, "key", &id, 4);
        values.writeField(&buffer, valueAt + 4 * i, "injuryLevel", &i, 4);
    }
    const int32_t skillKeyAt = writeNestedArrayHeader(outer, &buffer, base, "startOfMatchSkillsKeys", keys);
    writeNestedArrayHeader(outer, &buffer, base, "startOfMatchSkillsValues", skillValues);
    for (int32_t i = 0; i < 13; ++i) {
        const int32_t id = 2000 + i;
        keys.writeField(&buffer, skillKeyAt + 4 * i, "key", &id, 4);
    }

    auto config = std::make_unique<CTeamConfig>();
    EXPECT_FALSE(config->load(&buffer, 0));
    EXPECT_EQ(config->playerStateMap.getCount(), 29) << "the first 30, less the empty key";
    EXPECT_TRUE(config->playerStateMap.headerIsSound());
    EXPECT_EQ(config->getPlayerState(1030), nullptr);
    EXPECT_EQ(config->getPlayerState(1029)->injuryLevel, 29);
    EXPECT_EQ(config->startOfMatchSkills.getCount(), 12);
    EXPECT_TRUE(config->startOfMatchSkills.headerIsSound());
}

class TeamConfigScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCTeamConfig(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        club = makeClub();
        luaPushValue<CMatchClub*>(L, club.get());
        lua_setglobal(L, "club");
    }
    std::unique_ptr<CMatchClub> club;
};

TEST_F(TeamConfigScript, StatesAndRecordsThroughTheMaps)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local t = native.CTeamConfig()
        t:setMatchClub(club)
        local s = native.CPlayerState()
        assert(s.stamina == 100 and s.injuryLevel == 0)
        s.stamina = 80
        t.playerStateMap[101] = s
        t.playerStateMap[101].confidence = 0.5
        assert(t.playerStateMap[101].confidence == 0.5 and t.playerStateMap[102] == nil)
        t:initialiseStateMap({[101] = native.CPlayerState(), [102] = s})
        assert(t.playerStateMap[101].stamina == 100 and t.playerStateMap[102].stamina == 80)
        assert(t:getSkills(103):getSkillValue(native.PlayerSkill.FrontFoot) == 503)
        assert(t:getIdentity(103).surname == "Surname")
        assert(t:getAttributes(103) ~= nil)
        assert(t:getSkills(5000) == nil and t:getIdentity(5000) == nil and t:getAttributes(5000) == nil)
        local d = t.supportVisualDescriptor
        d.pattern = string.rep("p", 40)
        assert(#d.pattern == 31)
        local c = native.CRGB() c.r = 200
        d.colourPrimary = c
        local copy = d.colourPrimary
        copy.r = 1
        assert(d.colourPrimary.r == 200, "colours are copied out")
        assert(t.guernseyVisualDescriptor ~= nil and t.matchClub:getPlayer(100) ~= nil)
    )"),
              "");
}

TEST_F(TeamConfigScript, RecordsOutliveTheirConfigurationsLuaValue)
{
    // Every record read out of a configuration keeps it alive: the script
    // lets the configuration go, collections run and new configurations take
    // the memory that would be free, the records still read their own.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local t = native.CTeamConfig()
        t:setMatchClub(club)
        local s = native.CPlayerState()
        s.stamina = 50
        t.playerStateMap[101] = s
        t.teamTactics.keeperId = 7
        t.supportVisualDescriptor.pattern = "mine"
        local records = {t.playerStateMap, t.teamTactics, t.fieldingManager, t.matchClub, t.supportVisualDescriptor,
                         t.guernseyVisualDescriptor, t:getSkills(103), t:getIdentity(103), t:getAttributes(103)}
        -- The club's own records keep the club (and so the configuration)
        -- alive while they alone are held.
        local held = setmetatable({t}, {__mode = "v"})
        local lineup, uniform, player = t.matchClub.lineup, t.matchClub.uniform, t.matchClub:getPlayer(104)
        t = nil
        local others = {}
        for k = 1, 8 do
            collectgarbage()
            others[k] = native.CTeamConfig()
            others[k].teamTactics.keeperId = 9
            others[k].supportVisualDescriptor.pattern = "other"
        end
        assert(records[1][101].stamina == 50)
        assert(records[2].keeperId == 7, records[2].keeperId)
        assert(records[5].pattern == "mine", records[5].pattern)
        assert(records[4]:getPlayer(100) ~= nil)
        assert(records[7]:getSkillValue(native.PlayerSkill.FrontFoot) == 503 and records[8].surname == "Surname")
        for _, record in ipairs(records) do assert(tostring(record)) end
        records = nil
        for _ = 1, 4 do collectgarbage() end
        assert(held[1] ~= nil, "the club's records keep the configuration")
        assert(lineup:getPlayerIdAt(1) == 100 and player.id == 104 and uniform ~= nil)
    )"),
              "");
}

TEST_F(TeamConfigScript, TheThirtyFirstStateAndTheEmptyIdAreLuaErrors)
{
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"for id = 1, 31 do t.playerStateMap[id] = native.CPlayerState() end", "would be the 31st"},
        {"t.playerStateMap[-1] = native.CPlayerState()", "the player id -1"},
        {"local s = {} for id = 1, 31 do s[id] = native.CPlayerState() end t:initialiseStateMap(s)",
         "would be the 31st"},
        {"t:initialiseStateMap({[-1] = native.CPlayerState()})", "the player id -1"},
        {"t:initialiseStateMap({[1] = 5})", "CPlayerState"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, std::string("local t = native.CTeamConfig() ") + c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
    }
    EXPECT_EQ(tvtest::runLua(L, R"(
        local t = native.CTeamConfig()
        t:initialiseStateMap({[1] = native.CPlayerState(), [2] = 5})
    )").empty(), false);
}

} // namespace

namespace {

// Two machines fill equal state maps from equal tables, however the tables
// were built: ids that share a home slot land in id order.
TEST(TeamConfigStateMapOrder, InitialiseStateMapGivesTheSameBytesWhateverTheTablesHistory)
{
    // Three ids for each of three home slots.
    std::string entries = "entries = {";
    int32_t homes[3] = {-1, -1, -1}, found[3] = {};
    for (int32_t id = 1; id < 5000; ++id) {
        const int32_t home = int32_t(hashInt32(id) % 40u);
        for (int32_t g = 0; g < 3; ++g) {
            if (homes[g] < 0 && (g == 0 || (home != homes[0] && (g == 1 || home != homes[1]))))
                homes[g] = home;
            if (homes[g] == home) {
                if (found[g] < 3) {
                    ++found[g];
                    entries += "{" + std::to_string(id) + ", " + std::to_string(id) + "},";
                }
                break;
            }
        }
    }
    ASSERT_EQ(found[0] + found[1] + found[2], 9);
    entries += "}";
    std::string raws[2];
    CPlayerStateMap maps[2];
    for (int run = 0; run < 2; ++run) {
        tvtest::LuaState L(luaRegisterCTeamConfig);
        ASSERT_EQ(tvtest::runLua(L, tvtest::kLuaKeyOrderHelpers), "");
        ASSERT_EQ(tvtest::runLua(L, entries + "\nfor _, e in ipairs(entries) do\n"
                                              "  local s = native.CPlayerState() s.stamina = e[2] e[2] = s end"),
                  "");
        ASSERT_EQ(tvtest::runLua(L, run == 0 ? std::string("states = keyOrderBuild(entries)")
                                             : "states = keyOrderScrambled(entries, [[" + raws[0] + "]])"),
                  "");
        raws[run] = tvtest::evalLua(L, "keyOrderRaw(states)");
        ASSERT_EQ(tvtest::runLua(L, "t = native.CTeamConfig() t:initialiseStateMap(states)"), "");
        lua_getglobal(L, "t");
        const auto* config = static_cast<const CTeamConfig*>(luaToClassInstance(L, &g_CTeamConfigClassInfo, -1));
        ASSERT_NE(config, nullptr);
        maps[run] = config->playerStateMap;
    }
    EXPECT_NE(raws[0], raws[1]) << "the raw walks should differ, or the test shows nothing";
    EXPECT_EQ(maps[0].getCount(), 9);
    EXPECT_EQ(memcmp(&maps[0], &maps[1], sizeof(CPlayerStateMap)), 0);
}

} // namespace
