// Material groups as a render stage of a game scene: models joining
// "common" and the current group, moves between groups, parameters set per
// group, the script class, and callbacks left on models that load after the
// stage went.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "tests/support/env.h"
#include "tests/support/lua_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a game scene and one source database, then places models that are instanced from it.
// Since each model gets its own copy of the material, a test can see which group's write reached
// which model by reading that copy.
class MaterialGroups : public SceneAssetTest {
protected:
    // Positions in the shader group's parameter list. The same numbers index a material's value
    // table, so SetUp must define the parameters in these places.
    static constexpr int32_t kGloss = 0, kTint = 1, kDiffuse = 2;

    void SetUp() override
    {
        SceneAssetTest::SetUp();
        jobs = newSceneJobManager();
        paSceneAsset* asset = createScene(manager, "world");
        ASSERT_NE(asset, nullptr);
        scene = new CGameScene(asset, &notifier, jobs);
        // The fixture's one material, its group given a float and a vec4.
        sources.push_back(PDatabase::create("drawables.xml", nullptr));
        source = PDatabase::find(sources.back());
        copyFixture("drawables.xml", "drawables.xml");
        PFileStream stream("drawables.xml");
        ASSERT_EQ(source->load(stream), kPOk);
        // A return of 0 asks for another round, so the loop runs until the links between the
        // loaded objects are settled.
        while (PDatabase::resolveAllLinks(false) == 0) {
        }
        auto* group = asShaderGroup(source->findObject("group"));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->setParameterCount(3), kPOk);
        ASSERT_EQ(group->setParameterDefinition(kGloss, "Gloss", 0, 0), kPOk);
        ASSERT_EQ(group->setParameterDefinition(kTint, "Tint", 0, 3), kPOk);
        ASSERT_EQ(group->setParameterDefinition(kDiffuse, "Diffuse", 5, 37), kPOk);
        // The value table has to be as long as the group's parameter list, or an index such as
        // kDiffuse would lie outside it. The slots start without a value, and models placed later
        // are copied from this material.
        ASSERT_EQ(asShaderInstance(source->findObject("material"))->getValues().resize(3), kPOk);
    }
    void TearDown() override
    {
        // The stage goes first, while the scene and the models it refers to still exist. Tests
        // that dispose it themselves set the pointer to null. The source databases follow once the
        // manager has let go of its assets, and the base fixture is taken down last.
        if (stage)
            stage->dispose();
        manager->unloadAll(true);
        for (uint32_t handle : sources)
            PDatabase::destroy(handle);
        delete jobs;
        SceneAssetTest::TearDown();
    }
    // A model of the fixture, loaded (ready) or still loading, placed in
    // the scene.
    CModel* placeModel(const char* name, bool ready = true)
    {
        auto* model = new CModel();
        // A model that isn't made ready stays in the loading state, and the stage has to wait for
        // it. Such a test calls addReadyAsset itself later on.
        if (ready)
            manager->addReadyAsset(name, model);
        PDatabase* database = scene->getSceneAsset()->getDatabaseAsset()->getDatabase();
        // The instance is made in the scene's database and comes before addModel, so the model
        // already has its material when the stage hears of it.
        EXPECT_TRUE(model->instance(source, database, scene->getSceneAsset()->getChildContainer()));
        scene->getSceneAsset()->addModel(model);
        return model;
    }
    static PShaderInstance* materialOf(CModel* model) { return asShaderInstance(model->getObject(0)); }
    // Gives -1 for a material whose Gloss was never written, which differs from the 0 a group
    // answers for a missing parameter.
    static float gloss(CModel* model)
    {
        const PShaderParameterValue* value = materialOf(model)->getValues().getValue(kGloss);
        return value ? value->value.scalar : -1.0f;
    }
    // Tests call this before placing models, so that the stage sees each one arrive. The settings
    // pointer is needed just for the anisotropy level and must then outlive the stage.
    CMaterialGroups* makeStage(CGraphicsSettings* settings = nullptr)
    {
        stage = new CMaterialGroups(&notifier, settings);
        stage->registerWithScene(scene);
        return stage;
    }

    paAssetNotifier notifier{"scenes"};
    CJobManager* jobs = nullptr;
    CGameScene* scene = nullptr;
    PDatabase* source = nullptr;
    std::vector<uint32_t> sources;
    CMaterialGroups* stage = nullptr;
};

