// The sequencer asset, its clips and outputs as scripts use them, damaged
// files, and the seqpack tool that writes the fixtures
// (fixture/*.seqtxt, written by the build).
#include "engine/asset/CBlobAsset.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/math/paQuat.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/sequencer/CSequencer.h"
#include "engine/sceneasset/sequencer/CSequencerOutput.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/scene_nodes.h"
#include "tools/seqpack/seqpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Tests the sequencer asset from its load to its last release, mostly through Lua scripts run
// against the built table.seq. The fake blob source serves that file, or a changed copy of it, to
// the asset manager; the sequencer parses it and hands out clips, whose output call fills an
// output object that scripts read or apply to nodes and shader parameters. References are what to
// watch: an output keeps its sequencer loaded, a clip does not, and the manager's asset count
// shows which are left. The last test packs descriptions with seqpack and parses the result
// directly.
std::vector<uint8_t> sequencerFixture(const char* name)
{
    std::ifstream in(std::string(TV_SEQUENCER_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    // Copied rather than read through a cast pointer, because records in these files need not be
    // aligned. Four bytes must exist from that position on.
    uint32_t w;
    std::memcpy(&w, &bytes[at], 4);
    return w;
}

void setWordAt(std::vector<uint8_t>& bytes, size_t at, uint32_t w)
{
    std::memcpy(&bytes[at], &w, 4);
}

// The fixture joins a Lua state, a fake blob source, a scene and an asset manager. Outputs living
// in Lua hold references to assets, which fixes the order of the tear-down: the state first, then
// the manager.
class Sequencer : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = sequencerFixture("table.seq");
        // A fixture that cannot be opened reads as empty, so this stops the test before it looks
        // up header words that are not there.
        ASSERT_GT(table.size(), 32u);
        source.add("anim/table.seq", {table, {}, 0});
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        // Copies the native names into the globals, so the scripts can write vec3 and quat without
        // a prefix.
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        luaPushValue(static_cast<lua_State*>(L), manager);
        lua_setglobal(L, "assets");
    }
    void TearDown() override
    {
        // Outputs the collector still holds give their references back first.
        L.close();
        delete manager;
    }

    // Returns once the load is over, whether it worked or not, so callers check the state. The
    // caller owns a reference and has to release it.
    CSequencer* loadReady(const char* name)
    {
        CSequencer* sequencer = loadSequencer(manager, name);
        manager->waitForAsset(sequencer, nullptr, nullptr);
        return sequencer;
    }

    // The intact bytes of the file; tests that damage it work on copies.
    std::vector<uint8_t> table;
    tvtest::FakeBlobSource source;
    tvtest::SceneNodes scene{"sequencerScene"};
    // A plain pointer, so that TearDown can delete it after the Lua state has closed; a member
    // object would leave that order less plain.
    paAssetManager* manager = new paAssetManager("Game", nullptr, nullptr, nullptr, &source, nullptr, nullptr);
    // The quaternion type is not on the registration list, so it is bound by itself.
    tvtest::LuaState L{[](paLuaTableScope& scope) {
        luaRunAllClassRegistrations(scope);
        luaRegisterQuat(scope);
    }};
};

TEST_F(Sequencer, LoadsThroughItsBlobAndGivesItBackAtUnload)
{
    CSequencer* first = loadReady("anim/table.seq");
    CSequencer* second = loadSequencer(manager, "anim/table.seq");
    // A second load of the same name finds the first one's asset and adds a reference, which is
    // why two releases are needed before the count drops to 0.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first->getName(), "anim/table.seq#SeqBin");
    ASSERT_EQ(first->getState(), kAssetReady);
    EXPECT_EQ(first->getReadyClipCount(), 3);
    EXPECT_EQ(manager->getAssetCount(), 1); // the blob was given back
    first->release();
    second->release();
    EXPECT_EQ(manager->getAssetCount(), 0);
}

