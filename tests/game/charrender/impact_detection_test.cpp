// The ground-contact step of one player, on a transform cache of its own,
// and the process driven from a script over a game scene's joints.
#include "engine/core/ids/CIdPool.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "game/charrender/wear/CImpactDetection.h"
#include "tests/game/movement/body_detail_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Slots 0 to 5 hold the joints in job order.
struct Pose {
    // World positions with y as the height the step compares with a joint's radius. Slots 0 and 1
    // are the feet, 2 and 3 the hands, 4 and 5 the lower and upper spine joints.
    float position[6][3];
    float spineRows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // upper spine's axes
};

// Writes the pose into slots 0 to 5 of the cache, which is where the step reads it. It has to run
// after a case has changed the pose, because later edits to the pose do not reach the cache.
void place(PTransformCache& cache, const Pose& pose)
{
    for (int32_t i = 0; i < 6; ++i) {
        // Starts from identity. The axes are rows beginning at m[0], m[4] and m[8], and the
        // translation sits in m[12] to m[14].
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Only the upper spine gets its own axes, since the side a player lies on is read from
        // that joint. The other five keep identity rows.
        if (i == 5)
            for (int32_t r = 0; r < 3; ++r)
                for (int32_t c = 0; c < 3; ++c)
                    m[r * 4 + c] = pose.spineRows[r][c];
        for (int32_t k = 0; k < 3; ++k)
            m[12 + k] = pose.position[i][k];
        cache.setWorldMatrix(i, m);
    }
}

// Every joint standing 1.0 above where it was stored, and stored there.
Pose standing()
{
    // At height 1.0 a joint is clear of the radii used below (0.2 for a foot, 0.3 for the hand,
    // 0.5 for the spine), so a joint that a case leaves alone adds nothing to the results.
    Pose pose{};
    for (int32_t i = 0; i < 6; ++i) {
        // A different x for each joint means that a step which mixed up two slots would store a
        // wrong x and fail the position check.
        pose.position[i][0] = float(i);
        pose.position[i][1] = 1.0f;
        pose.position[i][2] = 0.0f;
    }
    return pose;
}

// A state as an earlier step would have left it, with the given pose recorded. The distance a
// joint moved is measured from these positions.
CImpactDetectionState storedAt(const Pose& pose)
{
    CImpactDetectionState state;
    // Clear by hand, or the step would only record the positions and report no contact. The reset
    // case sets it back to 1.
    state.wasReset = 0;
    for (int32_t i = 0; i < 6; ++i)
        for (int32_t k = 0; k < 3; ++k)
            state.stored[i][k] = pose.position[i][k];
    return state;
}

// One row of the table: a change to the standing set-up, the amounts expected from a single step,
// and the joints expected to be recorded.
struct ImpactStepCase {
    const char* name;
    // Called after the state has been filled from the standing pose, so moving a joint in the pose
    // alone creates a distance. To test a purely sideways move, a case lowers the stored y as
    // well.
    std::function<void(Pose&, CImpactDetectionConfig&, CImpactDetectionState&)> change;
    CImpactDetectionResults expected;
    // Which joints' stored positions become their current ones.
    bool stores[6];
};

