#pragma once
// What the animation benchmarks share: a player-shaped skeleton's clip
// channels, a scene per player, the set loaded from its bytes, and the peer
// pass that runs a frame's networks through oneTBB's parallel_for instead
// of the job queue.
#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/text/paString.h"
#include "engine/scene/nodes/PNode.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PElementTypes.h"
#include "tools/blobpack/animblob.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cmath>
#include <string>
#include <vector>

namespace animbench {

// A rotation that drifts with the key (a and b in -1..1 vary it per node).
inline animblob::Channel rotationChannel(const std::string& node, uint16_t keyCount, float a, float b)
{
    animblob::Channel rotation;
    rotation.node = node;
    rotation.kind = animblob::Rotation;
    rotation.format = 6;
    for (uint16_t k = 0; k < keyCount; ++k) {
        const float t = float(k) / float(keyCount - 1);
        const float x = 0.4f * a * t, y = 0.3f * b, z = 0.2f * (1.0f - t);
        rotation.values.push_back({x, y, z, std::sqrt(1.0f - x * x - y * y - z * z)});
    }
    return rotation;
}

// A database of that name: a model node with the skeleton's nodes chained
// under it, each named by its nickname.
inline PNode* chainedScene(const animblob::Set& description, const std::string& name)
{
    const uint32_t handle = PDatabase::create(name.c_str(), nullptr);
    PDatabase* db = PDatabase::find(handle);
    PResult result;
    PNode* sceneRoot = asNode(db->createAndAdd(&PTypes::NODE, "model", &result));
    PNode* parent = sceneRoot;
    for (const animblob::Node& node : description.nodes) {
        PNode* n = asNode(db->createAndAdd(&PTypes::NODE, node.name.c_str(), &result));
        n->setNickname(node.name.c_str());
        parent->addChild(n);
        parent = n;
    }
    return sceneRoot;
}

// The set read from the bytes (which must outlive it), added to the provider.
inline CAnimationSet* loadSet(std::vector<uint8_t>& bytes, const char* name, CAnimationProvider* provider)
{
    auto* set = static_cast<CAnimationSet*>(CAnimationSet::create(paString::fromCString(name)));
    set->acceptBlob(bytes.data(), uint32_t(bytes.size()));
    set->initialiseFromBlob(bytes.data(), uint32_t(bytes.size()));
    provider->addAnimationSet(set);
    return set;
}

// The peer of a group's kick and synchronisation: the same programs and
// kernels, with the networks' jobs run by parallel_for in the arena.
inline void runWithTbb(tbb::task_arena& arena, CAnimationNetworkInstance* const* networks, int32_t count,
                       CJob* records)
{
    paAnimationScratch& scratch = getAnimationScratch();
    scratch.reset();
    for (int32_t i = 0; i < count; ++i) {
        records[i].reset();
        networks[i]->rebuildProgram();
        networks[i]->buildParameterBlocks(&scratch);
        networks[i]->fillJob(&records[i]);
    }
    arena.execute([&] {
        tbb::parallel_for(0, count, [&](int32_t i) {
            CJob& job = records[i];
            job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
        });
    });
    for (int32_t i = 0; i < count; ++i)
        networks[i]->synchronise();
    scratch.reset();
}

} // namespace animbench
