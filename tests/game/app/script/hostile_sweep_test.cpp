// The hostile sweep (tests/support/lua/sweep.lua) over the whole table
// `native`, as the program fills it: every bound class, the ones added later
// included, meets bad values as self and as each argument and answers with
// Lua errors only.
#include "tests/game/app/app_lua_support.h"

#include "engine/asset/CBlobAsset.h"
#include "engine/asset/paAssetManager.h"
#include "engine/input/CInputControlManager.h"
#include "engine/input/CInputController.h"
#include "engine/input/paInputDevices.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/render/CAppGpuTaskService.h"

#include "game/app/timing/CFrameTimer.h"
#include "game/app/script/CLuaGcTask.h"
#include "game/app/input/CLuaKeyboard.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "game/app/party/CParty.h"
#include "game/sim/CGamerIdFactory.h"
#include "game/sim/GamerId.h"
#include "platform/input/input_testing.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

namespace {

// The objects native code hands scripts, pushed afresh by the sweep's makers
// (a userdata the sweep finalised is replaced by a new one).
CGameEngine* s_engine;
CFrameTimer* s_timer;
CLuaKeyboard* s_keyboard;
CLuaGcTask* s_gcTask;
paAssetManager* s_assets;
CBlobAsset* s_blobAsset;
CAppGpuTaskService* s_gpuTasks;
CInputControlManager* s_controls;
CPhysicsWorld* s_world;
paRigidBody* s_body;
CParty* s_party;

int pushEngine(lua_State* L) { return luaPushObjectPointer(L, &g_CGameEngineClassInfo, s_engine); }
int pushTimer(lua_State* L) { return luaPushObjectHandle(L, s_timer); }
int pushKeyboard(lua_State* L) { return luaPushObjectPointer(L, &g_CLuaKeyboardClassInfo, s_keyboard); }
int pushGcTask(lua_State* L) { return luaPushObjectPointer(L, &g_CLuaGcTaskClassInfo, s_gcTask); }
int pushAssets(lua_State* L) { return luaPushObjectPointer(L, &g_CAssetManagerClassInfo, s_assets); }
int pushBlobAsset(lua_State* L) { return luaPushObjectPointer(L, &g_CBlobAssetClassInfo, s_blobAsset); }
int pushGpuTasks(lua_State* L) { return luaPushObjectPointer(L, &g_CAppGpuTaskServiceClassInfo, s_gpuTasks); }
int pushControls(lua_State* L) { return luaPushObjectPointer(L, &g_CInputControlManagerClassInfo, s_controls); }
int pushController(lua_State* L)
{
    return luaPushObjectPointer(L, &g_CInputControllerClassInfo, s_controls->getController(2, 0));
}
int pushGamerId(lua_State* L)
{
    return luaPushObjectPointer(L, &g_GamerIdClassInfo, CGamerIdFactory::instance()->get(1, 6));
}
int pushWorld(lua_State* L) { return luaPushObjectPointer(L, &g_CPhysicsWorldClassInfo, s_world); }
int pushBody(lua_State* L) { return luaPushObjectPointer(L, &g_CRigidBodyClassInfo, s_body); }
int pushParty(lua_State* L) { return luaPushObjectPointer(L, &g_CPartyClassInfo, s_party); }
// Slot 0's member, added again when the sweep removed it.
int pushMember(lua_State* L)
{
    CPartyMember* member = s_party->getPartyMemberByIterator(0);
    if (!member)
        member = s_party->addNewMember(1);
    if (!member)
        member = &s_party->getSlot(0);
    return luaPushObjectPointer(L, &g_CPartyMemberClassInfo, member);
}
// The second slot's own profile records, whatever the sweep did to the lead.
template <class T, T& (CPartyMember::*Own)(), paLuaClassInfo* Info>
int pushOwn(lua_State* L)
{
    return luaPushObjectPointer(L, Info, &(s_party->getSlot(1).*Own)());
}
int pushShape(lua_State* L) { return luaPushObjectPointer(L, &g_CCollisionShapeClassInfo, s_body->m_shape); }

class HostileSweep : public AppLuaFixture {};

TEST_F(HostileSweep, EveryNativeClassRaisesOnlyLuaErrors)
{
    // Members that make the user's folders (CHomeFolder.get) make them here.
    tvtest::TempDir home("tv_sweep");
    tvtest::ScopedEnv homeEnv("HOME", home.path());
    tvtest::ScopedEnv configEnv("XDG_CONFIG_HOME", home / "config");
    tvtest::ScopedEnv dataEnv("XDG_DATA_HOME", home / "data"); // the saves the sweep writes
    start({"app"}, TV_APP_TEST_SCRIPTS);
    CFrameTimer timer;
    paKeyEventBuffer keys;
    CLuaKeyboard keyboard;
    keyboard.setEventSource(&keys);
    CLuaGcTask gcTask(L);
    s_engine = engine.get();
    s_timer = &timer;
    s_keyboard = &keyboard;
    s_gcTask = &gcTask;
    // No blob source: every blob the sweep asks for fails at once.
    paAssetManager assets("Game", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    s_assets = &assets;
    s_blobAsset = assets.getBlobAsset("sweep/blob");
    CAppGpuTaskService gpuTasks;
    s_gpuTasks = &gpuTasks;
    // A pad, the keyboard and the mouse over the headless backend.
    plat::input::testing::reset();
    plat::input::testing::addPad();
    openInputDevices(nullptr);
    updateInputDevices(0.0f);
    auto controls = std::make_unique<CInputControlManager>();
    controls->init(-1.0f);
    s_controls = controls.get();
    CGamerIdFactory::create(CGamerIdFactory::kParticipants, CGamerIdFactory::kLocalGamers);
    // A physics world with one body, as the physics scene hands them out; the
    // body's shape is held by the body alone.
    if (!collisionShapesInitialised())
        collisionShapesInitialise(64);
    CPhysicsWorld* world = new CPhysicsWorld(8, 4, 4, 0.25f);
    paCollisionShape* ball = makeSphereShape(0.5f);
    s_world = world;
    s_body = createRigidBody(world, ball, 1.0f, 1.0f, quat::identity(), vec3(0, 1, 0));
    shapeDecRef(ball);
    world->addRigidBody(s_body);
    // The party of two members, the second the lead.
    CParty party(false, true);
    s_party = &party;
    party.addNewMember(1);
    party.setLeadPartyMember(*party.addNewMember(2));
    const std::pair<const char*, lua_CFunction> makers[] = {
        {"makeParty", pushParty},         {"makeMember", pushMember},
        {"makePlayers", pushOwn<CPlayerManager, &CPartyMember::ownPlayerManager, &g_CPlayerManagerClassInfo>},
        {"makeClubs", pushOwn<CClubManager, &CPartyMember::ownClubManager, &g_CClubManagerClassInfo>},
        {"makeClubLists", pushOwn<CClubListManager, &CPartyMember::ownClubListManager, &g_CClubListManagerClassInfo>},
        {"makeMatchTypes",
         pushOwn<CMatchTypeManager, &CPartyMember::ownMatchTypeManager, &g_CMatchTypeManagerClassInfo>},
        {"makeTours",
         pushOwn<CTourTemplateManager, &CPartyMember::ownTourTemplateManager, &g_CTourTemplateManagerClassInfo>},
        {"makeCompetitions", pushOwn<CCompetitionTemplateManager, &CPartyMember::ownCompetitionTemplateManager,
                                     &g_CCompetitionTemplateManagerClassInfo>},
        {"makeUniforms",
         pushOwn<CUmpireUniformManager, &CPartyMember::ownUmpireUniformManager, &g_CUmpireUniformManagerClassInfo>},
        {"makeTournament",
         pushOwn<COnlineTournament, &CPartyMember::getOnlineTournament, &g_COnlineTournamentClassInfo>},
        {"makeSettings",
         pushOwn<CPartyMemberSettings, &CPartyMember::ownSettings, &g_CPartyMemberSettingsClassInfo>},
        {"makeEngine", pushEngine},       {"makeTimer", pushTimer},         {"makeKeyboard", pushKeyboard},
        {"makeGcTask", pushGcTask},       {"makeAssets", pushAssets},       {"makeBlobAsset", pushBlobAsset},
        {"makeGpuTasks", pushGpuTasks},   {"makeControls", pushControls},   {"makeController", pushController},
        {"makeGamerId", pushGamerId},     {"makeWorld", pushWorld},         {"makeBody", pushBody},
        {"makeShape", pushShape}};
    for (const auto& [name, function] : makers) {
        lua_pushcfunction(L, function);
        lua_setglobal(L, name);
    }
    const std::string error = tvtest::runHostileSweep(L, R"lua(
        local holders = {}
        local function keep(holder) holders[#holders + 1] = holder return holder end
        report = hostileSweep(native, {
            lightUserdata = native.CGameEngine.__classinfo,
            makers = {
                CGameEngine = makeEngine, CFrameTimer = makeTimer, CLuaKeyboard = makeKeyboard,
                CLuaGcTask = makeGcTask, CAssetManager = makeAssets, CBlobAsset = makeBlobAsset,
                CAppGpuTaskService = makeGpuTasks, CInputControlManager = makeControls,
                CIInputControlManager = makeControls, CInputController = makeController, GamerId = makeGamerId,
                -- Records reached only through their holders, which are kept alive.
                CScoreInfo = function()
                    local step, entity, position = keep(native.CScoreEntity()):iterCurrentBall()
                    return select(2, step(entity, position))
                end,
                CPlayerStateMap = function() return keep(native.CTeamConfig()).playerStateMap end,
                CSupportVisualDescriptor = function() return keep(native.CTeamConfig()).supportVisualDescriptor end,
                CPlayerAttributes = function() return keep(native.CPlayer()).attributes end,
                CSaveReader = function()
                    return native.CSaveReader(native.CSaveDescriptor("sweep", "owner", 25), 64)
                end,
                CSaveWriter = function()
                    return native.CSaveWriter(native.CSaveDescriptor("sweep", "owner", 25), native.CDataBuffer(16), true)
                end,
                CPhysicsWorld = makeWorld, CRigidBody = makeBody, CCollisionShape = makeShape,
                CParty = makeParty, CPartyMember = makeMember, CPlayerManager = makePlayers,
                CClubManager = makeClubs, CClubListManager = makeClubLists, CMatchTypeManager = makeMatchTypes,
                CTourTemplateManager = makeTours, CCompetitionTemplateManager = makeCompetitions,
                CUmpireUniformManager = makeUniforms, COnlineTournament = makeTournament,
                CPartyMemberSettings = makeSettings,
                CCollisionShapeSet = function() return native.CCollisionShapeSet.construct(4) end,
            },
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
    // The engine drops whatever state the sweep left while Lua is still open.
    engine->clearState();
    lua_gc(L, LUA_GCCOLLECT, 0);
    gpuTasks.cancelAll();
    s_blobAsset->release();
    controls.reset();
    closeInputDevices();
    CGamerIdFactory::destroy();
    plat::input::testing::reset();
    delete world;
    // Shapes a script counted up (incRef) stay; the pool goes only when empty.
    if (collisionShapesInUse() == 0)
        collisionShapesFinalise();
}

} // namespace
