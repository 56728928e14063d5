// Actor models: a script's actor in a pool, its models attached, detached
// and given back, its closures, its visual made by initialise and driven by
// the pool functions, the body-shape world step (look-at, IK, the head's
// configuration), the normals patch and dispose; and the script's mistakes,
// which are Lua errors.
#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/CBlobManager.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/paModelAssets.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCricketHeadLookAtState.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/characters/records/CLookAtTarget.h"
#include "game/charrender/actors/paActorModelVisual.h"
#include "game/charrender/model/CCharacterModelPool.h"
#include "tests/game/charrender/actor_fixture.h"
#include "tests/game/fielding/aligned_pool.h"
#include "tests/support/actor_models.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace {

using V = CBrenvaskCharacterVisual;

using ActorModel = tvtest::ActorFixture;

// ---- models and closures ---------------------------------------------------------

TEST_F(ActorModel, ModelsAttachDetachAndGoBackWithTheirClosures)
{
    // Both models are placed before the script runs, because placeModel also publishes each one as
    // a Lua global under its name, which is how the script can say hat and bat.
    CModel* hat = placeModel("hat");
    CModel* bat = placeModel("bat");
    // Taken before any attach, so that comparing against it after the detach shows whether the
    // actor took and returned exactly its own reference.
    const int32_t hatRefs = hat->getRefCount();
    // The variables log, actor and actors are deliberately Lua globals: each call of run is a
    // separate chunk, and the later chunks read them. The body-replace closure raises an error if
    // it runs, so the empty result also proves that plain attaching and detaching do not count as
    // replacing the body.
    ASSERT_EQ(run(R"lua(
        InitIdPoolType(CActorModel)
        ids = CIdManager()
        actors = CIdPool[CActorModel](4)
        actor = actors:alloc(2, ids)
        log = {}
        actor:addAttachEventClosure(function(m) log[#log + 1] = 'attach ' .. tostring(m == hat) end)
        actor:addDetachEventClosure(function(m) log[#log + 1] = 'detach ' .. tostring(m == hat) end)
        actor:addBodyReplaceEventClosure(function() error('never called') end)
        actor:attach(hat)
        actors:get(2):attach(bat) -- a copy names the same actor
        assert(actor:getSubModelCount() == 2 and actor:getSubModel(1) == hat and actor:getSubModel(2) == bat)
        local seen = {}
        actor:forEach(function(m) seen[#seen + 1] = m end)
        assert(#seen == 2 and seen[1] == hat and seen[2] == bat, "in order")
        assert(not actor.visible and not hat.visible, "no visual: hidden")
        actor:detach(hat)
        actor:detach(hat) -- not a submodel any more: nothing
        assert(actor:getSubModelCount() == 1 and actor:getSubModel(1) == bat)
    )lua"),
              "");
    // Attaching hat logs 'attach true', attaching bat logs 'attach false' because the closure
    // compares with hat, and the first detach logs 'detach true'. The second detach of hat must
    // add no entry, otherwise the joined text would be longer.
    ASSERT_EQ(run(R"lua(
        assert(table.concat(log, ',') == 'attach true,attach false,detach true', table.concat(log, ','))
    )lua"),
              "");
    EXPECT_EQ(hat->getRefCount(), hatRefs) << "detach gives the actor's reference back";
    // Read while bat is still attached, so the count includes the actor's reference and has to
    // fall by exactly one on dispose.
    const int32_t batRefs = bat->getRefCount();
    // Entry 4 is the next one after the three checked above. It comes from the detach closure
    // running for bat during dispose, and it reads false because the model is not hat.
    ASSERT_EQ(run("actor:dispose() assert(log[4] == 'detach false')"), "");
    EXPECT_EQ(bat->getRefCount(), batRefs - 1) << "dispose gives every model back";
    // Every handle to a disposed actor has to fail, both the one the script kept and a fresh one
    // fetched from the pool slot. Methods and properties are tried separately.
    ASSERT_EQ(run(R"lua(
        local ok, err = pcall(actor.getSubModelCount, actor)
        assert(not ok and err:find('gone'), err)
        ok, err = pcall(function() return actors:get(2).skeleton end)
        assert(not ok and err:find('gone'), err)
    )lua"),
              "");
}

// A model already waiting in pendingModels is moved to subModels together with the reference it
// holds. Taking a second reference here would leak the model, and leaving the entry behind would
// list it twice.
TEST_F(ActorModel, AttachOfAPendingModelMovesItOnce)
{
    CModel* pad = placeModel("pad");
    ASSERT_EQ(run("InitIdPoolType(CActorModel) actor = CActorModel()"), "");
    // The returned value is a copy of the script's handle, but both share one body, so what the
    // test pushes into the body below is seen by the script's attach.
    CActorModel actor = global("actor");
    pad->addReference(); // the reference a pending model holds
    *actor.body()->pendingModels.pushBack() = pad;
    // Read after the pending reference was added, so an equal count later means that attach
    // neither added a reference nor released one.
    const int32_t refs = pad->getRefCount();
    ASSERT_EQ(run("actor:attach(pad) assert(actor:getSubModelCount() == 1)"), "");
    EXPECT_EQ(actor.body()->pendingModels.getCount(), 0);
    EXPECT_EQ(pad->getRefCount(), refs) << "the pending reference moved with it";
    // run returns the error text, or an empty string when the script succeeds. Attaching a model
    // twice is an error, whereas detaching one twice is silently ignored.
    const std::string twice = run("actor:attach(pad)");
    EXPECT_NE(twice.find("attached already"), std::string::npos) << twice;
    // The refused attach must leave the list as it was, with the model in it once.
    EXPECT_EQ(actor.body()->subModels.getCount(), 1);
    ASSERT_EQ(run("actor:dispose()"), "");
}

TEST_F(ActorModel, AnIndisposableActorCallsNoClosuresOnDispose)
{
    placeModel("glove");
    // The same script runs for both values of the flag, which is handed over as a Lua global. The
    // ordinary case goes first and shows that the closures do work, so that the empty result of
    // the second case means something.
    for (const bool indisposable : {false, true}) {
        lua_pushboolean(L, indisposable);
        lua_setglobal(L, "indisposable");
        // The script resets calls on each pass, so nothing is carried over from the previous one.
        // The actor is a local, while result is a global because the C++ side reads it afterwards.
        ASSERT_EQ(run(R"lua(
            calls = {}
            local actor = CActorModel()
            actor.onDisposeFn = function(a) calls[#calls + 1] = 'dispose ' .. a:getSubModelCount() end
            actor:addDetachEventClosure(function() calls[#calls + 1] = 'detach' end)
            actor:attach(glove)
            actor.indisposable = indisposable
            assert(actor.indisposable == indisposable and type(actor.onDisposeFn) == 'function')
            actor:dispose()
            result = table.concat(calls, ',')
        )lua"),
                  "");
        // The text 'dispose 1' shows that onDisposeFn runs while the model is still attached, and
        // the detach closure follows it. With the flag set neither of them runs, and the joined
        // text is empty.
        EXPECT_EQ(tvtest::globalText(L, "result"), indisposable ? "" : "dispose 1,detach") << indisposable;
    }
}

TEST_F(ActorModel, RootParentIsRememberedAndPutBack)
{
    placeModel("body");
    CModel* stand = placeModel("stand");
    // No body has been named yet at this point, and getBody must cope with that without raising an
    // error.
    ASSERT_EQ(run("actor = CActorModel() actor:attach(body) actor:getBody()"), "");
    CActorModel actor = global("actor");
    // attach alone leaves the body unset: initialise names it.
    actor.body()->body = actor.body()->subModels[0];
    PNode* root = actor.body()->body->getRoot();
    // This is the parent the last step must restore. It is asserted non-null below, because
    // otherwise putting the root back could not be told apart from merely unhooking it.
    PNode* before = root->getParent();
    PNode* target = stand->getRoot();
    ASSERT_NE(before, nullptr);
    luaPushNode(L, target);
    lua_setglobal(L, "target");
    ASSERT_EQ(run("actor:setRootParent(target)"), "");
    EXPECT_EQ(root->getParent(), target);
    // Repeating the call must not remember the current parent again. If it did, target would
    // replace the remembered parent, and the call with nil below would leave the root under target
    // instead of under before.
    ASSERT_EQ(run("actor:setRootParent(target)"), "");
    EXPECT_EQ(root->getParent(), target) << "the same parent: nothing";
    ASSERT_EQ(run("actor:setRootParent(nil)"), "");
    EXPECT_EQ(root->getParent(), before) << "back under the parent before the first call";
    ASSERT_EQ(run("actor:dispose()"), "");
}

TEST_F(ActorModel, AModelWithoutSkinnedJointsHangsUnderTheSkeletonsRoot)
{
    placeModel("cap");
    ASSERT_EQ(run("actor = CActorModel()"), "");
    CActorModel actor = global("actor");
    // The rig is loaded before the attach so that the skeleton already has the root joint the cap
    // will hang under.
    loadRig(actor);
    ASSERT_EQ(run("actor:attach(cap) assert(actor.rootNode ~= nil and actor:getJoint('Head') ~= nil)"), "");
    CModel* cap = actor.body()->subModels[0];
    // Compared as node pointers: the cap's whole tree has been moved under the skeleton's root
    // joint, which is possible because the rig was loaded into the scene's database.
    EXPECT_EQ(cap->getRoot()->getParent(), actor.skeleton()->getRootJoint());
    // The cap's drawn node now hangs under the root joint: its instance is
    // handed over.
    ASSERT_EQ(run(R"lua(
        local seen = 0
        actor:setShaderValues(function(shader, id) seen = seen + 1 assert(type(id) == 'string') end)
        assert(seen == 1, seen)
        assert(actor:getJoint('NoSuchJoint') == nil)
        actor:dispose()
    )lua"),
              "");
}

// A skin node under the model's root whose slots name "Head" and "Nowhere".
PSkinNode* addSkin(PDatabase* database, PNode* under, PJointNode** named)
{
    PResult result = kPOk;
    PSkinNode* skin = asSkinNode(database->createUnique(&PTypes::SKINNODE, "skin", &result));
    EXPECT_NE(skin, nullptr);
    under->addChild(skin);
    // The slot count is set before the slots are filled, since setJoint below addresses slots 0
    // and 1.
    EXPECT_EQ(skin->setJointCount(2), kPOk);
    const char* names[2] = {"Head", "Nowhere"};
    for (uint32_t i = 0; i < 2; ++i) {
        named[i] = asJointNode(database->createUnique(&PTypes::JOINTNODE, "slot", &result));
        // The nickname is what binding goes by, not the id given on creation: both joints are
        // created as "slot" and differ only here. The rig has a "Head" and no "Nowhere", so one
        // slot can be bound and the other cannot.
        named[i]->setNickname(names[i]);
        under->addChild(named[i]);
        EXPECT_EQ(skin->setJoint(i, named[i], plainCloneContext()), kPOk);
    }
    return skin;
}

TEST_F(ActorModel, SkinnedJointsBindByNameRebindToTheBodyAndUnbindOnDetach)
{
    CModel* torso = placeModel("torso");
    CModel* sleeve = placeModel("sleeve");
    ASSERT_EQ(run("actor = CActorModel()"), "");
    const CActorModel actor = global("actor");
    loadRig(actor);
    PDatabase* database = scene->getDatabaseAsset()->getDatabase();
    // The original joints are kept so that the test can tell a slot that was left alone from one
    // that was bound to something else.
    PJointNode* slots[2];
    PSkinNode* skin = addSkin(database, sleeve->getRoot(), slots);
    // Remembered because a skinned model, unlike the cap in the test above, must not be hung under
    // the skeleton's root joint.
    PNode* sleeveParent = sleeve->getRoot()->getParent();

    ASSERT_EQ(run("actor:attach(sleeve)"), "");
    PNode* skeletonHead = actor.skeleton()->getJointNode("Head");
    ASSERT_NE(skeletonHead, nullptr);
    EXPECT_EQ(skin->getJoint(0), skeletonHead) << "bound to the skeleton's joint of that name";
    EXPECT_EQ(skin->getJoint(1), slots[1]) << "a name the skeleton lacks stays as it was";
    EXPECT_EQ(sleeve->getRoot()->getParent(), sleeveParent) << "a skinned model's root stays where it was";

    // The body's own tree has a "Head" joint: rebinding to it widens its box
    // to hold the slot's.
    PResult result = kPOk;
    // Its id is "bodyHead", but its nickname matches the first slot, so a rebind to the body's
    // tree has to pick this joint by nickname.
    PJointNode* bodyHead = asJointNode(database->createUnique(&PTypes::JOINTNODE, "bodyHead", &result));
    bodyHead->setNickname("Head");
    torso->getRoot()->addChild(bodyHead);
    // The two boxes overlap only partly, so that neither one is the answer. The minimum of (0, 0,
    // 0) and (-1, 0.25, -1) per axis is (-1, 0, -1), and the maximum of (0.5, 0.5, 0.5) and (1,
    // 0.25, 0.25) is (1, 0.5, 0.5).
    const float bodyLow[3] = {0, 0, 0}, bodyHigh[3] = {0.5f, 0.5f, 0.5f};
    bodyHead->setBounds(bodyLow, bodyHigh);
    const float slotLow[3] = {-1, 0.25f, -1}, slotHigh[3] = {1, 0.25f, 0.25f};
    // The bounds go on the skeleton's joint because the slot is bound to it at this moment. The
    // rebind merges the box of the joint it leaves into the box of the joint it moves to.
    skeletonHead->setBounds(slotLow, slotHigh);
    ASSERT_EQ(run("actor:attach(torso)"), "");
    actor.body()->body = torso; // initialise names the body
    // Passing nil selects the actor's own body as the tree to bind to, so the body has to be set
    // before this call.
    ASSERT_EQ(run("actor:rebindSkeletonTo(nil)"), "");
    EXPECT_EQ(skin->getJoint(0), bodyHead);
    // The minimum lies in floats 0 to 2 and the maximum in floats 4 to 6; each corner takes up
    // four floats, so the fourth one is skipped.
    const float* box = bodyHead->getTransformCache()->bounds(bodyHead->getTransformSlot());
    EXPECT_EQ(vec3(box[0], box[1], box[2]), vec3(-1, 0, -1)) << "the smaller minimum per axis";
    EXPECT_EQ(vec3(box[4], box[5], box[6]), vec3(1, 0.5f, 0.5f)) << "the larger maximum per axis";

    // The slot ends up null. It goes back neither to the skeleton's joint nor to the model's
    // original one, so a detached model keeps no pointer into the actor's trees.
    ASSERT_EQ(run("actor:detach(sleeve)"), "");
    EXPECT_EQ(skin->getJoint(0), nullptr) << "detach unbinds from the body's tree";
    ASSERT_EQ(run("actor:dispose()"), "");
}

// ---- the visual and the pool functions ---------------------------------------------

TEST_F(ActorModel, InitialiseMakesAHiddenVisualThatThePoolFunctionsStreamIn)
{
    // The head's description and its vertex buffer blob, which carries indices and vertices as
    // separate parts, must be in the source before the frame loop below asks for them.
    const tvtest::ComponentFiles head = tvtest::makeComponent(1, {tvtest::material("maya-cloth", "opaque")});
    blobs.add("characters/heads/base/base.modelcomponent", {head.description, {}, 2});
    blobs.add("characters/heads/base/base.vbo", {charpack::writeIndexPart(head.indices), head.vertices, 2});
    placeModel("torso");
    publishUpdateTextures();
    // Until initialise has run there is no visual, and the pool functions raise an error instead
    // of skipping the actor. The scriptsReloaded case passes a fresh pool with no entry for the
    // listed id 1, and the kickJobs case passes a list where the pool belongs. expectError is a
    // global because the next chunk uses it too.
    ASSERT_EQ(run(R"lua(
        InitIdPoolType(CActorModel)
        ids = CIdManager()
        list = CIdList(ids)
        actors = CIdPool[CActorModel](4)
        actor = actors:alloc(1, ids)
        list:insert(1)
        function expectError(f, text)
            local ok, err = pcall(f)
            assert(not ok and err:find(text, 1, true), tostring(err))
        end
        expectError(function() CActorModel.updateBodyShapeLocal(actors, list) end, 'no visual')
        expectError(function() CActorModel.updateLoading(actors) end, 'no visual')
        expectError(function() actor:setBatAttachmentJoint('BatJoint') end, 'no visual')
        expectError(function() CActorModel.scriptsReloaded(CIdPool[CActorModel](1), list) end,
                    'id 1 has no actor model')
        expectError(function() CActorModel.kickJobs(list, list, jobs, 0, true, true, true) end, 'CActorModel')
    )lua"),
              "");
    // Loaded between the two chunks: the actor has to exist first, and the next chunk passes its
    // skeleton to initialise.
    loadRig(global("actor"));
    // The script drops its visual and forces a collection to show that the actor keeps the visual
    // alive by itself. Each frame then updates skinning, the manager and the textures before the
    // body shape, local step first, and waits for the jobs it kicked, so that none is still
    // running when the next frame begins. The limit of 100 frames turns a visual that never loads
    // into a failure instead of a hang.
    ASSERT_EQ(run(R"lua(
        attached = {}
        actor:addAttachEventClosure(function(m) attached[#attached + 1] = m end)
        assert(actor.cricketVisual == nil)
        actor:initialise(torso, manager, catalogue, actor.skeleton, CLighting())
        assert(#attached == 1 and attached[1] == torso and actor:getBody() == torso, "the body's closures")
        assert(actor:getSubModelCount() == 1)
        assert(not actor.visible and not torso.visible, "the visual starts hidden")
        expectError(function() actor:initialise(torso, manager, catalogue, actor.skeleton, CLighting()) end,
                    'initialised already')
        local visual = actor.cricketVisual
        assert(visual == actor.cricketVisual, "one userdata")
        visual:setConfig(CCricketCharacterVisualConfig(), CCricketUniformVisualConfig(), "Batter",
                         CCricketPlayerExtraConfig(), true, CCricketUniformTeamIdentityConfig(), false, 3)
        visual:setWantLoaded(true)
        visual = nil
        collectgarbage()
        frames = 0
        while not actor.cricketVisual:isLoaded() and frames < 100 do
            CActorModel.updateSkinning(actors, list, jobs, bodyRules, springSettings, locators, springs)
            manager:update()
            updateTextures()
            CActorModel.updateBodyShapeLocal(actors, list)
            CActorModel.updateBodyShapeWorld(actors, nil, nil, list, CCricketHeadLookAtConfig(), nil)
            CActorModel.kickJobs(actors, list, jobs, 1 / 60, true, false, false, "batter")
            CActorModel.waitJobs(actors, list, jobs)
            frames = frames + 1
        end
        assert(actor.cricketVisual:isLoaded(), "loaded within the bound")
        assert(CActorModel.updateLoading(actors), "every actor loaded")
        actor.visible = true
        assert(actor.visible and actor.cricketVisual.characterModel ~= nil)
        actor:setBatAttachmentJoint('BatJoint')
        CActorModel.scriptsReloaded(actors, list)
    )lua"),
              "");
    const CActorModel actor = global("actor");
    // Asserted first, because the string comparison below needs a real string.
    ASSERT_NE(actor.batAttachmentJointName(), nullptr);
    EXPECT_STREQ(actor.batAttachmentJointName(), "BatJoint");
    EXPECT_TRUE(actor.isVisible());
    ASSERT_EQ(run("actor:dispose() assert(not pcall(function() return actor.visible end))"), "");
    // This handle was copied before the dispose, yet it reports a null body. Native holders can
    // therefore detect a disposed actor, just as scripts get an error.
    EXPECT_EQ(actor.body(), nullptr);
}

// At the state's close finalisers run newest first: an actor's visual ends
// before a manager the script made after the state's first actor, whose
// pool holds the visual's model.
TEST_F(ActorModel, ClosingTheStateEndsTheVisualBeforeTheScriptsManager)
{
    const tvtest::ComponentFiles head = tvtest::makeComponent(1, {tvtest::material("maya-cloth", "opaque")});
    blobs.add("characters/heads/base/base.modelcomponent", {head.description, {}, 2});
    blobs.add("characters/heads/base/base.vbo", {charpack::writeIndexPart(head.indices), head.vertices, 2});
    placeModel("frame");
    // These globals are the parts from which the script below builds a character manager of its
    // own, in place of the one the fixture made.
    setGlobal("monitor", &g_CAssetLoadMonitorClassInfo, &monitor);
    setGlobal("assets", &g_CAssetManagerClassInfo, assets);
    setGlobal("blobs", &g_CBlobManagerClassInfo, static_cast<CBlobManager*>(&blobs));
    lua_getglobal(L, "native");
    {
        paLuaTableScope scope(L);
        luaRegisterCGraphicsSettings(scope);
    }
    setGlobal("settings", &g_CGraphicsSettingsClassInfo, &settings);
    // The order of creation is the point of this script: first, then the model pool and the
    // manager, then the pooled actor whose visual uses them. Moving first below the manager would
    // remove the situation being tested. The model pool offers a single instance of one format.
    ASSERT_EQ(run(R"lua(
        first = CActorModel() -- the state's first actor, made before the manager
        local components = {}
        for k = 1, 17 do components[k] = {mainKB = 2, vboKB = 1} end
        local modelPool = CCharacterModelPool()
        modelPool:create({{formatName = "generalpurpose", instanceCount = 1, generalpurpose = true,
                           formatMemory = components}})
        local scriptManager = CCharacterManager({assetLoadMonitor = monitor, assetManager = assets, blobManager = blobs,
                                                 textureManager = textures, jobManager = jobs,
                                                 graphicsSettings = settings, characterModelPool = modelPool})
        InitIdPoolType(CActorModel)
        local ids = CIdManager()
        actors = CIdPool[CActorModel](1)
        actor = actors:alloc(0, ids)
        list = CIdList(ids)
        list:insert(0)
        actor:initialise(frame, scriptManager, catalogue, actor.skeleton, CLighting())
    )lua"),
              "");
    // Here the rig is loaded only after initialise, so initialise must also accept a skeleton that
    // has not finished loading.
    loadRig(global("actor"));
    // One updateSkinning after setWantLoaded is enough for the visual to take a model from the
    // pool, even though nothing has streamed in. The assert matters: without a held model, the
    // close below would have nothing to give back and the test would prove nothing.
    ASSERT_EQ(run(R"lua(
        local visual = actor.cricketVisual
        visual:setConfig(CCricketCharacterVisualConfig(), CCricketUniformVisualConfig(), "Fielder",
                         CCricketPlayerExtraConfig(), true, CCricketUniformTeamIdentityConfig(), false, 3)
        visual:setWantLoaded(true)
        CActorModel.updateSkinning(actors, list, jobs, bodyRules, springSettings, locators, springs)
        assert(visual.characterModel ~= nil, 'the visual holds a model of the pool the script made')
    )lua"),
              "");
    tvtest::closeLuaState(L); // under the sanitizers a visual ended after its manager is a use after free
}

// ---- the body-shape world step -------------------------------------------------------

TEST_F(ActorModel, BodyShapeWorldTakesTheLookAtTheFeetAndTheFocus)
{
    tvtest::ScopedActor actor;
    CCharacterSkeleton& skeleton = actor.skeleton();
    const int32_t hips = skeleton.addJoint("Hips");
    // The last four numbers are the translation, so the foot stands at (1, 0.1, 2), the position
    // expected in the record at the end of the test.
    const float foot[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0.1f, 2, 1};
    skeleton.setWorldMatrix(skeleton.addJoint("LeftFoot", hips), foot);
    // The visual is built by hand with only a skeleton. The world step needs nothing else from it
    // here, so the other constructor arguments stay null.
    actor.record.body()->cricketVisual = ::new (paAlloc(int32_t(sizeof(V)))) V(nullptr, nullptr, &skeleton, nullptr);
    V* visual = actorModelVisual(actor.record);
    ASSERT_NE(visual, nullptr);

    CIdManager ids;
    // The same id is used in all three pools and in the list, because the step looks up an actor's
    // records by its id. It also serves as the focus id in one of the cases.
    const uint8_t id = 3;
    fieldingtest::CapabilityPool<CActorModel> actors;
    fieldingtest::CapabilityPool<CLookAtTarget> looks;
    fieldingtest::CapabilityPool<CIKTargetInfo> iks;
    *actors.add(id, ids) = actor.record;
    CLookAtTarget* look = looks.add(id, ids);
    CIKTargetInfo* ik = iks.add(id, ids);
    CIdList list;
    list.insertSorted(id, ids);
    // Four different values, so that a wrong field or a missed override shows up in the
    // comparison.
    CCricketHeadLookAtConfig config;
    config.neckWeight = 0.2f;
    config.headWeight = 0.3f;
    config.eyeWeight = 0.4f;
    config.lookToLerp = 0.5f;

    struct Case {
        const char* what;
        float x;
        bool fullHeadTurn;
        uint8_t focus;
        bool lookAt;
        float neck, head, eye, lerp;
    };
    // A full head turn raises only head and eyes to 1 and keeps the neck at 0.2. Focus sets neck
    // and head to 0.9 and the lerp to 0.15, and its eye weight is the configured 0.4, not 1, so it
    // replaces the full head turn instead of adding to it. The focus values 128 and 7 match no
    // listed actor.
    const Case cases[] = {
        {"a point: looked at, the config unchanged", 5, false, 128, true, 0.2f, 0.3f, 0.4f, 0.5f},
        {"the largest float clears the look-at", FLT_MAX, false, 128, false, 0.2f, 0.3f, 0.4f, 0.5f},
        {"a full head turn: head and eyes wholly", 5, true, 128, true, 0.2f, 1.0f, 1.0f, 0.5f},
        {"the focus id overrides the full head turn", 5, true, id, true, 0.9f, 0.9f, 0.4f, 0.15f},
        {"another focus id changes nothing", 5, false, 7, true, 0.2f, 0.3f, 0.4f, 0.5f},
    };
    // All cases run on the same visual, so their order matters: the look-at must come back after
    // the case that clears it, and the last case shows that neither the focus nor the head turn of
    // earlier cases sticks.
    for (const Case& c : cases) {
        look->pos = vec3(c.x, 1.5f, 4);
        look->fullHeadTurn = c.fullHeadTurn;
        updateActorBodyShapeWorld(actors.pool, looks.pool, iks.pool, list, config, c.focus);
        EXPECT_EQ(visual->lookAt() != nullptr, c.lookAt) << c.what;
        const CCricketHeadLookAtConfig& used = visual->headLookAt()->headLookAtConfig;
        EXPECT_FLOAT_EQ(used.neckWeight, c.neck) << c.what;
        EXPECT_FLOAT_EQ(used.headWeight, c.head) << c.what;
        EXPECT_FLOAT_EQ(used.eyeWeight, c.eye) << c.what;
        EXPECT_FLOAT_EQ(used.lookToLerp, c.lerp) << c.what;
    }

    // A foot locked this step takes its joint's position into the record.
    ik->leftFootStickStarted = 1;
    updateActorBodyShapeWorld(actors.pool, looks.pool, iks.pool, list, config, 128);
    EXPECT_EQ(ik->leftFootTargetPositionPresent, 1);
    EXPECT_EQ(ik->leftFootTargetPosition, vec3(1, 0.1f, 2));
    // Only the foot whose stick started is written; the other foot's record must stay marked as
    // absent.
    EXPECT_EQ(ik->rightFootTargetPositionPresent, 0) << "the right foot was not locked";
}

// ---- the normals patch ----------------------------------------------------------------

TEST_F(ActorModel, PatchNormalsKeepsThePendingPackAndCallsBackOnlyForIt)
{
    // patchNormals only starts the load, and the callback waits until the notifier reports the
    // pack. Its arguments are checked inside the callback itself, where no model is attached, and
    // calls counts how often it ran.
    ASSERT_EQ(run(R"lua(
        InitIdPoolType(CActorModel)
        local ids = CIdManager()
        actors = CIdPool[CActorModel](1)
        actor = actors:alloc(0, ids)
        list = CIdList(ids)
        list:insert(0)
        calls = 0
        actor.uniformNormalsPatchCallback = function(a, manager, pack)
            assert(a:getSubModelCount() == 0 and manager == textures and pack ~= nil)
            calls = calls + 1
        end
        actor:patchNormals(notifier, textures, "kit")
    )lua"),
              "");
    const CActorModel actor = global("actor");
    CTexturePack* kit = actor.body()->patchPack;
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->getRefCount(), 2) << "the pending pack's and the callback's";
    // The name differs only in case and still counts as the same pack. The unchanged reference
    // count also shows that no second callback was queued.
    ASSERT_EQ(run("actor:patchNormals(notifier, textures, 'KIT')"), "");
    EXPECT_EQ(actor.body()->patchPack, kit) << "the same name: not loaded again";
    EXPECT_EQ(kit->getRefCount(), 2);
    // Dropping the pending pack releases one of the two references. The other belongs to the
    // callback still waiting in the notifier, which keeps the pack alive until its load is
    // reported.
    ASSERT_EQ(run("actor:patchNormals(notifier, textures, nil)"), "");
    EXPECT_EQ(actor.body()->patchPack, nullptr) << "nil drops the pending pack";
    EXPECT_EQ(kit->getRefCount(), 1);
    // The callback compares the reported pack with the pending one, finds that they differ, and
    // releases the last counted reference without calling the script. The pointer kit must not be
    // used after this line.
    notifier.loaded(kit); // no longer pending: the pack only goes back
    EXPECT_EQ(tvtest::globalNumber(L, "calls"), 0);

    ASSERT_EQ(run("actor:patchNormals(notifier, textures, 'away')"), "");
    CTexturePack* away = actor.body()->patchPack;
    ASSERT_NE(away, nullptr);
    notifier.loaded(away);
    EXPECT_EQ(tvtest::globalNumber(L, "calls"), 1) << "the pending pack's callback runs";
    // The one reference left is the actor's own: the pack stays the pending one after its callback
    // has run.
    EXPECT_EQ(away->getRefCount(), 1) << "the callback gave its reference back";
    ASSERT_EQ(run("actor:dispose()"), "");
}

// ---- mistakes -----------------------------------------------------------------------

TEST_F(ActorModel, MistakesAreLuaErrors)
{
    placeModel("shoe");
    // Indices count from 1 and the message names the valid range, so an actor without models
    // reports 1 to 0. The recursive case shows two things: the inner dispose is refused with an
    // error that reaches the outer caller, and the actor is gone afterwards all the same.
    ASSERT_EQ(run(R"lua(
        local function expectError(f, text)
            local ok, err = pcall(f)
            assert(not ok and err:find(text, 1, true), tostring(err))
        end
        local actor = CActorModel()
        expectError(function() actor:getSubModel(1) end, 'outside 1 to 0')
        actor:attach(shoe)
        expectError(function() actor:getSubModel(0) end, 'outside 1 to 1')
        expectError(function() actor:getSubModel(2) end, 'outside 1 to 1')
        expectError(function() actor:attach(3) end, 'CModel')
        expectError(function() actor:rebindSkeletonTo(CAnimationPose()) end, 'no joint nodes')
        expectError(function() actor:setRootParent(3) end, 'CNode')
        actor.onDisposeFn = function(a) a:dispose() end
        expectError(function() actor:dispose() end, 'being disposed')
        expectError(function() actor:getBody() end, 'gone')
        local stale = CActorModel()
        stale:dispose()
        expectError(function() stale:attach(shoe) end, 'gone')
        expectError(function() stale.visible = true end, 'gone')
    )lua"),
              "");
}

} // namespace
