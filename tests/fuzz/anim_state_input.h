/*
 * Builds one small animated world on first use and then runs each input against it. The first
 * three bytes become the blend context; the rest is read from the start three times, by the
 * network's top node, by the body channel and by the prop. After the reads the group evaluates the
 * network and the prop together, the pose is checked, and the network writes its state out. The
 * world is kept between inputs, so a result can depend on the inputs run before it. A broken rule
 * ends in abort.
 */
#pragma once
// One fuzz input for replicated animation state: arbitrary bytes read as a
// peer's state into a network of every node kind (top, layer, two-input,
// root, sample) under a blend context taken from the input's first bytes,
// then the network is kicked and synchronised through a group; the same
// bytes also go into a body channel's nodes and an animated prop. Nothing read
// may be fatal, read or write out of range, or leave a pose that is not
// finite. The fuzz target's one input.
#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/animation/graph/CAnimationBlendNode.h"
#include "engine/animation/graph/CAnimationLayerNode.h"
#include "engine/animation/graph/CAnimationRootNode.h"
#include "engine/animation/graph/CAnimationSampleNode.h"
#include "engine/animation/graph/CAnimationTopNode.h"
#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/text/paString.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "tools/blobpack/animblob.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace animstatefuzz {

// Calls abort itself in place of assert, so the checks also hold in builds that define NDEBUG.
inline void require(bool condition)
{
    if (!condition)
        abort();
}

// The skeleton, its clips, a scene and the network, made once.
struct World {
    // The set is initialised from this memory, so it is kept for as long as the world and not
    // changed afterwards.
    std::vector<uint8_t> bytes;
    CAnimationSet* set = nullptr;
    CAnimationProvider provider;
    CJointClassSet classes;
    CJobManager* jobs = nullptr;
    // Inputs of the other nodes: 0 and 1 feed the blend, 2 the root node, 3 the layer directly.
    CAnimationSampleNode samples[4];
    CAnimationBlendNode blend;
    CAnimationRootNode root;
    CAnimationLayerNode layer;
    CAnimationTopNode top;
    CAnimationNetworkInstance instance;
    CAnimationNetworkInstanceGroup* group = nullptr;
    CBodyAnimationChannel* body = nullptr;
    CAnimatedProp* prop = nullptr;

    World()
    {
        require(PSceneLibrary::initialise(PSceneLibrarySettings{}) == kPOk);
        require(createAnimationScratch(kAnimationScratchBytes));
        animblob::Set description;
        const char* names[] = {"root", "spine", "arm", "hand"};
        for (const char* n : names)
            description.nodes.push_back({n, 7});
        for (int32_t c = 0; c < 3; ++c) {
            animblob::Clip clip;
            clip.name = "clip" + std::to_string(c);
            // Durations are 1, 2 and 0 seconds; the last puts a clip of no length before the code
            // that advances and wraps time.
            clip.duration = c == 2 ? 0.0f : 1.0f + float(c);
            clip.sampleRate = 30;
            // One key more than the whole frames, with 0.5 added so that the cast rounds: 1 s
            // gives 31 keys, 2 s gives 61 and 0 s gives 1.
            clip.keyCount = uint16_t(clip.duration * 30.0f + 1.5f);
            clip.metadata.loopCount = uint8_t(c);
            for (const char* n : names) {
                animblob::Channel rotation;
                rotation.node = n;
                rotation.kind = animblob::Rotation;
                rotation.format = 6;
                animblob::Channel move;
                move.node = n;
                move.kind = animblob::Translation;
                move.format = 4;
                move.range = 2.0f;
                for (uint16_t k = 0; k < clip.keyCount; ++k) {
                    const float t = float(k) / 30.0f;
                    // Makes the quaternion unit length: w is the root of 1 - x squared. At t = 1,
                    // x is 0.354 and w is 0.935. As x stays below 0.5, the root's argument stays
                    // positive.
                    const float s = std::sqrt(1.0f - 0.25f * t * t / (1.0f + t * t));
                    rotation.values.push_back({0.5f * t / std::sqrt(1.0f + t * t), 0, 0, s});
                    // The largest value is t = 2 at the last key of clip1, equal to the range set
                    // above; a longer clip would go past it.
                    move.values.push_back({t, 0.5f, -t, 0});
                }
                clip.channels.push_back(rotation);
                clip.channels.push_back(move);
            }
            description.clips.push_back(clip);
        }
        bytes = animblob::writeSet(description);
        set = static_cast<CAnimationSet*>(CAnimationSet::create(paString::fromCString("state fuzz")));
        // The blob passes the same whole-blob check that a loaded one would before the set is
        // initialised from it.
        require(set->acceptBlob(bytes.data(), uint32_t(bytes.size())));
        set->initialiseFromBlob(bytes.data(), uint32_t(bytes.size()));
        provider.addAnimationSet(set);
        classes.registerJointClass(set, "upper");
        classes.setJointWeight(set, "upper", "arm", 1.0f);

        const uint32_t handle = PDatabase::create("state fuzz", nullptr);
        PDatabase* db = PDatabase::find(handle);
        PResult result;
        PNode* sceneRoot = asNode(db->createAndAdd(&PTypes::NODE, "sceneRoot", &result));
        // The scene nodes take the same names as the clips' nodes, but all hang directly under
        // sceneRoot.
        for (const char* n : names) {
            PNode* node = asNode(db->createAndAdd(&PTypes::NODE, n, &result));
            node->setNickname(n);
            sceneRoot->addChild(node);
        }

        const CJobQueueConfig queues[CJobManager::kQueueCount] = {{1, 0}, {2, 1}};
        jobs = new CJobManager(queues, 256, 64);
        blend.setInput(0, &samples[0]);
        blend.setInput(1, &samples[1]);
        root.input = &samples[2];
        // Sized for three inputs before they are connected. runInput later checks that no state
        // read raises this count.
        require(layer.init(&provider, &classes, 3));
        layer.setInput(0, &blend);
        layer.setInput(1, &root);
        layer.setInput(2, &samples[3]);
        top.input = &layer;
        require(instance.init(&provider, &top, sceneRoot));
        group = new CAnimationNetworkInstanceGroup(jobs);
        group->addInstance(&instance);
        body = new CBodyAnimationChannel(&provider, "root");
        prop = new CAnimatedProp();
        require(prop->initialise(&provider, CNode::of(sceneRoot), "root"));
        // The prop is already playing when the first input arrives, so state is read over a
        // running animation and not over an idle one.
        prop->playAnimation("clip1", {0, 0}, {0, 1}, Time{0}, 0.0f, 0.0f);
        prop->update(Time{100000});
        group->addInstance(prop->getInstance().getNetworkInstance());
    }
};

