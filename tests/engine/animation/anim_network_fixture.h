#pragma once
// A skeleton in a scene for the network tests: an animation set loaded
// through its manager, a provider over it, and a database whose nodes carry
// the skeleton's names as nicknames, with their build-time local matrices. A test kind-1 node (priority
// cross-fade) stands for the body channel's nodes, with a data size and an
// extra block size a test can raise past the budget or the scratch area.
#include "engine/animation/graph/CAnimationNode.h"
#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paMatrix.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/fake_blob_source.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace animtest {

// Kind 1 over any number of inputs: n weights, then n priorities.
class TestCrossFadeNode final : public CAnimationNode {
public:
    int32_t getParameterBlockSize(const CAnimationProvider*) const override { return blockSize(); }
    int32_t getDataSize(const CAnimationProvider*) const override { return dataSize; }
    void* buildParameterBlock(const CAnimationProvider*, paAnimationScratch* scratch, int32_t* size) const override
    {
        paParameterBlockHeader* block = allocParameterBlock(scratch, blockSize() + extraBlockBytes, 0);
        if (!block) {
            *size = -1;
            return nullptr;
        }
        const int32_t n = int32_t(inputs.size());
        float* w = reinterpret_cast<float*>(blockParameters(block));
        int32_t* p = reinterpret_cast<int32_t*>(w + n);
        for (int32_t i = 0; i < n; ++i) {
            w[i] = weights[size_t(i)];
            p[i] = priorities[size_t(i)];
        }
        *size = blockSize() + extraBlockBytes;
        return block;
    }
    void collect(paAnimationNodeList& list, int32_t flags) override
    {
        list.append(this, isCollectActive(flags));
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i])
                inputs[i]->collect(list, withCollectActive(flags, isCollectActive(flags) && weights[i] > 0.0f));
    }
    int32_t getInputCount() const override { return int32_t(inputs.size()); }
    CAnimationNode* getInput(int32_t i) const override
    {
        return i >= 0 && i < int32_t(inputs.size()) ? inputs[size_t(i)] : nullptr;
    }
    void writeState(paByteStream&) const override {}
    void readState(paByteStream&, CAnimationStateBlend&, const CAnimationProvider*) override {}
    void markStateAbsent() override {}
    void propagateDepth(int32_t) override {}
    int32_t getOperationKind() const override { return kOperationPriorityCrossFade; }

    std::vector<CAnimationNode*> inputs;
    std::vector<float> weights;
    std::vector<int32_t> priorities;
    int32_t dataSize = 0;
    int32_t extraBlockBytes = 0;

private:
    int32_t blockSize() const { return (16 + 8 * int32_t(inputs.size()) + 15) & ~15; }
};

class NetworkScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        loader.setObjectFactory(&CAnimationSet::create);
        getAnimationScratch().create(kAnimationScratchBytes);
    }
    void TearDown() override
    {
        instances.clear();
        provider.reset();
        for (CIBlob* set : loaded)
            loader.unload(set);
        for (uint32_t handle : databases)
            PDatabase::destroy(handle);
        getAnimationScratch().reset();
        PSceneLibrary::shutdown();
    }

    // Loads the set, adds it to a new provider as master, and builds a
    // database with a node per skeleton node (chained, each under the last)
    // whose local matrix is buildMatrix(i).
    void loadSkeleton(const animblob::Set& description)
    {
        loadSet(description);
        root = makeScene(description, &nodes);
    }

    // The set and its provider alone, for a test that brings its own scene.
    void loadSet(const animblob::Set& description)
    {
        source.add("skeleton", {animblob::writeSet(description), {}, 0});
        CIBlob* object = loader.load("skeleton");
        loaded.push_back(object);
        set = static_cast<CAnimationSet*>(object);
        while (!set->isLoaded())
            loader.update();
        provider = std::make_unique<CAnimationProvider>();
        provider->addAnimationSet(set);
    }

    PNode* makeScene(const animblob::Set& description, std::map<std::string, PNode*>* names)
    {
        const uint32_t handle = PDatabase::create(("scene" + std::to_string(databases.size())).c_str(), nullptr);
        databases.push_back(handle);
        PDatabase* db = PDatabase::find(handle);
        PResult result;
        PNode* top = asNode(db->createAndAdd(&PTypes::NODE, "sceneRoot", &result));
        PNode* parent = top;
        for (size_t i = 0; i < description.nodes.size(); ++i) {
            PNode* node = asNode(db->createAndAdd(&PTypes::NODE, description.nodes[i].name.c_str(), &result));
            float m[16];
            buildMatrix(int32_t(i), m, (description.nodes[i].flags & 4) != 0);
            node->setLocalMatrix(m);
            node->setNickname(description.nodes[i].name.c_str());
            parent->addChild(node);
            parent = node;
            (*names)[description.nodes[i].name] = node;
        }
        return top;
    }

    // A rotation about a tilted axis, a per-axis scale (for a node with a
    // scale channel: the others are posed without one) and a translation.
    static void buildMatrix(int32_t i, float m[16], bool scaled = true)
    {
        const vec3 axis = normalize3(vec3(0.3f, 1.0f, 0.2f * float(i % 3)));
        makeAxisAngleMatrix(m, axis, 0.1f + 0.05f * float(i));
        const vec3 s = scaled ? vec3(1.0f + 0.1f * float(i % 4), 1.0f, 0.9f) : vec3(1.0f, 1.0f, 1.0f);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c)
                m[r * 4 + c] *= (r == 0 ? s.x : r == 1 ? s.y : s.z);
        m[12] = float(i);
        m[13] = 0.5f;
        m[14] = -float(i) * 0.25f;
    }

    CAnimationNetworkInstance* newInstance(CAnimationTopNode* top)
    {
        instances.push_back(std::make_unique<CAnimationNetworkInstance>());
        CAnimationNetworkInstance* instance = instances.back().get();
        EXPECT_TRUE(instance->init(provider.get(), top, root));
        return instance;
    }

    const float* local(const char* name) { return nodes.at(name)->getLocalMatrix(); }

    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"anim network test"};
    CAnimationManager loader{&source, &notifier};
    std::vector<CIBlob*> loaded;
    std::vector<uint32_t> databases;
    CAnimationSet* set = nullptr;
    std::unique_ptr<CAnimationProvider> provider;
    std::map<std::string, PNode*> nodes;
    PNode* root = nullptr;
    std::vector<std::unique_ptr<CAnimationNetworkInstance>> instances;
};

// A job manager whose queue 1 has the given number of workers.
inline std::unique_ptr<CJobManager> makeJobManager(int32_t workers)
{
    const CJobQueueConfig queues[CJobManager::kQueueCount] = {{1, 0}, {workers, 1}};
    return std::make_unique<CJobManager>(queues, 1024, 256);
}

} // namespace animtest
