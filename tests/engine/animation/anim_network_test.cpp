// Blend-graph nodes and the animation network job over a small skeleton in
// a scene: parameter blocks, collection, replicated state, the program's
// order and aliasing, the status word, the budget and the scratch area, and
// the group's kicks, removals and lifetimes.
#include "engine/animation/graph/CAnimationBlendNode.h"
#include "engine/animation/graph/CAnimationLayerNode.h"
#include "engine/animation/graph/CAnimationRootNode.h"
#include "engine/animation/graph/CAnimationSampleNode.h"
#include "engine/animation/graph/CAnimationTopNode.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/core/math/paQuat.h"
#include "tests/engine/animation/anim_network_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include <cstring>

namespace {

using animtest::TestCrossFadeNode;

// The single value stands for the whole channel. Rotations are given as x, y, z, w; translations
// and scales leave the fourth number at 0.
animblob::Channel constantChannel(const char* node, int32_t kind, std::array<float, 4> value)
{
    animblob::Channel c;
    c.node = node;
    c.kind = kind;
    c.constant = true;
    c.values = {value};
    return c;
}

// A clip that holds one pose: spine's rotation and root's translation.
animblob::Clip poseClip(const char* name, std::array<float, 4> rotation, std::array<float, 4> translation,
                        float duration = 1.0f)
{
    // Two channels, both constant, so the pose does not depend on the sample time and tests can
    // compare exact numbers whatever time a node holds.
    animblob::Clip c;
    c.name = name;
    c.duration = duration;
    c.sampleRate = 30;
    c.keyCount = 2;
    c.channels = {constantChannel("spine", animblob::Rotation, rotation),
                  constantChannel("root", animblob::Translation, translation)};
    return c;
}

// root: all three channels; spine, head: rotation; hand: translation only.
animblob::Set skeleton()
{
    // The loop count makes time wrap at the clip's 2 s instead of stopping at its end; the clips
    // left without one clamp.
    animblob::Clip looped = poseClip("loop", {0, 0, 0, 1}, {1, 0, 0, 0}, 2.0f);
    looped.metadata.loopCount = 1;
    // Two keyed channels, and the same with three constant ones.
    animblob::Clip mixed = animtest::clip("mixed", 1.0f);
    mixed.channels.push_back(constantChannel("head", animblob::Rotation, {0, 0, 0, 1}));
    mixed.channels.push_back(constantChannel("hand", animblob::Translation, {1, 1, 1, 0}));
    mixed.channels.push_back(constantChannel("root", animblob::Scale, {1, 1, 1, 0}));
    // The rotations are unit quaternions (0.6² + 0.8² = 1) about three different axes, and root's
    // x is 1, 4 or 7 for a, b and c, so one number tells which clip a pose came from. The second
    // list gives each joint a channel mask: 1 is rotation, 2 is translation and 7 has scale as
    // well. Its order also fixes the node indices used below, root 0 to hand 3.
    return animtest::set({poseClip("a", {0, 0.6f, 0, 0.8f}, {1, 2, 3, 0}),
                          poseClip("b", {0.6f, 0, 0, 0.8f}, {4, 5, 6, 0}),
                          poseClip("c", {0, 0, 0.6f, 0.8f}, {7, 8, 9, 0}), looped, animtest::clip("keyed", 1.0f),
                          mixed},
                         {{"root", 7}, {"spine", 1}, {"head", 1}, {"hand", 2}});
}

// Fixture for the whole file; the other suite names are aliases of it. Tests build their graphs
// from local nodes, hand the top node to newInstance, then either inspect the rebuilt program or
// evaluate through a group and read pose buffers and scene matrices.
class AnimNodes : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        loadSkeleton(skeleton());
        manager = animtest::makeJobManager(2);
    }
    void TearDown() override
    {
        // The group works with both the instances and the job manager, so it goes first and the
        // manager last. The nodes a test declared in its body are already destroyed here, so
        // nothing may be evaluated any more.
        group.reset();
        animtest::NetworkScene::TearDown();
        manager.reset();
    }
    int32_t handle(const char* name) { return provider->getAnimationHandle(name); }
    // Kicks and synchronises the instances through a group.
    void evaluate(std::initializer_list<CAnimationNetworkInstance*> list)
    {
        // The group is made on first use and kept for the rest of the test. A later evaluate({})
        // therefore kicks the instances added before, which the over-budget test relies on.
        if (!group)
            group = std::make_unique<CAnimationNetworkInstanceGroup>(manager.get());
        for (CAnimationNetworkInstance* instance : list)
            group->addInstance(instance);
        // Kick and synchronisation are paired here, so poses, status and scene matrices may be
        // read as soon as evaluate returns.
        group->kickInstanceProcessing();
        group->syncInstanceProcessing();
    }
    // Arguments are node index and channel, with 0 for rotation and 1 for translation. The result
    // counts slots of four floats, hence the factor 4 where tests index a pose buffer.
    int32_t spineSlot() const { return set->getNodePoseSlot(1, 0); }
    int32_t rootTranslationSlot() const { return set->getNodePoseSlot(0, 1); }

    // Declared before the group so that member destruction, which runs in reverse order, also
    // takes the group down before the manager it was built on.
    std::unique_ptr<CJobManager> manager;
    std::unique_ptr<CAnimationNetworkInstanceGroup> group;
};