TEST_F(MaterialGroups, AModelJoinsCommonAndTheDefaultGroup)
{
    makeStage();
    // There is no current group until a model needs one; the first model's arrival makes "default"
    // current.
    EXPECT_EQ(stage->currentGroupName(), nullptr);
    CModel* model = placeModel("first");
    EXPECT_STREQ(stage->currentGroupName(), "default");
    EXPECT_TRUE(stage->groupHolds("common", model));
    EXPECT_TRUE(stage->groupHolds("default", model));
    EXPECT_EQ(stage->groupInstanceCount("common"), 1);
    EXPECT_EQ(stage->groupInstanceCount("default"), 1);
    // Moves the model: it leaves the group it was in and joins the named one, which is created on
    // the way. "common" stands outside these moves.
    stage->setCollection(model, "field");
    EXPECT_FALSE(stage->groupHolds("default", model));
    EXPECT_EQ(stage->groupInstanceCount("default"), 0);
    EXPECT_TRUE(stage->groupHolds("common", model)) << "common keeps every model";
    EXPECT_TRUE(stage->groupHolds("field", model));
    EXPECT_EQ(stage->groupInstanceCount("field"), 1);
    scene->getSceneAsset()->removeModel(model);
    EXPECT_FALSE(stage->groupHolds("common", model));
    EXPECT_EQ(stage->groupInstanceCount("field"), 0);
}

TEST_F(MaterialGroups, GroupParametersReachTheirModelsOnly)
{
    makeStage();
    CModel* first = placeModel("first");
    CModel* second = placeModel("second");
    stage->setCollection(second, "crowd");
    stage->setParameterf("common", "Gloss", 1.0f);
    EXPECT_EQ(gloss(first), 1.0f);
    EXPECT_EQ(gloss(second), 1.0f);
    EXPECT_EQ(stage->getParameterf("common", "Gloss"), 1.0f);
    // Both models hold 1 from "common". The later write to "crowd" overrides it for the second
    // model alone, as the last write to a material wins.
    stage->setParameterf("crowd", "Gloss", 0.5f);
    EXPECT_EQ(gloss(first), 1.0f);
    EXPECT_EQ(gloss(second), 0.5f);
    // A model joining later takes the group's value as it is bound.
    CModel* third = placeModel("third");
    stage->setCollection(third, "crowd");
    EXPECT_EQ(gloss(third), 0.5f);
    // Setting the default group walks the whole scene into it.
    stage->setDefaultCollection("evening");
    stage->setParameterf("evening", "Gloss", 0.125f);
    for (CModel* model : {first, second, third})
        EXPECT_EQ(gloss(model), 0.125f);
    // applyAll writes every group again: the last in the map's order wins.
    materialOf(second)->setFloatByIndex(kGloss, 7.0f);
    stage->applyAll();
    EXPECT_NE(gloss(second), 7.0f);
    // A missing group: reads give 0, writes do nothing.
    stage->setParameterf("nowhere", "Gloss", 9.0f);
    EXPECT_EQ(stage->getParameterf("nowhere", "Gloss"), 0.0f);
    EXPECT_EQ(stage->getParameterf("common", "Missing"), 0.0f);
    EXPECT_EQ(stage->getParameterv4("common", "Gloss").x, 0.0f) << "a float is no vec4";
}

TEST_F(MaterialGroups, ScriptsSetAndIterateParameters)
{
    lua_State* L = sceneScriptState(manager, &notifier, jobs);
    // vec4 is a root entry of the program, no class registration.
    lua_getglobal(L, "native");
    lua_getfield(L, -1, "vec4");
    const bool bound = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!bound) {
        // The "native" table is still on top of the stack here, and the scope registers into it.
        // The other branch has no use for the table and pops it by hand.
        paLuaTableScope scope(L);
        luaRegisterVec4(scope);
    } else {
        lua_pop(L, 1);
    }
    makeStage();
    placeModel("first");
    luaPushObjectHandle(L, stage);
    lua_setglobal(L, "groups");
    // Three numbers make a vec4 with w 0, and one number makes a float. The walk names Gloss
    // before Tint although Tint was set first, so it doesn't follow the order of setting. "extra"
    // gets its Gloss during the walk and must not turn up in the list, and a nil function is
    // accepted quietly.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        groups:setParameter("common", "Tint", 1, 2, 3)
        local t = groups:getParameterv4("common", "Tint")
        assert(t.x == 1 and t.y == 2 and t.z == 3 and t.w == 0)
        groups:setParameter("common", "Gloss", 0.25)
        assert(groups:getParameterf("common", "Gloss") == 0.25)
        assert(groups:createCollection("extra"))
        local seen = {}
        groups:iterateParameters(function(group, name, value)
            seen[#seen + 1] = group .. "." .. name
            groups:setParameterf("extra", "Gloss", 1) -- adds a collection mid-walk
        end)
        assert(table.concat(seen, ",") == "common.Gloss,common.Tint", table.concat(seen, ","))
        groups:iterateParameters(nil)
    )lua"), "");
    const PShaderParameterValue* tint = materialOf(scene->getSceneAsset()->getModel(0))->getValues().getValue(kTint);
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->value.vector[3], 0.0f);
    // Takes the stage's handle out of the Lua globals before TearDown disposes the stage.
    lua_pushnil(L);
    lua_setglobal(L, "groups");
}

