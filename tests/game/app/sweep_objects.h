#pragma once
// The objects native code hands scripts, made for the sweeps over the table
// `native` (tests/support/lua/sweep.lua): an engine, a timer, input, assets,
// a physics world with a body, a party. The globals make<Name> push them
// afresh (a userdata a sweep finalised is replaced by a new one), and
// sweep_makers.lua turns them into the sweeps' makers.
#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/CBlobAsset.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/asset/scene/CNode.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/shaders/CTextureSwapService.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/sceneasset/stages/CRenderingStep.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/panet/connector/CPANetSessionHandle.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/PANetConnection.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/packages/paPackage.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/service/DebugCommandHandler.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "engine/render/gpu/CFrameWait.h"
#include "engine/ui/CUIShader.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/sound/CFMODSystem.h"
#include "engine/sound/CSoundManager.h"
#include "tests/engine/panet/connector/fake_session.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/competitions/CCompetitionContainer.h"
#include "tests/support/metagame/competition_results.h"
#include "game/app/lockstep/COverDrawRequest.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/input/CInputControlManager.h"
#include "engine/input/CInputController.h"
#include "engine/input/paInputDevices.h"
#include "engine/physics/CCollisionSet.h"
#include "game/charrender/morph/CMorphCache.h"
#include "engine/sound/commentary/CCommentaryLines.h"
#include "game/charrender/morph/CMorphPack.h"
#include "tools/charpack/morphpack_writer.h"
#include "tools/commentarypack/commentarypack.h"
#include "engine/physics/CPhysicsWorld.h"
#include "game/physics/scene/CPhysicsObject.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/metagame/career/CCareerPlayerHistoryWithClub.h"
#include "game/metagame/career/CCareerSkillValueRating.h"
#include "game/sim/state/CGameStateHashResult.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "engine/panet/connector/CINetworkConnector.h"
#include "game/online/CIGameConstants.h"
#include "game/online/friends/CFriendsListManager.h"
#include "game/online/leaderboards/CLeaderboards.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "game/app/analytics/CAnalyticsService.h"
#include "game/app/input/CLuaKeyboard.h"
#include "game/ui/online/CSharingPlayerMenuItem.h"
#include "game/ui/online/CSharingTeamMenuItem.h"
#include "game/app/input/CProxyControlManager.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "game/app/party/CParty.h"
#include "game/app/script/CLuaGcTask.h"
#include "game/app/states/CGameEngine.h"
#include "game/fielding/behaviour/CUmpireFlowchart.h"
#include "game/fielding/conditions/CPlayerFlowchart.h"
#include "game/app/timing/CFrameTimer.h"
#include "game/characters/appearance/CBlendShapeRuleTable.h"
#include "game/characters/appearance/CCricketCharacterModelSlotMap.h"
#include "game/characters/appearance/paCricketCharacterSponsorMap.h"
#include "game/charrender/model/CCharacterModelPool.h"
#include "game/sim/ids/CGamerIdFactory.h"
#include "game/sim/ids/GamerId.h"
#include "engine/ui/testing/RecordingDrawAide.h"
#include "game/ui/CGameUIRenderAide.h"
#include "platform/input/input_testing.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/env.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/marshal_blocks.h"
#include "tests/support/temp_dir.h"
#include "tools/blobpack/collisionblob.h"

#include <lua.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace tvtest {