TEST_F(Sequencer, AKeyHeldByAnotherKindOfAssetIsRefused)
{
    // Scripts name scenes freely, and a scene's database takes the plain name.
    manager->addReadyAsset("clash#SeqBin", new CBlobAsset());
    // The sequencer's key is the name with #SeqBin added, and here a plain blob already sits under
    // it. The load has to notice the wrong type and return null, since using the blob as a
    // sequencer would read the wrong object.
    EXPECT_EQ(loadSequencer(manager, "clash"), nullptr);
    EXPECT_NE(tvtest::runLua(L, "assets:loadSequencerBinary('clash')").find("is an asset of another kind"),
              std::string::npos);
}

TEST_F(Sequencer, DamagedFilesLeaveTheSequencerFailed)
{
    // These offsets are followed through the file itself, so the cases keep working when the
    // fixture's strings or clips change. In the clip table the count comes first, then name index
    // and clip offset of the first clip; a clip has 16 bytes before its first channel, and a
    // channel keeps its key count at +12.
    const uint32_t layout = wordAt(table, 24);
    const uint32_t clipTable = wordAt(table, 28);
    const uint32_t firstClip = wordAt(table, clipTable + 8);
    const uint32_t firstChannel = firstClip + 16;
    const uint32_t keys = wordAt(table, firstChannel + 12);
    struct Case {
        const char* what;
        size_t at; // the word changed (size: cut the file there instead)
        uint32_t word;
        bool cut;
    };
    // The limits come from the file too. A transform takes 48 bytes, so an offset of the block
    // size less 47 ends one byte past the block. The string count is the first index with no
    // string behind it. The end marker follows the channel's 16 bytes and 8 more for each key. The
    // clip table is cut after the first of its three clips.
    const Case cases[] = {
        {"a wrong first marker", 0, 0x8822CC98u, false},
        {"a wrong second marker", 4, 0, false},
        {"a wrong format word", 12, 5, false},
        {"a channel's start marker", firstChannel, 0x12345679u, false},
        {"a channel's end marker", firstChannel + 16 + 8 * keys, 0x12345678u, false},
        {"a channel value past the block", firstChannel + 8, wordAt(table, layout), false},
        {"a layout entry past the block", layout + 16 + 4, wordAt(table, layout) - 47, false},
        {"a clip name out of range", clipTable + 4, 1000, false},
        {"a channel name out of range", firstChannel + 4, wordAt(table, 32), false},
        {"a key count past the file", firstChannel + 12, 0x20000000u, false},
        {"a truncated clip table", clipTable + 12, 0, true},
        {"a file shorter than its header", 3, 0, true},
        {"an empty file", 0, 0, true},
        {"an offset past the file", 20, uint32_t(table.size()), false},
    };
    for (const Case& c : cases) {
        // Starts again from the intact bytes, so a case shows its own damage and nothing left over
        // from the last.
        std::vector<uint8_t> bytes = table;
        if (c.cut)
            bytes.resize(c.at);
        else
            setWordAt(bytes, c.at, c.word);
        // Each case needs a name of its own, or the manager could answer with an asset it already
        // has.
        const std::string name = std::string("bad/") + c.what;
        source.add(name, {bytes, {}, 0});
        CSequencer* sequencer = loadReady(name.c_str());
        EXPECT_EQ(sequencer->getState(), kAssetFailed) << c.what;
        // Whatever was read before the damage was found must not show: no clips and no objects.
        EXPECT_EQ(sequencer->getFile().getClipCount(), 0) << c.what;
        EXPECT_EQ(sequencer->getObjectCount(), 0) << c.what;
        sequencer->release();
    }
    // A blob that never arrives fails the sequencer too.
    source.add("bad/read", {table, {}, 0, kBlobCancelled});
    CSequencer* unread = loadReady("bad/read");
    EXPECT_EQ(unread->getState(), kAssetFailed);
    unread->release();
    // This name was never given to the source, so there is no blob to be had at all.
    CSequencer* missing = loadReady("bad/missing");
    EXPECT_EQ(missing->getState(), kAssetFailed);
    missing->release();
}

