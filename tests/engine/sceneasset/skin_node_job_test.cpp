// The game scene's skin-node jobs: when the job list is built, which nodes
// get a job that does nothing, and that the jobs on workers give the serial
// skin-node computation bit for bit.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkeleton.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/paSkinNodeJobs.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds skins with random joints under a live game scene and checks the job list that turns them
// into skin matrices and boxes. SetUp makes the job manager before the scene, which is constructed
// with it, and `skin` then adds nodes under the scene's child container. The scene tests refresh
// the transform cache, call `updateSkinNodes`, and read the results back through the list, the
// nodes or `boxOf`. The last test needs no scene: it hands a job straight to the job type's own
// check.
class SkinNodeJob : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        const CJobQueueConfig configs[2] = {{1, 0}, {4, 1}};
        jobs = new CJobManager(configs, 4096, 1024);
        paSceneAsset* asset = createScene(manager, "world");
        ASSERT_NE(asset, nullptr);
        scene = new CGameScene(asset, &notifier, jobs);
        database = asset->getDatabaseAsset()->getDatabase();
        parent = asset->getChildContainer();
    }
    void TearDown() override
    {
        // The scene is still null when SetUp stopped at its assertion, since TearDown runs even
        // then.
        if (scene)
            scene->unloadScene();
        manager->unloadAll(true);
        // Deleted only after the scene, which was given this pointer, has been unloaded.
        delete jobs;
        SceneAssetTest::TearDown();
    }

    // A skin of n joints under the container, each joint moved and turned a
    // little, with a box and a skeleton of `matrices` inverse binds.
    PSkinNode* skin(const std::string& id, uint32_t n, uint32_t matrices, std::mt19937& random)
    {
        std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
        PSkinNode* node = asSkinNode(database->createAndAdd(&PTypes::SKINNODE, id.c_str(), nullptr));
        PSkeleton* skeleton = asSkeleton(database->createAndAdd(&PTypes::SKELETON, (id + "_skeleton").c_str(), nullptr));
        parent->addChild(node);
        float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, spread(random), spread(random), spread(random), 1};
        node->setLocalMatrix(world);
        skeleton->setMatrixCount(matrices);
        // Only the x translation of an inverse bind is varied; its other elements stay as
        // setMatrixCount left them.
        for (uint32_t i = 0; i < matrices; ++i)
            skeleton->getMatrix(i)[12] = spread(random);
        node->setJointCount(n);
        // A skeleton with enough matrices is linked straight away; a short one waits for the end
        // of the function.
        if (matrices >= n || n == 0)
            node->setSkeleton(skeleton, plainCloneContext());
        for (uint32_t j = 0; j < n; ++j) {
            PJointNode* joint =
                asJointNode(database->createAndAdd(&PTypes::JOINTNODE, (id + "_j" + std::to_string(j)).c_str(), nullptr));
            parent->addChild(joint);
            // c lies in 0.6 to 1.0 and s in -0.6 to 0.6, drawn independently, so the joint is
            // usually scaled as well as turned: c = 0.6 with s = 0 shrinks x and y to 0.6.
            const float c = 0.8f + 0.1f * spread(random), s = 0.3f * spread(random);
            float m[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, spread(random), spread(random), spread(random), 1};
            joint->setLocalMatrix(m);
            // The random part is at most 0.2, so the low x stays between -1.2 and -0.8 and the
            // high y between 0.8 and 1.2, and the box never turns inside out.
            const float lo[3] = {-1 - spread(random) * 0.1f, -1, -1}, hi[3] = {1, 1 + spread(random) * 0.1f, 1};
            joint->setBounds(lo, hi);
            node->setJoint(j, joint, plainCloneContext());
            float* scale = node->getScaleVector(j);
            // Four scale values per joint, from 0.5 up to 1.5, so none is zero.
            for (int k = 0; k < 4; ++k)
                scale[k] = 0.5f + std::uniform_real_distribution<float>(0, 1)(random);
        }
        if (matrices < n && n > 0) {
            // The skeleton is short: linked by hand, as a file could leave it.
            skeleton->setMatrixCount(n);
            // The count is full only while the link is made. With n = 4 and matrices = 2 it goes
            // to 4, the skeleton is set, and it drops back to 2, leaving four joints on two
            // matrices.
            node->setSkeleton(skeleton, plainCloneContext());
            skeleton->setMatrixCount(matrices);
        }
        return node;
    }
    const float* boxOf(const PSkinNode* node) const
    {
        // Eight floats, the minimum at 0 to 2 and the maximum at 4 to 6. The pointer leads to the
        // cache's own storage, so a caller that needs the values after another computation must
        // copy them.
        return database->getTransformCache()->bounds(node->getTransformSlot());
    }

    paAssetNotifier notifier{"skins"};
    CJobManager* jobs = nullptr;
    CGameScene* scene = nullptr;
    PDatabase* database = nullptr;
    PNode* parent = nullptr;
};

