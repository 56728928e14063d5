// The shirt-wrinkle spring of one player, and the process driven from a
// script over a game scene's joints.
#include "engine/core/ids/CIdPool.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "game/charrender/wear/CWrinkleMap.h"
#include "tests/game/movement/body_detail_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Lower spine, upper spine, left knee, right knee.
struct WrinklePose {
    // One matrix per joint in rows of four, with the position in elements 12 to 14. The joint
    // order is the one step() passes on to wrinkleMapStep.
    float m[4][16];

    WrinklePose()
    {
        // The knees mirror each other about the spine, so both legs start at the same angle:
        // acos(-1 / sqrt(1.04)), about 2.944.
        const float at[4][3] = {{0, 0, 0}, {0, 1, 0}, {-0.2f, -1, 0}, {0.2f, -1, 0}};
        for (int32_t j = 0; j < 4; ++j) {
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            std::memcpy(m[j], identity, sizeof identity);
            for (int32_t k = 0; k < 3; ++k)
                m[j][12 + k] = at[j][k];
        }
    }
    // The upper spine turned so that its third row points to (-1, 0, 1):
    // the spine term becomes 0 (pi otherwise).
    void twistSpine()
    {
        // Keeps the rows at unit length: the third is (-c, 0, c), the direction (-1, 0, 1)
        // normalised. Together they are a turn of 45 degrees about the y axis.
        const float c = std::sqrt(0.5f);
        const float rows[9] = {c, 0, c, 0, 1, 0, -c, 0, c};
        // Writes the upper 3 x 3 part and leaves the position in row 3 alone, so the leg angles,
        // which depend on positions, do not change with the twist.
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t k = 0; k < 3; ++k)
                m[1][r * 4 + k] = rows[r * 3 + k];
    }
    void moveKnee(int32_t knee, float x, float y) // 2 left, 3 right
    {
        // z keeps its value of 0, which legAngle relies on.
        m[knee][12] = x;
        m[knee][13] = y;
    }
};

// The angle at the lower spine between the upper spine (straight up) and
// the knee at (x, y, 0).
float legAngle(float x, float y) { return std::acos(y / std::sqrt(x * x + y * y)); }

void step(CWrinkleMapState& state, const WrinklePose& pose, float dt, const CWrinkleMapConfig& base = {})
{
    // Works on a copy, so a caller's config can be used again with another time step.
    CWrinkleMapConfig config = base;
    config.deltaTime = dt;
    const float* matrices[4] = {pose.m[0], pose.m[1], pose.m[2], pose.m[3]};
    wrinkleMapStep(config, matrices, &state);
}

// A spring at rest in the pose: its angles recorded, nothing moving.
CWrinkleMapState settled(const WrinklePose& pose)
{
    CWrinkleMapState state;
    // The reset makes the step record the pose's angles instead of pushing from the zero angles of
    // a new state. The step also clears the flag, so the next one measures changes against this
    // pose.
    state.reset = 1;
    // With no time passing, the state is left with value 0 and velocities 0, ready for a case to
    // alter.
    step(state, pose, 0.0f);
    return state;
}

// One scenario: run receives a new state and works it, after which the loop compares the value and
// the three velocities (left leg, right leg, spine) with those given here.
struct WrinkleCase {
    const char* name;
    std::function<void(CWrinkleMapState&)> run;
    float value;
    float velocities[3];
};

