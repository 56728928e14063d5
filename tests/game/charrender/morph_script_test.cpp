// A script builds a face: morph packs from the head-morph manager, targets
// made by reference or by copy, a morph source loaded with its cache, the
// base restored, targets applied, the working set kept and restored; and the
// Lua errors of its misuse.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/formats/PXmlFile.h"
#include "game/charrender/morph/CMorphPack.h"
#include "game/charrender/morph/CMorphSource.h"
#include "game/charrender/morph/CMorphTarget.h"
#include "tests/engine/scene/scene_memory_stream.h"
#include "tests/game/charrender/morph_fixture.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/model_files.h"

#include <gtest/gtest.h>

namespace {

using namespace tvtest;

// The text of a scene file holding the meshes given.
std::string headSceneText(const std::vector<MorphMeshDesc>& meshes)
{
    MorphScene scene("headSource");
    // No parent is given, so the meshes all hang directly from the scene's root.
    for (const MorphMeshDesc& mesh : meshes)
        scene.addMesh(mesh);
    SceneMemoryStream out;
    PXmlFile writer(&out, scene.kit.database());
    EXPECT_EQ(scene.kit.database()->save(writer), kPOk);
    out.close();
    const std::vector<uint8_t> bytes = out.written();
    return std::string(bytes.begin(), bytes.end());
}

// The members are destroyed in reverse order of declaration, so the manager goes before the blob
// source and notifier it was given. The Lua state holds plain pointers to these members, which is
// why TearDown closes it while they still exist.
class MorphScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The head has float streams with tangents, the eyes half-float streams without. The pack
        // below spells the names HEAD and eyes, so its targets find these meshes only if case is
        // ignored.
        files.write("head.xml", headSceneText({{"head"}, {"Eyes", 4, true, false}}));
        // Set before a script can load anything, so that the blobs this manager loads become morph
        // packs.
        morphs.setObjectFactory(&CMorphPack::create);
        blobs.add("faces", {charpack::writeMorphPack({
                                {"jaw", morphData("HEAD", {{1, 0, 2, 0}}, {quarterTurnZ(1)})},
                                {"brow", morphData("eyes", {{3, 0, 0, 1}}, {})},
                            }),
                            {},
                            1});
        L = openLuaState(luaRunAllClassRegistrations);
        luaPushObjectPointer(L, &g_CAssetManagerClassInfo, files.manager);
        lua_setglobal(L, "manager");
        luaPushObjectPointer(L, &g_CHeadMorphManagerClassInfo, &morphs);
        lua_setglobal(L, "morphs");
        luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, &renderInterface);
        lua_setglobal(L, "ri");
    }
    void TearDown() override { closeLuaState(L); }

    // Runs the morph manager's pump until the pack has loaded (bounded).
    void pumpMorphs()
    {
        // The limit of 100 rounds turns a load that does not finish into a failed check below
        // instead of a hang.
        for (int round = 0; round < 100 && morphs.getPendingCount() > 0; ++round)
            morphs.update();
        ASSERT_EQ(morphs.getPendingCount(), 0);
    }
    // Returns a value, so it can't use the ASSERT macros, which need a void function. A missing
    // node is recorded as a failure and the caller gets default streams.
    paMorphStreams meshStreams(CModel* model, const char* name)
    {
        paMorphStreams s;
        PNode* node = model->findNode(name);
        EXPECT_NE(node, nullptr) << name;
        if (node)
            EXPECT_TRUE(findMorphStreams(node, &s)) << name;
        return s;
    }

    ModelFiles files;
    FakeBlobSource blobs;
    paAssetNotifier notifier{"AssetNotifier"};
    CHeadMorphManager morphs{&blobs, &notifier};
    CRenderInterface renderInterface; // no back end: sealing binds nothing
    lua_State* L = nullptr;
};