TEST_F(SkinNodeJob, ListIsBuiltOnceAndRebuiltAfterAChange)
{
    std::mt19937 random(7);
    PSkinNode* a = skin("a", 3, 3, random);
    skin("b", 2, 2, random);
    paSkinNodeJobs* list = scene->getSkinNodeJobs();
    // Both nodes are counted before the first update has run.
    ASSERT_EQ(list->getSkinNodeCount(), 2);
    // `builds` is the running total expected after the step, not the increase; a null `change` is
    // a frame in which nothing happens.
    struct Step {
        void (*change)(PSkinNode* node);
        int32_t builds;
        int32_t nodes;
    };
    const Step steps[] = {
        {nullptr, 1, 2},
        {nullptr, 1, 2},
        {[](PSkinNode* node) { node->setEnabled(false); }, 2, 1},
        {nullptr, 2, 1},
        {[](PSkinNode* node) { node->setEnabled(true); }, 3, 2},
    };
    for (const Step& step : steps) {
        if (step.change)
            step.change(a);
        // The joints' and skins' world transforms come from this cache, so it is refreshed before
        // the skin nodes are computed.
        database->getTransformCache()->updateAll();
        scene->updateSkinNodes();
        EXPECT_EQ(list->getBuildCount(), step.builds);
        EXPECT_EQ(list->getSkinNodeCount(), step.nodes);
        EXPECT_FALSE(list->isDirty());
    }
    // Disabling a moved b to index 0, and enabling it appended a behind b.
    EXPECT_EQ(list->getSkinNode(1), a) << "a node enabled again goes to the back";
}

TEST_F(SkinNodeJob, NodesWhoseJobWouldReadOutsideItsInputsKeepTheirBoxes)
{
    std::mt19937 random(11);
    PSkinNode* empty = skin("empty", 0, 0, random);
    PSkinNode* shortSkeleton = skin("short", 4, 2, random);
    PSkinNode* unset = skin("unset", 3, 3, random);
    // One missing joint out of three is enough: the whole node gets parameter 0, not a job for the
    // two that remain.
    unset->setJoint(1, nullptr, plainCloneContext());
    PSkinNode* sound = skin("sound", 2, 2, random);
    // A marker box, compared exactly below to tell an untouched box from a computed one.
    const float lo[3] = {5, 5, 5}, hi[3] = {6, 6, 6};
    for (PSkinNode* node : {empty, shortSkeleton, unset, sound})
        node->setBounds(lo, hi);
    database->getTransformCache()->updateAll();
    scene->updateSkinNodes();
    paSkinNodeJobs* list = scene->getSkinNodeJobs();
    ASSERT_EQ(list->getSkinNodeCount(), 4);
    // In order of creation. A job that does nothing has parameter 0 yet keeps its place in the
    // list; the sound node's parameter is its joint count.
    const int32_t expected[] = {0, 0, 0, 2};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list->getJobParameter(i), expected[i]) << i;
        const float* box = boxOf(list->getSkinNode(i));
        const bool kept = box[0] == 5 && box[4] == 6;
        // Checked both ways: a parameter of 0 must leave the marker, and any other must replace
        // it.
        EXPECT_EQ(kept, expected[i] == 0) << i;
    }
}

