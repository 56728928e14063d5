// Model assets in a game scene: the loading steps, sharing of the file's
// database, the scene's model list, unloading and disposing, the swaps a
// scene holds, placing a loaded database at once, joints, and the Lua class.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Places scene files as models in a game scene and compares reference counts, the scene's model
// list and the scene database before and after. Set-up provides a file and a scene; a test asks
// for a model, lets the manager run its loading steps and then looks at the copied tree.
// References are counted by hand, so the releases at a test's end answer the calls that took them.
// The Lua fixture further down builds on this one, and its script globals have to be dropped
// before the manager's assets go.
class ModelAssets : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        copyModelFixture("drawables.xml", "bat.xml");
        scene = createScene(manager, "world");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        // The assets are unloaded while the manager still stands, so this has to come before the
        // base class's clean-up. It also deals with the scene, which the tests here do not release
        // themselves.
        manager->unloadAll(true);
        SceneAssetTest::TearDown();
    }
    CModel* placed(const char* name) { return placeModel(scene, name); }
    static PVisibleRenderNode* drawnNode(CModel* model) { return firstDrawnChild(model); }
    static int32_t countNodes(PNode* node, bool enabledOnly) { return countSubtreeNodes(node, enabledOnly); }
    PDatabase* sceneDatabase() const { return scene->getDatabaseAsset()->getDatabase(); }
    // A ready database asset of the name: a root "Body" with the joint
    // "Hand" under it.
    CDatabase* playerDatabase(const char* name)
    {
        CDatabase* asset = createEmptyDatabase(manager, name);
        PDatabase* database = asset->getDatabase();
        // Ids and nicknames differ only in case. A lookup of "body" that finds nothing therefore
        // shows two things at once: the id is not what is compared, and the root's nickname has to
        // match exactly.
        auto* body = static_cast<PNode*>(database->createAndAdd(&PTypes::ROOTNODE, "body", nullptr));
        auto* hand = static_cast<PNode*>(database->createAndAdd(&PTypes::JOINTNODE, "hand", nullptr));
        body->setNickname("Body");
        hand->setNickname("Hand");
        body->addChild(hand);
        database->addRootNode(body);
        return asset;
    }

    paSceneAsset* scene = nullptr;
};

// Both models are requested before a loading step has run, so the second joins a file that is
// still on its way. They end up with one database and two separate trees. The manager's key can
// name just one of them and goes to the later request, while the first lives on through the
// reference the test holds.
TEST_F(ModelAssets, PlacementsOfOneFileShareItsDatabaseAndTheKeyNamesTheNewest)
{
    CModel* first = instanceModel(manager, "bat.xml", scene, true, nullptr);
    CModel* second = instanceModel(manager, "bat.xml", scene, false, nullptr);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isFinishedLoading()) << "the file loads in the manager's steps";
    manager->waitForAll(nullptr, nullptr);
    ASSERT_TRUE(first->isReadyForUse());
    ASSERT_TRUE(second->isReadyForUse());
    EXPECT_EQ(first->getDatabase(), second->getDatabase());
    EXPECT_STREQ(first->getDatabase()->getAssetName().c_str(), "bat.xml#Database");
    EXPECT_NE(first->getRoot(), second->getRoot());
    EXPECT_EQ(first->getRoot()->getParent(), scene->getChildContainer());
    EXPECT_EQ(first->getParentAtInstancing(), scene->getChildContainer());
    EXPECT_EQ(first->getSceneDatabase(), sceneDatabase()->getHandle());
    EXPECT_EQ(findOrInstanceModel(manager, "bat.xml", scene, nullptr), second) << "the key names the newer";
    EXPECT_EQ(second->getRefCount(), 2);
    CModel* ball = findOrInstanceModel(manager, "ball.xml", scene, nullptr);
    EXPECT_EQ(findOrInstanceModel(manager, "ball.xml", scene, nullptr), ball) << "the first is found again";
    manager->waitForAll(nullptr, nullptr);
    EXPECT_EQ(ball->getState(), kAssetFailed) << "no such file";
    EXPECT_EQ(ball->getRoot(), nullptr);
    ASSERT_EQ(scene->getModelCount(), 2) << "a failed model never joins the scene";
    EXPECT_EQ(scene->getModel(0), second);
    EXPECT_TRUE(first->isInSceneList());
    EXPECT_FALSE(ball->isInSceneList());
    // A model is repeated here once for each reference held: first was instanced, second was
    // instanced and found, ball was found twice. A model leaves the scene's list with its last
    // reference, so the five releases empty it.
    for (CModel* model : {first, second, second, ball, ball})
        model->release();
    EXPECT_EQ(scene->getModelCount(), 0);
}