class SweepObjects {
public:
    // Makes the objects and publishes the makers as globals of L; the user's
    // folders (made by CHomeFolder.get, written by the saves) are temporary.
    SweepObjects(lua_State* state, CGameEngine* engine)
        : L(state), m_home("tv_sweep"), m_homeEnv("HOME", m_home.path()),
          m_configEnv("XDG_CONFIG_HOME", m_home / "config"), m_dataEnv("XDG_DATA_HOME", m_home / "data"),
          m_gcTask(state), m_assets("Game", nullptr, nullptr, nullptr, &m_sceneSource, nullptr, nullptr), m_party(false, true)
    {
        s_self = this;
        m_engine = engine;
        m_keyboard.setEventSource(&m_keys);
        // The assets' one blob, a sequencer of three clips; every other
        // blob a sweep asks for fails at once.
#ifdef TV_SEQUENCER_FIXTURES
        std::ifstream sequencer(TV_SEQUENCER_FIXTURES "/table.seq", std::ios::binary);
        m_sceneSource.add("sweep/table.seq",
                          {std::vector<uint8_t>{std::istreambuf_iterator<char>(sequencer), {}}, {}, 0});
#endif
        m_blobAsset = m_assets.getBlobAsset("sweep/blob");
        // A pad, the keyboard and the mouse over the headless backend.
        plat::input::testing::reset();
        plat::input::testing::addPad();
        openInputDevices(nullptr, nullptr);
        updateInputDevices(0.0f);
        m_controls = std::make_unique<CInputControlManager>();
        m_controls->init(-1.0f);
        // A proxy over them without a file system: it plays and records
        // nothing from files.
        m_proxyControls = std::make_unique<CProxyControlManager>(m_controls.get(), nullptr);
        m_proxyControls->init(-1.0f);
        CGamerIdFactory::create(CGamerIdFactory::kParticipants, CGamerIdFactory::kLocalGamers);
        // A physics world with one body, as the physics scene hands them
        // out; the body's shape is held by the body alone.
        if (!collisionShapesInitialised())
            collisionShapesInitialise(64);
        m_world = new CPhysicsWorld(8, 4, 4, 0.25f);
        paCollisionShape* ball = makeSphereShape(0.5f);
        m_body = createRigidBody(m_world, ball, 1.0f, 1.0f, quat::identity(), vec3(0, 1, 0));
        shapeDecRef(ball);
        m_world->addRigidBody(m_body);
        // The party of two members, the second the lead.
        m_party.addNewMember(1);
        m_party.setLeadPartyMember(*m_party.addNewMember(2));
        // The program's network types, for the networks and sessions.
        registerSimSerialisableTypes(m_registrar);
        COverDrawRequest::registerType(m_registrar);
        m_marshaller.build(nullptr, &m_registrar);
        m_networkService = std::make_unique<CNetworkService>(&m_marshaller);
        // An animation set of three nodes and a walk, a turn and a wave,
        // loaded as the program loads its sets; the players' scratch area.
        m_ownScratch = !getAnimationScratch().exists();
        getAnimationScratch().create(kAnimationScratchBytes);
        m_animationLoader.setObjectFactory(&CAnimationSet::create);
        m_animationSource.add("sweep_set", {animblob::writeSet(animtest::set({animtest::clip("walk", 1.0f),
                                                                             animtest::clip("turn", 0.5f),
                                                                             animtest::clip("wave", 0.5f)})),
                                            {},
                                            0});
        m_animationSet = static_cast<CAnimationSet*>(loadBlob(m_animationLoader, "sweep_set"));
        // Units and a motion set over the turn, and a collision set of one
        // square, loaded the same way.
        m_unitLoader.setObjectFactory(&CAnimUnitsContainer::create);
        m_motionLoader.setObjectFactory(&CMotionSetContainer::create);
        m_collisionLoader.setObjectFactory(&CCollisionSet::create);
        const animblob::UnitEntry unit{.clip = "turn", .keyValue = 90, .motionIndex = 0};
        const animblob::Motion motion{.clip = "turn", .endMovementZ = 2.0f, .frames = 15};
        const collisionblob::Instance square{.name = "square"};
        const collisionblob::Mesh mesh{.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
                                       .triangles = {{0, 2, 1}, {0, 3, 2}}};
        m_animationSource.add("sweep_units", {animblob::writeUnits({{"turn", {unit}}, {"walk", {unit}}}), {}, 0});
        m_animationSource.add("sweep_motions", {animblob::writeMotionSet({motion}), {}, 0});
        m_animationSource.add("sweep_collision", {collisionblob::write({mesh}, {square}), {}, 0});
        m_units = loadBlob(m_unitLoader, "sweep_units");
        m_motions = loadBlob(m_motionLoader, "sweep_motions");
        m_collision = loadBlob(m_collisionLoader, "sweep_collision");
        // A morph pack of one target over the mesh "head".
        m_morphLoader.setObjectFactory(&CMorphPack::create);
        m_animationSource.add(
            "sweep_morphs",
            {charpack::writeMorphPack({{"jaw", charpack::writeMorphData({charpack::meshTableBlock({{"head", 0, 1, 0, 0}}),
                                                                         charpack::deltaBlock({{0, 0, 1, 0}})})}}),
             {},
             0});
        m_morphs = loadBlob(m_morphLoader, "sweep_morphs");
        // A commentary bank of one group over a map of two conditions.
        m_commentaryLoader.setObjectFactory(&CCommentaryLines::create);
        std::vector<uint8_t> bank;
        std::string bankError;
        commentarypack::packBank(R"json({"conditionMaps": [["rain", "six"]], "groups": [{"name": "delivery",
            "lines": [{"name": "six_rain", "historyTimeout": 5, "conditions": ["six"],
                       "fragments": [{"id": "six_1", "delay": 0}]}, {"name": "any"}]}]})json",
                                 &bank, &bankError);
        m_animationSource.add("sweep_commentary", {bank, {}, 0});
        m_commentary = loadBlob(m_commentaryLoader, "sweep_commentary");
        // A node for what a script places in a scene (a player animation's root).
        m_nodes = PDatabase::create("sweep_nodes", nullptr);
        if (PDatabase* nodes = PDatabase::find(m_nodes))
            m_node = static_cast<PNode*>(nodes->createAndAdd(&PTypes::NODE, "sweepRoot", nullptr));
        // The window's settings as a standalone program has them, its
        // configuration file in the temporary home.
        CGraphicsSettings::setConfigIniTitle("Tervalon");
        CGraphicsSettings::takeStartedWithInvalidResolution();
        m_graphicsSettings = std::make_unique<CGraphicsSettings>(false);
        const std::pair<const char*, lua_CFunction> makers[] = {
            {"makeParty", pushParty},
            {"makeMember", pushMember},
            {"makePlayers", pushOwn<CPlayerManager, &CPartyMember::ownPlayerManager, &g_CPlayerManagerClassInfo>},
            {"makeClubs", pushOwn<CClubManager, &CPartyMember::ownClubManager, &g_CClubManagerClassInfo>},
            {"makeClubLists",
             pushOwn<CClubListManager, &CPartyMember::ownClubListManager, &g_CClubListManagerClassInfo>},
            {"makeMatchTypes",
             pushOwn<CMatchTypeManager, &CPartyMember::ownMatchTypeManager, &g_CMatchTypeManagerClassInfo>},
            {"makeTours", pushOwn<CTourTemplateManager, &CPartyMember::ownTourTemplateManager,
                                  &g_CTourTemplateManagerClassInfo>},
            {"makeCompetitions", pushOwn<CCompetitionTemplateManager, &CPartyMember::ownCompetitionTemplateManager,
                                         &g_CCompetitionTemplateManagerClassInfo>},
            {"makeUniforms", pushOwn<CUmpireUniformManager, &CPartyMember::ownUmpireUniformManager,
                                     &g_CUmpireUniformManagerClassInfo>},
            {"makeTournament",
             pushOwn<COnlineTournament, &CPartyMember::getOnlineTournament, &g_COnlineTournamentClassInfo>},
            {"makeSettings",
             pushOwn<CPartyMemberSettings, &CPartyMember::ownSettings, &g_CPartyMemberSettingsClassInfo>},
            {"makeEngine", pushEngine},
            {"makeFriends", pushFriends},
            {"makeLeaderboards", pushLeaderboards},
            {"makeTimer", pushTimer},
            {"makeKeyboard", pushKeyboard},
            {"makeGcTask", pushGcTask},
            {"makeDrawAide", pushDrawAide},
            {"makeCompetitionContainer", pushCompetitions},
            {"makeCompetition", pushCompetition},
            {"makeTournamentMatch", pushTournamentMatch},
            {"makeSharingTeamItem", pushSharingTeamItem},
            {"makeSharingPlayerItem", pushSharingPlayerItem},
            {"makeUIRenderAide", pushUIRenderAide},
            {"makeSlotMap", pushSlotMap},
            {"makeMaskedSlotMap", pushMaskedSlotMap},
            {"makeSponsorMap", pushSponsorMap},
            {"makeBlendShapeRules", pushBlendShapeRules},
            {"makeAssets", pushAssets},
            {"makeRenderer", pushRenderer},
            {"makeServicesEngine", pushServicesEngine},
            {"makeTargetPool", pushTargetPool},
            {"makeUIShader", pushUIShader},
            {"makeBlobAsset", pushBlobAsset},
            {"makeGpuTasks", pushGpuTasks},
            {"makeControls", pushControls},
            {"makeController", pushController},
            {"makeProxyControls", pushProxyControls},
            {"makeGamerId", pushGamerId},
            {"makeWorld", pushWorld},
            {"makeBody", pushBody},
            {"makeShape", pushShape},
            {"makeJobManager", pushJobManager},
            {"makeNotifier", pushNotifier},
            {"makeSoundSystem", pushSoundSystem},
            {"makeMarshaller", pushMarshaller},
            {"makeHashResult", pushHashResult},
            {"addPackage", addPackage},
            {"makeNetworkService", pushNetworkService},
            {"makeGraphicsSettings", pushGraphicsSettings},
            {"makeTextureSwapService", pushSwapService},
            {"makeRenderInstance", pushRenderInstance},
            {"makeCharacterModel", pushCharacterModel},
            {"makeRenderingStep", pushRenderingStep},
            {"makeSession", pushSession},
            {"makeSessionHandle", pushSessionHandle},
            {"makeSessionFinder", pushSessionFinder},
            {"makeSessionConnection", pushSessionConnection},
            {"makeBandwidthMonitor", pushBandwidthMonitor},
            {"makeAnalytics", pushAnalytics},
            {"makeDebugCommands", pushDebugCommands},
            {"makePlayerFlowchart", pushFlowchart<CPlayerFlowchart, &SweepObjects::m_playerFlowchart,
                                                  &g_CPlayerFlowchartClassInfo>},
            {"makeUmpireFlowchart", pushFlowchart<CUmpireFlowchart, &SweepObjects::m_umpireFlowchart,
                                                  &g_CUmpireFlowchartClassInfo>},
            {"makeAnimationSet", pushAnimationSet},
            {"makeAnimUnits", pushBlob<CAnimUnitsContainer, &SweepObjects::m_units, &g_CAnimUnitsContainerClassInfo>},
            {"makeMotionSet", pushBlob<CMotionSetContainer, &SweepObjects::m_motions, &g_CMotionSetContainerClassInfo>},
            {"makeCollisionSet", pushBlob<CCollisionSet, &SweepObjects::m_collision, &g_CCollisionSetClassInfo>},
            {"makeMorphPack", pushBlob<CMorphPack, &SweepObjects::m_morphs, &g_CMorphPackClassInfo>},
            {"makeMorphCache", pushMorphCache},
            {"makeCommentaryLines",
             pushBlob<CCommentaryLines, &SweepObjects::m_commentary, &g_CCommentaryLinesClassInfo>},
            {"makeNode", pushNode},
            {"makeMemberless", pushMemberless},
            {"makeAsBase", pushAsBase},
            {"makeRegistrar", pushRegistrar},
            {"makePerformance", pushPerformance},
            {"makeSkillValueRating", pushSkillValueRating},
            {"makeClubHistory", pushClubHistory},
            {"makeStump", pushSceneRecord<CPhysicsStump, &CPhysicsScene::getStump, &g_CPhysicsStumpClassInfo>},
            {"makeBail", pushSceneRecord<CPhysicsBail, &CPhysicsScene::getBail, &g_CPhysicsBailClassInfo>},
            {"sweepFrame", frame}};
        for (const auto& [name, function] : makers) {
            lua_pushcfunction(L, function);
            lua_setglobal(L, name);
        }
    }

    // The engine drops whatever state a sweep left while Lua is still open.
    ~SweepObjects()
    {
        m_engine->clearState();
        lua_gc(L, LUA_GCCOLLECT, 0);
        m_gpuTasks.cancelAll();
        m_graphicsSettings.reset();
        m_networkService.reset();
        for (CPANetSessionHandle*& handle : m_sessionHandles) {
            delete handle;
            handle = nullptr;
        }
        m_sessionConnection.reset();
        m_connector.reset();
        if (m_animationSet)
            m_animationLoader.unload(m_animationSet);
        const std::pair<paBlobLoader*, CIBlob*> blobs[] = {
            {&m_unitLoader, m_units}, {&m_motionLoader, m_motions}, {&m_collisionLoader, m_collision},
            {&m_morphLoader, m_morphs}, {&m_commentaryLoader, m_commentary}};
        for (const auto& [loader, blob] : blobs)
            if (blob)
                loader->unload(blob);
        m_characterModels.dispose();
        if (m_nodes)
            PDatabase::destroy(m_nodes);
        if (m_ownScratch)
            getAnimationScratch().free();
        m_blobAsset->release();
        // The scenes scripts made go before their notifier.
        m_assets.unloadAll(true);
        m_proxyControls.reset();
        m_controls.reset();
        closeInputDevices();
        CGamerIdFactory::destroy();
        plat::input::testing::reset();
        delete m_world;
        // Shapes a script counted up (incRef) stay; the pool goes only when empty.
        if (collisionShapesInUse() == 0)
            collisionShapesFinalise();
        s_self = nullptr;
    }

    // Loads sweep.lua, sweep_makers.lua and sweep_class_makers.lua (which
    // define sweepMakers(), holderMakers() and classMakers()); the makers
    // find the rules tests' scripts through sweepRulesDir and the scene
    // tests' files through sweepSceneDir.
    std::string loadScripts()
    {
        lua_pushstring(L, TV_TEST_SUPPORT_DIR "/../game/rules");
        lua_setglobal(L, "sweepRulesDir");
        lua_pushstring(L, TV_TEST_SUPPORT_DIR "/../data/scene");
        lua_setglobal(L, "sweepSceneDir");
        std::string error = loadLuaSupport(L, "sweep.lua");
        if (error.empty())
            error = runLuaFile(L, TV_TEST_SUPPORT_DIR "/../game/app/sweep_makers.lua");
        if (error.empty())
            error = runLuaFile(L, TV_TEST_SUPPORT_DIR "/../game/app/sweep_class_makers.lua");
        return error;
    }

