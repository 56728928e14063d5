// A script's delivery and over (match_milestones.lua): the bowling entity
// through its stages, the players placed, a partnership's milestones
// counted, and the match saved through the save files and read back.
#include "engine/core/time/UTCTime.h"
#include "engine/core/time/paTime.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "tests/engine/save/save_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(MatchMilestonesScript, AnOverIsCountedSavedAndReadBack)
{
    savetest::SaveFolder folder;
    tvtest::LuaState L(luaRunAllClassRegistrations, luaRegisterLargeInt, luaRegisterUTCTime, luaRegisterTime,
                       luaRegisterVec2);
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    std::ifstream file(TV_TEST_SUPPORT_DIR "/../game/rules/match_milestones.lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    ASSERT_EQ(tvtest::runLua(L, text.str(), "@match_milestones.lua"), "");

    std::string error;
    const bool finished = tvtest::waitUntil([&] {
        error = tvtest::runLua(L, "finished = frame()", "=frame");
        return !error.empty() || tvtest::globalBoolean(L, "finished");
    });
    EXPECT_EQ(error, "");
    EXPECT_TRUE(finished) << "the script did not finish in time";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Match001.SAV"});
}

} // namespace