// The model is handed to the manager directly and has no scene to copy into. It fails inside
// addAsset, without a loading step, so no database request is left under the file's key.
TEST_F(ModelAssets, AModelWithoutASceneFailsAtOnce)
{
    CModel* orphan = new CModel();
    manager->addAsset("bat.xml#Model", orphan);
    EXPECT_EQ(orphan->getState(), kAssetFailed);
    EXPECT_EQ(orphan->getDatabase(), nullptr) << "nothing was requested";
    EXPECT_EQ(manager->peekAsset("bat.xml#Database"), nullptr);
}

// Neither setter has a tree to work on yet. The model keeps the matrix and the visibility itself
// and puts them on the nodes when the copies are made.
TEST_F(ModelAssets, MatrixAndVisibilitySetWhileLoadingReachTheTree)
{
    CModel* model = instanceModel(manager, "bat.xml", scene, true, nullptr);
    model->setPosition(vec3(1, 2, 3));
    model->setVisible(false);
    manager->waitForAsset(model, nullptr, nullptr);
    ASSERT_NE(model->getRoot(), nullptr);
    const float* world = model->getRoot()->getWorldMatrix();
    EXPECT_EQ(vec3(world[12], world[13], world[14]), vec3(1, 2, 3));
    EXPECT_EQ(countNodes(model->getRoot(), true), 0) << "the whole tree disabled";
    model->setVisible(true);
    EXPECT_EQ(countNodes(model->getRoot(), true), countNodes(model->getRoot(), false));
    model->release();
}

// Releasing the last reference unloads the model but leaves its copied nodes in the scene
// database, in contrast to releaseLinks, which deletes them.
TEST_F(ModelAssets, UnloadingLeavesTheNodesAndGivesTheReferencesBack)
{
    CModel* model = placed("bat.xml");
    CDatabase* database = model->getDatabase();
    const int32_t databaseReferences = database->getRefCount();
    CDatabase* extra = createEmptyDatabase(manager, "extra");
    model->externReference(extra);
    model->externReference(extra);
    // createEmptyDatabase gives the first reference and the two externReference calls add one
    // each, although they name the same asset. The model returns both when it goes, which leaves
    // 1.
    EXPECT_EQ(extra->getRefCount(), 3);
    const int32_t sceneReferences = scene->getRefCount();
    const int32_t objects = sceneDatabase()->objectCount();
    PNode* root = model->getRoot();
    // The handle is kept because a raw pointer could not show whether the node still exists;
    // fromHandle looks it up again after the release.
    const uint64_t rootHandle = root->getHandle();
    database->addReference(); // kept to watch it
    model->release();
    EXPECT_EQ(scene->getModelCount(), 0) << "the model left the scene's list";
    EXPECT_EQ(scene->getRefCount(), sceneReferences - 1);
    EXPECT_EQ(extra->getRefCount(), 1);
    // With n references at the start, the test's own makes n + 1 and the model's release brings
    // the count back to n.
    EXPECT_EQ(database->getRefCount(), databaseReferences);
    EXPECT_EQ(sceneDatabase()->objectCount(), objects) << "the copies stay in the scene";
    EXPECT_EQ(PNode::fromHandle(rootHandle), root);
    database->release();
    extra->release();
}