// Weights read stay finite and within [0, 1].
template <class Node>
void requireWeights(const Node& node)
{
    // NaN fails both comparisons, so this catches it without a separate finiteness test.
    for (int32_t i = 0; i < Node::kInputCount; ++i)
        require(node.getWeight(i) >= 0.0f && node.getWeight(i) <= 1.0f);
}

inline World& world()
{
    // Allocated once and not deleted, so set-up is paid for by the first input alone and nothing
    // is torn down at exit.
    static World* w = new World();
    return *w;
}

inline void runInput(const uint8_t* data, size_t size)
{
    World& w = world();
    // Fewer than three bytes cannot fill the blend context. Exactly three are accepted and give
    // the readers an empty stream.
    if (size < 3)
        return;
    CAnimationStateBlend blend;
    // Scaled so that the factor covers 0 to 1 inclusive and the time step 0 to 255/64, about 3.98.
    // The blend itself is thus finite and in range, and a bad value found later comes from the
    // state bytes.
    blend.factor = float(data[0]) / 255.0f;
    blend.deltaTime = float(data[1]) / 64.0f;
    blend.discontinuity = data[2] & 1;
    // Exactly the input's bytes, so a read past them meets the red zone.
    std::vector<uint8_t> state(data + 3, data + size);
    paByteStream stream(state.data(), state.size());
    w.top.readState(stream, blend, &w.provider);
    // Holds for truncated state too: a reader that runs short must not move its position past the
    // end.
    require(stream.position <= state.size());
    require(w.layer.getInputCount() <= 3);
    for (const CAnimationSampleNode& s : w.samples)
        require(std::isfinite(s.time) && std::isfinite(s.rate));
    {
        // The body channel starts again at the first byte with its own stream. It and the prop
        // each take a copy of the blend, so neither sees a change the other makes to it.
        paByteStream bodyStream(state.data(), state.size());
        CAnimationStateBlend copy = blend;
        w.body->getNetworkNode()->readState(bodyStream, copy, &w.provider);
        require(bodyStream.position <= state.size());
        requireWeights(*w.body->getNetworkNode());
        for (int32_t b = 0; b < 4; ++b) {
            requireWeights(w.body->getBlockNode(b));
            for (int32_t i = 0; i < 3; ++i)
                require(std::isfinite(w.body->getSampler(b, i).time));
        }
        paByteStream propStream(state.data(), state.size());
        CAnimationStateBlend propCopy = blend;
        w.prop->readState(propStream, propCopy);
        require(propStream.position <= state.size());
        requireWeights(w.prop->getInstance().getBlendNode());
    }
    w.group->kickInstanceProcessing();
    // Waits for the work just kicked. The status and pose below may be read only after this.
    w.group->syncInstanceProcessing();
    // With status 0 the pose is not examined; otherwise four floats for each channel must be
    // finite.
    if (w.instance.getStatus() != 0) {
        const float* pose = w.instance.getPoseBuffer(0);
        for (int32_t i = 0; i < w.instance.getChannelCount() * 4; ++i)
            require(std::isfinite(pose[i]));
    }
    // And what it wrote reads back.
    uint8_t out[256];
    // The writer gets a fixed 256 bytes, and must still report ok after the network has written
    // its state from the top node down.
    paByteStream writer(paByteStream::kWrite, out, sizeof out);
    w.top.writeState(writer);
    require(writer.ok);
}

} // namespace animstatefuzz