using AnimNetworkJob = AnimNodes;
using AnimGroup = AnimNodes;

TEST_F(AnimNodes, ASampleWithoutAClipLeavesExactlyTheDefaultPoseAndTheBuildTransforms)
{
    // No handle is set, so there is no clip and every channel has to come from the default pose.
    CAnimationSampleNode sample;
    CAnimationTopNode top;
    top.input = &sample;
    CAnimationNetworkInstance* instance = newInstance(&top);
    // A copy of the matrices as built, because local() is read again after the evaluation has
    // written to them.
    float before[4][16];
    const char* names[4] = {"root", "spine", "head", "hand"};
    for (int32_t i = 0; i < 4; ++i)
        std::memcpy(before[i], local(names[i]), 64);
    evaluate({instance});
    ASSERT_EQ(instance->getStatus(), 1);
    // The pose must match bit for bit, at 16 bytes a slot. The scene matrices below get a small
    // tolerance, since they are rebuilt from the pose's channels.
    EXPECT_EQ(std::memcmp(instance->getPoseBuffer(0), instance->getDefaultPose(), size_t(set->getChannelCount()) * 16),
              0);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t e = 0; e < 16; ++e)
            EXPECT_NEAR(local(names[i])[e], before[i][e], 2e-6f) << names[i] << " entry " << e;
}

// The budget counts a sample's clip data: its keyed channel table and four
// key rows, and its constant values with the constant channel table after
// them, (20 x constants + 15) rounded down to 16 bytes, as referenced.
TEST_F(AnimNodes, ASampleCountsItsClipDataInTheBudget)
{
    struct Case {
        const char* clip;
        int32_t keyed, constants;
        int32_t constantBytes; // 0: no constants reference
    };
    // Worked sizes: two constants give 20 x 2 + 15 = 55, rounded down to 48; three give 75,
    // rounded down to 64. With no constants the reference is absent altogether, not 15 rounded
    // down to 0.
    const Case cases[] = {{"a", 0, 2, 48}, {"keyed", 2, 0, 0}, {"mixed", 2, 3, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        CAnimationSampleNode sample;
        sample.handle = handle(c.clip);
        const CAnimation* clip = provider->getAnimationByHandle(sample.handle);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->getKeyedChannelCount(), c.keyed);
        ASSERT_EQ(clip->getConstantChannelCount(), c.constants);
        // Two keyed channels give a 32-byte table plus four rows of the clip's stride. Without
        // keyed channels the rows drop out together with the table.
        const int32_t keyedBytes = c.keyed > 0 ? 16 * c.keyed + 4 * clip->getKeyStride() : 0;
        EXPECT_EQ(sample.getDataSize(provider.get()), keyedBytes + c.constantBytes);

        // A scratch area of the test's own lets the block be built directly, without a group or a
        // kick.
        paAnimationScratch scratch;
        ASSERT_TRUE(scratch.create(4096));
        int32_t size = 0;
        const auto* block =
            static_cast<const paParameterBlockHeader*>(sample.buildParameterBlock(provider.get(), &scratch, &size));
        ASSERT_NE(block, nullptr);
        // Keyed data takes five references, four key rows and then the channel table, and
        // constants take one more. That makes 1 for "a", 5 for "keyed" and 6 for "mixed".
        ASSERT_EQ(block->referenceCount, uint32_t((c.keyed > 0 ? 5 : 0) + (c.constants > 0 ? 1 : 0)));
        if (c.constants > 0) {
            // The constants' reference follows the keyed ones, so it is the last whether or not
            // the clip has keyed channels.
            const paDataReference& last = dataReferences(block)[block->referenceCount - 1];
            EXPECT_EQ(last.size, uint32_t(c.constantBytes));
        }
        if (c.keyed > 0)
            EXPECT_EQ(dataReferences(block)[4].size, uint32_t(16 * c.keyed));
    }
}

// The graph is layer(blend(a, b), c, b). Blend's weight 1 and the layer's weight 2 are not set and
// so stay 0, which cuts off both ways to b.
TEST_F(AnimNodes, CollectionLeavesOutInputsWhoseWeightIsZero)
{
    // Two-input weight 1 of 0, and a layer whose input 2 has weight 0.
    CAnimationSampleNode a, b, c;
    a.handle = handle("a");
    b.handle = handle("b");
    c.handle = handle("c");
    CAnimationBlendNode blend;
    blend.setInput(0, &a);
    blend.setInput(1, &b);
    blend.setWeight(0, 1.0f);
    CJointClassSet classes;
    CAnimationLayerNode layer;
    ASSERT_TRUE(layer.init(provider.get(), &classes, 3));
    layer.setInput(0, &blend);
    layer.setInput(1, &c);
    layer.setInput(2, &b);
    layer.setWeight(1, 0.5f);
    CAnimationTopNode top;
    top.input = &layer;
    CAnimationNetworkInstance* instance = newInstance(&top);
    // Rebuilding is enough here: the records show what was collected, and nothing is evaluated.
    ASSERT_TRUE(instance->rebuildProgram());
    std::vector<CAnimationNode*> evaluated;
    for (int32_t i = 0; i < instance->getOperationCount(); ++i)
        evaluated.push_back(instance->getNodeRecords()[i].node);
    EXPECT_EQ(evaluated.size(), 4u) << "layer, blend, a and c";
    EXPECT_EQ(std::count(evaluated.begin(), evaluated.end(), &b), 0) << "b is weighted 0 on both paths";
    EXPECT_EQ(instance->getNodeRecords()[0].node, &layer) << "the root writes buffer 0";
    // An input left out keeps its slot, marked -1, so the slots after it do not shift.
    EXPECT_EQ(instance->getNodeRecords()[0].inputs[2], -1);
}

