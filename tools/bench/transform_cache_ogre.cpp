// transform_cache_bench's scene-graph peer: OGRE 1.12's scene nodes over the
// bench's tree, the same nodes moved each frame, the root's
// _update(true, false) timed. Built with exceptions, which OGRE's headers
// need; nothing here catches one, so a throw ends the program.
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"

#include "tools/bench/transform_cache_bench.h"

#include <Ogre.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct OgreTree {
    Ogre::SceneNode* root = nullptr;
    std::vector<Ogre::SceneNode*> nodes;
};

// OGRE without a render system or plug-ins: a scene manager is enough for
// its node updates. Kept for the program's life.
OgreTree& ogreTree()
{
    static OgreTree tree = [] {
        OgreTree o;
        BenchTree& t = benchTree();
        // A silent log made first, so that Root writes no file and no console lines.
        auto* logs = new Ogre::LogManager();
        logs->createLog("transform_cache_bench", true, false, true);
        auto* root = new Ogre::Root("", "", "");
        Ogre::SceneManager* scene = root->createSceneManager();
        o.root = scene->getRootSceneNode();
        for (int i = 0; i < kNodes; ++i) {
            const int p = t.parents[size_t(i)];
            Ogre::SceneNode* n = (p < 0 ? o.root : o.nodes[size_t(p)])->createChildSceneNode();
            n->setOrientation(Ogre::Quaternion(Ogre::Radian(t.angles[size_t(i)]), Ogre::Vector3::UNIT_Y));
            n->setPosition(t.offsets[size_t(i)], 0, 0);
            o.nodes.push_back(n);
        }
        o.root->_update(true, false);
        return o;
    }();
    return tree;
}

void transform_ogre_update(benchmark::State& state)
{
    BenchTree& t = benchTree();
    OgreTree& o = ogreTree();
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++frame;
        for (int i : t.moved) {
            Ogre::SceneNode* n = o.nodes[size_t(i)];
            n->setPosition(n->getPosition().x, movedHeight(frame), 0);
        }
        state.ResumeTiming();
        o.root->_update(true, false);
        benchmark::DoNotOptimize(o.nodes[kNodes - 1]->_getDerivedPosition());
    }
    // The trees must agree, or the row times different work: the last
    // node's world position after the same frame on both.
    moveSome(t, frame);
    t.cache->updateAll();
    const float* world = t.cache->worldMatrix(t.nodes[kNodes - 1]->getTransformSlot());
    const Ogre::Vector3 derived = o.nodes[kNodes - 1]->_getDerivedPosition();
    if (std::fabs(world[12] - derived.x) + std::fabs(world[13] - derived.y) + std::fabs(world[14] - derived.z) > 1e-2f)
        state.SkipWithError("OGRE's tree does not match the cache's");
    state.counters["ns_per_node"] =
        benchmark::Counter(double(state.iterations()) * kNodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(transform_ogre_update)->Unit(benchmark::kMicrosecond);

} // namespace