TEST(WrinkleMap, SpringCases)
{
    // A spring's velocity is the change of its angle times 5. Moving the knee from x -0.2 to -0.5
    // takes the angle from 2.944 to 2.678, so the push is about -1.331 and a step of 0.1 s moves
    // the value by -0.133.
    const float leftPush = (legAngle(-0.5f, -1.0f) - legAngle(-0.2f, -1.0f)) * 5.0f;
    const WrinkleCase cases[] = {
        {"at rest a value decays to 0.4 of itself in a second",
         [](CWrinkleMapState& s) {
             WrinklePose pose;
             s = settled(pose);
             s.value = 0.5f;
             step(s, pose, 1.0f);
         },
         0.5f * 0.4f, {0, 0, 0}},
        {"and to the square root of 0.4 in half a second",
         [](CWrinkleMapState& s) {
             WrinklePose pose;
             s = settled(pose);
             s.value = 0.5f;
             // The decay is 0.4 to the power of the time step, so it does not depend on how the
             // time is cut up: 0.5 becomes 0.316 here, and another half second would make it 0.2.
             step(s, pose, 0.5f);
         },
         0.5f * std::sqrt(0.4f), {0, 0, 0}},
        {"a left leg's change alone pushes the left spring",
         [](CWrinkleMapState& s) {
             WrinklePose pose;
             s = settled(pose);
             pose.moveKnee(2, -0.5f, -1.0f);
             step(s, pose, 0.1f);
         },
         leftPush * 0.1f, {leftPush, 0, 0}},
        {"equal changes on both legs cancel",
         [](CWrinkleMapState& s) {
             WrinklePose pose;
             s = settled(pose);
             pose.moveKnee(2, -0.5f, -1.0f);
             pose.moveKnee(3, 0.5f, -1.0f);
             // Both angles change by the same amount, so the two velocities are equal. The right
             // one is subtracted from the left in the value, which leaves 0.
             step(s, pose, 0.1f);
         },
         0.0f, {leftPush, leftPush, 0}},
        {"a push of 50 gives a velocity of exactly maxForce",
         [](CWrinkleMapState& s) {
             WrinklePose pose;
             s = settled(pose);
             // Shifting the recorded angle fakes a change of +10, and times 5 that is a push of
             // 50, far over the bound of 10.
             s.previousAngles[0] -= 10.0f;
             // The velocity does not depend on the time step, so it is set even at 0 s, while the
             // value stays 0.
             step(s, pose, 0.0f);
         },
         0.0f, {10.0f, 0, 0}},
        {"the spine term turning from pi to 0 pushes down to -maxForce",
         [](CWrinkleMapState& s) {
             WrinklePose pose;
             s = settled(pose);
             EXPECT_FLOAT_EQ(s.previousAngles[2], 3.14159265f);
             pose.twistSpine();
             // The change of -pi times 5 is about -15.7, held at -10; a quarter second of that
             // gives -2.5.
             step(s, pose, 0.25f);
             EXPECT_EQ(s.previousAngles[2], 0.0f);
         },
         -10.0f * 0.25f, {0, 0, -10.0f}},
        {"a reset starts afresh: value 0 on that run",
         [](CWrinkleMapState& s) {
             WrinklePose pose;
             // Leftovers that would show in the result if the reset kept them: an old angle would
             // push the left spring, and the old value would merely decay.
             s.previousAngles[0] = 1.0f;
             s.velocities[1] = 3.0f;
             s.value = 0.7f;
             s.reset = 1;
             step(s, pose, 0.5f);
             EXPECT_EQ(s.reset, 0);
             EXPECT_FLOAT_EQ(s.previousAngles[0], legAngle(-0.2f, -1.0f));
         },
         0.0f, {0, 0, 0}},
        {"a fresh state pushes from zero angles",
         [](CWrinkleMapState& s) {
             WrinklePose pose;
             // The leg angles of 2.944 give 14.7 and the spine's pi gives 15.7, so all three
             // springs stop at the bound of 10. Left minus right plus spine leaves 10, and 0.1 s
             // makes the value 1.
             step(s, pose, 0.1f);
         },
         (10.0f - 10.0f + 10.0f) * 0.1f, {10.0f, 10.0f, 10.0f}},
    };
    for (const WrinkleCase& c : cases) {
        SCOPED_TRACE(c.name);
        CWrinkleMapState state;
        c.run(state);
        EXPECT_NEAR(state.value, c.value, 1e-5f);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_NEAR(state.velocities[i], c.velocities[i], 1e-5f) << "spring " << i;
    }
}

TEST(WrinkleMap, AStraightLegStaysANumber)
{
    // A knee in line with the spine, where the two unit directions' dot
    // product rounds to just above 1: acos of it would be NaN, which the
    // spring would keep.
    const float a = -0.793547988f, b = -0.853271663f, c = -0.10421294f, k = 1.6730963f;
    WrinklePose pose;
    // The lower spine sits at the origin, so these positions are also the directions from it. The
    // knee is the top scaled by k, which makes the true angle 0.
    const float top[3] = {a, b, c}, knee[3] = {a * k, b * k, c * k};
    for (int32_t i = 0; i < 3; ++i) {
        pose.m[1][12 + i] = top[i];
        pose.m[2][12 + i] = knee[i];
    }
    CWrinkleMapState state = settled(pose);
    step(state, pose, 0.1f);
    // Exactly 0, as acos gives for a dot product held at 1.
    EXPECT_EQ(state.previousAngles[0], 0.0f);
    EXPECT_FALSE(std::isnan(state.value));
}