TEST_F(AnimNodes, AProgramKeptBetweenRebuildsFollowsEveryChangeOfTheGraph)
{
    // One instance rebuilt after each change, against a fresh instance of
    // the graph as it then is: the same records and program.
    CAnimationSampleNode a, b, c;
    a.handle = handle("a");
    b.handle = handle("b");
    c.handle = handle("c");
    CAnimationBlendNode blend, outer;
    blend.setInput(0, &a);
    blend.setInput(1, &b);
    blend.setWeight(0, 1.0f);
    blend.setWeight(1, 1.0f);
    outer.setInput(0, &blend);
    outer.setInput(1, &c);
    outer.setWeight(0, 1.0f);
    outer.setWeight(1, 0.0f);
    CAnimationTopNode top;
    top.input = &outer;
    // Lives through the whole list of changes, so anything it carries over from one rebuild to the
    // next is put to the test.
    CAnimationNetworkInstance* kept = newInstance(&top);
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The changes add up: each starts from the graph the one before left. By the last two, both of
    // outer's weights are 1 and the collected nodes are outer and c either way; only c's slot
    // differs, so comparing the node list alone would miss the change. Inserting or reordering
    // entries alters what the later ones test.
    const Change changes[] = {
        {"nothing", [] {}},
        {"b weighted out", [&] { blend.setWeight(1, 0.0f); }},
        {"c weighted in", [&] { outer.setWeight(1, 1.0f); }},
        {"b back", [&] { blend.setWeight(1, 1.0f); }},
        {"the blend's inputs swapped", [&] { blend.setInput(0, &b), blend.setInput(1, &a); }},
        {"a shared by both blends", [&] { outer.setInput(1, &a); }},
        {"a lone sample at the top", [&] { top.input = &c; }},
        {"the blends again", [&] { top.input = &outer; }},
        {"c in place of the inner blend", [&] { outer.setInput(0, &c); }},
        // The same nodes collected in the same order, in other input slots.
        {"c alone, in the second slot", [&] { outer.setInput(0, nullptr), outer.setInput(1, &c); }},
        {"c alone, in the first slot", [&] { outer.setInput(0, &c), outer.setInput(1, nullptr); }},
    };
    for (const Change& change : changes) {
        change.apply();
        ASSERT_TRUE(kept->rebuildProgram()) << change.what;
        // A new instance has no earlier program to reuse, which makes it the reference for this
        // state of the graph.
        CAnimationNetworkInstance* fresh = newInstance(&top);
        ASSERT_TRUE(fresh->rebuildProgram()) << change.what;
        // Fatal on a mismatch, because the loop below indexes both instances' arrays by the fresh
        // one's count.
        ASSERT_EQ(kept->getOperationCount(), fresh->getOperationCount()) << change.what;
        ASSERT_EQ(kept->getActiveCount(), fresh->getActiveCount()) << change.what;
        for (int32_t i = 0; i < fresh->getOperationCount(); ++i) {
            const CAnimationNetworkInstance::NodeRecord& k = kept->getNodeRecords()[i];
            const CAnimationNetworkInstance::NodeRecord& f = fresh->getNodeRecords()[i];
            EXPECT_EQ(k.node, f.node) << change.what << ", record " << i;
            EXPECT_EQ(k.output, f.output) << change.what << ", record " << i;
            ASSERT_EQ(k.inputCount, f.inputCount) << change.what << ", record " << i;
            for (int32_t in = 0; in < f.inputCount; ++in)
                EXPECT_EQ(k.inputs[in], f.inputs[in]) << change.what << ", record " << i << " input " << in;
            // A byte comparison takes in any padding too, so a reused program and a new one must
            // agree in every byte of the record.
            EXPECT_EQ(std::memcmp(&kept->getProgram()[i], &fresh->getProgram()[i], sizeof(paNetworkProgramRecord)),
                      0)
                << change.what << ", operation " << i;
            EXPECT_EQ(kept->getOperationKinds()[i], fresh->getOperationKinds()[i]) << change.what;
        }
    }
}