TEST(ImpactDetection, StepCases)
{
    // Sets the slow-move limit: 3 x 1/60 = 0.05 of distance in one step.
    constexpr float dt = 1.0f / 60.0f;
    // Both spine joints down 0.1 (radius 0.5) and moved 0.5: m = 0.4 x 0.5.
    const auto lieDown = [](Pose& pose) {
        // Only the pose changes here, so the stored height stays at 1.0 and the fall counts as
        // part of the distance.
        for (int32_t i = 4; i < 6; ++i) {
            pose.position[i][1] = 0.1f;
            pose.position[i][2] = 0.5f;
        }
    };
    // The spine joints go from height 1.0 to 0.1 and 0.5 along z, a distance of sqrt(0.81 + 0.25),
    // about 1.03. With a depth of 0.4 below the radius, m is about 0.412.
    const float m = (0.5f - 0.1f) * std::sqrt(0.9f * 0.9f + 0.5f * 0.5f);
    const ImpactStepCase cases[] = {
        {"a foot 0.1 high that moved 0.5 reports (0.2 - 0.1) x 0.5",
         [](Pose& p, CImpactDetectionConfig&, CImpactDetectionState& s) {
             // Lowering the stored height too leaves just the 0.5 along z as the distance, giving
             // 0.1 x 0.5 = 0.05.
             s.stored[0][1] = 0.1f;
             p.position[0][1] = 0.1f;
             p.position[0][2] = 0.5f;
         },
         {0.1f * 0.5f, 0, 0, 0, 0, 0, 0, 0},
         {true, false, false, false, false, false}},
        {"a move of 3.0 or more is no contact but is stored",
         [](Pose& p, CImpactDetectionConfig&, CImpactDetectionState& s) {
             s.stored[1][1] = 0.1f;
             p.position[1][1] = 0.1f;
             // Exactly on the upper limit, so the limit itself already counts as too far. Storing
             // the position still lets the next step measure from the new place.
             p.position[1][2] = 3.0f;
         },
         {},
         {false, true, false, false, false, false}},
        {"a slow move keeps the old position",
         [](Pose& p, CImpactDetectionConfig&, CImpactDetectionState& s) {
             // Contact depth is not the reason for the empty result: the foot-high cases show a
             // low joint reporting, while here the distance of 0.04 stays under the limit. The
             // next step would measure from the old position again.
             s.stored[2][1] = 0.0f;
             p.position[2][1] = 0.0f;
             p.position[2][2] = 0.04f; // not above 3 x dt = 0.05
         },
         {},
         {false, false, false, false, false, false}},
        {"a hand on the ground reports with the hand radius",
         [](Pose& p, CImpactDetectionConfig& c, CImpactDetectionState& s) {
             // The hand radius comes from the config. At height 0 the depth is the whole 0.3, and
             // the distance of 1.0 makes the result 0.3.
             c.handJointRadius = 0.3f;
             s.stored[3][1] = 0.0f;
             p.position[3][1] = 0.0f;
             p.position[3][2] = 1.0f;
         },
         {0, 0, 0, 0.3f, 0, 0, 0, 0},
         {false, false, false, true, false, false}},
        {"deltaTime 0 never reports and stores nothing",
         [](Pose& p, CImpactDetectionConfig& c, CImpactDetectionState& s) {
             // With no time passed the limit of 3 x dt would be 0 and the 0.5 move would exceed
             // it, so this case holds only if a zero step is treated separately.
             c.deltaTime = 0.0f;
             s.stored[0][1] = 0.1f;
             p.position[0][1] = 0.1f;
             p.position[0][2] = 0.5f;
         },
         {},
         {false, false, false, false, false, false}},
        {"a pending wipe stores every joint and reports nothing",
         [](Pose& p, CImpactDetectionConfig& c, CImpactDetectionState& s) {
             c.wipePending = 1;
             // These are the positions of the first case, which would give 0.05 without the wipe.
             s.stored[0][1] = 0.1f;
             p.position[0][1] = 0.1f;
             p.position[0][2] = 0.5f;
             // A move of 0.01 is below the slow-move limit of 0.05, yet it must be stored: a wipe
             // records regardless of speed.
             p.position[4][2] = 0.01f;
         },
         {},
         {true, true, true, true, true, true}},
        {"a reset state records the positions only",
         [](Pose& p, CImpactDetectionConfig&, CImpactDetectionState& s) {
             // The foot would otherwise be in contact at height 0 after a distance of sqrt(1 + 4),
             // about 2.24. The flag alone suppresses the result, and the check after the step
             // expects it cleared.
             s.wasReset = 1;
             p.position[0][1] = 0.0f;
             p.position[0][2] = 2.0f;
         },
         {},
         {true, true, true, true, true, true}},
        {"one spine joint alone gives no spine amount",
         [](Pose& p, CImpactDetectionConfig&, CImpactDetectionState&) {
             // The lower spine joint is low and fast enough to be recorded, but the upper one
             // stays at 1.0, and the spine amount needs both in contact.
             p.position[4][1] = 0.1f;
             p.position[4][2] = 0.5f;
         },
         {},
         {false, false, false, false, true, false}},
        {"the second row up and the third level: the right side",
         [&](Pose& p, CImpactDetectionConfig&, CImpactDetectionState&) { lieDown(p); },
         {0, 0, 0, 0, 0, m, 0, 0},
         {false, false, false, false, true, true}},
        {"the second row level: neither side",
         [&](Pose& p, CImpactDetectionConfig&, CImpactDetectionState&) {
             lieDown(p);
             // The y of the second row picks left or right and the y of the third row gives the
             // front. Both are 0 here, so no amount is reported although both joints are in
             // contact and stored.
             const float rows[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
             std::memcpy(p.spineRows, rows, sizeof rows);
         },
         {},
         {false, false, false, false, true, true}},
        {"face down gives only the front",
         [&](Pose& p, CImpactDetectionConfig&, CImpactDetectionState&) {
             lieDown(p);
             // The length of 2 must not double the result: once normalised the third row's y is
             // -1, which gives m and not 2 x m.
             const float rows[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -2, 0}}; // the third row, unnormalised, down
             std::memcpy(p.spineRows, rows, sizeof rows);
         },
         {0, 0, 0, 0, 0, 0, m, 0},
         {false, false, false, false, true, true}},
        {"the front bias scales the facing term",
         [&](Pose& p, CImpactDetectionConfig& c, CImpactDetectionState&) {
             lieDown(p);
             // The same pose as face down with a unit third row, so the only difference is the
             // bias and the front amount halves to about 0.206.
             c.frontBias = 0.5f;
             const float rows[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
             std::memcpy(p.spineRows, rows, sizeof rows);
         },
         {0, 0, 0, 0, 0, 0, 0.5f * m, 0},
         {false, false, false, false, true, true}},
        {"on the left side",
         [&](Pose& p, CImpactDetectionConfig&, CImpactDetectionState&) {
             lieDown(p);
             // The rows need not form a rotation, because the expected value depends only on the y
             // of the second and third rows: -1 selects the left and 0 leaves m undiminished.
             const float rows[3][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
             std::memcpy(p.spineRows, rows, sizeof rows);
         },
         {0, 0, 0, 0, m, 0, 0, 0},
         {false, false, false, false, true, true}},
        {"on the right side, half turned up",
         [&](Pose& p, CImpactDetectionConfig&, CImpactDetectionState&) {
             lieDown(p);
             // The third row's y of 0.6 takes that share off the side amount, leaving 0.4 x m,
             // about 0.165. Being positive, it adds nothing to the front.
             const float rows[3][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0.6f, 0.8f}};
             std::memcpy(p.spineRows, rows, sizeof rows);
         },
         {0, 0, 0, 0, 0, (1.0f - 0.6f) * m, 0, 0},
         {false, false, false, false, true, true}},
    };
    for (const ImpactStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        PTransformCache cache(8);
        Pose pose = standing();
        CImpactDetectionConfig config;
        config.deltaTime = dt;
        // Taken before the change is applied, so the state holds the standing positions unless the
        // case edits them itself.
        CImpactDetectionState state = storedAt(pose);
        c.change(pose, config, state);
        place(cache, pose);
        paImpactTransforms transforms;
        transforms.fill(&cache);
        paImpactJointSlots slots;
        // Joint i reads cache slot i, matching the order in which the pose was written.
        for (int32_t i = 0; i < 6; ++i)
            slots.slots[i] = i;
        CImpactDetectionResults results;
        // A result field that the step skipped would keep a huge value and fail its check, so
        // zeros must be written even when there is no contact.
        std::memset(&results, 0x7f, sizeof results); // every byte is written
        // The step gets the same state object as input and output, so the old positions have to be
        // copied here to be compared afterwards.
        const CImpactDetectionState before = state;
        impactDetectionStep(config, slots, state, transforms, &results, &state);
        EXPECT_FLOAT_EQ(results.footL, c.expected.footL);
        EXPECT_FLOAT_EQ(results.footR, c.expected.footR);
        EXPECT_FLOAT_EQ(results.handL, c.expected.handL);
        EXPECT_FLOAT_EQ(results.handR, c.expected.handR);
        EXPECT_FLOAT_EQ(results.spineLeft, c.expected.spineLeft);
        EXPECT_FLOAT_EQ(results.spineRight, c.expected.spineRight);
        EXPECT_FLOAT_EQ(results.spineFront, c.expected.spineFront);
        EXPECT_EQ(results.reserved, 0.0f);
        EXPECT_EQ(state.wasReset, 0u);
        // Compared exactly because positions are copied and not computed. For a joint that did not
        // move both sides are equal, so its entry in stores makes no difference.
        for (int32_t i = 0; i < 6; ++i)
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_EQ(state.stored[i][k], c.stores[i] ? pose.position[i][k] : before.stored[i][k])
                    << "joint " << i << " axis " << k;
    }
}

// The process over a game scene: the six references name nodes of the
// body and arm models, whose world matrices the tests set.
class ImpactDetectionScene : public bodytest::BodyGameScene {
protected:
    void SetUp() override
    {
        // The base fixture has to come first, as the script needs its Lua state and the functions
        // use its body and arm models.
        BodyGameScene::SetUp();
        // Defines helpers that the tests combine: pools, then players, then a process that takes
        // whatever pools the globals hold at that moment. An incomplete player lacks only the
        // upper spine reference. Replacing the pools later therefore means assigning them to the
        // process again.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            for _, T in ipairs({CImpactDetectionNodeFetch, CImpactDetectionState, CImpactDetectionResults}) do
                InitIdPoolType(T)
            end
            ids = CIdManager()
            list = CIdList(ids)
            for id = 0, 3 do ids:allocateId(0) end
            function fetchFor(complete)
                local f = CImpactDetectionNodeFetch()
                f.footL, f.footR = body:getJoint("hips"), body:getJoint("neck")
                f.handL, f.handR = arm:getJoint("arm"), arm:getJoint("spine")
                f.spineB = body:getJoint("spine")
                if complete then f.spineT = body:getJoint("spine") end
                return f
            end
            function makePools(capacity)
                fetches = CIdPool[CImpactDetectionNodeFetch](capacity)
                states = CIdPool[CImpactDetectionState](capacity)
                results = CIdPool[CImpactDetectionResults](capacity)
            end
            function addPlayer(id, complete)
                fetches:insert(id, fetchFor(complete), ids)
                states:insert(id, CImpactDetectionState(), ids)
                results:insert(id, CImpactDetectionResults(), ids)
                list:insert(id)
            end
            function makeProcess()
                process = CImpactDetectionProcess(ids)
                process.impactDetectionFetchPool = fetches
                process.impactDetectionStatePool = states
                process.impactResultsPool = results
            end
            makePools(4)
        )lua"),
                  "");
    }

    // Moves the "hips" joint (every player's left foot) to (x, 0.1, z).
    void moveFoot(float x, float z)
    {
        PNode* hips = nullptr;
        // Finds the joint by its nickname and stops at the first match. Objects that are not
        // nodes, or have no nickname, are passed over.
        for (int32_t i = 0; i < models[0]->getObjectCount() && !hips; ++i)
            if (PNode* node = asNode(models[0]->getObject(i)))
                if (node->getNickname() && std::string(node->getNickname()) == "hips")
                    hips = node;
        ASSERT_NE(hips, nullptr);
        PTransformCache* cache = scene->getTransformCache();
        float m[16];
        // Keeps the joint's axes and replaces just the translation.
        std::memcpy(m, cache->worldMatrix(hips->getTransformSlot()), sizeof m);
        m[12] = x;
        // The height stays the same between calls, 0.1 below the foot radius of 0.2, so the
        // reported amount depends only on the horizontal distance.
        m[13] = 0.1f;
        m[14] = z;
        cache->setWorldMatrix(hips->getTransformSlot(), m);
    }
    // Reads through the global results, so after makePools it looks in the new pool. The fallback
    // of -1 sets a value that is not a number apart from a real 0.
    float footL(int32_t id)
    {
        EXPECT_EQ(tvtest::runLua(L, "value = results:get(" + std::to_string(id) + ").footL"), "");
        return float(tvtest::globalNumber(L, "value", -1.0));
    }
    // Borrows the object behind the global process without taking ownership. The Lua stack is
    // restored, so use the pointer only while the global still holds the process.
    CImpactDetectionProcess* process()
    {
        lua_getglobal(L, "process");
        void* object = luaCheckClassArgument(L, &g_CImpactDetectionProcessClassInfo, -1);
        lua_settop(L, -2);
        return static_cast<CImpactDetectionProcess*>(object);
    }
};

