// The profile badge's members that take a party member, added by the
// party's library: the member set and read back, its experience worked into
// the badge, and a member that ended read back as nil.
#include "tests/game/app/app_lua_support.h"

#include "engine/ui/testing/RecordingDrawAide.h"
#include "game/app/party/CParty.h"
#include "game/ui/players/CPartyMemberWidget.h"
#include "platform/steam/steam.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>

namespace {

class PartyBadge : public AppLuaFixture {
protected:
    void SetUp() override
    {
        plat::steam::testing::reset();
        ASSERT_TRUE(plat::steam::init());
        start({"app"}, TV_APP_TEST_SCRIPTS);
        party = std::make_unique<CParty>(false, true);
    }
    void TearDown() override
    {
        party.reset();
        AppLuaFixture::TearDown();
        plat::steam::testing::reset();
    }
    std::unique_ptr<CParty> party;
    tvtest::ui::RecordingDrawAide aide;
};

TEST_F(PartyBadge, TheMemberIsWatchedAndItsExperienceShown)
{
    CPartyMember* member = party->addNewMember(0);
    ASSERT_TRUE(member);
    ASSERT_TRUE(member->getStats().incrementStat("exp", 5000));
    luaPushObjectPointer(L, &g_CPartyMemberClassInfo, member);
    lua_setglobal(L, "member");
    luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine.get());
    lua_setglobal(L, "engine");
    luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&aide));
    lua_setglobal(L, "aide");
    ASSERT_EQ(tvtest::runLua(L, R"(
        badge = native.CPartyMemberWidget(aide)
        badge.xpTextBaseStr = "XP"
        assert(badge.partyMember == nil)
        badge:setPartyMember(engine, member)
        assert(badge.partyMember == member)
        badge.partyMember = member
        assert(not pcall(function() badge.partyMember = nil end), "the setter requires a member")
    )"),
              "");
    lua_getglobal(L, "badge");
    auto* badge = static_cast<CPartyMemberWidget*>(luaToVoidPointer(L, -1));
    lua_pop(L, 1);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->getLevel(), 4);
    EXPECT_STREQ(badge->xpText(), "XP: 5,000");
    EXPECT_STREQ(badge->getShownName().c_str(), member->getName().c_str());
    party.reset();
    EXPECT_EQ(tvtest::runLua(L, "assert(badge.partyMember == nil, 'the member went with its party') badge:dispose()"),
              "");
}

} // namespace