// The byte spreads the range -8 to 8 over 255 steps. Rates of 20 and -20 are clamped to its ends.
// A rate of 0 falls at 127.5 and is stored as 127, so it reads back as about -0.031 and not as
// exactly 0.
TEST_F(AnimNodes, ASampleRateWritesOneByte)
{
    struct Case {
        float rate;
        uint8_t byte;
        float readBack;
    };
    const Case cases[] = {{20.0f, 255, 8.0f}, {-20.0f, 0, -8.0f}, {0.0f, 127, 127.0f / 255.0f * 16.0f - 8.0f}};
    for (const Case& c : cases) {
        CAnimationSampleNode node;
        node.handle = handle("a");
        node.rate = c.rate;
        uint8_t bytes[16] = {};
        paByteStream out(paByteStream::kWrite, bytes, sizeof bytes);
        node.writeState(out);
        // Two bytes of handle, one of rate at index 2 and four of time. Changing this layout also
        // breaks the hand-written streams further down.
        EXPECT_EQ(out.position, 7u);
        EXPECT_EQ(bytes[2], c.byte) << c.rate;
        CAnimationSampleNode reader;
        paByteStream in(bytes, 7);
        // With the blend left at its defaults the reader, which starts without a clip, takes over
        // the written handle and rate.
        CAnimationStateBlend blend;
        reader.readState(in, blend, provider.get());
        EXPECT_EQ(reader.rate, c.readBack) << c.rate;
        EXPECT_EQ(reader.handle, node.handle);
    }
}

TEST_F(AnimNodes, BlendReplicatedValueTakesOnlySmallSteps)
{
    struct Case {
        float factor;
        uint8_t discontinuity;
        float current, incoming, expected;
    };
    // A step of 0.4 at factor 0.5 goes halfway, from 0.2 to 0.4, while a step of 0.7 is refused
    // and 0.2 stays. Factor 1 takes the incoming value even across a discontinuity; a partial
    // factor with one keeps the current value, and so does factor 0. The second result is written
    // out as arithmetic because the comparison is exact.
    const Case cases[] = {{0.3f, 0, 0.2f, 0.9f, 0.2f},
                          {0.5f, 0, 0.2f, 0.6f, 0.2f + (0.6f - 0.2f) * 0.5f},
                          {1.0f, 1, 0.2f, 0.9f, 0.9f},
                          {0.5f, 1, 0.2f, 0.6f, 0.2f},
                          {0.0f, 0, 0.2f, 0.6f, 0.2f}};
    for (const Case& c : cases) {
        CAnimationStateBlend blend;
        blend.factor = c.factor;
        blend.discontinuity = c.discontinuity;
        EXPECT_EQ(blendReplicatedValue(blend, c.current, c.incoming), c.expected) << c.factor;
    }
}