TEST_F(ImpactDetectionScene, AStepReportsAFootAfterTheFirstRunRecorded)
{
    // Player 0 has all six references and player 1 lacks one, so a single run shows both the
    // working case and the player left out.
    ASSERT_EQ(tvtest::runLua(L, "addPlayer(0, true) addPlayer(1, false) makeProcess()"), "");
    moveFoot(0.0f, 0.0f);
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        assert(states:get(0).wasReset and states:get(1).wasReset)
        process:kick(list, 1 / 60, jobs, scene) process:wait()
        assert(not states:get(0).wasReset, "the first run records")
        assert(states:get(1).wasReset, "a player with a null reference gets no job")
    )lua"),
              "");
    // The first run recorded z = 0, so the second measures a distance of 0.5.
    moveFoot(0.0f, 0.5f);
    ASSERT_EQ(tvtest::runLua(L, "process:kick(list, 1 / 60, jobs, scene) process:wait()"), "");
    EXPECT_FLOAT_EQ(footL(0), 0.1f * 0.5f);
    // Player 1 shares the same foot joint, so the 0 comes from having no job and not from a foot
    // at rest.
    EXPECT_EQ(footL(1), 0.0f);

    // A wipe: the next run stores the positions and reports nothing.
    moveFoot(0.0f, 1.0f);
    // The foot moved another 0.5, which would have reported 0.05 again without the wipe.
    ASSERT_EQ(tvtest::runLua(L, "process:onPreWipe() process:kick(list, 1 / 60, jobs, scene) process:wait()"), "");
    EXPECT_EQ(footL(0), 0.0f);
    // Measured from the z = 1.0 recorded during the wipe, the distance is 0.5. Had the wipe not
    // stored it, the distance from 0.5 would be 1.0 and the result 0.1. Resetting the state
    // afterwards leaves the finished result alone.
    moveFoot(0.0f, 1.5f);
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        process:kick(list, 1 / 60, jobs, scene) process:wait()
        local state = states:get(0) state:reset() states:set(0, state)
        assert(states:get(0).wasReset)
    )lua"),
              "");
    EXPECT_FLOAT_EQ(footL(0), 0.1f * 0.5f);
    // One list served every kick: nothing moved, nothing was marked.
    EXPECT_EQ(process()->buildCount(), 1);
    EXPECT_EQ(process()->keptCount(), 1);
    ASSERT_EQ(tvtest::runLua(L, "process:markJoblistDirty() process:kick(list, 1 / 60, jobs, scene) process:wait()"),
              "");
    // The mark takes effect at the next kick, which builds a second time even though no pool has
    // changed.
    EXPECT_EQ(process()->buildCount(), 2);
}