TEST_F(ModelAssets, AModelOfAClosingSceneStaysOutOfItsList)
{
    CModel* model = instanceModel(manager, "bat.xml", scene, true, nullptr);
    // The scene starts closing between the request and the loading steps, so the model still loads
    // to the end but does not enter the list.
    scene->setClosing();
    manager->waitForAsset(model, nullptr, nullptr);
    EXPECT_TRUE(model->isReadyForUse());
    EXPECT_EQ(scene->getModelCount(), 0);
    EXPECT_FALSE(model->isInSceneList());
    model->release();
}

// Swaps held by the scene are applied while a model is being copied. The same file is placed once
// before and once after the swap is added, so the swap is the one difference between the two
// models.
TEST_F(ModelAssets, ASwapAddedAfterInstancingLeavesTheModelAlone)
{
    CDatabase* fx = createEmptyDatabase(manager, "fx");
    ASSERT_NE(fx->getDatabase()->createAndAdd(&PTypes::SHADERGROUP, "glow", nullptr), nullptr);
    CModel* before = placed("bat.xml");
    scene->addShaderSwap("group", fx, "glow"); // takes over the reference
    CModel* after = placed("bat.xml");
    const auto groupOf = [](CModel* model) {
        PShaderInstance* shader = drawnNode(model)->firstRenderInstance()->getShaderInstance();
        return std::string(shader->getShaderGroup() ? shader->getShaderGroup()->getId() : "-");
    };
    EXPECT_EQ(groupOf(before), "group");
    EXPECT_EQ(groupOf(after), "glow");
    // The new shader instances join the object list and the copied one they replace stays in it,
    // so the count grows by two instead of staying the same.
    EXPECT_EQ(after->getObjectCount(), before->getObjectCount() + 2) << "one swap for each of the two drawn nodes";
    before->release();
    after->release();
}

TEST_F(ModelAssets, ALoadedDatabaseIsPlacedAtOnceOutsideTheList)
{
    CDatabase* player = playerDatabase("players/keeper");
    CModel* model = instanceLoadedDatabase(manager, player, scene, nullptr);
    EXPECT_TRUE(model->isReadyForUse());
    // The name is built from the last part of the path: "players/keeper" gives "keeper#Model".
    EXPECT_STREQ(model->getAssetName().c_str(), "keeper#Model");
    EXPECT_EQ(model->getDatabase(), player);
    EXPECT_EQ(player->getRefCount(), 2);
    ASSERT_NE(model->getRoot(), nullptr);
    EXPECT_EQ(model->getRoot()->getParent(), scene->getChildContainer());
    EXPECT_EQ(scene->getModelCount(), 0) << "never entered into the scene's list";
    // The object list holds the joint but not the copied root, which is reached through getRoot.
    // Name lookups treat the two differently: the list ignores case, the root does not.
    ASSERT_EQ(model->getObjectCount(), 1) << "the joint";
    EXPECT_TRUE(model->getObject(0)->isKindOf(&PTypes::JOINTNODE));
    model->release();
    EXPECT_EQ(player->getRefCount(), 1);
    player->release();
}

// One model's tree can hang under a joint that belongs to another. Deleting that joint also
// deletes the guest's nodes, so the guest must notice that they are gone instead of using old
// pointers.
TEST_F(ModelAssets, AModelOnAnotherModelsJointOutlivesTheOthersDispose)
{
    CDatabase* player = playerDatabase("player");
    CModel* keeper = instanceLoadedDatabase(manager, player, scene, nullptr);
    CDatabase* gloveFile = playerDatabase("glove");
    CModel* glove = instanceLoadedDatabase(manager, gloveFile, scene, nullptr);
    PNode* hand = keeper->getJoint("hand");
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(hand->addChild(glove->getRoot()), kPOk);
    keeper->releaseLinks(); // the hand goes, and the glove's tree with it
    EXPECT_EQ(keeper->getRoot(), nullptr);
    EXPECT_EQ(glove->getRoot(), nullptr) << "its root went with the hand";
    EXPECT_EQ(glove->getObject(0), nullptr) << "and so did its joint";
    EXPECT_EQ(glove->getJoint("Hand"), nullptr);
    EXPECT_EQ(glove->getJointPosition("Hand"), vec3(0, 0, 0));
    glove->setVisible(false);
    glove->applyMatrix();
    glove->releaseLinks(); // nothing left to delete twice
    keeper->release();
    glove->release();
    player->release();
    gloveFile->release();
}