TEST_F(Sequencer, ClipsAndOutputsAsScriptsSeeThem)
{
    // Worked values: bat.translateX runs from 0 to 1 over times 0 to 10, so 5 gives 0.5, 20 holds
    // at 1 and -5 goes on down the line to -0.5. A missing part of a vec3 makes the whole read
    // return nothing, while a transform always returns nine values with nil for the absent ones.
    // Collect passes the channels in order and repeats a name that has two of them, but the object
    // table lists STUMP.translateX once.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = assets:loadSequencerBinary("anim/table.seq")
        local c = s:getClipByName("swing")   -- waits for the load
        assert(s.ClipCount == 3)
        assert(s:getClipIndexByName("swing") == 1 and s:getClipIndexByName("turn") == 3)
        assert(s:getClipIndexByName("Swing") == nil)
        assert(s:getClipNameByIndex(1) == "swing" and s:getClipNameByIndex(3) == "turn")
        expectError(function() s:getClipNameByIndex(0) end, "not from 1 to its 3 clips")
        expectError(function() s:getClipNameByIndex(4) end, "not from 1 to its 3 clips")
        assert(s:getClipByName("nothing") == nil)
        assert(c.length == 10)

        local out = s:createOutput()
        local function at(t, name) c:output(t, out) return out:getFloat(name) end
        near(at(5, "bat.translateX"), 0.5)
        near(at(20, "bat.translateX"), 1)
        near(at(-10, "bat.translateX"), -1)
        near(at(5, "bat.translateY"), 2)   -- two keys at one time: the first
        near(at(-5, "bat"), -0.5)          -- an object's name reads its first slot

        out:reset()
        assert(select("#", out:getFloat("bat.translateX")) == 0)
        assert(select("#", out:getFloat("nothing")) == 0)

        c:output(0, out)
        assert(select("#", out:getVec3("glow")) == 0)   -- glow.z has no keys
        local x, y = out:getVec2("glow")
        assert(x == 4 and y == 5)
        local t = {out:getTransform("ball")}
        assert(select("#", out:getTransform("ball")) == 9)
        assert(t[1] == 1 and t[2] == 2 and t[3] == 3)
        for i = 4, 9 do assert(t[i] == nil, i) end
        near(out:getFloat("bat.alpha"), 0.25)
        near(out:getFloat("bat.shine"), 0.75)
        near(out:getFloat("lonely"), 9)

        local d = out.debug
        near(d["bat.translateX"], 0)
        near(d["ball.translateZ"], 3)
        near(d["bat.alpha"], 0.25)
        near(d.lonely, 9)
        assert(d["bat.shine"] == nil and d["glow.x"] == nil)   -- the second group is not listed
        assert(d["bat.rotateZ"] == nil)

        local seen = {}
        s:getClipByName("stumps"):collect(0, function(name, value) seen[#seen + 1] = name .. "=" .. value end)
        assert(table.concat(seen, " ") == "STUMP.translateX=1 STUMP.scaleX=2 STUMP.translateX=3", table.concat(seen, " "))

        local objects = {}
        s:populateObjectTable(objects)
        assert(table.concat(objects.STUMP, ",") == "translateX,scaleX")
        assert(table.concat(objects.bat, ",") == "translateX,translateY,shine,alpha,rotateZ,scaleX", table.concat(objects.bat, ","))
        assert(table.concat(objects.glow, ",") == "x,y,z")
        assert(#objects.lonely == 0)

        s:destroyOutput(out)
        expectError(function() out:getFloat("bat") end)
        s:unloadSequencer()
    )lua"),
              "");
    // The script gave back both references, the output's through destroyOutput and its own through
    // unloadSequencer.
    EXPECT_EQ(manager->getAssetCount(), 0);
}

TEST_F(Sequencer, BeforeTheLoadFinishesNothingIsThere)
{
    // The long delay keeps the blob from arriving while the script runs. The script also avoids
    // getClipByName, which would wait for the load and spoil the test.
    source.add("anim/slow.seq", {table, {}, 1000});
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        slow = assets:loadSequencerBinary("anim/slow.seq")
        assert(slow.ClipCount == 0)
        assert(slow:getClipIndexByName("swing") == nil)
        expectError(function() slow:getClipNameByIndex(1) end, "not from 1 to its 0 clips")
        expectError(function() slow:createOutput() end, "is not loaded")
        local objects = {}
        slow:populateObjectTable(objects)
        assert(next(objects) == nil)
    )lua"),
              "");
}

