// The impact and wrinkle jobs give the same bits whether one worker or
// four run them, and whatever the main thread helps with.
#include "engine/core/ids/CIdPool.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "game/charrender/wear/CImpactDetection.h"
#include "game/charrender/wear/CWrinkleMap.h"
#include "tests/game/movement/body_detail_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Drives the impact and wrinkle processes through ten steps over eight ids, then hands back the
// raw bytes of their state and result pools for comparison between worker counts. Each step first
// writes joint matrices that depend on nothing but the step and the joint's position in the walk,
// so two runs get the same input. Scripts and native code meet in Lua globals: a run replaces the
// pools left by the run before it, and the test reads the last run's results from there.
class WearJobsOnWorkers : public bodytest::BodyGameScene {
protected:
    // Every joint node of the two small models, moved to a place that
    // depends on the step.
    void moveJoints(int32_t step)
    {
        PTransformCache* cache = scene->getTransformCache();
        // Counts on across both models and advances just for nodes that own a slot, so a joint
        // gets the same number in each run.
        int32_t j = 0;
        for (CModel* model : {models[0], models[1]})
            for (int32_t i = 0; i < model->getObjectCount(); ++i)
                if (PNode* node = asNode(model->getObject(i)); node && node->hasSlot()) {
                    // Starts from identity in rows of four; elements 12 to 14 hold the position.
                    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                    m[12] = 0.1f * float(j);
                    m[13] = 0.05f * float((step + j) % 5);
                    // The product is taken before the remainder: step 3 with j 2 gives 9 % 7 = 2,
                    // so z is 0.4. At step 0 z is 0 for each joint.
                    m[14] = 0.2f * float(step * (j + 1) % 7);
                    // Gives -0.1, 0 or 0.1; step 0 with j 1 gives 2 % 3 = 2, so 0.1.
                    m[4] = 0.1f * float((step + 2 * j) % 3) - 0.1f; // the second row leans
                    cache->setWorldMatrix(node->getTransformSlot(), m);
                    ++j;
                }
    }
    // The pools' bytes after ten steps run by a manager of that many
    // workers.
    std::vector<uint8_t> run(int32_t workerCount)
    {
        // The second entry alone differs between the two runs.
        const CJobQueueConfig configs[2] = {{1, 0}, {workerCount, 1}};
        CJobManager manager(configs, 1024, 256);
        // Lua gets a pointer to a local of this function, so the global must be cleared before the
        // function returns.
        luaPushObjectPointer(L, &g_CJobManagerClassInfo, &manager);
        lua_setglobal(L, "workers");
        // Eight ids share five joints through (id + k) % 5: id 3 with k 4 picks index 2, the
        // body's neck. Different records therefore read the same joints.
        EXPECT_EQ(tvtest::runLua(L, R"lua(
            for _, T in ipairs({CImpactDetectionNodeFetch, CImpactDetectionState, CImpactDetectionResults,
                                CWrinkleMapNodeFetch, CWrinkleMapState}) do InitIdPoolType(T) end
            local nodes = {body:getJoint("hips"), body:getJoint("spine"), body:getJoint("neck"),
                           arm:getJoint("spine"), arm:getJoint("arm")}
            local function node(id, k) return nodes[(id + k) % #nodes + 1] end
            ids = CIdManager() list = CIdList(ids)
            fetches = CIdPool[CImpactDetectionNodeFetch](8)
            states = CIdPool[CImpactDetectionState](8)
            results = CIdPool[CImpactDetectionResults](8)
            wrinkleFetches = CIdPool[CWrinkleMapNodeFetch](8)
            wrinkleStates = CIdPool[CWrinkleMapState](8)
            for id = 0, 7 do
                ids:allocateId(0) list:insert(id)
                local f = CImpactDetectionNodeFetch()
                f.footL, f.footR, f.handL = node(id, 0), node(id, 1), node(id, 2)
                f.handR, f.spineB, f.spineT = node(id, 3), node(id, 4), node(id, 1)
                fetches:insert(id, f, ids)
                states:insert(id, CImpactDetectionState(), ids)
                results:insert(id, CImpactDetectionResults(), ids)
                local w = CWrinkleMapNodeFetch()
                w.spineB, w.spineT, w.kneeL, w.kneeR = node(id, 0), node(id, 2), node(id, 3), node(id, 4)
                wrinkleFetches:insert(id, w, ids)
                wrinkleStates:insert(id, CWrinkleMapState(), ids)
            end
            impact = CImpactDetectionProcess(ids)
            impact.impactDetectionFetchPool, impact.impactDetectionStatePool, impact.impactResultsPool =
                fetches, states, results
            impact.config.footJointRadius, impact.config.handJointRadius = 0.3, 0.25
            wrinkle = CWrinkleMapProcess(ids)
            wrinkle.wrinkleMapNodeFetchPool, wrinkle.wrinkleMapStatePool = wrinkleFetches, wrinkleStates
        )lua"),
                  "");
        for (int32_t step = 0; step < 10; ++step) {
            // Both jobs of the step before have been waited for, so no matrix changes under a
            // running job.
            moveJoints(step);
            // Both kicks come before either wait, so the two jobs may be pending together.
            EXPECT_EQ(tvtest::runLua(L, R"lua(
                impact:kick(list, 1 / 60, workers, scene) wrinkle:kick(list, 1 / 60, workers, scene)
                wrinkle:wait() impact:wait()
            )lua"),
                      "");
        }
        std::vector<uint8_t> bytes;
        for (const char* name : {"states", "results", "wrinkleStates"}) {
            lua_getglobal(L, name);
            auto* pool = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
            lua_settop(L, -2);
            const auto* begin = reinterpret_cast<const uint8_t*>(pool);
            // Copies from the pool object itself over its total size, so its bookkeeping is
            // compared along with the records.
            bytes.insert(bytes.end(), begin, begin + pool->getTotalSize());
        }
        // The processes must go while the manager is still alive, since it is destroyed on return.
        EXPECT_EQ(tvtest::runLua(L, "impact = nil wrinkle = nil workers = nil collectgarbage() collectgarbage()"), "");
        return bytes;
    }
};

TEST_F(WearJobsOnWorkers, SameBitsOnOneAndFourWorkers)
{
    const std::vector<uint8_t> one = run(1);
    const std::vector<uint8_t> four = run(4);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_TRUE(one == four);
    // The run reached the records: some contact and some wrinkle.
    lua_getglobal(L, "results");
    // This is the pool of the four-worker run, which replaced the global of the first.
    auto* results = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
    lua_settop(L, -2);
    float total = 0.0f;
    for (uint8_t id = 0; id < 8; ++id) {
        const CImpactDetectionResults* r = findPoolRecord<CImpactDetectionResults>(results, id);
        total += r->footL + r->footR + r->handL + r->handR;
    }
    // Without this check, two runs that detected nothing would also compare equal.
    EXPECT_GT(total, 0.0f);
}

} // namespace