// ---- Lua ------------------------------------------------------------------------

class ModelScripts : public ModelAssets {
protected:
    void SetUp() override
    {
        ModelAssets::SetUp();
        jobs = newSceneJobManager();
        L = sceneScriptState(manager, &notifier, jobs);
        // Defines globals that the later scripts share. expectError passes if the function raises
        // an error whose text contains the given words; the arguments 1 and true make find compare
        // plain text instead of a Lua pattern. loaded relies on the global settle, which the state
        // has to bring along.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            vec3, quat = native.vec3, native.quat
            function expectError(f, text)
                local ok, err = pcall(f)
                assert(not ok, "no error")
                assert(tostring(err):find(text, 1, true), tostring(err))
            end
            function near(a, b) return math.abs(a - b) < 1e-5 end
            function loaded(model) return settle(model):isLoaded() end
        )lua"), "");
    }
    // Lua sets the names without a value to nil as well, so one assignment drops all five globals.
    // They are collected while the manager, the notifier and the jobs still stand, since a
    // finalizer may reach them. The jobs are deleted last, after the assets have been unloaded.
    void TearDown() override
    {
        EXPECT_EQ(tvtest::runLua(L, "manager, notifier, jobs, player, world = nil collectgarbage()"), "");
        ModelAssets::TearDown();
        delete jobs;
    }
    void publish(const char* name, CDatabase* database)
    {
        luaPushObjectPointer(L, &g_CDatabaseClassInfo, database);
        lua_setglobal(L, name);
    }

    paAssetNotifier notifier{"scenes"};
    CJobManager* jobs = nullptr;
    lua_State* L = nullptr;
};

// unloadModel and dispose differ in what they leave. After unloadModel the script's value is dead
// but the nodes remain, so root.name still works; dispose deletes the nodes, so bRoot.name raises
// an error. b and c are one model with two script references, which is why a single unloadModel
// leaves it loaded.
TEST_F(ModelScripts, LoadModelSharesOrMakesNewAndUnloadGivesTheScriptsReferenceBack)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        world = manager:createScene(notifier, jobs, "world2")
        local a = manager:loadModel("bat.xml", true, world)
        local b = manager:loadModel("bat.xml", true, world, false)
        assert(a ~= b)
        local c = manager:loadModel("bat.xml", false, world)
        assert(c == b, "the key names the newer")
        assert(loaded(a) and loaded(b))
        assert(a:isReadyForUse() and a:getAssetName() == "bat.xml#Model")
        assert(a.rootNode ~= nil and a.rootNode.name ~= b.rootNode.name)
        local root = a.rootNode
        a:unloadModel()
        expectError(function() a:isLoaded() end, "CModel")
        assert(root.name, "unloadModel leaves the nodes")
        c:unloadModel()
        assert(b:isLoaded(), "one script reference left")
        local bRoot = b.rootNode
        b:dispose()
        expectError(function() return bRoot.name end, "CNode")
        expectError(function() manager:loadModel("bat.xml", true, nil) end, "CGameScene")
        world:unloadScene()
        expectError(function() manager:loadModel("bat.xml", true, world) end, "CGameScene")
    )lua"),
              "");
}