TEST_F(Sequencer, OutputsKeepTheirSequencerAndClipsCheckIt)
{
    // clip and out are globals on purpose, so the scripts further down can still use them after
    // this one has ended.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = assets:loadSequencerBinary("anim/table.seq")
        clip = s:getClipByName("swing")
        out = s:createOutput()
        s:unloadSequencer()
        -- The output's reference keeps the sequencer loaded.
        clip:output(5, out)
        near(out:getFloat("bat.translateX"), 0.5)
    )lua"),
              "");
    // The script has given up its own reference, so the one asset left is held by the output.
    EXPECT_EQ(manager->getAssetCount(), 1);
    // Collecting the output releases the last reference and the sequencer goes.
    EXPECT_EQ(tvtest::runLua(L, "out = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(manager->getAssetCount(), 0);
    // The clip is still a live Lua object but holds no reference, as the count of 0 shows. It
    // therefore has to check for its sequencer on every use and raise an error instead of reading
    // freed data.
    EXPECT_NE(tvtest::runLua(L, "return clip.length").find("the clip's sequencer is no longer loaded"),
              std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "clip:collect(0, print)").find("no longer loaded"), std::string::npos);
}

TEST_F(Sequencer, ACollectFunctionThatUnloadsTheSequencerEndsTheWalkWithAnError)
{
    // "stumps" has three channels; the function unloads the sequencer at the
    // call given, and every later step of the walk meets the Lua error.
    for (const int unloadAt : {1, 2, 3}) {
        // The number is put in front of the script as a Lua assignment. The calls must stop
        // exactly at the unload, and with 3, the last channel, the error shows that the check also
        // runs after the final call and not just before the next one.
        EXPECT_EQ(tvtest::runLua(L, "unloadAt = " + std::to_string(unloadAt) + R"lua(
            local s = assets:loadSequencerBinary("anim/table.seq")
            local clip = s:getClipByName("stumps")
            local calls = 0
            expectError(function()
                clip:collect(0, function()
                    calls = calls + 1
                    if calls == unloadAt then s:unloadSequencer() collectgarbage() end
                end)
            end, "no longer loaded")
            assert(calls == unloadAt, calls)
            collectgarbage()
        )lua"),
                  "")
            << unloadAt;
        // Nothing may be left over, or the next round would start with the old sequencer still
        // loaded.
        EXPECT_EQ(manager->getAssetCount(), 0) << unloadAt;
    }
}

