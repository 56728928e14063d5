// The party as scripts use it: a member joins when a fake pad presses a
// button, its profile is read and written over frames (each wait bounded by
// a deadline), a backup is made, and the Lua errors of bad input.
#include "tests/game/app/app_lua_support.h"

#include "game/app/party/CParty.h"
#include "game/online/paTimeSeconds.h"
#include "tests/game/app/input/fake_input.h"
#include "platform/steam/steam.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <chrono>
#include <filesystem>

namespace {

constexpr int32_t kPartyScriptCross = 11; // the pad map's channel of the A button

// What the natives the script calls reach.
CParty* s_party;
CGameEngine* s_engine;
tvtest::FakeInputControlManager* s_controls;
std::chrono::steady_clock::time_point s_deadline;

int pushParty(lua_State* L) { return luaPushObjectPointer(L, &g_CPartyClassInfo, s_party); }
int pushEngine(lua_State* L) { return luaPushObjectPointer(L, &g_CGameEngineClassInfo, s_engine); }
int pushControls(lua_State* L) { return luaPushObjectPointer(L, &g_CIInputControlManagerClassInfo, s_controls); }
// One frame of the party; false once the test's deadline has passed.
int frame(lua_State* L)
{
    s_party->update(s_engine, 0.016f);
    lua_pushboolean(L, std::chrono::steady_clock::now() < s_deadline);
    return 1;
}
// The pad's A button goes down (true) or up (false) for the next frame.
int pressA(lua_State* L)
{
    s_controls->pad.last[kPartyScriptCross] = s_controls->pad.now[kPartyScriptCross];
    s_controls->pad.now[kPartyScriptCross] = lua_toboolean(L, 1) ? 1.0f : 0.0f;
    return 0;
}

class PartyScript : public AppLuaFixture {
protected:
    void SetUp() override
    {
        plat::steam::testing::reset();
        ASSERT_TRUE(plat::steam::init());
        start({"app"}, TV_APP_TEST_SCRIPTS);
        party = std::make_unique<CParty>(false, true);
        s_party = party.get();
        s_engine = engine.get();
        s_controls = &controls;
        s_deadline = std::chrono::steady_clock::now() + tvtest::kDeadline;
        const std::pair<const char*, lua_CFunction> natives[] = {
            {"getParty", pushParty}, {"getEngine", pushEngine}, {"getControls", pushControls},
            {"frame", frame},        {"pressA", pressA}};
        for (const auto& [name, function] : natives) {
            lua_pushcfunction(L, function);
            lua_setglobal(L, name);
        }
    }
    void TearDown() override
    {
        party.reset();
        AppLuaFixture::TearDown();
        plat::steam::testing::reset();
    }

    tvtest::TempDir dir{"tv_party_script"};
    tvtest::ScopedEnv data{"XDG_DATA_HOME", dir.path()};
    tvtest::FakeInputControlManager controls;
    std::unique_ptr<CParty> party;
};

TEST_F(PartyScript, AMemberJoinsOnAPressAndKeepsItsProfileOverFrames)
{
    std::filesystem::create_directories(dir / "tervalon/saves");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local party, engine, controls = getParty(), getEngine(), getControls()
        local function waitFor(done, what)
            while not done() do assert(frame(), "no " .. what .. " before the deadline") end
        end
        -- A lobby input on pad 1 waits for A.
        local config = native.CUIInputConfig("pad")
        config:setKey(native.InputTypes.A, "cross", nil, 1)
        native.CPartyMember.setPadConfig(config)
        local lobby = native.CUIInput()
        lobby:addDevice("pad", 1, config)
        assert(party.localMemberCount == 0)
        pressA(true) pressA(false)
        assert(lobby:checkForRelease(controls, native.InputTypes.A))
        local member = party:addNewMember(1)
        member:setDevice("pad", 1, true)
        assert(member.localMemberIndex == 1 and member.isValid)
        assert(party:getPartyMemberForDevice("pad", 1) == member)
        assert(member:getControllerIndex() == 1 and member.controllerType == "pad")
        assert(member:getInput():getHasValidDevice(controls))
        -- Not the lead yet: a guest with no lead has no profile objects.
        assert(member.settings == nil and member.playerManager == nil)
        assert(member:getSignInState() == 35)
        party:setLeadPartyMember(member)
        assert(party:getPrimaryPartyMember() == member and member:getIsPrimaryUser())
        assert(member:getSignInState() == 3)
        -- The positions of iterMembers are 1-based over valid slots.
        for position, m in party:iterMembers() do assert(position == 1 and m == member) end
        assert(party:getPartyMemberByIterator(1) == member)
        assert(party:getPartyMemberForLocalIndex(1) == member)

        assert(member:saveReadProfileData(engine, "script"))
        assert(not member:saveReadProfileData(engine, "script"), "a second read waits")
        waitFor(function() return not member:hasAsyncJobInProgress() end, "profile read")
        assert(member.saveReadResult.errorString == "SAVE_NO_FILE", member.saveReadResult.errorString)

        party:increaseMemoryFootprint(false)
        local player = native.CPlayer()
        player.id = 77
        assert(member.playerManager:addPlayer(player) == 77)
        member:addCompletedMatch("match-1")
        member.settings.automatedFielding = 1
        assert(party:isSemiAutomatedFielding("pad", 1))
        assert(member:saveWriteProfileData(engine))
        assert(not member:saveWriteProfileData(engine))
        member:blockUntilProfileSaveBegan(engine)
        waitFor(function() return not party:hasProfileSaveInProgress() end, "profile write")
        assert(not member.saveWriteResult.isError)
        assert(member:saveRenameCurrentProfileData(engine, "backup%d"))

        party:removeMember(member)
        assert(party.localMemberCount == 0)
        member = party:addNewMember(1)
        assert(member.localMemberIndex == 2)
        party:increaseMemoryFootprint(false)
        assert(member.playerManager:isValid(77) == false)
        assert(member:saveReadProfileData(engine, "script"))
        waitFor(function() return not member:hasAsyncJobInProgress() end, "profile load")
        assert(member.playerManager:isValid(77))
        assert(member:recentlyCompletedMatch("match-1"))
        assert(member.settings.automatedFielding == 1)
        assert(member:getAuthToken() == nil)
    )lua"), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "tervalon/saves/script000.SAV"));
    EXPECT_TRUE(std::filesystem::exists(dir / "tervalon/saves/backup1.script000.SAV"));
}