// Strafe, up, forward and position are the four rows of the matrix, and the steps build on one
// another. Scale 2 puts 2 on the diagonal; the turn by 90 degrees about z then makes strafe (0, 1,
// 0), of length 1 again, while the position stays (1, 2, 3). The check centre.x == centre.x fails
// for NaN, which is not equal to itself.
TEST_F(ModelScripts, TheTransformMembersFollowTheMatrixRules)
{
    CDatabase* player = playerDatabase("player");
    publish("player", player);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        world = manager:createScene(notifier, jobs, "world2")
        local m = manager:instanceModel(player, world)
        assert(m:isLoaded() and m:getAssetName() == "player#Model")
        m:setPosition(vec3(1, 2, 3))
        m:setScale(2)
        local p = m:getPosition()
        assert(p.x == 1 and p.y == 2 and p.z == 3, "the scale keeps the position")
        assert(m:getStrafe().x == 2 and m:getUp().y == 2 and m:getForward().z == 2)
        m:setRotation(90, vec3(0, 0, 1))
        local s = m:getStrafe()
        assert(near(s.x, 0) and near(s.y, 1) and near(s.z, 0), "the rotation drops the scale")
        assert(m:getPosition().z == 3)
        m:setScale(3)
        m:setRotationQ(quat(0, 0, 0, 1))
        assert(m:getUp().y == 1, "so does the quaternion's")
        m:setForward(vec3(0, 0, 1))
        local f = m:getForward()
        assert(near(f.x, 0) and near(f.y, 0) and near(f.z, -1), "row 2 points against the direction")
        m:setTransform(vec3(4, 5, 6), quat(0, 0, 0, 1), 0.5)
        local frame = m:getFrame()
        assert(near(frame.s.x, 0.5) and frame.t.y == 5)
        m:setFrame(frame)
        assert(m:getUp().y == 0.5 and m:getPosition().x == 4)
        m:updateMatrix()
        assert(m:getPosition().z == 6)
        local centre, size = m:getCentre(), m:getSize()
        assert(centre.x == centre.x and size.x >= 0)
        m:dispose()
        world:unloadScene()
    )lua"),
              "");
    player->release();
}