TEST_F(SkinNodeJob, JobsOnWorkersEqualTheSerialComputationBitForBit)
{
    std::mt19937 random(2026);
    std::vector<PSkinNode*> nodes;
    // 1 to 60 joints against 60 matrices, so no skeleton is short and no skin is empty.
    for (int i = 0; i < 40; ++i)
        nodes.push_back(skin("skin" + std::to_string(i), 1 + uint32_t(random() % 60), 60, random));
    database->getTransformCache()->updateAll();
    scene->updateSkinNodes();
    // Copies, because the serial computation below writes to the same matrices and box.
    struct Result {
        std::vector<float> matrices;
        float box[8];
    };
    std::vector<Result> jobResults;
    for (PSkinNode* node : nodes) {
        Result r;
        // Twelve floats per joint, which is the 48 bytes per joint used below.
        r.matrices.assign(node->getSkinMatrix(0), node->getSkinMatrix(0) + node->getJointCount() * 12);
        std::memcpy(r.box, boxOf(node), sizeof r.box);
        jobResults.push_back(r);
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        PSkinNode* node = nodes[i];
        // Cleared so that matrices left by the jobs cannot pass for serial results.
        std::memset(const_cast<float*>(node->getSkinMatrix(0)), 0, node->getJointCount() * 48);
        node->computeSkinMatrices();
        // Bytes are compared, not float values, so even 0 and -0 would differ.
        EXPECT_EQ(std::memcmp(jobResults[i].matrices.data(), node->getSkinMatrix(0), node->getJointCount() * 48), 0)
            << "skin " << i;
        const float* box = boxOf(node);
        // Elements 3 and 7 belong to neither corner and are left out.
        for (int k : {0, 1, 2, 4, 5, 6})
            EXPECT_EQ(std::memcmp(&jobResults[i].box[k], &box[k], 4), 0) << "skin " << i << " box " << k;
    }
}

TEST_F(SkinNodeJob, OneJointAtTheSkinGivesTheJointBox)
{
    PSkinNode* node = asSkinNode(database->createAndAdd(&PTypes::SKINNODE, "one", nullptr));
    PSkeleton* skeleton = asSkeleton(database->createAndAdd(&PTypes::SKELETON, "oneSkeleton", nullptr));
    PJointNode* joint = asJointNode(database->createAndAdd(&PTypes::JOINTNODE, "oneJoint", nullptr));
    parent->addChild(node);
    parent->addChild(joint);
    // Skin and joint share this place, so the joint's offset from the skin is zero. The expected x
    // range is therefore -1 to 1; a box in world space would give 2 to 4.
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    node->setLocalMatrix(at);
    joint->setLocalMatrix(at);
    const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
    joint->setBounds(lo, hi);
    skeleton->setMatrixCount(1);
    node->setJointCount(1);
    node->setSkeleton(skeleton, plainCloneContext());
    node->setJoint(0, joint, plainCloneContext());
    database->getTransformCache()->updateAll();
    scene->updateSkinNodes();
    const float* box = boxOf(node);
    EXPECT_EQ((std::vector<float>{box[0], box[1], box[2], box[4], box[5], box[6]}),
              (std::vector<float>{-1, -2, -3, 1, 2, 3}));
}

TEST(SkinNodeJobCheck, EveryBufferSizeIsChecked)
{
    alignas(16) uint16_t slots[2] = {};
    alignas(16) paSkinNodeParameters parameters{};
    alignas(16) float world[16] = {};
    alignas(16) float binds[32] = {};
    alignas(16) float scales[8] = {};
    alignas(16) float out[24] = {};
    alignas(16) float box[8] = {};
    struct Case {
        // Byte sizes, in the order of `data` below.
        int32_t sizes[7]; // inputs 0-4, outputs 0-1
        bool accepted;
    };
    // For two joints: 2 x 2 bytes of slots, 2 x 64 of binds, 2 x 16 of scales and 2 x 48 of output
    // matrices. The second row shows that scales may be absent altogether; each rejected row
    // shortens a single buffer, such as scales for one joint only (16).
    const Case cases[] = {
        {{4, 32, 64, 128, 32, 96, 32}, true},
        {{4, 32, 64, 128, 0, 96, 32}, true},
        {{2, 32, 64, 128, 32, 96, 32}, false},
        {{4, 16, 64, 128, 32, 96, 32}, false},
        {{4, 32, 48, 128, 32, 96, 32}, false},
        {{4, 32, 64, 64, 32, 96, 32}, false},
        {{4, 32, 64, 128, 16, 96, 32}, false},
        {{4, 32, 64, 128, 32, 48, 32}, false},
        {{4, 32, 64, 128, 32, 96, 16}, false},
    };
    void* data[7] = {slots, &parameters, world, binds, scales, out, box};
    for (const Case& c : cases) {
        alignas(16) CJob job{};
        job.reset();
        // The parameter is the joint count that the sizes are measured against.
        job.setTypeWithParam(&g_skinNodeJobType, 2);
        for (int i = 0; i < 5; ++i)
            job.addInput(data[i], c.sizes[i]);
        for (int i = 5; i < 7; ++i)
            job.addOutput(data[i], c.sizes[i]);
        paJobFault fault;
        EXPECT_EQ(g_skinNodeJobType.check(job, &fault), c.accepted) << fault.text;
    }
}

} // namespace