TEST_F(Sequencer, AForcedUnloadLeavesOutputsInert)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local s = assets:loadSequencerBinary("anim/table.seq")
        out = s:getClipByName("swing") and s:createOutput()
    )lua"),
              "");
    // A forced unload takes the sequencer away although the output still holds a reference to it.
    manager->unloadAll(true);
    EXPECT_NE(tvtest::runLua(L, "out:getFloat('bat')").find("no longer loaded"), std::string::npos);
    // Collecting the output afterwards must not release the sequencer a second time.
    EXPECT_EQ(tvtest::runLua(L, "out = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(Sequencer, UpdateNodesPlacesTheBoundNodes)
{
    PNode* bat = scene.add("bat");
    PNode* second = scene.add("second");
    PNode* gone = scene.add("gone");
    tvtest::SceneNodes::publish(L, "batNode", bat);
    tvtest::SceneNodes::publish(L, "secondNode", second);
    tvtest::SceneNodes::publish(L, "goneNode", gone);
    // Four registrations are made and two are kept: an unknown name and a name that is not a
    // transform entry are dropped without an error.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        s = assets:loadSequencerBinary("anim/table.seq")
        out = s:getClipByName("turn") and s:createOutput()
        out:registerNode(batNode, "bat")
        out:registerNode(goneNode, "bat")
        out:registerNode(secondNode, "nothing")   -- not in the layout: nothing
        out:registerNode(secondNode, "bat.alpha") -- not a transform entry: nothing
    )lua"),
              "");
    auto* output = tvtest::globalObject<CSequencerOutput>(L, "out");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->getNodeBindingCount(), 2);
    delete gone; // a binding whose node is gone is skipped

    // Copies the matrix into a vector, so gtest can compare and print it whole.
    auto world = [&](PNode* node) {
        std::vector<float> m(16);
        std::memcpy(m.data(), node->getWorldMatrix(), sizeof(float) * 16);
        return m;
    };
    const std::vector<float> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // No clip has written to the output yet, so there is no channel to apply and the node gets the
    // identity.
    ASSERT_EQ(tvtest::runLua(L, "out:updateNodes()"), "");
    EXPECT_EQ(world(bat), identity);
    ASSERT_EQ(tvtest::runLua(L, "out:updateNodes(vec3(1, 2, 3))"), "");
    // The translation sits in elements 12 to 14, so vectors are rows here and multiply from the
    // left.
    EXPECT_EQ(world(bat), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    // A rotation without an offset is ignored.
    ASSERT_EQ(tvtest::runLua(L, "out:updateNodes(nil, quat(0, 0, 1, 0))"), "");
    EXPECT_EQ(world(bat), identity);

    // rotateZ a quarter turn, scaleX 2, translateX 3: S x R, then the position.
    ASSERT_EQ(tvtest::runLua(L, "s:getClipByName('turn'):output(0, out) out:updateNodes()"), "");
    // The quarter turn sends x to y and y to -x. Scaling comes first, so the x row is 2 * (0, 1,
    // 0) and the y row stays (-1, 0, 0); the position 3 is not scaled.
    const std::vector<float> turned{0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    std::vector<float> got = world(bat);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], turned[i], 1e-6) << i;
    // With an offset and a rotation (a quarter turn about z): the rotation
    // turns the translation and leads the channels' rotation.
    ASSERT_EQ(tvtest::runLua(L, "out:updateNodes(vec3(10, 0, 0), quat(0, 0, 0.70710678, 0.70710678))"), "");
    // Two quarter turns make a half turn, so the x row is (-2, 0, 0) and the y row (0, -1, 0). The
    // translation (3, 0, 0) turns into (0, 3, 0), and the offset then gives (10, 3, 0).
    const std::vector<float> both{-2, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 10, 3, 0, 1};
    got = world(bat);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], both[i], 1e-5) << i;
    // Both of this node's registrations were dropped, so none of the updates may have moved it.
    EXPECT_EQ(world(second), identity);
}

