// A script's frame loop over two players: breathing by jobs, eyes, hair and
// the level of detail for 100 frames, with what they wrote read back.
#include "engine/core/ids/CIdPool.h"
#include "engine/scene/objects/PNode.h"
#include "game/movement/body/CEyeAnimation.h"
#include "tests/game/movement/body_detail_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using BodyDetailScript = bodytest::BodyGameScene;

// Runs the breathing, eye, hair and level-of-detail processes side by side from one Lua script and
// then checks the results from C++. Two players share an id manager and an id list, and pools of
// records link the processes to their data. In a frame the three job processes are kicked first,
// the level of detail is updated while their jobs may still run, and then the three are waited
// for. The script's globals stay reachable after it ends, which is how the C++ half gets at the
// eye records.
TEST_F(BodyDetailScript, TwoPlayersRunAHundredFrames)
{
    // runLua returns an empty string on success and the error text otherwise, so a failed assert
    // in the script shows up as the compared value. The parameters table keeps the shader
    // collections alive, since a record that names one does not. The upload follows
    // eyeProcess:wait() because it reads what the eye jobs have written.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CBreatheAnimationState, CBoneScalingRecord, CEyeAnimationState, CEyeAnimationNodeFetch,
                            CHairAnimationState, CEyeAnimationShaders, CHairShaders, CPositionInfo, CScaleInfo, CLodIndex, CLodModelRecord}) do
            InitIdPoolType(T)
        end
        ids = CIdManager()
        list = CIdList(ids)
        local function pool(T) return CIdPool[T](2) end
        breath, scalings, eyes, fetches, hair = pool(CBreatheAnimationState), pool(CBoneScalingRecord),
            pool(CEyeAnimationState), pool(CEyeAnimationNodeFetch), pool(CHairAnimationState)
        eyeShaders, hairShaders = pool(CEyeAnimationShaders), pool(CHairShaders)
        parameters = {}
        positions, scales, indices, lodModels = pool(CPositionInfo), pool(CScaleInfo), pool(CLodIndex), pool(CLodModelRecord)
        description = CLodModelDescription()
        local torso = description:addNode("torso", 2) torso:addLod("torso") torso:addLod("collar")
        players = {}
        for id = 0, 1 do
            ids:allocateId(0) list:insert(id)
            local model = id == 0 and body or arm
            local p = {scaling = CBoneScaling(), lod = CLodModel()}
            p.scaling:appendModel(model)
            p.scaling.stack:createLayer("base", 1)
            local state = CBreatheAnimationState()
            state:init(p.scaling.stack:createLayer("breath", 0), "spine")
            breath:insert(id, state, ids)
            scalings:insert(id, p.scaling.record, ids)
            local fetch = CEyeAnimationNodeFetch() fetch.eyeJoint = model:getJoint("spine")
            fetches:insert(id, fetch, ids)
            eyes:insert(id, CEyeAnimationState(), ids)
            local h = CHairAnimationState() h.animatedParent = model:getJoint("spine")
            hair:insert(id, h, ids)
            parameters[id] = {eye = CShaderParameterCollection("eyeOffset"), hair = CShaderParameterCollection("jiggle")}
            local e = CEyeAnimationShaders() e.parameter = parameters[id].eye eyeShaders:insert(id, e, ids)
            local hs = CHairShaders() hs.jiggleJointOffset = parameters[id].hair hairShaders:insert(id, hs, ids)
            local at = CPositionInfo() at.position = vec2(0, id * 40) positions:insert(id, at, ids)
            scales:insert(id, CScaleInfo(), ids)
            indices:insert(id, CLodIndex(), ids)
            p.lod:init(model, description)
            lodModels:insert(id, p.lod.record, ids)
            players[id] = p
        end
        breathing = CBreatheAnimationProcess(ids)
        breathing.breatheStatePool, breathing.boneScalingPool = breath, scalings
        eyeProcess = CEyeAnimationProcess(ids)
        eyeProcess.eyeAnimationNodeFetchPool, eyeProcess.eyeAnimationStatePool = fetches, eyes
        eyeProcess.eyeAnimationShadersPool = eyeShaders
        hairProcess = CHairAnimationProcess(ids)
        hairProcess.hairAnimationStatePool, hairProcess.hairShadersPool = hair, hairShaders
        lod = CLodCalculationProcess(ids)
        lod.config:add(0.5) lod.config:add(0.1)
        lod.positionInfoPool, lod.scalePool, lod.lodIndexPool = positions, scales, indices
        switch = CLodSwitchProcess(ids)
        switch.actorLodModelPool, switch.actorLodIndexPool = lodModels, indices
        for frame = 1, 100 do
            breathing:kick(list, 1 / 30, jobs)
            eyeProcess:kick(list, 1 / 30, jobs, scene)
            hairProcess:kick(list, 1 / 30, jobs, scene)
            lod:update(list, vec3(0, 1.5, 3), 45)
            switch:update(list)
            breathing:wait()
            eyeProcess:wait()
            eyeProcess:uploadToGpu()
            hairProcess:wait()
        end
        assert(indices:get(0).index == 0 and indices:get(1).index == 1, "near and far")
        assert(players[0].lod.lod == 0 and players[1].lod.lod == 1)
        assert(not hair:get(0).wasReset and not hair:get(1).wasReset, "both hair points were stepped")
    )lua"),
              "");
    // Player 0 is near: its torso shows; the collar, its second level, is hidden.
    EXPECT_FALSE(models[0]->findNode("torso")->isHidden());
    EXPECT_TRUE(models[0]->findNode("collar")->isHidden());
    // The eyes were stepped: a jump drew an interval from 0.1 to div, or the
    // first one, drawn from 0 to 4 s, has not run out. A jump on the last
    // frame leaves the timer at its fresh interval, with the drift it added.
    lua_getglobal(L, "eyes");
    // The class is read from the userdata itself, because a pool's Lua class depends on its record
    // type; the cast then relies on the global really being a CIdPool.
    const auto* eyes = static_cast<const CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
    lua_settop(L, -2);
    const CEyeAnimationState* eye = findPoolRecord<CEyeAnimationState>(eyes, 0);
    ASSERT_NE(eye, nullptr);
    // The script runs 100 steps of 1/30 s, about 3.33 s. A first interval below 0.1 s therefore
    // ran out within the first few frames and was replaced by one of at least 0.1 s, while one
    // above 3.33 s may still be running, so both bounds hold whatever was drawn.
    EXPECT_GE(eye->interval, 0.1f);
    EXPECT_LE(eye->interval, 4.0f);
    EXPECT_TRUE(eye->timer < eye->interval || eye->drift.x != 0.0f || eye->drift.y != 0.0f) << "the timer ran";
    // The spine breathes on top of the base layer.
    const std::vector<float> torso = scalesOf(0, "torso");
    // Index 6 is the z of joint 1, the spine: 1 * 4 + 2. The base layer gives 1 and the breath
    // adds at most 0.125 either way, so 0.126 leaves room for rounding.
    EXPECT_GT(torso[6], 1.0f - 0.126f);
    EXPECT_LT(torso[6], 1.0f + 0.126f);
    // Index 0 is the x of the hips, where the breath layer keeps its default of 0, so the sum is
    // exactly the base.
    EXPECT_EQ(torso[0], 1.0f);
}

} // namespace
