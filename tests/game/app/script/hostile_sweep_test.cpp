// The hostile sweep (tests/support/lua/sweep.lua) over the whole table
// `native`, as the program fills it: every bound class, the ones added later
// included, meets bad values as self and as each argument and answers with
// Lua errors only. It runs in a second process: the sweep leaves the
// process-wide pools as its calls left them (a shape a script counted up
// keeps the shape pool alive), and later tests of this program start them.
#include "tests/game/app/app_lua_support.h"

#include "tests/game/app/sweep_objects.h"
#include "tests/support/spawn_self.h"
#include "tests/support/temp_dir.h"

#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace {

class HostileSweep : public AppLuaFixture {};

TEST_F(HostileSweep, DISABLED_InThisProcess)
{
    start({"app"}, TV_APP_TEST_SCRIPTS);
    tvtest::SweepObjects objects(L, engine.get());
    ASSERT_EQ(objects.loadScripts(), "");
    const std::string error = tvtest::runHostileSweep(L, R"lua(
        report = hostileSweep(native, {
            lightUserdata = native.CGameEngine.__classinfo,
            makers = sweepMakers(),
            -- The deny list: members whose effect harms the test process
            -- itself (quitting, blocking, starting threads). None so far.
            skip = {},
        })
        assert(report.classes >= 40, report.classes)
        for _, name in ipairs({"CGameEngine", "CFrameTimer", "CLuaKeyboard", "CLuaGcTask", "CDataBuffer",
                               "CAssetManager", "CBlobAsset", "CAppGpuTaskService", "CInput", "CInputController",
                               "CInputControlManager", "CGamer", "GamerId", "CCamera", "CFrameWait", "CGamerControlState",
                               "CSaveDescriptor", "CSaveReader", "CSaveWriter", "CSaveReaderTask", "CSaveWriterTask",
                               "CPhysicsWorld", "CRigidBody", "CCollisionShape", "CCollisionShapeSet",
                               "CParty", "CPartyMember", "CPartyMemberStats", "CLeaderboardData",
                               "CPlayerManager", "CClubManager", "CMatchTypeManager", "CPartyMemberSettings",
                               "CStringVerification", "CLeaderboardResultTable",
                               "CLeaderboardRetrieveMultipleStatsRequest", "CLeaderboardFlushStatsJob"}) do
            assert(report.live[name], "no live " .. name .. " was swept")
        end
    )lua");
    EXPECT_EQ(error, "");
    EXPECT_EQ(listener.fatalErrors, 0);
}

TEST(HostileSweepProcess, EveryNativeClassRaisesOnlyLuaErrors)
{
    const tvtest::TempDir dir("hostile_sweep");
    const pid_t child =
        tvtest::spawnSelf("HostileSweep.DISABLED_InThisProcess", "TV_HOSTILE_SWEEP_", {}, dir / "sweep.log");
    ASSERT_GT(child, 0) << "the sweep's process did not start";
    int status = 0;
    ASSERT_TRUE(tvtest::waitChild(child, status)) << "the sweep's process did not end";
    std::stringstream log;
    log << std::ifstream(dir / "sweep.log").rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log.str();
    EXPECT_NE(log.str().find("[  PASSED  ] 1 test"), std::string::npos) << log.str();
}

} // namespace