TEST_F(MorphScript, BuildsAFaceFromPackTargetsAndASource)
{
    // Runs before anything is pumped, while the source is still loading, which is what makes
    // reading its Cache an error. The variables pack and source are globals because the later
    // scripts go on using them.
    ASSERT_EQ(runLua(L, R"lua(
        pack = morphs:load("faces")
        source = native.CMorphSource(manager, "head.xml", "head", true)
        local ok, err = pcall(function() return source.Cache end)
        assert(not ok and err:find("has not finished loading"), tostring(err))
        ok, err = pcall(source.prepare, source, nil, nil)
        assert(not ok, "a model is required")
    )lua"),
              "");
    // The two loads finish separately: the pack by pumping the morph manager, the source's scene
    // through the asset manager.
    pumpMorphs();
    files.manager->waitForAll(nullptr, nullptr);
    CModel* model = files.place("head.xml");
    ASSERT_TRUE(model->isLoaded());
    luaPushObjectPointer(L, &g_CModelClassInfo, model);
    lua_setglobal(L, "model");
    // Taken once and read again after later scripts, so the checks follow the same streams through
    // morphing and restoring.
    const paMorphStreams head = meshStreams(model, "head");
    const paMorphStreams eyes = meshStreams(model, "Eyes");

    // The mode is matched without regard to case, and an unknown one is ignored without an error,
    // unlike an unknown morph name, which raises one.
    ASSERT_EQ(runLua(L, R"lua(
        assert(pack:contains("jaw") and pack:contains("brow") and not pack:contains("nose"))
        assert(source.Database ~= nil)
        local cache = source.Cache
        jaw = native.CMorphTarget()
        native.CMorphPack.createMorph(pack, jaw, "jaw", "CLONE")
        brow = native.CMorphTarget()
        native.CMorphPack.createMorph(pack, brow, "brow", "Reference")
        native.CMorphPack.createMorph(pack, brow, "jaw", "neither")
        local ok, err = pcall(native.CMorphPack.createMorph, pack, brow, "nose", "clone")
        assert(not ok and err:find("no morph \"nose\""), tostring(err))
        assert(jaw:applyMorph(model, 1.0, cache) == true)
        assert(brow:applyMorph(model, 0.5, nil) == true)
    )lua"),
              "");
    CMorphTarget* jaw = globalObject<CMorphTarget>(L, "jaw");
    CMorphTarget* brow = globalObject<CMorphTarget>(L, "brow");
    ASSERT_NE(jaw, nullptr);
    ASSERT_NE(brow, nullptr);
    EXPECT_TRUE(jaw->ownsData()) << "a copy, whatever the mode's case";
    EXPECT_FALSE(brow->ownsData()) << "the pack's bytes in place";
    EXPECT_EQ(brow->count(CMorphTarget::kDeltas), 1) << "another mode left the target as it was";
    EXPECT_EQ(MorphScene::at(head.position, 1), vec3(1, 2, 0));
    // Half of the delta (0, 0, 1) added to (3, 0, 0). It also shows that brow still holds its own
    // data, since jaw's table names only the head.
    EXPECT_EQ(MorphScene::at(eyes.position, 3), vec3(3, 0, 0.5f));

    // The working set is kept at (1, 2, 0). The second application adds the delta again and gives
    // (1, 4, 0), so restoring must bring back (1, 2, 0) and not the base.
    ASSERT_EQ(runLua(L, R"lua(
        source:cacheWip(model, ri)
        jaw:applyMorph(model, 1.0, source.Cache)
        source:restoreWip(model, ri)
    )lua"),
              "");
    EXPECT_EQ(MorphScene::at(head.position, 1), vec3(1, 2, 0)) << "the working set";
    // The order matters: prepare puts the base back, jaw is emptied before it is applied again, so
    // that call must change nothing, and the Cache is used before dispose, after which reading it
    // is an error.
    ASSERT_EQ(runLua(L, R"lua(
        source:seal(model, ri)
        source:prepare(model, ri)
        native.CMorphPack.destroyMorph(pack, jaw)
        brow:destroy()
        jaw:applyMorph(model, 1.0, nil)
        source.Cache:restore(source.Database)
        source:dispose()
        local ok, err = pcall(function() return source.Cache end)
        assert(not ok and err:find("holds no asset"), tostring(err))
        morphs:unload(pack)
    )lua"),
              "");
    EXPECT_EQ(MorphScene::at(head.position, 1), vec3(1, 0, 0)) << "the base";
    // brow was applied with a nil cache, so that call could not save the eyes' base.
    EXPECT_EQ(MorphScene::at(eyes.position, 3), vec3(3, 0, 0)) << "cached on load";
    EXPECT_EQ(jaw->count(CMorphTarget::kMeshes), 0);
    EXPECT_FALSE(jaw->ownsData());
    EXPECT_EQ(morphs.getLoadedRefCount("faces"), 0);
}

TEST_F(MorphScript, SourcesOfOneKeyShareTheAssetAndItsCache)
{
    // The third argument is the key. Both sources use "head", so b gets the asset made for a, and
    // other.xml, which the fixture does not write, is not needed.
    ASSERT_EQ(runLua(L, R"lua(
        a = native.CMorphSource(manager, "head.xml", "head", true)
        b = native.CMorphSource(manager, "other.xml", "head", false)
    )lua"),
              "");
    files.manager->waitForAll(nullptr, nullptr);
    CMorphSource* a = globalObject<CMorphSource>(L, "a");
    CMorphSource* b = globalObject<CMorphSource>(L, "b");
    ASSERT_NE(a->asset(), nullptr);
    EXPECT_EQ(a->asset(), b->asset());
    EXPECT_TRUE(a->asset()->isReadyForUse());
    // One entry for the head and one for the eyes, with no target applied yet.
    EXPECT_EQ(a->asset()->cache().entryCount(), 2) << "every mesh captured on load";
    ASSERT_EQ(runLua(L, R"lua(
        assert(rawequal(a.Cache, b.Cache))
        a:dispose()
        assert(b.Cache ~= nil, "b still holds the asset")
        b:dispose()
    )lua"),
              "");
}

TEST_F(MorphScript, ARefusedSourceIsALuaError)
{
    // The plain database is held under its path, so a source that asks for the key "head.xml"
    // meets an asset of another kind. The global kept holds the "head" asset alive for the
    // lockdown script.
    ASSERT_EQ(runLua(L, R"lua(
        plain = manager:loadDatabase("head.xml")
        local ok, err = pcall(native.CMorphSource, manager, "head.xml", "head.xml", true)
        assert(not ok and err:find("held by another kind"), tostring(err))
        kept = native.CMorphSource(manager, "head.xml", "head", true)
    )lua"),
              "");
    files.manager->setLockdown(true);
    // Lockdown stops new assets, not new users: the unused key "other" is refused, while "head"
    // finds the asset that kept holds.
    EXPECT_EQ(runLua(L, R"lua(
        local ok, err = pcall(native.CMorphSource, manager, "other.xml", "other", false)
        assert(not ok and err:find("locked down"), tostring(err))
        local shared = native.CMorphSource(manager, "head.xml", "head", false)
        assert(shared ~= nil, "an existing asset is shared while locked down")
        shared:dispose()
    )lua"),
              "");
    // Lifted first, then the loads begun by the scripts are completed before the fixture is torn
    // down.
    files.manager->setLockdown(false);
    files.manager->waitForAll(nullptr, nullptr);
}

} // namespace
