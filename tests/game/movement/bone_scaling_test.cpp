// Bone scaling: one joint index per name across models, layers that grow
// with the joints, the sums that reach every skin node, the job that writes
// a skin node of more than a gather buffer, and copies that outlive their
// source.
#include "engine/core/jobs/paJob.h"
#include "game/movement/body/CBoneScaling.h"
#include "tests/game/movement/body_detail_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bodytest::BodyScene;

// Builds CBoneScaling objects from Lua scripts and compares the floats that end up in the models'
// skin nodes. Layers hold a default and scales per joint; their sums are formed per joint and then
// written wherever a skin node names that joint, either at once through applyScales or by a job
// that fillJob has prepared. The fixture adds two readers: one fetches a script's global as a C++
// object, the other cuts one joint out of a skin node's array.
class BoneScaling : public BodyScene {
protected:
    // The pointer is borrowed from Lua: after the pop the global is what holds the object, so it
    // is valid until a script clears or reassigns that global and collects.
    CBoneScaling* global(const char* name)
    {
        lua_getglobal(L, name);
        auto* object = static_cast<CBoneScaling*>(luaCheckClassArgument(L, &g_CBoneScalingClassInfo, -1));
        lua_settop(L, -2);
        return object;
    }
    // The four floats of a skin node's joint.
    std::vector<float> joint(int32_t model, const char* skin, int32_t index) const
    {
        // Joints lie one after another as x, y, z, w, so index 2 covers elements 8 to 11. The
        // index must be below the skin node's joint count.
        const std::vector<float> all = scalesOf(model, skin);
        return std::vector<float>(all.begin() + index * 4, all.begin() + index * 4 + 4);
    }
};

TEST_F(BoneScaling, LayersSumIntoEverySkinNodeThatNamesTheJoint)
{
    using V = std::vector<float>;
    struct Case {
        const char* what;
        const char* script; // after s = CBoneScaling() holding body and arm
        int32_t model;
        const char* skin;
        int32_t joint;
        V expected;
    };
    // Sums run per component over the layers. A layer's default fills x, y and z and leaves w at
    // 0, while setJointScale replaces the joint's whole entry and turns missing components, w
    // included, into 1. With base 1 and the spine set to 2 in extra, the spine is {1, 1, 1, 0} +
    // {2, 1, 1, 1} = {3, 2, 2, 1}.
    const Case cases[] = {
        {"a base of 1 and an extra of 0", "s:appendModel(arm) st:createLayer('base', 1) st:createLayer('extra', 0)", 0, "torso", 0,
         {1, 1, 1, 0}},
        {"missing components of a joint scale count as 1",
         "s:appendModel(arm) st:createLayer('base', 1) st:createLayer('extra', 0) st:getLayer('extra'):setJointScale('spine', 2)", 0,
         "torso", 1, {3, 2, 2, 1}},
        {"a scale on a shared name reaches the other model",
         "s:appendModel(arm) st:createLayer('base', 1) st:createLayer('extra', 0) st:getLayer('extra'):setJointScale('spine', 2)", 1,
         "sleeve", 0, {3, 2, 2, 1}},
        {"a name twice in one skin node reaches both joints",
         "s:appendModel(arm) st:createLayer('extra', 0) st:getLayer('extra'):setJointScale('spine', 2)", 0, "collar", 2, {2, 1, 1, 1}},
        {"All sets every joint, missing components 1", "s:appendModel(arm) st:createLayer('x', 0):setJointScale('All', 0.5, nil, 2)", 1,
         "sleeve", 1, {0.5f, 1, 2, 1}},
        {"y and z of a layer's default follow x", "s:appendModel(arm) st:getOrCreateLayer('d', 0.25)", 0, "collar", 1,
         {0.25f, 0.25f, 0.25f, 0}},
        {"an unknown joint changes nothing", "s:appendModel(arm) st:createLayer('x', 0):setJointScale('tail', 5)", 0, "torso", 0,
         {0, 0, 0, 0}},
        {"a deleted layer adds nothing", "s:appendModel(arm) st:createLayer('x', 1) st:createLayer('y', 2) st:deleteLayer('y')", 0,
         "collar", 0, {1, 1, 1, 0}},
        {"createLayer replaces a layer of the name", "s:appendModel(arm) st:createLayer('x', 1) st:createLayer('x', 2)", 0, "torso", 1,
         {2, 2, 2, 0}},
        {"a layer made before a model was appended gives its joints its default",
         "st:createLayer('early', 0.5) s:appendModel(arm)", 1, "sleeve", 1, {0.5f, 0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        const std::string script = std::string("s = CBoneScaling() s:appendModel(body) st = s.stack ") +
                                   c.script + " s:applyScales()";
        ASSERT_EQ(tvtest::runLua(L, script), "") << c.what;
        EXPECT_EQ(joint(c.model, c.skin, c.joint), c.expected) << c.what;
        ASSERT_EQ(tvtest::runLua(L, "s = nil st = nil collectgarbage()"), "");
    }
}

TEST_F(BoneScaling, SharedNamesGetOneIndexAndTheHierarchyHasEveryParent)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        s = CBoneScaling()
        calls = 0
        s:EDITOR_collectJointHierarchy(function() calls = calls + 1 end)
        assert(calls == 0, "no models: no calls")
        s:appendModel(body) s:appendModel(arm)
        parents = {}
        s:EDITOR_collectJointHierarchy(function(joint, parent) parents[joint] = parent end)
        assert(parents.spine == "hips" and parents.neck == "spine" and parents.arm == "spine", "parents")
        assert(parents.hips == "body", parents.hips)
        assert(s.stack:getLayer("none") == nil)
    )lua"),
              "");
    CBoneScaling* s = global("s");
    // body names hips, spine and neck, arm names spine and arm; the shared spine counts once. The
    // three entries match the skin nodes torso, collar and sleeve.
    EXPECT_EQ(s->getJointCount(), 4) << "hips, spine, neck, arm";
    EXPECT_EQ(s->getEntryCount(), 3);
}