using WrinkleMapScene = bodytest::BodyGameScene;

TEST_F(WrinkleMapScene, KickWaitAndUploadWithinOne)
{
    // Waits before there is a job and twice after one, so wait must cope with nothing pending.
    // Player 2's record gets no parameter although its collection exists, which lets the upload
    // check tell the two apart.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CWrinkleMapNodeFetch, CWrinkleMapState, CWrinkleMapShaders}) do InitIdPoolType(T) end
        ids = CIdManager() list = CIdList(ids) empty = CIdList(ids)
        fetches = CIdPool[CWrinkleMapNodeFetch](3)
        states = CIdPool[CWrinkleMapState](3)
        shaders = CIdPool[CWrinkleMapShaders](3)
        parameters = {}
        for id = 0, 2 do
            ids:allocateId(0) list:insert(id)
            local f = CWrinkleMapNodeFetch()
            f.spineB, f.spineT = body:getJoint("hips"), body:getJoint("spine")
            f.kneeL, f.kneeR = body:getJoint("neck"), arm:getJoint("arm")
            fetches:insert(id, f, ids)
            states:insert(id, CWrinkleMapState(), ids)
            parameters[id] = CShaderParameterCollection("wrinkle")
            local s = CWrinkleMapShaders()
            if id ~= 2 then s.parameter = parameters[id] end  -- player 2's is null
            shaders:insert(id, s, ids)
        end
        process = CWrinkleMapProcess(ids)
        process.wrinkleMapNodeFetchPool, process.wrinkleMapStatePool, process.wrinkleMapShadersPool =
            fetches, states, shaders
        assert(math.abs(process.config.damping - 0.6) < 1e-6)
        process.config.maxForce = 20
        process:wait()
        process:kick(list, 0.1, jobs, scene) process:wait() process:wait()
    )lua"),
              "");
    lua_getglobal(L, "states");
    auto* states = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
    lua_settop(L, -2);
    CWrinkleMapState* first = findPoolRecord<CWrinkleMapState>(states, 0);
    CWrinkleMapState* second = findPoolRecord<CWrinkleMapState>(states, 1);
    ASSERT_TRUE(first && second);
    // The job ran over the scene's joints (unrotated: the spine term is pi)
    // with the set bound, not the default 10.
    EXPECT_FLOAT_EQ(first->previousAngles[2], 3.14159265f);
    // About 15.7, which the default bound would have cut to 10 and the script's 20 lets through.
    EXPECT_FLOAT_EQ(first->velocities[2], 5.0f * 3.14159265f);
    // Written between a wait and the next kick, so no job is using the records. Both values lie
    // outside the uploaded range, one on each side.
    first->value = 1.7f;
    second->value = -3.0f;
    // No time passes: the values stay and are uploaded within -1 to 1.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        process:kick(list, 0, jobs, scene) process:uploadToGpu()
    )lua"),
              "");
    const auto parameter = [this](int32_t id) {
        // Copies the table entry to a global, where the C API can fetch it by name. The collection
        // stays alive after the pop because the parameters table still holds it.
        EXPECT_EQ(tvtest::runLua(L, "value = parameters[" + std::to_string(id) + "]"), "");
        lua_getglobal(L, "value");
        void* object = luaCheckClassArgument(L, &g_CShaderParameterCollectionClassInfo, -1);
        lua_settop(L, -2);
        return static_cast<CShaderParameterCollection*>(object);
    };
    EXPECT_EQ(parameter(0)->getFloat(), 1.0f);
    EXPECT_EQ(parameter(1)->getFloat(), -1.0f);
    // The upload passed over the null parameter, so this collection was never written.
    EXPECT_EQ(parameter(2)->kind(), int32_t(CShaderParameterCollection::kUnset));

    // An empty list takes no job record, and wait returns at once.
    const int32_t free = jobs->getFreeJobCount();
    ASSERT_EQ(tvtest::runLua(L, "process:kick(empty, 0.1, jobs, scene)"), "");
    EXPECT_EQ(jobs->getFreeJobCount(), free);
    ASSERT_EQ(tvtest::runLua(L, "process:wait()"), "");
    // A pending job is waited for when the process goes.
    ASSERT_EQ(tvtest::runLua(L, "process:kick(list, 0.1, jobs, scene) process = nil collectgarbage() collectgarbage()"),
              "");
    // The count is back at the baseline, so the collected process had its job finished and the
    // record returned.
    EXPECT_EQ(jobs->getFreeJobCount(), free);
}

} // namespace