private:
    static int pushEngine(lua_State* L) { return luaPushObjectPointer(L, &g_CGameEngineClassInfo, s_self->m_engine); }
    static int pushTimer(lua_State* L) { return luaPushObjectHandle(L, &s_self->m_timer); }
    static int pushKeyboard(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CLuaKeyboardClassInfo, &s_self->m_keyboard);
    }
    // The friends list of an online machine whose user has one friend, and
    // the leaderboards over it; the network service does not hold them yet.
    static int pushFriends(lua_State* L)
    {
        SweepObjects& self = *s_self;
        if (!self.m_friends.hasConnector()) {
            if (!plat::steam::isRunning())
                plat::steam::init();
            static const plat::steam::SteamId pal = 0x0110000100003000ull;
            plat::steam::testing::addClient(pal, "sweep pal");
            plat::steam::testing::setFriends(&pal, 1);
            self.m_friends.init(&self.m_online, 0, self.m_onlineConstants, 0);
            self.m_friends.update(0);
        }
        return luaPushObjectPointer(L, &g_CFriendsListManagerClassInfo, &self.m_friends);
    }
    static int pushLeaderboards(lua_State* L)
    {
        SweepObjects& self = *s_self;
        if (!self.m_leaderboards)
            self.m_leaderboards = std::make_unique<CLeaderboards>(nullptr, &self.m_friends, nullptr, nullptr);
        return luaPushObjectPointer(L, &g_CLeaderboardsClassInfo, self.m_leaderboards.get());
    }
    static int pushGcTask(lua_State* L) { return luaPushObjectPointer(L, &g_CLuaGcTaskClassInfo, &s_self->m_gcTask); }
    // The aide the widgets are made with, as the application's render aide will be.
    // Never started: the sweep's calls start it over the application's services.
    static int pushUIRenderAide(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CGameUIRenderAideClassInfo, &s_self->m_uiRenderAide);
    }
    static int pushDrawAide(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, &s_self->m_drawAide);
    }
    // A one-day tournament (three stages) with four of its clubs entered.
    static std::unique_ptr<CCompetitionContainer> makeCompetitions()
    {
        auto tournament = std::make_unique<CCompetitionContainer>();
        tournament->setTemplate(tvtest::competitionTemplate(CompTournamentODI, 14));
        for (int32_t id = 0; id < 4; ++id) {
            CClub* club = tournament->getClubManager().addClub(id);
            snprintf(club->name, sizeof club->name, "Club%d", int(id));
            tournament->getOwnCompetition(id < 2 ? 0 : 1).addClub(uint8_t(id));
        }
        return tournament;
    }
    static int pushCompetitions(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CCompetitionContainerClassInfo,
                                    s_self->m_competitions.get());
    }
    // A league of four clubs with one result recorded.
    static CCompetition makeCompetition()
    {
        CCompetition league;
        league.setTemplate(tvtest::competitionTemplate(CompLeague, 4));
        tvtest::enterClubs(&league, {0, 1, 2, 3});
        league.setMatchResult(0, 0, tvtest::homeWin());
        return league;
    }
    static int pushCompetition(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CCompetitionClassInfo, &s_self->m_competition);
    }
    // A match of the second slot's online tournament (no member hands one out).
    static int pushTournamentMatch(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_COnlineTournamentMatchClassInfo,
                                    &s_self->m_party.getSlot(1).getOnlineTournament().fixture[0].matches[0]);
    }

    // Rows of the sharing lists, which the lists make from the service's replies.
    static int pushSharingTeamItem(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CSharingTeamMenuItemClassInfo, &s_self->m_sharingTeamItem);
    }
    static int pushSharingPlayerItem(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CSharingPlayerMenuItemClassInfo, &s_self->m_sharingPlayerItem);
    }
    // The catalogue's maps (it holds them; scripts get views): empty ones.
    static int pushSlotMap(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CCricketCharacterModelSlotMapClassInfo, &s_self->m_slotMap);
    }
    static int pushMaskedSlotMap(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CCricketCharacterMaskedModelSlotMapClassInfo, &s_self->m_maskedSlotMap);
    }
    static int pushSponsorMap(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_paCricketCharacterSponsorMapClassInfo, &s_self->m_sponsorMap);
    }
    // The program's one rule table (the catalogue hands it out).
    static int pushBlendShapeRules(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CBlendShapeRuleTableClassInfo, &CBlendShapeRuleTable::instance());
    }
    static int pushAssets(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CAssetManagerClassInfo, &s_self->m_assets);
    }
    // A renderer without a window (no back end) and an empty target pool:
    // what takes them refuses to draw or lend.
    static int pushRenderer(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, &s_self->m_renderer);
    }
    // An engine holding the given render interface and texture manager (the
    // application's), for what finds only those two services by name.
    static int pushServicesEngine(lua_State* L)
    {
        auto* renderer = static_cast<CRenderInterface*>(luaCheckClassArgument(L, &g_CRenderInterfaceClassInfo, 1));
        auto* textures = static_cast<paTextureManager*>(luaCheckClassArgument(L, &g_CTextureManagerClassInfo, 2));
        s_self->m_servicesEngine.setService("renderInterface", renderer);
        s_self->m_servicesEngine.setService("textureManager", textures);
        return luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &s_self->m_servicesEngine);
    }
    static int pushTargetPool(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CRendertargetPoolClassInfo, &s_self->m_targetPool);
    }
    // An empty record, as the render aide holds one before it binds it.
    static int pushUIShader(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CUIShaderClassInfo, &s_self->m_uiShader);
    }
    static int pushMorphCache(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CMorphCacheClassInfo, &s_self->m_morphCache);
    }
    static int pushBlobAsset(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CBlobAssetClassInfo, s_self->m_blobAsset);
    }
    static int pushGpuTasks(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CAppGpuTaskServiceClassInfo, &s_self->m_gpuTasks);
    }
    static int pushControls(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CInputControlManagerClassInfo, s_self->m_controls.get());
    }
    static int pushProxyControls(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CProxyControlManagerClassInfo, s_self->m_proxyControls.get());
    }
    static int pushController(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CInputControllerClassInfo, s_self->m_controls->getController(2, 0));
    }
    static int pushGamerId(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_GamerIdClassInfo, CGamerIdFactory::instance()->get(1, 6));
    }
    static int pushWorld(lua_State* L) { return luaPushObjectPointer(L, &g_CPhysicsWorldClassInfo, s_self->m_world); }
    static int pushBody(lua_State* L) { return luaPushObjectPointer(L, &g_CRigidBodyClassInfo, s_self->m_body); }
    static int pushParty(lua_State* L) { return luaPushObjectPointer(L, &g_CPartyClassInfo, &s_self->m_party); }
    // Slot 0's member, added again when a sweep removed it.
    static int pushMember(lua_State* L)
    {
        CParty& party = s_self->m_party;
        CPartyMember* member = party.getPartyMemberByIterator(0);
        if (!member)
            member = party.addNewMember(1);
        if (!member)
            member = &party.getSlot(0);
        return luaPushObjectPointer(L, &g_CPartyMemberClassInfo, member);
    }
    // The second slot's own profile records, whatever a sweep did to the lead.
    template <class T, T& (CPartyMember::*Own)(), paLuaClassInfo* Info>
    static int pushOwn(lua_State* L)
    {
        return luaPushObjectPointer(L, Info, &(s_self->m_party.getSlot(1).*Own)());
    }
    static int pushShape(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CCollisionShapeClassInfo, s_self->m_body->m_shape);
    }
    // For the services made over a job manager (the gather library): one
    // that outlives every Lua state, as the program's does.
    static int pushJobManager(lua_State* L)
    {
        static const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
        static CJobManager jobs(configs, 128, 64);
        return luaPushObjectPointer(L, &g_CJobManagerClassInfo, &jobs);
    }

    static int pushNotifier(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CAssetNotifierClassInfo, &s_self->m_notifier);
    }
    // The application's audio kit system, found through its sound manager
    // as scripts reach it (nil without an application).
    static int pushSoundSystem(lua_State* L)
    {
        lua_getglobal(L, "native");
        lua_getfield(L, -1, "getSoundManager");
        const CSoundManager* sound = nullptr;
        if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0)
            sound = static_cast<const CSoundManager*>(luaToClassInstance(L, &g_CSoundManagerClassInfo, -1));
        if (sound == nullptr || sound->getSystem() == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        return luaPushObjectPointer(L, &g_CFMODSystemClassInfo, sound->getSystem());
    }
    static int pushNetworkService(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CNetworkServiceClassInfo, s_self->m_networkService.get());
    }
    // A host's session over the fake session: a join request waits at each
    // push, so a sweep has one to accept or reject.
    static int pushSession(lua_State* L)
    {
        sessiontest::FakeSession& session = s_self->m_session;
        if (!session.getPendingMember())
            session.addPendingRequest(7);
        return luaPushObjectPointer(L, &g_CPANetSessionClassInfo, static_cast<PANetSession*>(&session));
    }
    // A handle of a call of the sweep's session connector, a host's session
    // over the fake session made ready; the fourth made before is deleted
    // then, its call closed, so the connector's pools never run out.
    static int pushSessionHandle(lua_State* L)
    {
        CSessionConnector& connector = s_self->connector();
        CPANetSessionHandle*& slot = s_self->m_sessionHandles[s_self->m_handlesMade++ % kSessionHandles];
        if (slot) {
            connector.disposeSession(slot->getId().id);
            delete slot;
            slot = nullptr;
        }
        connector.update(0.016f);
        const int32_t id = connector.hostLanSession(nullptr, 0, CSessionMatchingInfo());
        if (id == SessionHandleId::kInvalid)
            return luaL_error(L, "makeSessionHandle: no call record left");
        connector.update(0.016f);
        slot = new CPANetSessionHandle(&connector, id);
        return luaPushObjectPointer(L, &g_CPANetSessionHandleClassInfo, slot);
    }
    // The connector's finder of two results, adopted again once a sweep
    // had it disposed; its results are new infos the script owns.
    static int pushSessionFinder(lua_State* L)
    {
        CSessionConnector& connector = s_self->connector();
        PANetSessionFinder* finder = connector.getSessionFinder(s_self->m_finderId);
        if (!finder)
            finder = connector.adoptFinder(&s_self->m_finderId, new sessiontest::FakeResultFinder);
        return luaPushObjectPointer(L, &g_PANetSessionFinderClassInfo, finder);
    }
    // A connection to member 1 through the newest handle's call (none
    // made yet: one made first); it finds its session at each use.
    static int pushSessionConnection(lua_State* L)
    {
        if (!s_self->m_sessionConnection) {
            pushSessionHandle(L);
            lua_pop(L, 1);
            const CPANetSessionHandle* handle =
                s_self->m_sessionHandles[(s_self->m_handlesMade - 1) % kSessionHandles];
            s_self->m_sessionConnection =
                std::make_unique<PANetConnection>(&s_self->connector(), handle->getId().id, 1, 1);
        }
        return luaPushObjectPointer(L, &g_PANetConnectionClassInfo, s_self->m_sessionConnection.get());
    }
    CSessionConnector& connector()
    {
        if (!m_connector)
            m_connector = std::make_unique<CSessionConnector>(&m_sessionOperations);
        return *m_connector;
    }
    // The developer's bandwidth monitor without a sink, as holders keep it:
    // it outlives them all.
    static int pushBandwidthMonitor(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CBandwidthMonitorClassInfo, &s_self->m_bandwidth);
    }
    // The analytics service and the debug command handler, which the
    // program makes only with services this build has none of (they do
    // nothing here).
    static int pushAnalytics(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CAnalyticsServiceClassInfo, &s_self->m_analytics);
    }
    static int pushDebugCommands(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_DebugCommandHandlerClassInfo, &s_self->m_debugCommands);
    }
    // An empty player's and umpire's flowchart, as the behaviour pools
    // hold them (those hand them to scripts as the base class).
    template <class T, T SweepObjects::*Flowchart, paLuaClassInfo* Info>
    static int pushFlowchart(lua_State* L)
    {
        return luaPushObjectPointer(L, Info, &(s_self->*Flowchart));
    }
    static int pushSwapService(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CTextureSwapServiceClassInfo, &s_self->m_swapService);
    }
    // A stage of the base class alone (scripts make only derived ones); the
    // collector deletes it once dropped.
    static int pushRenderingStep(lua_State* L)
    {
        (new CRenderingStep())->push(L);
        return 1;
    }
    // A render instance in the node database, made once.
    static int pushRenderInstance(lua_State* L)
    {
        PDatabase* nodes = PDatabase::find(s_self->m_nodes);
        PRenderInstance* made = nodes ? asRenderInstance(nodes->findObject("sweepRenderInstance")) : nullptr;
        if (!made && nodes)
            made = asRenderInstance(nodes->createAndAdd(&PTypes::RENDERSTREAMINSTANCE, "sweepRenderInstance", nullptr));
        return luaPushObjectPointer(L, &g_PRenderInstanceClassInfo, made);
    }
    // A character model of a one-component pool (no Lua constructor: the
    // pool lends its models natively); a fresh one once a sweep disposed it.
    static int pushCharacterModel(lua_State* L)
    {
        CCharacterModelPool& pool = s_self->m_characterModels;
        if (pool.formatCount() == 0) {
            const paComponentBudget budget{1, 1};
            pool.createFormat("sweep", 8, &budget, 1, false);
        }
        CCharacterModel*& model = s_self->m_characterModel;
        if (!model || model->isDisposed())
            model = pool.acquire("sweep");
        return luaPushObjectPointer(L, &g_CCharacterModelClassInfo, model);
    }
    static int pushGraphicsSettings(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CGraphicsSettingsClassInfo, s_self->m_graphicsSettings.get());
    }
    static int pushAnimationSet(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CAnimationSetClassInfo, s_self->m_animationSet);
    }
    template <class T, CIBlob* SweepObjects::*Blob, paLuaClassInfo* Info>
    static int pushBlob(lua_State* L)
    {
        return luaPushObjectPointer(L, Info, static_cast<T*>(s_self->*Blob));
    }
    // A blob of the fixture source, its load pumped to the end.
    static CIBlob* loadBlob(paBlobLoader& loader, const char* name)
    {
        CIBlob* blob = loader.load(name);
        for (int round = 0; round < 1000 && blob && !blob->isLoaded(); ++round)
            loader.update();
        return blob;
    }
    static int pushNode(lua_State* L)
    {
        if (!s_self->m_node)
            return 0;
        luaPushValue(L, CNode::of(s_self->m_node));
        return 1;
    }
    // An object of a class of static functions only (or of a value adapter,
    // whose values reach scripts as plain values): the class has nothing an
    // object of it would read, so one zeroed block stands for every one.
    static int pushMemberless(lua_State* L)
    {
        const paLuaClassInfo* info = luaClassTableDescriptor(L, 1);
        if (!info || info->polymorphic)
            return luaL_error(L, "makeMemberless: a bound class of no virtual functions expected");
        alignas(16) static const unsigned char block[64] = {};
        return luaPushObjectPointer(L, info, block);
    }
    // The object at 2 as its base class, the class table at 1 (the classes
    // whose objects are always of a derived class); the base's userdata
    // keeps the object's alive.
    static int pushAsBase(lua_State* L)
    {
        const paLuaClassInfo* info = luaClassTableDescriptor(L, 1);
        void* object = info ? luaToClassInstance(L, info, 2) : nullptr;
        if (!object)
            return luaL_error(L, "makeAsBase: an object of the class or of one derived from it expected");
        luaPushObjectPointer(L, info, object);
        luaKeepWith(L, lua_gettop(L), 1, 2);
        return 1;
    }
    // A batter's (kind "batter") or a bowler's line of the innings result at
    // 1, which keeps the result alive: the program reads them natively only.
    static int pushPerformance(lua_State* L)
    {
        auto* result = static_cast<CInningsResult*>(luaCheckClassArgument(L, &g_CInningsResultClassInfo, 1));
        const int index = int(luaL_checkinteger(L, 3)) % CInningsResult::kLineup;
        if (std::string(luaL_checkstring(L, 2)) == "batter")
            luaPushObjectPointer(L, &g_CInningsBatsmanPerformanceClassInfo, &result->batsmen[index]);
        else
            luaPushObjectPointer(L, &g_CInningsBowlerPerformanceClassInfo, &result->bowlers[index]);
        luaKeepWith(L, lua_gettop(L), 1, 1);
        return 1;
    }
    // A career's ratings and a competition's history, which only the career
    // (not built yet) hands to scripts.
    static int pushSkillValueRating(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CCareerSkillValueRatingClassInfo, &s_self->m_skillValueRating);
    }
    static int pushClubHistory(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CCareerPlayerHistoryWithClubClassInfo, &s_self->m_clubHistory);
    }
    static int pushRegistrar(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CMarshallingRegistrarClassInfo, &s_self->m_registrar);
    }
    // A stump or bail record of the scene at 1 (end, index at 2 and 3),
    // which keeps the scene alive; the program hands scripts only the
    // records' physics objects.
    template <class T, T* (CPhysicsScene::*Get)(int32_t, int32_t), paLuaClassInfo* Info>
    static int pushSceneRecord(lua_State* L)
    {
        auto* scene = static_cast<CPhysicsScene*>(luaCheckClassArgument(L, &g_CPhysicsSceneClassInfo, 1));
        T* record = (scene->*Get)(int32_t(luaL_checkinteger(L, 2)), int32_t(luaL_checkinteger(L, 3)));
        if (!record)
            return 0;
        luaPushObjectPointer(L, Info, record);
        luaKeepWith(L, lua_gettop(L), 1, 1);
        return 1;
    }
    static int pushMarshaller(lua_State* L)
    {
        return luaPushObjectPointer(L, &g_CMarshallerClassInfo, &s_self->m_marshaller);
    }
    // A simulation package of no requests, as a lock-step machine issues
    // one, appended to the script's package list at 1, which holds it.
    static int addPackage(lua_State* L)
    {
        auto* list = static_cast<CPackageList*>(luaCheckClassArgument(L, &g_CPackageListClassInfo, 1));
        paPackageFactory factory(EPackageKind::Simulation);
        paPackage* package = factory.create(new CRequestList(), Time{1'000'000 + list->count()}, 0, true);
        package->sequenceNumber = list->count();
        if (!list->append(package)) {
            package->destroy();
            return luaL_error(L, "addPackage: the list is full");
        }
        return 0;
    }
    // A peer's hash result as the program decodes it, carrying two details
    // and a reference (the ones made here carry none); the script's.
    static int pushHashResult(lua_State* L)
    {
        auto* sent = new CGameStateHashResult();
        sent->addDetail(paString::fromCString("ruleEntity"), 16, 512, 3);
        sent->addDetail(paString::fromCString("matchState"), 528, 4096, 5);
        sent->addReference(paString::fromCString("CMoveGamer"), CGuid::make(1, 0, 0, 77), 9);
        const std::vector<uint8_t> block = writeObject(s_self->m_marshaller, sent);
        sent->destroy();
        auto* decoded = dynamic_cast<CGameStateHashResult*>(readObject(s_self->m_marshaller, block));
        if (!decoded)
            return luaL_error(L, "makeHashResult: the result did not decode");
        return luaPushObjectHandle(L, decoded);
    }
    // A frame as the program runs one for what keeps a script's function
    // to call later: the frame waits count down and the GPU tasks run.
    static int frame(lua_State*)
    {
        CFrameWait::frameElapsed();
        s_self->m_gpuTasks.update(nullptr);
        return 0;
    }

    static constexpr int32_t kSessionHandles = 4;
    static inline SweepObjects* s_self = nullptr;
    lua_State* L;
    TempDir m_home;
    ScopedEnv m_homeEnv;
    ScopedEnv m_configEnv;
    ScopedEnv m_dataEnv;
    CGameEngine* m_engine = nullptr;
    CFrameTimer m_timer;
    paKeyEventBuffer m_keys;
    CLuaKeyboard m_keyboard;
    CLuaGcTask m_gcTask;
    struct OnlineConnector final : CINetworkConnector {
        void init(void*, void*, bool) override {}
        void update(float) override {}
        void deinit() override {}
        int32_t getCurrentState() override { return kOnline; }
        PANetPlatform* getNetwork() override { return nullptr; }
        void* getServiceConnector() override { return nullptr; }
    } m_online;
    struct OnlineConstants final : CIGameConstants {
        uint32_t getGameId() const override { return 1; }
        uint32_t getTitleId() const override { return 1; }
        int32_t getMachinesPerSession() const override { return 2; }
        int32_t maxLocalPlayers() const override { return 4; }
        uint64_t getFacebookApplicationId() const override { return 0; }
        int32_t getMinimumAge() const override { return 0; }
        const char* getServiceConfigurationId() const override { return "00000000-0000-0000-0000-000000000000"; }
        const char* getFurtherText() const override { return ""; }
    } m_onlineConstants;
    CFriendsListManager m_friends;
    std::unique_ptr<CLeaderboards> m_leaderboards;
    tvtest::ui::RecordingDrawAide m_drawAide;
    std::unique_ptr<CCompetitionContainer> m_competitions = makeCompetitions();
    CCompetition m_competition = makeCompetition();
    CSharingTeamMenuItem m_sharingTeamItem;
    CSharingPlayerMenuItem m_sharingPlayerItem;
    // Gives its shader databases and textures back to the application's
    // managers, which outlive the sweep's objects.
    CGameUIRenderAide m_uiRenderAide;
    CCricketCharacterModelSlotMap m_slotMap;
    CCricketCharacterMaskedModelSlotMap m_maskedSlotMap{&m_slotMap, 0};
    paCricketCharacterSponsorMap m_sponsorMap;
    tvtest::FakeBlobSource m_sceneSource;
    paAssetManager m_assets;
    CBlobAsset* m_blobAsset = nullptr;
    CAppGpuTaskService m_gpuTasks;
    paAssetNotifier m_notifier{"sweep"};
    CRenderInterface m_renderer;
    CEngineServices m_servicesEngine;
    CRendertargetPool m_targetPool{nullptr, nullptr, 1280, 720};
    CUIShader m_uiShader;
    CBandwidthMonitor m_bandwidth{nullptr};
    CAnalyticsService m_analytics;
    DebugCommandHandler m_debugCommands;
    CPlayerFlowchart m_playerFlowchart{};
    CUmpireFlowchart m_umpireFlowchart{};
    CMarshallingRegistrar m_registrar;
    CCareerSkillValueRating m_skillValueRating;
    CCareerPlayerHistoryWithClub m_clubHistory;
    CMarshaller m_marshaller;
    sessiontest::InstantSleeps m_sleeps;
    std::unique_ptr<CNetworkService> m_networkService;
    sessiontest::FakeSession m_session{PANetSession::kRoleHost, 1, nullptr};
    sessiontest::FakeSessionOperations m_sessionOperations;
    std::unique_ptr<CSessionConnector> m_connector;
    CPANetSessionHandle* m_sessionHandles[kSessionHandles] = {};
    int32_t m_handlesMade = 0;
    int32_t m_finderId = -1;
    std::unique_ptr<PANetConnection> m_sessionConnection;
    std::unique_ptr<CGraphicsSettings> m_graphicsSettings;
    // Loads nothing: the sweep's collections ask it, and its updates are the program's.
    CTextureSwapService m_swapService{nullptr};
    tvtest::FakeBlobSource m_animationSource;
    CAnimationManager m_animationLoader{&m_animationSource, &m_notifier};
    CAnimationSet* m_animationSet = nullptr;
    CAnimUnitManager m_unitLoader{&m_animationSource, &m_notifier};
    CMotionSetManager m_motionLoader{&m_animationSource, &m_notifier};
    CCollisionBlobLoader m_collisionLoader{&m_animationSource, &m_notifier};
    CIBlob* m_units = nullptr;
    CIBlob* m_motions = nullptr;
    CIBlob* m_collision = nullptr;
    CHeadMorphManager m_morphLoader{&m_animationSource, &m_notifier};
    CIBlob* m_morphs = nullptr;
    CMorphCache m_morphCache;
    CCommentaryManager m_commentaryLoader{&m_animationSource, &m_notifier};
    CIBlob* m_commentary = nullptr;
    bool m_ownScratch = false;
    uint32_t m_nodes = 0;
    PNode* m_node = nullptr;
    CCharacterModelPool m_characterModels;
    CCharacterModel* m_characterModel = nullptr;
    std::unique_ptr<CInputControlManager> m_controls;
    std::unique_ptr<CProxyControlManager> m_proxyControls;
    CPhysicsWorld* m_world = nullptr;
    paRigidBody* m_body = nullptr;
    CParty m_party;
};

} // namespace tvtest
