// The game constants: the interface's operations in their order, the
// deployment file's identifiers, and what scripts call through the base.
#include "engine/luabind/paLuaBind.h"
#include "game/online/CIGameConstants.h"
#include "game/rules/format/CGameConstants.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(GameConstants, TheInterfaceAnswersTheSessionSizesAndTheAge)
{
    CGameConstants constants(nullptr);
    const CIGameConstants& i = constants;
    EXPECT_EQ(i.getMachinesPerSession(), 2);
    EXPECT_EQ(i.maxLocalPlayers(), 4);
    EXPECT_EQ(i.getMinimumAge(), 3);
    EXPECT_STREQ(i.getFurtherText(), "");
    EXPECT_STREQ(i.getServiceConfigurationId(), "00000000-0000-0000-0000-000000000000") << "nothing read yet";
    constants.setGameId(10);
    EXPECT_EQ(i.getGameId(), 10u);
}

TEST(GameConstants, TheDeploymentFileGivesTheIdentifiers)
{
    CGameConstants constants(nullptr);
    const std::string text = "# a comment\n\n titleId = 0x5456524C\r\nfacebookApplicationId=18446744073709551615\n"
                             "serviceConfigurationId=3f2c9a41-7b1e-4d6a-9c35-0e8b2d4f6a17\nsomethingElse=1\n";
    EXPECT_TRUE(constants.parseDeployment(text.data(), text.size()));
    EXPECT_EQ(constants.getTitleId(), 0x5456524Cu);
    EXPECT_EQ(constants.getFacebookApplicationId(), UINT64_MAX);
    EXPECT_STREQ(constants.getServiceConfigurationId(), "3f2c9a41-7b1e-4d6a-9c35-0e8b2d4f6a17");
}

TEST(GameConstants, MalformedValuesAreRefusedAndTheOthersKept)
{
    const char* const bad[] = {
        "titleId=0x100000000",           // beyond 32 bits
        "titleId=-1",
        "facebookApplicationId=18446744073709551616",
        "facebookApplicationId=12ab",
        "serviceConfigurationId=3f2c9a41-7b1e-4d6a-9c35-0e8b2d4f6a1",   // 35 characters
        "serviceConfigurationId=3f2c9a41-7b1e-4d6a-9c35-0e8b2d4f6a1g",  // not hexadecimal
        "serviceConfigurationId=3f2c9a41x7b1e-4d6a-9c35-0e8b2d4f6a17",  // a hyphen missing
        "no equals sign",
    };
    for (const char* line : bad) {
        CGameConstants constants(nullptr);
        const std::string text = std::string("titleId=7\nfacebookApplicationId=9\n") + line + "\n";
        EXPECT_FALSE(constants.parseDeployment(text.data(), text.size())) << line;
        EXPECT_EQ(constants.getFacebookApplicationId(), 9u) << line;
        EXPECT_EQ(strlen(constants.getServiceConfigurationId()), 36u) << line;
        if (strncmp(line, "titleId", 7) != 0)
            EXPECT_EQ(constants.getTitleId(), 7u) << line;
    }
}

TEST(GameConstants, ScriptsCallTheBasesMethods)
{
    tvtest::LuaState L(luaRegisterCGameConstants);
    CGameConstants constants(nullptr);
    constants.setGameId(10);
    const std::string text = "titleId=1234\nfacebookApplicationId=7305118264402917\n";
    ASSERT_TRUE(constants.parseDeployment(text.data(), text.size()));
    CIGameConstants* asInterface = &constants;
    luaPushValue<CIGameConstants*>(L, asInterface);
    lua_setglobal(L, "constants");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(getmetatable(constants) == getmetatable(constants))
        assert(constants.gameId == 10, "pushed as the class it is")
        assert(constants:maxLocalPlayers() == 4 and constants:getMinimumAge() == 3)
        assert(constants:getGameId() == 10 and constants:getTitleId() == 1234)
        local id = constants:getFacebookApplicationId()
        assert(tostring(id) == "7305118264402917", tostring(id))
    )lua"),
              "");
}

} // namespace