TEST_F(PartyScript, ANewPadConfigurationReachesDevicesBoundBefore)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local party, controls = getParty(), getControls()
        native.CPartyMember.setPadConfig(native.CUIInputConfig("pad"))
        local member = party:addNewMember(1)
        member:setDevice("pad", 1, false)
        pressA(true) pressA(false)
        assert(not member:checkForRelease(controls, native.InputTypes.A), "A is not mapped yet")
        local config = native.CUIInputConfig("pad")
        config:setKey(native.InputTypes.A, "cross", nil, 1)
        native.CPartyMember.setPadConfig(config)
        pressA(true) pressA(false)
        assert(member:checkForRelease(controls, native.InputTypes.A), "the binding follows the configuration")
    )lua"), "");
}

TEST_F(PartyScript, BadInputRaisesLuaErrors)
{
    const struct {
        const char* name;
        const char* code;
        const char* message;
    } cases[] = {
        {"a match id over 32 characters", "m:addCompletedMatch(string.rep('x', 33))", "at most 32 characters"},
        {"a third device", "m:setDevice('pad', 2, false) m:setDevice('mouse', 0, false)", "already holds 2"},
        {"a backup format with a text conversion", "m:saveRenameCurrentProfileData(getEngine(), '%s')",
         "exactly one integer conversion"},
        {"a backup format with two conversions", "m:saveRenameCurrentProfileData(getEngine(), '%d%d')",
         "exactly one integer conversion"},
        {"an input type outside the enum", "getParty():checkAllForRelease(getControls(), 99)", "input type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        party = std::make_unique<CParty>(false, true);
        s_party = party.get();
        const std::string error =
            tvtest::runLua(L, std::string("local m = getParty():addNewMember(1) m:setDevice('pad', 1, false) ") +
                                  c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST_F(PartyScript, FieldingQueryCountsPadsFromZeroInside)
{
    // The lead on the first pad with the keyboard, a guest on the second,
    // bound as scripts bind them (numbering pads from 1).
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local party = getParty()
        local lead = party:addNewMember(1)
        party:setLeadPartyMember(lead)
        lead:setDevice("pad", 1, true)
        lead.settings.automatedFielding = 1
        local guest = party:addNewMember(2)
        guest:setDevice("pad", 2, false)
        assert(lead:getControllerIndex() == 1 and guest.controllerIndex == 2)
        assert(party:getPartyMemberForDevice("pad", 2) == guest)
        assert(party:getPartyMemberForDevice("keyboard", 1) == lead)
        for _, c in ipairs({{"pad", 1, true}, {"pad", 2, true}, {"pad", 3, false}, {"keyboard", 1, true}}) do
            assert(party:isSemiAutomatedFielding(c[1], c[2]) == c[3], c[1] .. " " .. c[2])
        end
    )lua"),
              "");
    // The fielding decisions ask with the platform's 0-based indices.
    const struct {
        const char* device;
        int32_t index;
        bool semiAutomated;
    } cases[] = {{"pad", 0, true}, {"pad", 1, true}, {"pad", 2, false}, {"keyboard", 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(party->isSemiAutomatedFieldingForDevice(c.device, c.index), c.semiAutomated)
            << c.device << " " << c.index;
    EXPECT_EQ(party->getPartyMemberForDevice("pad", 0), &party->getSlot(0));
    EXPECT_EQ(party->getSlot(1).getControllerIndex(), 1);
}

} // namespace