TEST_F(AnimNodes, AnotherClipsStateKeepsTheHandleAndAdvancesByRate)
{
    struct Case {
        const char* clip;
        float time, rate, dt, expected;
    };
    // "a" lasts 1 s and clamps; "loop" lasts 2 s and wraps.
    const Case cases[] = {{"a", 0.25f, 1.0f, 0.5f, 0.75f}, {"a", 0.75f, 1.0f, 0.5f, 1.0f},
                          {"loop", 1.5f, 2.0f, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        CAnimationSampleNode other;
        other.handle = handle("b");
        // None of the expected results is reached from this time, so taking it over from the other
        // clip's state would show.
        other.time = 0.1f;
        uint8_t bytes[7];
        paByteStream out(paByteStream::kWrite, bytes, sizeof bytes);
        other.writeState(out);
        CAnimationSampleNode node;
        node.handle = handle(c.clip);
        node.time = c.time;
        node.rate = c.rate;
        paByteStream in(bytes, sizeof bytes);
        CAnimationStateBlend blend;
        blend.factor = 0.5f;
        blend.deltaTime = c.dt;
        node.readState(in, blend, provider.get());
        EXPECT_EQ(node.handle, handle(c.clip));
        // The mismatch is reported through the blend object itself, where blendReplicatedValue
        // looks it up: at factor 0.5 it then keeps the current value.
        EXPECT_TRUE(blend.discontinuity);
        EXPECT_FLOAT_EQ(node.time, c.expected) << c.clip << " from " << c.time;
    }
}

// The layer's stream is a count byte followed by seven bytes of state for each input. Whatever it
// holds, reading must stay inside the stream, keep to the layer's three inputs and leave a usable
// time in s0.
TEST_F(AnimNodes, HostileStateIsBoundedAndNeverFatal)
{
    CAnimationSampleNode s0, s1, s2;
    s0.handle = handle("a");
    CJointClassSet classes;
    CAnimationLayerNode layer;
    ASSERT_TRUE(layer.init(provider.get(), &classes, 3));
    layer.setInput(0, &s0);
    layer.setInput(1, &s1);
    layer.setInput(2, &s2);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t nanBits;
    // Copying the bits gives the float's pattern as an integer, which the last case then splits
    // into bytes, lowest first.
    std::memcpy(&nanBits, &nan, 4);
    const Case cases[] = {
        {"a count of 9", {9, 0, 0, 128, 0, 0, 0, 0, 0, 0}},
        {"a short stream", {3, 0}},
        {"an unknown handle", {1, 0x34, 0x12, 128, 0, 0, 0, 0}},
        {"a time that is not finite",
         {1, 0, 0, 128, uint8_t(nanBits), uint8_t(nanBits >> 8), uint8_t(nanBits >> 16), uint8_t(nanBits >> 24)}},
    };
    for (const Case& c : cases) {
        // Handle and time are put back for every case, so s0 starts from the same state. The layer
        // itself is not reset and carries its input count on.
        s0.handle = handle("a");
        s0.time = 0.5f;
        // The stream's constructor takes a plain byte pointer for reading as well, hence the cast
        // on the constant case table.
        paByteStream in(const_cast<uint8_t*>(c.bytes.data()), c.bytes.size());
        CAnimationStateBlend blend;
        blend.factor = 0.5f;
        blend.deltaTime = 0.1f;
        layer.readState(in, blend, provider.get());
        EXPECT_TRUE(blend.discontinuity) << c.what;
        EXPECT_LE(layer.getInputCount(), 3) << c.what;
        EXPECT_LE(in.position, c.bytes.size()) << c.what;
        // The upper bound is the 1 s length of "a". A NaN fails both comparisons, so this also
        // rejects a time that is not finite.
        EXPECT_TRUE(s0.time >= 0.0f && s0.time <= 1.0f) << c.what;
    }
}

TEST_F(AnimNodes, ALayerLeftWithoutInputsByAPeerWritesNothing)
{
    CAnimationSampleNode a;
    a.handle = handle("a");
    CJointClassSet classes;
    CAnimationLayerNode layer;
    ASSERT_TRUE(layer.init(provider.get(), &classes, 3));
    layer.setInput(0, &a);
    CAnimationTopNode top;
    top.input = &layer;
    CAnimationNetworkInstance* instance = newInstance(&top);
    // The whole peer state is this one count byte. Zero inputs leave no sample states to follow
    // it.
    uint8_t count = 0;
    paByteStream in(&count, 1);
    CAnimationStateBlend blend;
    layer.readState(in, blend, provider.get());
    ASSERT_EQ(layer.getInputCount(), 0);
    // A matrix that differs from spine's pose, so that any write to the node would be seen.
    float sentinel[16];
    animtest::NetworkScene::buildMatrix(9, sentinel);
    nodes.at("spine")->setLocalMatrix(sentinel);
    evaluate({instance});
    EXPECT_EQ(instance->getStatus(), 0) << "no input 0: no pose";
    EXPECT_EQ(std::memcmp(local("spine"), sentinel, 64), 0);
}

TEST_F(AnimNodes, ATranslationOnlyNodeKeepsItsRotationAndScale)
{
    CAnimationSampleNode sample;
    sample.handle = handle("a");
    CAnimationTopNode top;
    top.input = &sample;
    CAnimationNetworkInstance* instance = newInstance(&top);
    // Hand has a translation channel only. Its first twelve entries must therefore survive from
    // this matrix, while the translation is overwritten.
    float changed[16];
    animtest::NetworkScene::buildMatrix(7, changed);
    nodes.at("hand")->setLocalMatrix(changed);
    evaluate({instance});
    const float* hand = local("hand");
    for (int32_t e = 0; e < 12; ++e)
        EXPECT_EQ(hand[e], changed[e]) << "entry " << e;
    // Clip "a" has no channel for hand, so its translation comes from the default pose, which was
    // taken from build matrix 3, hand's node index.
    float build[16];
    animtest::NetworkScene::buildMatrix(3, build);
    for (int32_t e = 12; e < 15; ++e)
        EXPECT_NEAR(hand[e], build[e], 1e-6f) << "the default pose's translation";
}

// Neither of the blend's weights is set, so both inputs are inactive although they point at a
// valid sample. The root then has no pose to hand over, the status stays 0 and the scene is left
// untouched.
TEST_F(AnimNetworkJob, StatusAndWritesFollowTheRootsResult)
{
    CAnimationSampleNode a;
    a.handle = handle("a");
    CAnimationBlendNode blend;
    blend.setInput(0, &a);
    blend.setInput(1, &a);
    CAnimationTopNode top;
    top.input = &blend;
    CAnimationNetworkInstance* instance = newInstance(&top);
    EXPECT_EQ(instance->getStatus(), 0) << "before the first evaluation";
    float sentinel[16];
    animtest::NetworkScene::buildMatrix(9, sentinel);
    nodes.at("spine")->setLocalMatrix(sentinel);
    evaluate({instance});
    EXPECT_EQ(instance->getStatus(), 0) << "weights (0, 0): the inactive input 0";
    EXPECT_EQ(std::memcmp(local("spine"), sentinel, 64), 0) << "nothing written";
}

TEST_F(AnimNetworkJob, PriorityCrossFadeCopiesThenBlendsInPriorityOrder)
{
    CAnimationSampleNode a, b, c;
    a.handle = handle("a");
    b.handle = handle("b");
    c.handle = handle("c");
    TestCrossFadeNode fade;
    fade.inputs = {&a, &b, &c};
    // Worked through: a, at 0.005, has no part in the result. Of the other two, c has the lower
    // priority and is copied whole, so its 0.7 is not applied; b is then blended over it at 0.5.
    fade.weights = {0.005f, 0.5f, 0.7f};
    fade.priorities = {0, 2, 1};
    CAnimationTopNode top;
    top.input = &fade;
    CAnimationNetworkInstance* instance = newInstance(&top);
    evaluate({instance});
    ASSERT_EQ(instance->getStatus(), 1);
    const float* pose = instance->getPoseBuffer(0);
    // Slerp from c's rotation towards b's. The comparison is exact, so the job has to reach the
    // same bits as slerpQ.
    const quat expected = slerpQ(0.5f, quat(0, 0, 0.6f, 0.8f), quat(0.6f, 0, 0, 0.8f));
    const float* q = pose + spineSlot() * 4;
    EXPECT_EQ(q[0], expected.x);
    EXPECT_EQ(q[1], expected.y);
    EXPECT_EQ(q[2], expected.z);
    EXPECT_EQ(q[3], expected.w);
    const float* t = pose + rootTranslationSlot() * 4;
    // Halfway between c and b: x is 7 - 1.5 = 5.5, and z below is 9 - 1.5 = 7.5.
    EXPECT_EQ(t[0], 7.0f + (4.0f - 7.0f) * 0.5f);
    EXPECT_EQ(t[2], 9.0f + (6.0f - 9.0f) * 0.5f);
}

TEST_F(AnimNetworkJob, ASingleSelectedInputIsReadInPlace)
{
    CAnimationSampleNode a, b;
    a.handle = handle("a");
    b.handle = handle("b");
    TestCrossFadeNode fade;
    fade.inputs = {&a, &b};
    // The zero weight keeps b out of the program, which is why three operations are expected below
    // and not four.
    fade.weights = {0.5f, 0.0f};
    fade.priorities = {0, 0};
    // Placed above the fade to show which buffer the fade's parent really reads.
    CAnimationRootNode reset;
    reset.input = &fade;
    reset.jointNameIndex = set->getNodeNameIndex(1); // spine
    CAnimationTopNode top;
    top.input = &reset;
    CAnimationNetworkInstance* instance = newInstance(&top);
    evaluate({instance});
    // Program: a, fade, reset. The reset reads a's buffer, not fade's.
    ASSERT_EQ(instance->getOperationCount(), 3);
    const paNetworkProgramRecord* program = instance->getProgram();
    // The fade remains an operation of its own, but with one selected input it passes that input's
    // buffer on instead of copying it.
    EXPECT_EQ(program[2].inputs[0], program[0].output);
    const float* pose = instance->getPoseBuffer(0);
    const float* spine = pose + spineSlot() * 4;
    EXPECT_EQ(spine[3], 1.0f) << "the reset joint is identity";
    // The reset touched spine alone: root still has x = 1 from clip "a".
    EXPECT_EQ(pose[rootTranslationSlot() * 4], 1.0f) << "the rest is a's pose";
}

TEST_F(AnimNetworkJob, ASharedNodeIsOneOperationBeforeBothParents)
{
    // Left and right take the same two samples in opposite slots, so the order found below cannot
    // come from slot order alone.
    CAnimationSampleNode shared, other;
    shared.handle = handle("a");
    other.handle = handle("b");
    CAnimationBlendNode left, right, join;
    left.setInput(0, &shared);
    left.setInput(1, &other);
    left.setWeight(0, 1.0f);
    left.setWeight(1, 1.0f);
    right.setInput(0, &other);
    right.setInput(1, &shared);
    right.setWeight(0, 1.0f);
    right.setWeight(1, 1.0f);
    join.setInput(0, &left);
    join.setInput(1, &right);
    join.setWeight(0, 1.0f);
    join.setWeight(1, 1.0f);
    CAnimationTopNode top;
    top.input = &join;
    CAnimationNetworkInstance* instance = newInstance(&top);
    ASSERT_TRUE(instance->rebuildProgram());
    // Shared, other, left, right and join. Visiting the samples once per parent would give seven.
    ASSERT_EQ(instance->getOperationCount(), 5);
    // Node records run from the root down and the program runs the other way, so the last record
    // is operation 0. The lambda turns a node into its place in execution order; join, at record
    // 0, comes out as 4.
    const auto position = [&](const CAnimationNode* node) {
        for (int32_t i = 0; i < instance->getOperationCount(); ++i)
            if (instance->getNodeRecords()[instance->getOperationCount() - 1 - i].node == node)
                return i;
        return -1;
    };
    EXPECT_LT(position(&shared), position(&left));
    EXPECT_LT(position(&shared), position(&right));
    EXPECT_LT(position(&left), position(&join));
    EXPECT_EQ(position(&join), 4);
}

TEST_F(AnimNetworkJob, OverBudgetOrOutOfScratchTheLastPoseIsWrittenAgain)
{
    CAnimationSampleNode a;
    a.handle = handle("a");
    TestCrossFadeNode fade;
    fade.inputs = {&a};
    fade.weights = {1.0f};
    fade.priorities = {0};
    CAnimationTopNode top;
    top.input = &fade;
    CAnimationNetworkInstance* instance = newInstance(&top);
    evaluate({instance});
    float posed[16];
    // The pose of the one good evaluation, kept to compare with after each kick that is skipped.
    std::memcpy(posed, local("spine"), 64);
    float sentinel[16];
    animtest::NetworkScene::buildMatrix(9, sentinel);

    struct Case {
        const char* what;
        int32_t dataSize;
        int32_t extraBlockBytes;
    };
    // The first case has fade alone claim the entire budget, on top of which the sample's clip
    // data comes. The second asks for a parameter block padded by the full size of the scratch
    // area.
    const Case cases[] = {{"over budget", kAnimationNetworkBudget, 0},
                          {"out of scratch", 0, kAnimationScratchBytes}};
    for (const Case& c : cases) {
        fade.dataSize = c.dataSize;
        fade.extraBlockBytes = c.extraBlockBytes;
        a.handle = handle("b"); // would change the pose, were it evaluated
        // Spoils the scene matrix first, so the check below shows that the old pose was written
        // again and not merely left in place.
        nodes.at("spine")->setLocalMatrix(sentinel);
        evaluate({});
        // One in both cases, so the count belongs to the last kick and does not add up over
        // several.
        EXPECT_EQ(group->getSkippedCount(), 1) << c.what;
        // These are the 3 x 3 part of the matrix. Spine's translation is not driven by the pose
        // and still holds the sentinel's.
        for (int32_t e : {0, 1, 2, 4, 5, 6, 8, 9, 10})
            EXPECT_EQ(local("spine")[e], posed[e]) << c.what << ", entry " << e << " (spine has a rotation only)";
        a.handle = handle("a");
    }
}

// Additions and removals are queued, and the listing is checked after the next kick and
// synchronisation. Ownership by a group is tested along the way.
TEST_F(AnimGroup, RemovalsAdditionsAndSecondGroups)
{
    CAnimationSampleNode a;
    a.handle = handle("a");
    CAnimationTopNode top;
    top.input = &a;
    CAnimationNetworkInstance* listed = newInstance(&top);
    CAnimationNetworkInstance* stranger = newInstance(&top);
    CAnimationNetworkInstanceGroup first(manager.get());
    CAnimationNetworkInstanceGroup second(manager.get());
    EXPECT_TRUE(first.addInstance(listed));
    EXPECT_TRUE(first.addInstance(listed)) << "a second listing is queued and ignored";
    first.removeInstance(stranger);
    first.kickInstanceProcessing();
    first.syncInstanceProcessing();
    EXPECT_EQ(first.getInstanceCount(), 1);
    EXPECT_EQ(first.getInstance(0), listed);
    EXPECT_EQ(stranger->getGroup(), nullptr) << "removing an unlisted instance changes nothing";
    // Refused outright rather than queued, as the pending count of 0 confirms.
    EXPECT_FALSE(second.addInstance(listed)) << "one group at most";
    EXPECT_EQ(second.getPendingCount(), 0);
    // Queuing the removal is followed by a full kick and synchronisation before the other group is
    // asked to take the instance.
    first.removeInstance(listed);
    first.kickInstanceProcessing();
    first.syncInstanceProcessing();
    EXPECT_EQ(first.getInstanceCount(), 0);
    EXPECT_TRUE(second.addInstance(listed));
}

TEST_F(AnimGroup, AKickTakesNoPoolRecordAndEvaluatesEachInstanceAsItsCountChanges)
{
    // Each instance samples its own clip, so a job bound to the wrong
    // instance shows in the poses.
    CAnimationSampleNode a, b, c;
    a.handle = handle("a");
    b.handle = handle("b");
    c.handle = handle("c");
    CAnimationTopNode topA, topB, topC;
    topA.input = &a;
    topB.input = &b;
    topC.input = &c;
    CAnimationNetworkInstance* first = newInstance(&topA);
    CAnimationNetworkInstance* second = newInstance(&topB);
    CAnimationNetworkInstance* third = newInstance(&topC);
    // A local that hides the fixture's member of the same name; evaluate() would use the other
    // one.
    CAnimationNetworkInstanceGroup group(manager.get());
    // Every pool record is taken: the group's jobs are its own.
    std::vector<CJob*> taken;
    // Runs until the pool is empty and tryCreateJob returns null, so a kick that needed a pool
    // record could not get one.
    while (CJob* job = manager->tryCreateJob())
        taken.push_back(job);
    struct Step {
        const char* what;
        std::vector<CAnimationNetworkInstance*> add, remove, evaluated;
    };
    // The listed count goes 2, 2, 3, 2, 2, 3. The fifth step keeps the count at two but exchanges
    // an instance, so jobs reused by count must still be bound to the right ones.
    const Step steps[] = {
        {"two", {first, second}, {}, {first, second}},
        {"the same two again", {}, {}, {first, second}},
        {"a third joins", {third}, {}, {first, second, third}},
        {"the first leaves", {}, {first}, {second, third}},
        // As many as the kick before, so the same list: its jobs bound afresh.
        {"the second gives way to the first", {first}, {second}, {third, first}},
        {"the second comes back", {second}, {}, {third, first, second}},
    };
    const auto rootX = [&](const CAnimationNetworkInstance* i) { return i->getPoseBuffer(0)[rootTranslationSlot() * 4]; };
    // Root's x in clips a, b and c, one distinct value for each instance.
    const std::map<const CAnimationNetworkInstance*, float> expected = {{first, 1.0f}, {second, 4.0f}, {third, 7.0f}};
    for (const Step& step : steps) {
        for (CAnimationNetworkInstance* i : step.add)
            group.addInstance(i);
        for (CAnimationNetworkInstance* i : step.remove)
            group.removeInstance(i);
        // No clip holds -1 there. Where it survives the instance was not evaluated, and a pose
        // left from an earlier step cannot pass for a new one.
        for (CAnimationNetworkInstance* i : {first, second, third})
            const_cast<float*>(i->getPoseBuffer(0))[rootTranslationSlot() * 4] = -1.0f;
        group.kickInstanceProcessing();
        group.syncInstanceProcessing();
        EXPECT_EQ(group.getSkippedCount(), 0) << step.what;
        ASSERT_EQ(group.getInstanceCount(), int32_t(step.evaluated.size())) << step.what;
        for (CAnimationNetworkInstance* i : {first, second, third}) {
            // Membership is all that counts here; the order of the evaluated lists is not
            // compared.
            const bool listed = std::count(step.evaluated.begin(), step.evaluated.end(), i) > 0;
            EXPECT_EQ(rootX(i), listed ? expected.at(i) : -1.0f) << step.what;
            EXPECT_FALSE(i->isInFlight()) << step.what;
        }
    }
    EXPECT_EQ(manager->getFreeJobCount(), 0) << "no pool record taken or given back";
    // The records go back before the fixture destroys the manager.
    for (CJob* job : taken)
        manager->deleteJob(job);
    // Three instances are listed at this point. Both removals name the same one and no kick has
    // applied them yet, so the forecast is 3 - 1 = 2.
    group.removeInstance(first);
    group.removeInstance(first);
    EXPECT_EQ(group.countInstancesAtNextKick(), 2) << "a second removal of one instance counts once";
}

TEST_F(AnimGroup, AnInstanceDestroyedInFlightWaitsForItsJobAndLeaves)
{
    CAnimationSampleNode a;
    a.handle = handle("a");
    CAnimationTopNode top;
    top.input = &a;
    // Reached through instances[0] and not through a pointer of its own, since the erase below
    // destroys it.
    newInstance(&top);
    CAnimationNetworkInstance* kept = newInstance(&top);
    CAnimationNetworkInstanceGroup g(manager.get());
    g.addInstance(instances[0].get());
    g.addInstance(kept);
    g.kickInstanceProcessing();
    // Erasing destroys the instance while its job may be running. Kept stays valid because the
    // vector moves only the owning pointers. The group's count must already be 1 before the
    // synchronisation.
    instances.erase(instances.begin()); // in flight
    EXPECT_EQ(g.getInstanceCount(), 1);
    g.syncInstanceProcessing();
    EXPECT_EQ(kept->getStatus(), 1);
}

TEST_F(AnimGroup, APoseQueryInFlightLeavesTheGroupsPosesAlone)
{
    CAnimationSampleNode a, b;
    a.handle = handle("a");
    b.handle = handle("b");
    CAnimationTopNode topA, topB;
    topA.input = &a;
    topB.input = &b;
    CAnimationNetworkInstance* grouped = newInstance(&topA);
    CAnimationNetworkInstance* queried = newInstance(&topB);
    CAnimationNetworkInstanceGroup g(manager.get());
    g.addInstance(grouped);
    g.kickInstanceProcessing();
    // Taken while the group's kick is outstanding, so its blocks are still in the shared area.
    // Resetting or reusing that area now would pull data from under the job.
    const int32_t used = getAnimationScratch().used();
    CAnimationNetworkInstanceGroup idle(manager.get());
    idle.syncInstanceProcessing();
    EXPECT_EQ(getAnimationScratch().used(), used) << "a group that was not kicked leaves the area alone";
    // The query runs to completion between the other group's kick and synchronisation, on the same
    // scene nodes but with a different clip.
    CAnimationNetworkInstanceGroup::evaluateInstanceNow(queried, manager.get());
    EXPECT_EQ(getAnimationScratch().used(), used) << "a pose query uses its own area";
    g.syncInstanceProcessing();
    EXPECT_EQ(grouped->getPoseBuffer(0)[rootTranslationSlot() * 4], 1.0f);
    EXPECT_EQ(queried->getPoseBuffer(0)[rootTranslationSlot() * 4], 4.0f);
    // Both instances drive the same root node. The query wrote 4 there first, and the group's
    // synchronisation then put its own 1 over it, so scene writes follow the order of completion
    // calls.
    EXPECT_EQ(local("root")[12], 1.0f) << "the group synchronised last";
}

using AnimGroupDeathTest = AnimNodes;

// GoogleTest runs suites whose names end in DeathTest ahead of the others. An empty group is
// enough here: a kick without instances still has to be synchronised before the next.
TEST_F(AnimGroupDeathTest, ASecondNativeKickStops)
{
    CAnimationNetworkInstanceGroup g(manager.get());
    g.kickInstanceProcessing();
    // The second kick happens in the death test's child process, so in this process the group has
    // been kicked once and still needs the synchronisation below.
    EXPECT_DEATH(g.kickInstanceProcessing(), "before the last kick's synchronisation");
    g.syncInstanceProcessing();
}

// Building the instance is what stops, before any evaluation. Both weights must be non-zero,
// because an input weighted 0 is left out of the collection and the walk would not come round to x
// again.
TEST_F(AnimGroupDeathTest, ACycleStops)
{
    CAnimationBlendNode x, y;
    x.setInput(0, &y);
    y.setInput(0, &x);
    x.setWeight(0, 1.0f);
    y.setWeight(0, 1.0f);
    CAnimationTopNode top;
    top.input = &x;
    TestCrossFadeNode dummy;
    EXPECT_DEATH(newInstance(&top), "node visits|cycle");
}

} // namespace