// Adds a shader group with two constants and a texture, and three materials of that group, each
// drawn by its own mesh below one root. The ids are made for the matching test: two name an object
// of the sequencer in another case, the third names none.
class SequencerShaders : public Sequencer {
protected:
    void SetUp() override
    {
        Sequencer::SetUp();
        PDatabase* db = scene.database();
        group = asShaderGroup(db->createAndAdd(&PTypes::SHADERGROUP, "group", nullptr));
        // The count makes room for the definitions, so it has to come before them.
        ASSERT_EQ(group->setParameterCount(3), kPOk);
        group->setParameterDefinition(0, "alpha", kPParamConstant, 0);
        group->setParameterDefinition(1, "scaleX", kPParamConstant, 0);
        group->setParameterDefinition(2, "map", kPParamTexture2D, 37);
        root = scene.add("root");
        for (const char* id : {"BAT-fx", "stump-fx01", "plain-FX"}) {
            PShaderInstance* material = asShaderInstance(db->createAndAdd(&PTypes::SHADERINSTANCE, id, nullptr));
            ASSERT_EQ(material->setShaderGroup(group, plainCloneContext()), kPOk);
            materials.push_back(material);
            PVisibleRenderNode* mesh =
                asVisibleRenderNode(db->createAndAdd(&PTypes::RENDERNODE, (std::string(id) + "Mesh").c_str(), nullptr));
            // The parameter search starts from the root, so a mesh outside its subtree would not
            // be found.
            ASSERT_EQ(root->addChild(mesh), kPOk);
            for (int i = 0; i < 2; ++i) { // two instances share the material
                PRenderStreamInstance* instance =
                    db->createRenderStreamInstance((std::string(id) + "i" + std::to_string(i)).c_str());
                ASSERT_EQ(instance->bindShaderInstance(material), kPOk);
                ASSERT_EQ(mesh->addRenderInstance(instance), kPOk);
            }
        }
    }
    float scalar(PShaderInstance* material, int32_t index)
    {
        const PShaderParameterValue* value = material->getParameterValue(index);
        // A parameter without a value reads as -1, which none of the tests sets or expects.
        return value ? value->value.scalar : -1.0f;
    }

    PShaderGroup* group = nullptr;
    PNode* root = nullptr;
    // In the order of creation: 0 is BAT-fx, 1 is stump-fx01 and 2 is plain-FX.
    std::vector<PShaderInstance*> materials;
};

TEST_F(SequencerShaders, RegisterShaderBindsOnceAndSetsOneAtFirst)
{
    luaPushValue(static_cast<lua_State*>(L), materials[0]);
    lua_setglobal(L, "material");
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        s = assets:loadSequencerBinary("anim/table.seq")
        out = s:getClipByName("swing") and s:createOutput()
        out:registerShader(material, "bat.alpha", "alpha")
    )lua"),
              "");
    // Registering alone sets the parameter to 1, before any clip has been played.
    EXPECT_EQ(scalar(materials[0], 0), 1.0f);
    // Moved away from 1 by hand, so a repeated registration that set it again would show up below.
    materials[0]->getValues().setFloat(0, 0.5f, kPParamConstant, 0);
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        out:registerShader(material, "bat.alpha", "alpha")   -- again: nothing
        out:registerShader(material, "nothing", "scaleX")     -- no such entry: nothing
        out:registerShader(material, "bat.shine", "missing")  -- index -1: kept, skipped
        out:registerShader(material, "glow.x", "map")         -- a texture: kept, skipped
    )lua"),
              "");
    auto* output = tvtest::globalObject<CSequencerOutput>(L, "out");
    // Kept are bat.alpha, the one with the missing parameter and the one on the texture. The
    // repeat and the unknown entry add nothing.
    EXPECT_EQ(output->getShaderBindingCount(), 3);
    EXPECT_EQ(scalar(materials[0], 0), 0.5f);
    ASSERT_EQ(tvtest::runLua(L, "out:updateShaders()"), "");
    EXPECT_EQ(scalar(materials[0], 0), 0.5f); // nothing present yet
    // At time 0 the swing clip gives bat.alpha 0.25, and the update carries it to the material.
    // The two unusable bindings are passed over in the same walk.
    ASSERT_EQ(tvtest::runLua(L, "s:getClipByName('swing'):output(0, out) out:updateShaders()"), "");
    EXPECT_EQ(scalar(materials[0], 0), 0.25f);
    // A binding whose instance is no longer in its database is skipped.
    ASSERT_EQ(scene.database()->removeObject(materials[0]), kPOk);
    // Set away from 0.25, the value the output still holds, so an update that reached the removed
    // material would be seen.
    materials[0]->getValues().setFloat(0, 0.5f, kPParamConstant, 0);
    EXPECT_EQ(tvtest::runLua(L, "out:updateShaders()"), "");
    EXPECT_EQ(scalar(materials[0], 0), 0.5f);
    // Put back so that the scene's database holds the material again at tear-down.
    ASSERT_EQ(scene.database()->addObject(materials[0]), kPOk);
}

