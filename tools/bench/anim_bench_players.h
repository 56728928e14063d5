#pragma once
// What the animation benchmarks share: a player-shaped skeleton's clip
// channels, a scene per player, the set loaded from its bytes, and the peer
// that runs a frame's networks through oneTBB's parallel_for instead of the
// job queue.
#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/text/paString.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "tools/blobpack/animblob.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cmath>
#include <string>
#include <utility>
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

// The peer of a group's kick and synchronisation over the networks: the
// same programs and kernels, with the networks' jobs run by parallel_for in
// an arena of four threads.
class TbbPeer {
public:
    explicit TbbPeer(std::vector<CAnimationNetworkInstance*> networks)
        : m_networks(std::move(networks)), m_records(m_networks.size())
    {
    }

    void run()
    {
        const int32_t count = int32_t(m_networks.size());
        paAnimationScratch& scratch = getAnimationScratch();
        scratch.reset();
        for (int32_t i = 0; i < count; ++i) {
            m_records[size_t(i)].reset();
            m_networks[size_t(i)]->rebuildProgram();
            m_networks[size_t(i)]->buildParameterBlocks(&scratch);
            m_networks[size_t(i)]->fillJob(&m_records[size_t(i)]);
        }
        m_arena.execute([&] {
            tbb::parallel_for(0, count, [&](int32_t i) {
                CJob& job = m_records[size_t(i)];
                job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
            });
        });
        for (CAnimationNetworkInstance* network : m_networks)
            network->synchronise();
        scratch.reset();
    }

private:
    tbb::task_arena m_arena{4};
    std::vector<CAnimationNetworkInstance*> m_networks;
    std::vector<CJob> m_records;
};

} // namespace animbench