TEST_F(BoneScaling, ScriptsMayNotChangeAPreparedObjectOrACopysModels)
{
    ASSERT_EQ(tvtest::runLua(L, "s = CBoneScaling() s:applyScales() s:appendModel(body)"), "")
        << "writing at once does not fix the model set";
    EXPECT_NE(tvtest::runLua(L, "local c = CBoneScaling() c:copyFrom(s) c:removeModel(body)").find("removeModel on a copy"),
              std::string::npos);
    // fillJob alone fixes the model set: the job is deleted without having been pushed, and the
    // changes below are still refused.
    CJob* job = jobs->createJob();
    global("s")->fillJob(job);
    jobs->deleteJob(job);
    for (const char* script : {"s:appendModel(arm)", "s:copyFrom(CBoneScaling())", "s:removeModel(body)"})
        EXPECT_NE(tvtest::runLua(L, script).find("after the job arrays were built"), std::string::npos) << script;
}

TEST_F(BoneScaling, TheJobWritesASkinNodeOfMoreJointsThanItsGatherBufferWhole)
{
    ASSERT_EQ(tvtest::runLua(L, "s = CBoneScaling() s:appendModel(long) s.stack:createLayer('x', 0):setJointScale('All', 3, 3, 3)"),
              "");
    CBoneScaling* s = global("s");
    // The layers are summed before the job is filled, so that the totals exist when the job writes
    // them to the skin node.
    s->sum();
    CJob* job = jobs->createJob();
    s->fillJob(job);
    jobs->getDefaultJobQueue(1)->pushJob(job, 0);
    // The scales are read right after this call, so the test depends on the job being finished by
    // the time deleteJob returns.
    jobs->deleteJob(job);
    const std::vector<float> scales = scalesOf(2, "long");
    ASSERT_EQ(scales.size(), 130u * 4);
    // Comparing joint by joint shows a gap or overlap where one gather buffer ends and the next
    // begins. The 1 in w is the component left out of setJointScale.
    for (size_t j = 0; j < 130; ++j)
        EXPECT_EQ((std::vector<float>(scales.begin() + j * 4, scales.begin() + j * 4 + 4)),
                  (std::vector<float>{3, 3, 3, 1}))
            << "joint " << j;
}

TEST_F(BoneScaling, ACopyOutlivesItsSource)
{
    // Lua frees an object with a finalizer in two cycles, the first running the finalizer and the
    // second releasing the memory, hence the two collections before the copy is used.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local source = CBoneScaling()
        source:appendModel(body)
        source.stack:createLayer("base", 2)
        copy = CBoneScaling()
        copy:copyFrom(source)
        source = nil
        collectgarbage() collectgarbage()
        copy.stack:getLayer("base"):setJointScale("neck", 4)
        copy:applyScales()
    )lua"),
              "");
    // A joint scale replaces the layer's default for that joint instead of adding to it: x is 4,
    // not 2 + 4. The hips keep the copied default of 2.
    EXPECT_EQ(joint(0, "collar", 1), (std::vector<float>{4, 1, 1, 1}));
    EXPECT_EQ(joint(0, "torso", 0), (std::vector<float>{2, 2, 2, 0}));
}

} // namespace