TEST_F(SequencerShaders, ShaderParameterFillMatchesFxIdsCaseBlind)
{
    CSequencer* sequencer = loadReady("anim/table.seq");
    ASSERT_EQ(sequencer->getState(), kAssetReady);
    lua_newtable(L);
    // The table is passed by its absolute stack index, which stays right while the call pushes
    // values of its own. It must be back on top afterwards, because lua_setglobal takes it from
    // there.
    sequencer->collectShaderParameters(L, lua_gettop(L), root);
    lua_setglobal(L, "found");
    luaPushValue(static_cast<lua_State*>(L), materials[0]);
    lua_setglobal(L, "bat");
    luaPushValue(static_cast<lua_State*>(L), materials[1]);
    lua_setglobal(L, "stump");
    // The part of the id before -fx is compared with the object names whatever the case, so BAT-fx
    // finds bat and stump-fx01 finds STUMP. Listed are the parameters the object has channels for:
    // alpha and scaleX for bat, scaleX for STUMP. Two render instances share a material, so its
    // pairs appear twice. No object is called plain, which leaves two materials.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local function text(list)
            local parts = {}
            for _, pair in ipairs(list) do parts[#parts + 1] = pair[1] .. ">" .. pair[2] end
            return table.concat(parts, " ")
        end
        -- Once per render instance of the material.
        assert(text(found[stump]) == "scaleX>STUMP.scaleX scaleX>STUMP.scaleX", text(found[stump]))
        assert(text(found[bat]) == "alpha>bat.alpha scaleX>bat.scaleX alpha>bat.alpha scaleX>bat.scaleX", text(found[bat]))
        local count = 0
        for _ in pairs(found) do count = count + 1 end
        assert(count == 2)
    )lua"),
              "");
    sequencer->release();
}

TEST(SeqPack, DescriptionsThatCannotBePlacedNameTheirLine)
{
    struct Case {
        const char* description;
        const char* error;
    };
    // Line numbers count from 1. A channel needs a layout entry for its object, a name and a clip
    // above it, and its keys are time and value in pairs with times that do not go down.
    const Case cases[] = {
        {"transform a\nclip c 1\nchannel b.translateX 0 1\n", "line 3: no layout entry for the channel"},
        {"channel a.x 0 1\n", "line 1: a channel needs a name and a clip above it"},
        {"second a\nclip c 1\nchannel a 0\n", "line 3: keys come in pairs"},
        {"second a\nclip c 1\nchannel a 1 0 0 0\n", "line 3: key times must not go down"},
        {"second a @x\n", "line 1: \"@x\" is not an offset"},
        {"frobnicate\n", "line 1: unknown statement"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(seqpack::packSequencer(c.description, &image, &error)) << c.description;
        // Searches within the text, so the packer may say more than the part given here.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // A written file parses, with the layout and offsets as described.
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(seqpack::packSequencer("transform a\nthird a.glow @60\nclip c 7\nchannel a.scaleY 0 1\n"
                                       "channel a.glow 0 2\n",
                                       &image, &error))
        << error;
    paSequencerFile file;
    ASSERT_TRUE(file.parse(image.data(), int64_t(image.size())));
    // The float placed at 60 takes four bytes, so the block has to reach 64.
    EXPECT_EQ(file.getValueBlockSize(), 64u);
    ASSERT_EQ(file.getLayoutCount(), 2);
    EXPECT_EQ(file.getLayoutEntry(1).offset, 60u);
    const paSequencerClip& clip = file.getClip(0);
    EXPECT_EQ(clip.length, 7u);
    // The transform starts at 0 and scaleY is its float number 9, counting from 0, so the value
    // lands at 9 * 4 = 36.
    EXPECT_EQ(file.getChannel(clip, 0).valueOffset, 36u);
    EXPECT_EQ(file.getChannel(clip, 1).valueOffset, 60u);
}

} // namespace
