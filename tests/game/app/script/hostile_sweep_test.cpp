// The hostile sweep (tests/support/lua/sweep.lua) over the whole table
// `native`, as the program fills it: every bound class, the ones added later
// included, meets bad values as self and as each argument and answers with
// Lua errors only.
#include "tests/game/app/app_lua_support.h"

#include "tests/game/app/sweep_objects.h"

namespace {

class HostileSweep : public AppLuaFixture {};

TEST_F(HostileSweep, EveryNativeClassRaisesOnlyLuaErrors)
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
                               "CInputControlManager", "CGamer", "GamerId", "CCamera", "CGamerControlState",
                               "CSaveDescriptor", "CSaveReader", "CSaveWriter", "CSaveReaderTask", "CSaveWriterTask",
                               "CPhysicsWorld", "CRigidBody", "CCollisionShape", "CCollisionShapeSet",
                               "CParty", "CPartyMember", "CPartyMemberStats", "CLeaderboardData",
                               "CPlayerManager", "CClubManager", "CMatchTypeManager", "CPartyMemberSettings"}) do
            assert(report.live[name], "no live " .. name .. " was swept")
        end
    )lua");
    EXPECT_EQ(error, "");
    EXPECT_EQ(listener.fatalErrors, 0);
}

} // namespace
