// Placing a model: one instance of a 60-joint skinned model file into a
// scene database (the tree copy with its skin node, joints and shader
// instance per instance, the object list, the root into the scene), the
// main thread's CPU (aim: at most 0.5 ms). No packaged peer copies a
// scene-graph file's tree this way, so the row stands alone.
//
// The row registers itself: built alone it is model_instance_bench (with
// Google Benchmark's own main); its source may also join another benchmark
// program's sources.
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkeleton.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/model/CModel.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr uint32_t kModelJoints = 60;

// The file's database: a root, the joints in a chain below it (each its
// parent's first child), and the skin node over them with its skeleton and
// shader instance.
PDatabase* skinnedModelFile()
{
    PDatabase* file = PDatabase::find(PDatabase::create("bench_skinned", nullptr));
    auto* root = static_cast<PNode*>(file->createAndAdd(&PTypes::ROOTNODE, "root", nullptr));
    file->addRootNode(root);
    auto* skin = asSkinNode(file->createAndAdd(&PTypes::SKINNODE, "skin", nullptr));
    auto* skeleton = asSkeleton(file->createAndAdd(&PTypes::SKELETON, "skeleton", nullptr));
    auto* group = file->createAndAdd(&PTypes::SHADERGROUP, "skinned", nullptr);
    auto* shader = static_cast<PShaderInstance*>(file->createAndAdd(&PTypes::SHADERINSTANCE, "skin_fx", nullptr));
    shader->setShaderGroup(static_cast<PShaderGroup*>(group), plainCloneContext());
    skeleton->setMatrixCount(kModelJoints);
    skin->setJointCount(kModelJoints);
    skin->setSkeleton(skeleton, plainCloneContext());
    PNode* parent = root;
    for (uint32_t j = 0; j < kModelJoints; ++j) {
        PJointNode* joint = asJointNode(file->createAndAdd(&PTypes::JOINTNODE, ("joint" + std::to_string(j)).c_str(),
                                                           nullptr));
        parent->addChild(joint);
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.1f, 0, 1};
        joint->setLocalMatrix(m);
        skin->setJoint(j, joint, plainCloneContext());
        parent = joint;
    }
    PRenderStreamInstance* draw = file->createRenderStreamInstance("skin_draw");
    draw->setShaderInstance(shader, false);
    skin->addRenderInstance(draw);
    root->addChild(skin);
    while (PDatabase::resolveAllLinks(false) == 0) {
    }
    return file;
}

void BM_InstanceSkinnedModel(benchmark::State& state)
{
    const bool started = !PSceneLibrary::isInitialised();
    if (started)
        PSceneLibrary::initialise(PSceneLibrarySettings{});
    PDatabase* file = skinnedModelFile();
    const uint32_t sceneHandle = PDatabase::create("bench_scene", nullptr);
    PDatabase* scene = PDatabase::find(sceneHandle);
    auto* container = static_cast<PNode*>(scene->createAndAdd(&PTypes::NODE, "childContainer", nullptr));
    int32_t listed = 0;
    for (auto _ : state) {
        CModel* model = new CModel();
        if (!model->instance(file, scene, container)) {
            state.SkipWithError("the model was not placed");
            model->destroy();
            break;
        }
        listed = model->getObjectCount();
        state.PauseTiming();
        model->releaseLinks();
        model->destroy();
        // As a frame's matrix update does: released slots are compacted, so
        // the scene does not grow from one placement to the next.
        scene->getTransformCache()->updateAll();
        state.ResumeTiming();
    }
    state.counters["listed"] = listed;
    PDatabase::destroy(sceneHandle);
    PDatabase::destroy(file->getHandle());
    if (started)
        PSceneLibrary::shutdown();
}
BENCHMARK(BM_InstanceSkinnedModel)->Unit(benchmark::kMicrosecond);

} // namespace