TEST_F(MaterialGroups, ADefaultGroupBeforeAnySceneOnlyBecomesCurrent)
{
    stage = new CMaterialGroups(&notifier, nullptr);
    stage->setDefaultCollection("pitch");
    EXPECT_STREQ(stage->currentGroupName(), "pitch");
    // With no scene there is no model to wait for, so naming the group must not leave a ticket
    // behind. The name is kept, and the first model placed after registration joins "pitch"
    // instead of "default".
    EXPECT_EQ(stage->liveTicketCount(), 0);
    stage->registerWithScene(scene);
    CModel* model = placeModel("first");
    EXPECT_TRUE(stage->groupHolds("pitch", model));
    EXPECT_FALSE(stage->groupHolds("default", model));
}

TEST_F(MaterialGroups, AStageDisposedBeforeItsModelLoadsRunsNoCallback)
{
    makeStage();
    CModel* model = placeModel("late", false);
    EXPECT_GT(stage->liveTicketCount(), 0) << "waiting for the model";
    stage->dispose();
    stage = nullptr; // the registration held the last use: the stage went
    manager->addReadyAsset("late", model);
    // Announces the load after the stage is gone, which is the moment a callback left behind would
    // run.
    EXPECT_GE(notifier.loaded(model), 0); // would run into the freed stage without the ticket cut
}

TEST_F(MaterialGroups, LoadedModelsTakeTheAnisotropyLevel)
{
    tvtest::TempDir home{"tv_material_groups"};
    // Points the home directory at an empty temporary folder and clears the XDG setting that could
    // lead elsewhere, so a settings file on the machine can't change the outcome.
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    CGraphicsSettings::setConfigIniTitle("Tervalon");
    CGraphicsSettings settings(false);
    settings.anisotropy = 8;
    // The name is in lower case while the group defines "Diffuse"; the level is expected to reach
    // that parameter all the same.
    const char* names[] = {"diffuse"};
    settings.registerMipSharpenShaders(*asShaderGroup(source->findObject("group")), names, 1);
    makeStage(&settings);
    CModel* ready = placeModel("ready");
    CModel* late = placeModel("late", false);
    auto anisotropy = [](CModel* model) {
        const PShaderParameterValue* value = materialOf(model)->getValues().getValue(kDiffuse);
        return value ? value->value.texture.sampler.maxAnisotropy : -1;
    };
    EXPECT_EQ(anisotropy(ready), 8);
    EXPECT_EQ(anisotropy(late), -1) << "not before it has loaded";
    // The late model takes the level when its load is announced. Marking it ready comes first, so
    // that the stage finds a finished model when it is called.
    manager->addReadyAsset("late", late);
    notifier.loaded(late);
    EXPECT_EQ(anisotropy(late), 8);
    // Disposed here and not in TearDown, because the stage was given a pointer to settings, a
    // local that ends with this test.
    stage->dispose();
    stage = nullptr;
}

TEST_F(MaterialGroups, InstancesAddedByHandJoinTheirGroups)
{
    makeStage();
    CModel* model = placeModel("first");
    // This is the source database's own material, which belongs to no placed model. Adding it
    // raises the counts from 1 to 2, because groups count shader instances and not models.
    PShaderInstance* extra = asShaderInstance(source->findObject("material"));
    stage->addInstanceToGroupsOf(model, extra);
    EXPECT_EQ(stage->groupInstanceCount("common"), 2);
    EXPECT_EQ(stage->groupInstanceCount("default"), 2);
    stage->addInstanceToGroup(extra, "cracks");
    EXPECT_EQ(stage->groupInstanceCount("cracks"), 1);
    stage->setParameterf("cracks", "Gloss", 3.0f);
    EXPECT_EQ(extra->getValues().getValue(kGloss)->value.scalar, 3.0f);
    EXPECT_EQ(gloss(model), -1.0f) << "the model is not in cracks";
}

} // namespace
