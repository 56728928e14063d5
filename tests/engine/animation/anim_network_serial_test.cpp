// The animation network job against a serial evaluator written here: 30
// seeded random acyclic graphs of sample, two-input, layer, root and kind-1
// nodes over a 60-channel skeleton, run through groups on 1, 2 and 4
// workers, give the same pose bits and local matrices as a plain recursive
// evaluation of the same graph.
#include "engine/animation/clips/CAnimation.h"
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

#include <cstring>
#include <optional>
#include <random>

namespace {

using animtest::TestCrossFadeNode;
using Pose = std::vector<float>;

constexpr int32_t kNodes = 20; // 60 channels

// Builds the skeleton and five clips from the generator alone, so a fixed seed gives the same data
// each time. Each clip animates only some of the joints, which leaves channels for the default
// pose to fill.
animblob::Set randomSkeleton(std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    animblob::Set s;
    for (int32_t n = 0; n < kNodes; ++n)
        s.nodes.push_back({"joint" + std::to_string(n), 7});
    // Indexed by joint and clip number modulo 3. Joints advance by two within a clip, so every
    // clip mixes all three formats for rotations and for translations.
    const int32_t rotationFormats[] = {16, 4, 6};
    const int32_t vectorFormats[] = {16, 4, 6};
    for (int32_t c = 0; c < 5; ++c) {
        animblob::Clip clip;
        clip.name = "clip" + std::to_string(c);
        clip.duration = 1.0f + 0.5f * float(c);
        clip.sampleRate = 30;
        // One key more than the number of intervals, with the extra half rounding to nearest
        // before truncation. A duration of 1.0 gives 31.5, so 31 keys, the last at 30/30 s.
        clip.keyCount = uint16_t(clip.duration * 30.0f + 1.5f);
        // Clip c starts at joint c and takes every second one: clip 0 has 0, 2 to 18, clip 1 has
        // 1, 3 to 19, and clip 4 has 4, 6 to 18.
        for (int32_t n = c; n < kNodes; n += 2) {
            const std::string node = "joint" + std::to_string(n);
            animblob::Channel rotation;
            rotation.node = node;
            rotation.kind = animblob::Rotation;
            rotation.format = rotationFormats[(n + c) % 3];
            animblob::Channel translation;
            translation.node = node;
            translation.kind = animblob::Translation;
            translation.format = vectorFormats[(n + 2 * c) % 3];
            translation.range = 2.0f;
            const float ax = unit(rng), ay = unit(rng), az = unit(rng);
            for (uint16_t k = 0; k < clip.keyCount; ++k) {
                const float t = float(k) / 30.0f;
                // The w term is at least 1 before normalising, so the length can never be zero.
                quat q = normalizeQ(quat(ax * t, ay, az * (1.0f - t), 1.0f + t));
                rotation.values.push_back({q.x, q.y, q.z, q.w});
                translation.values.push_back({ax * t, ay * 0.5f, az - t * 0.3f, 0});
            }
            clip.channels.push_back(rotation);
            clip.channels.push_back(translation);
            // A constant channel holds one value and no keys, so these joints exercise the
            // constant slots of the channel map while the others go through the keyed ones.
            if (n % 3 == 0) {
                animblob::Channel scale;
                scale.node = node;
                scale.kind = animblob::Scale;
                scale.constant = true;
                scale.values = {{1.0f + 0.1f * ax, 1.0f, 1.0f - 0.1f * az, 0}};
                clip.channels.push_back(scale);
            }
        }
        s.clips.push_back(clip);
    }
    return s;
}

// One random graph: the nodes it owns and its root.
struct Graph {
    // Nodes refer to each other by raw pointer. Owning each through a unique_ptr keeps its address
    // fixed while these vectors grow.
    std::vector<std::unique_ptr<CAnimationSampleNode>> samples;
    std::vector<std::unique_ptr<CAnimationBlendNode>> blends;
    std::vector<std::unique_ptr<CAnimationLayerNode>> layers;
    std::vector<std::unique_ptr<CAnimationRootNode>> roots;
    std::vector<std::unique_ptr<TestCrossFadeNode>> fades;
    CAnimationTopNode top;
};

// Counts paths and not distinct nodes: a blend with the same sample on both inputs gives 1 + 1 + 1
// = 3 visits for two nodes. It ends only because the graphs have no cycles.
int32_t visits(const CAnimationNode* node)
{
    int32_t n = 1;
    for (int32_t i = 0; i < node->getInputCount(); ++i)
        if (const CAnimationNode* input = node->getInput(i))
            n += visits(input);
    return n;
}

// Holds both sides of the comparison. buildGraph makes a random graph, evaluate computes its pose
// by plain recursion, and runOn sends thirty such graphs through a group and compares the two bit
// by bit.
class AnimNetworkSerial : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        std::mt19937 rng(90);
        description = randomSkeleton(rng);
        loadSkeleton(description);
        // Weights step through 0, 0.25, 0.5, 0.75 and 1 along the joints, shifted by one for each
        // class. Joint 3 in class 2 gets 5 % 5 = 0, so every class leaves some joints out.
        for (int32_t c = 0; c < 4; ++c) {
            const std::string name = "class" + std::to_string(c);
            classes.registerJointClass(set, name.c_str());
            for (int32_t n = 0; n < kNodes; ++n)
                classes.setJointWeight(set, name.c_str(), ("joint" + std::to_string(n)).c_str(),
                                       float((n + c) % 5) * 0.25f);
        }
    }

    // Leaves are made first, and each inner node picks its inputs from the nodes already made, so
    // no cycle can form. A node may be picked more than once, which gives shared inputs, or not at
    // all.
    void buildGraph(std::mt19937& rng, Graph& g)
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<CAnimationNode*> made;
        const auto weight = [&] {
            const float w = unit(rng);
            return w < 0.25f ? 0.0f : w; // some inputs weigh nothing
        };
        const int32_t leaves = 2 + int32_t(rng() % 5);
        for (int32_t i = 0; i < leaves; ++i) {
            auto s = std::make_unique<CAnimationSampleNode>();
            // One draw in six gives handle -1, a sample without a clip, whose consumers then have
            // to cope with a null input.
            const int32_t clip = int32_t(rng() % 6);
            s->handle = clip == 5 ? -1 : provider->getAnimationHandle(("clip" + std::to_string(clip)).c_str());
            // Times run up to 2 s, past the end of clip 0 at 1.0 s and clip 1 at 1.5 s.
            s->time = unit(rng) * 2.0f;
            made.push_back(s.get());
            g.samples.push_back(std::move(s));
        }
        const auto pick = [&] { return made[rng() % made.size()]; };
        const int32_t inner = 1 + int32_t(rng() % 7);
        for (int32_t i = 0; i < inner; ++i) {
            CAnimationNode* node = nullptr;
            switch (rng() % 4) {
            case 0: {
                auto b = std::make_unique<CAnimationBlendNode>();
                b->setInput(0, pick());
                b->setInput(1, pick());
                b->setWeight(0, weight());
                b->setWeight(1, weight());
                node = b.get();
                g.blends.push_back(std::move(b));
                break;
            }
            case 1: {
                auto l = std::make_unique<CAnimationLayerNode>();
                l->init(provider.get(), &classes, 3);
                const int32_t count = 1 + int32_t(rng() % 3);
                for (int32_t k = 0; k < count; ++k)
                    l->setInput(k, pick());
                // Input 0 is the base and gets neither weight nor class. The others are set even
                // where no input was wired, so the weights do not depend on count.
                for (int32_t k = 1; k < 3; ++k) {
                    l->setWeight(k, weight() * 1.5f);
                    const uint32_t which = rng() % 5; // 4: no class
                    l->setJointClassByHash(
                        k, which < 4 ? paString::fromCString(("class" + std::to_string(which)).c_str()).hash() : 0);
                }
                node = l.get();
                g.layers.push_back(std::move(l));
                break;
            }
            case 2: {
                auto r = std::make_unique<CAnimationRootNode>();
                r->input = pick();
                r->jointNameIndex = set->getNodeNameIndex(int32_t(rng() % kNodes));
                node = r.get();
                g.roots.push_back(std::move(r));
                break;
            }
            default: {
                auto f = std::make_unique<TestCrossFadeNode>();
                const int32_t count = 1 + int32_t(rng() % 5);
                for (int32_t k = 0; k < count; ++k) {
                    f->inputs.push_back(pick());
                    // 0.005 lies above zero but below the 0.01 cutoff in evaluate, so such an
                    // input is active and yet not selected.
                    f->weights.push_back(unit(rng) < 0.2f ? 0.005f : weight());
                    // Three priority values over as many as five inputs make ties common, and a
                    // count of five can exceed the four that evaluate selects.
                    f->priorities.push_back(int32_t(rng() % 3));
                }
                node = f.get();
                g.fades.push_back(std::move(f));
                break;
            }
            }
            // Added only after its inputs were picked, so a node cannot become its own input.
            made.push_back(node);
        }
        g.top.input = made.back();
    }

    // The recursive evaluation: nullopt where the job's buffer is null.
    std::optional<Pose> evaluate(const CAnimationNode* node, bool active, const Pose& defaults)
    {
        const int32_t channels = set->getChannelCount();
        // Kinds are 1 for rotation, 2 for translation and 4 for scale, as the sampling code below
        // shows. Each channel takes four floats in the pose whatever its kind.
        const auto kindOf = [&](int32_t c) { return set->getChannelKind(c); };
        // Rotations become (0, 0, 0, 1), translations all zeros and scales all ones. The fourth
        // float matters too, because the poses are compared as raw bytes.
        const auto identity = [&] {
            Pose p(size_t(channels) * 4);
            for (int32_t c = 0; c < channels; ++c) {
                const float v = kindOf(c) == 4 ? 1.0f : 0.0f;
                p[c * 4] = p[c * 4 + 1] = p[c * 4 + 2] = v;
                p[c * 4 + 3] = kindOf(c) == 2 ? 0.0f : 1.0f;
            }
            return p;
        };
        // The output may be the same memory as a: slerp finishes before anything is written, and
        // the linear case reads a[i] before storing out[i]. Keep the form a + (b - a) * t, since
        // an equivalent formula can round differently and fail the bit comparison.
        const auto blend = [&](float* out, const float* a, const float* b, float t, int32_t kind) {
            if (kind == 1) {
                const quat q = slerpQ(t, quat(a[0], a[1], a[2], a[3]), quat(b[0], b[1], b[2], b[3]));
                out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
            } else {
                for (int32_t i = 0; i < 4; ++i)
                    out[i] = a[i] + (b[i] - a[i]) * t;
            }
        };
        if (auto* s = dynamic_cast<const CAnimationSampleNode*>(node)) {
            // A sample without a clip is evaluated only as the graph's root.
            if (!active || (s->handle < 0 && node != m_root))
                return std::nullopt;
            // Starting from the defaults gives channels the clip does not animate their default
            // value.
            Pose p = defaults;
            const CAnimation* clip = provider->getAnimationByHandle(s->handle);
            if (!clip)
                return p;
            const paChannelMap* map = provider->getChannelMap(s->handle);
            // A negative slot means the clip's channel has no place in the pose and is skipped.
            // The copy of 16 bytes is one channel of four floats.
            for (int32_t c = 0; c < clip->getConstantChannelCount(); ++c)
                if (map->constantPoseSlots[c] >= 0)
                    std::memcpy(&p[map->constantPoseSlots[c] * 4], clip->getConstantValues() + c * 16, 16);
            for (int32_t c = 0; c < clip->getKeyedChannelCount(); ++c) {
                const int32_t slot = map->keyedPoseSlots[c];
                if (slot < 0)
                    continue;
                const int32_t kind = clip->getKeyedChannel(c).kind;
                float* out = &p[slot * 4];
                if (kind == 1) {
                    const quat q = clip->evaluateRotation(c, s->time);
                    out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
                } else {
                    const vec3 v = kind == 2 ? clip->evaluateTranslation(c, s->time) : clip->evaluateScale(c, s->time);
                    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = kind == 4 ? 1.0f : 0.0f;
                }
            }
            return p;
        }
        // An inactive node gives null before its inputs are looked at. A null node passed with
        // active false also ends here, ahead of any dereference.
        if (!active)
            return std::nullopt;
        if (auto* r = dynamic_cast<const CAnimationRootNode*>(node)) {
            std::optional<Pose> in = evaluate(r->input, active && r->input, defaults);
            if (!in)
                return std::nullopt;
            // Every channel of the named joint stays at identity, and the other channels are
            // copied unchanged from the input.
            Pose p = identity();
            for (int32_t c = 0; c < channels; ++c)
                if (set->getChannelJointNameIndex(c) != r->jointNameIndex)
                    std::memcpy(&p[c * 4], &(*in)[c * 4], 16);
            return p;
        }
        if (auto* b = dynamic_cast<const CAnimationBlendNode*>(node)) {
            const float w0 = b->getWeight(0), w1 = b->getWeight(1);
            std::optional<Pose> a = evaluate(b->getInput(0), w0 > 0.0f, defaults);
            std::optional<Pose> c = evaluate(b->getInput(1), w1 > 0.0f, defaults);
            // With both weights zero this returns a, which was evaluated as inactive and is null,
            // so the division below never sees a zero sum.
            if (w1 == 0.0f)
                return a;
            if (w0 == 0.0f)
                return c;
            // An input can be null despite a positive weight. The other one is then passed on
            // unblended, or null if both are missing.
            if (!a || !c)
                return a ? a : c;
            Pose p = *a;
            // The second weight is taken as a share of the sum: weights 0.5 and 0.25 give 0.25 /
            // 0.75, a third of the way from a to c.
            for (int32_t ch = 0; ch < channels; ++ch)
                blend(&p[ch * 4], &(*a)[ch * 4], &(*c)[ch * 4], w1 / (w0 + w1), kindOf(ch));
            return p;
        }
        if (auto* l = dynamic_cast<const CAnimationLayerNode*>(node)) {
            const int32_t n = l->getInputCount();
            std::vector<std::optional<Pose>> in;
            for (int32_t k = 0; k < n; ++k)
                in.push_back(l->getInput(k) ? evaluate(l->getInput(k), k == 0 || l->getWeight(k) > 0.0f, defaults)
                                            : std::nullopt);
            // A lone input passes straight through and may be null, whereas two or more inputs
            // always give a pose, starting from identity if the base is null.
            if (n < 2)
                return in[0];
            Pose p = in[0] ? *in[0] : identity();
            const float* table = l->getWeightTable();
            for (int32_t k = 1; k < n; ++k) {
                if (!in[size_t(k)])
                    continue;
                // The table's first four floats are skipped, and the rows follow from input 1 on,
                // each getRowLength() * 4 floats long. Input 2 therefore starts at 4 +
                // getRowLength() * 4.
                const float* row = table + 4 + (k - 1) * l->getRowLength() * 4;
                for (int32_t c = 0; c < channels; ++c) {
                    // The joint's class weight scales the layer's weight, so 0.5 and 0.4 blend by
                    // 0.2. A product of zero leaves the channel as the lower layers made it.
                    const float f = row[set->getChannelWeightSlot(c)] * l->getWeight(k);
                    if (f > 0.0f)
                        blend(&p[c * 4], &p[c * 4], &(*in[size_t(k)])[c * 4], f, kindOf(c));
                }
            }
            return p;
        }
        auto* f = dynamic_cast<const TestCrossFadeNode*>(node);
        // Takes the first four inputs weighing more than 0.01, in input order, so a fifth is
        // dropped whatever its priority. Each is inserted by rising priority, with ties kept in
        // input order: priorities 2, 0, 1, 0 give the order 1, 3, 2, 0.
        std::vector<int32_t> selected;
        for (size_t i = 0; i < f->inputs.size() && selected.size() < 4; ++i)
            if (f->weights[i] > 0.01f) {
                auto at = selected.end();
                while (at != selected.begin() && f->priorities[size_t(*(at - 1))] > f->priorities[i])
                    --at;
                selected.insert(at, int32_t(i));
            }
        std::vector<std::optional<Pose>> in;
        for (size_t i = 0; i < f->inputs.size(); ++i)
            in.push_back(evaluate(f->inputs[i], f->weights[i] > 0.0f, defaults));
        // A single selected input is returned as it is, with its weight ignored and null passed
        // on. With none selected the result is the identity pose and not null.
        if (selected.size() == 1)
            return in[size_t(selected[0])];
        Pose p = identity();
        if (selected.empty())
            return p;
        if (in[size_t(selected[0])])
            p = *in[size_t(selected[0])];
        // Weights are not normalised here. Each input is blended over the result so far by its own
        // weight, so later ones, with higher priority, cover earlier ones. The first input's
        // weight plays no part.
        for (size_t s = 1; s < selected.size(); ++s) {
            const auto& input = in[size_t(selected[s])];
            if (!input)
                continue;
            for (int32_t c = 0; c < channels; ++c)
                blend(&p[c * 4], &p[c * 4], &(*input)[c * 4], f->weights[size_t(selected[s])], kindOf(c));
        }
        return p;
    }

    // The seed is fixed, so every worker count gets the same thirty graphs.
    void runOn(int32_t workers)
    {
        std::unique_ptr<CJobManager> manager = animtest::makeJobManager(workers);
        std::mt19937 rng(1000);
        // Declared before the instances in list, so the graphs are destroyed after the instances
        // that were given their top nodes.
        std::vector<std::unique_ptr<Graph>> graphs;
        std::vector<std::map<std::string, PNode*>> scenes(30), twins(30);
        std::vector<std::unique_ptr<CAnimationNetworkInstance>> list;
        CAnimationNetworkInstanceGroup group(manager.get());
        while (graphs.size() < 30) {
            auto g = std::make_unique<Graph>();
            buildGraph(rng, *g);
            // Shared inputs can multiply the number of paths, so graphs above 40 visits are
            // dropped. The generator has moved on by then, so the retry draws a different graph,
            // and the same ones are dropped on every call.
            if (visits(g->top.input) > 40)
                continue;
            const size_t i = graphs.size();
            PNode* sceneRoot = makeScene(description, &scenes[i]);
            // The twin starts with the same names and matrices as the scene, so nodes the pose
            // does not change compare equal as well.
            makeScene(description, &twins[i]);
            auto instance = std::make_unique<CAnimationNetworkInstance>();
            ASSERT_TRUE(instance->init(provider.get(), &g->top, sceneRoot));
            group.addInstance(instance.get());
            list.push_back(std::move(instance));
            graphs.push_back(std::move(g));
        }
        group.kickInstanceProcessing();
        group.syncInstanceProcessing();
        ASSERT_EQ(group.getSkippedCount(), 0);
        const int32_t channels = set->getChannelCount();
        for (size_t i = 0; i < graphs.size(); ++i) {
            const Pose defaults(list[i]->getDefaultPose(), list[i]->getDefaultPose() + channels * 4);
            // evaluate compares samples with m_root, so it has to be set for each graph before the
            // call.
            m_root = graphs[i]->top.input;
            const std::optional<Pose> expected = evaluate(graphs[i]->top.input, true, defaults);
            // Status 1 stands for a pose and 0 for a null result, so a graph that yields nothing
            // must do so on both sides.
            ASSERT_EQ(list[i]->getStatus(), expected ? 1 : 0) << "graph " << i << " on " << workers;
            if (!expected)
                continue;
            EXPECT_EQ(std::memcmp(list[i]->getPoseBuffer(0), expected->data(), size_t(channels) * 16), 0)
                << "graph " << i << " on " << workers << " workers";
            // The same pose through the top node onto a twin scene.
            std::vector<PNode*> twinNodes;
            // Listed in the description's order, the same order in which makeScene created the
            // nodes.
            for (const animblob::Node& n : description.nodes)
                twinNodes.push_back(twins[i].at(n.name));
            const paPoseTarget target{set, twinNodes.data(), int32_t(twinNodes.size()),
                                      twinNodes[0]->getDatabase()->getHandle()};
            graphs[i]->top.consumeResult(target, expected->data());
            for (const animblob::Node& n : description.nodes)
                EXPECT_EQ(std::memcmp(scenes[i].at(n.name)->getLocalMatrix(), twins[i].at(n.name)->getLocalMatrix(), 64),
                          0)
                    << "graph " << i << ", " << n.name;
        }
        list.clear();
    }

    animblob::Set description;
    CJointClassSet classes;
    // The node that evaluate treats as the current graph's root. It points into graphs that live
    // only as long as one runOn call.
    const CAnimationNode* m_root = nullptr;
};

TEST_F(AnimNetworkSerial, MatchesASerialEvaluatorOnOneTwoAndFourWorkers)
{
    // A failed ASSERT inside runOn leaves only that call, so the remaining worker counts still
    // run.
    for (int32_t workers : {1, 2, 4})
        runOn(workers);
}

} // namespace