// The jobs hold pool elements: when they move without markJoblistDirty the
// next kick rebuilds, so no job writes where its player no longer is.
TEST_F(ImpactDetectionScene, PoolMoveIsSafe)
{
    // Each case changes the pools after the jobs have been built and does not call
    // markJoblistDirty, so the kick has to notice the change itself.
    struct MoveCase {
        const char* name;
        const char* move; // Lua run between the two kicks
    };
    // In the first case id 1 joins between 0 and 2. In the second the elements are copied,
    // recorded positions included, and the old pools are collected, so jobs still pointing at them
    // would write to the wrong memory.
    const MoveCase cases[] = {
        {"a player inserted before a kept one",
         "addPlayer(1, false)"},
        {"larger pools in place of the old ones",
         R"lua(
            local old = {fetches, states, results}
            makePools(8)
            for i, pool in ipairs({fetches, states, results}) do
                for _, id in ipairs({0, 2}) do pool:insert(id, old[i]:get(id), ids) end
            end
            addPlayer(1, false)
            process.impactDetectionFetchPool = fetches
            process.impactDetectionStatePool = states
            process.impactResultsPool = results
            old = nil
            collectgarbage() collectgarbage()
         )lua"},
    };
    // Each round starts with fresh pools, a fresh list and a new process, so a change to the pools
    // in one case cannot affect the next.
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            makePools(4) list = CIdList(ids)
            addPlayer(0, true) addPlayer(2, true) makeProcess()
        )lua"),
                  "");
        moveFoot(0.0f, 0.0f);
        // Builds the jobs and records z = 0 for players 0 and 2, which the second kick needs in
        // order to measure a distance.
        ASSERT_EQ(tvtest::runLua(L, "process:kick(list, 1 / 60, jobs, scene) process:wait()"), "");
        ASSERT_EQ(tvtest::runLua(L, c.move), "");
        moveFoot(0.0f, 0.5f);
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            process:kick(list, 1 / 60, jobs, scene) process:wait()
            assert(states:get(1).wasReset, "the new player's element was not written")
            assert(results:get(1).footL == 0)
        )lua"),
                  "");
        // Both players use the same hips joint as left foot, so both must report (0.2 - 0.1) x
        // 0.5. A result missing from either one means its job wrote elsewhere.
        EXPECT_FLOAT_EQ(footL(0), 0.05f);
        EXPECT_FLOAT_EQ(footL(2), 0.05f);
        // Drops the process before the next round replaces the pools it refers to.
        ASSERT_EQ(tvtest::runLua(L, "process = nil collectgarbage() collectgarbage()"), "");
    }
}

} // namespace