TEST_F(ModelScripts, JointsNodesAndShaderInstancesComeBackAsTheirLuaValues)
{
    CDatabase* player = playerDatabase("player");
    publish("player", player);
    CDatabase* other = createEmptyDatabase(manager, "elsewhere");
    // A node in a database other than the script's scene. attachToJoint must refuse it as a
    // parent, although the reset asked for by the second argument still takes x from 7 back to 0.
    PNode* stray = static_cast<PNode*>(other->getDatabase()->createAndAdd(&PTypes::NODE, "stray", nullptr));
    ASSERT_NE(stray, nullptr);
    luaPushNode(L, stray);
    lua_setglobal(L, "stray");
    // Placed from native code, so no script reference exists for it. unloadModel and dispose
    // called from Lua must therefore raise an error and leave its tree alone.
    CModel* held = instanceLoadedDatabase(manager, player, scene, nullptr);
    luaPushObjectPointer(L, &g_CModelClassInfo, held);
    lua_setglobal(L, "nativeHeld");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        world = manager:createScene(notifier, jobs, "world2")
        local keeper = manager:instanceModel(player, world)
        local bat = manager:loadModel("bat.xml", true, world)
        assert(loaded(bat))
        assert(keeper:getJoint("HAND").nickname == "Hand", "the list ignores case")
        assert(keeper:getJoint("Body").nickname == "Body", "the root matches exactly")
        assert(keeper:getJoint("body") == nil, "and only exactly")
        assert(keeper:getJoint("nothing") == nil)
        local names = {}
        keeper:forEachNode(function(name, node) names[#names + 1] = name .. ":" .. node.nickname end)
        assert(#names == 1 and names[1] == "Hand:Hand", table.concat(names, ","))
        local shader = bat:findShaderInstanceByName("MATER")
        assert(shader ~= nil and bat:findShaderInstanceByName("nothing") == nil)
        local seen = 0
        bat:setShaderValues(function(instance, id) seen = seen + 1 end)
        assert(seen > 0)
        bat:forEachRenderNode(function(node) error("render nodes are not per instance") end)
        assert(bat.visible and not bat.debug)
        bat.visible = false
        bat.debug = true
        assert(not bat.visible and bat.debug)
        bat:printJointNames()
        bat:dataBlockDiagnostic()
        bat:externReference(player)

        bat:setPosition(vec3(7, 0, 0))
        bat:attachToJoint(stray, true)
        assert(bat:getParent().name == "childContainer", "a node of another database is refused")
        assert(bat:getPosition().x == 0, "the reset still happened")
        local hand = keeper:getJoint("hand")
        assert(hand ~= nil)
        bat:attachToJoint(hand, false)
        assert(bat:getParent().nickname == "Hand")
        world:updateMatrixManager()
        assert(keeper:getJointPosition("hand").x == 0)
        bat:removeFromJoint()
        assert(bat:getParent() == nil)
        bat:releaseLinks()
        assert(bat.rootNode == nil and bat:getPosition().x == 0 and bat:getJoint("body") == nil)
        bat:unloadModel()
        expectError(function() keeper:unloadModel() keeper:unloadModel() end, "CModel")
        expectError(function() nativeHeld:unloadModel() end, "no script holds")
        expectError(function() nativeHeld:dispose() end, "no script holds")
        assert(nativeHeld.rootNode ~= nil, "a refused dispose leaves the tree")
        world:unloadScene()
    )lua"),
              "");
    // TearDown does not clear these two globals. They are dropped and collected before the
    // releases below, so that no Lua value outlives the object it points to.
    EXPECT_EQ(tvtest::runLua(L, "stray, nativeHeld = nil collectgarbage()"), "");
    held->release();
    other->release();
    player->release();
}

TEST_F(ModelScripts, AShaderValuesFunctionThatEndsTheModelOrSceneEndsTheWalkCleanly)
{
    // The function runs once per shader instance; at its first call it ends
    // what the walk goes over. The walk then stops, with a Lua error naming
    // the class it lost, or goes on over what still stands.
    struct Case {
        const char* name;
        const char* walk; // `scene:setShaderValues` or `bat:setShaderValues`
        const char* end;  // what the function does at its first call
    };
    const Case cases[] = {
        {"the scene's walk: dispose the model, unload the scene", "world:setShaderValues",
         "bat:dispose() world:unloadScene()"},
        {"the scene's walk: unload the scene", "world:setShaderValues", "world:unloadScene()"},
        {"the scene's walk: dispose the model", "world:setShaderValues", "bat:dispose()"},
        {"the model's walk: dispose the model, unload the scene", "bat:setShaderValues",
         "bat:dispose() world:unloadScene()"},
    };
    // Every case builds a new scene and model and ends by disposing them under pcall, because the
    // function may have ended one or both already.
    for (const Case& c : cases) {
        // The walk and the ending are pasted into the script as text. Two collections follow the
        // ending because Lua runs an object's finalizer in one cycle and frees the object in a
        // later one. Either result passes: the walk returns normally, or it raises the error about
        // a collected or disposed value.
        EXPECT_EQ(tvtest::runLua(L, std::string(R"lua(
            world = manager:createScene(notifier, jobs, "shaded")
            bat = manager:loadModel("bat.xml", true, world)
            assert(loaded(bat))
            local calls = 0
            local ok, err = pcall(function()
                )lua") + c.walk + R"lua((function(instance, id)
                    calls = calls + 1
                    if calls == 1 then )lua" + c.end + R"lua( collectgarbage() collectgarbage() end
                end)
            end)
            assert(calls >= 1)
            assert(ok or tostring(err):find("used after it was collected or disposed"), tostring(err))
            pcall(function() bat:dispose() end)
            pcall(function() world:unloadScene() end)
            bat, world = nil, nil
            collectgarbage() collectgarbage()
        )lua"),
                  "")
            << c.name;
    }
}

} // namespace
