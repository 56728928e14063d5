// The replay as scripts drive it: an over recorded and played back, and the
// hostile sweep over every replay class.
#include "tests/game/replay/replay_fixture.h"

#include "engine/animation/props/CAnimatedProp.h"

#include "game/sim/state/CGameEntityManager.h"
#include "tests/support/scene_nodes.h"

namespace {

// With a game state "game", as the simulation hands scripts one.
class ReplayScript : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        game = new CGameEntityManager();
        luaPushObjectHandle(L, game);
        lua_setglobal(L, "game");
    }
    void TearDown() override
    {
        delete game;
        ReplayLuaTest::TearDown();
    }
    CGameEntityManager* game = nullptr;
};

TEST_F(ReplayScript, AnOverIsRecordedAndPlayedBack)
{
    run(R"lua(
        -- Physics at 120 Hz into a ring of its own; the crowd (two props)
        -- into another, recorded by the manager when due (once a second); the
        -- batters' bat joints into a third, every 1/30 s.
        local physicsRing, crowdRing = CReplayRingBuffer(), CReplayRingBuffer()
        physicsRing:initialise(1500, 1500 * 240)
        crowdRing:initialise(64, 4096)
        local physics = CPhysicsReplaySystem(physicsRing, 'physics')
        local crowd = CCrowdReplaySystem(crowdRing, 'crowd')
        local props = {CAnimatedProp(), CAnimatedProp()}
        for _, p in ipairs(props) do crowd:addProp(p) end
        local manager = CReplayManager()
        manager:addFrameStartReplaySystem(physics)
        manager:addFrameEndReplaySystem(crowd)
        local context = CReplayRecordingContext()
        local ids = CIdList(CIdManager())
        local state = CPhysicsState()
        local cameras = CLuaCameraUtils()
        assert(cameras:loadReplayCameras({
            {name = 'broadcast', position = vec3(0, 20, -90), weighting = 2, tags = {[CReplayCameraTags.Broadcast] = true}},
            {name = 'bowler', position = vec3(0, 3, -30), weighting = 1, filterNorthSouth = true},
            {name = 'square', position = vec3(60, 5, 0), weighting = 1, minDist = 20},
        }, 0.3))
        local random = Random(2026)
        local visualRing = CReplayRingBuffer()
        visualRing:initialise(1200, 1200 * 64)
        local visual = CPlayerVisualReplaySystem(visualRing, 'visual')
        InitIdPoolType(CAttachmentInfo)
        InitIdPoolType(CActorModel)
        local playerIds = CIdManager()
        local attachments, models = CIdPool[CAttachmentInfo](4), CIdPool[CActorModel](4)
        for id = 1, 2 do
            attachments:insert(id, CAttachmentInfo(), playerIds)
            models:insert(id, CActorModel(), playerIds)
        end
        local function attach(id, joint)
            local a = attachments:get(id)
            a.batJointName = joint
            attachments:set(id, a)
        end
        local offset = CGameEntityManager.allocFromGameState(CRuleDict, game, 'ruleEntity')
        CGameEntityManager.decorate({}, game, CRuleDict, nil, 'rules', offset)
        local rules = game:getObject('ruleEntity')
        visual.actorModelPool, visual.attachmentInfoPool, visual.gamestate = models, attachments, game
        manager:addFrameEndReplaySystem(visual)

        manager:beginRecording(context, ids, nil, Time(), 0)
        local frameMicros, physicsMicros = 16667, 8333
        local physicsTime = 0
        local chosen = {}
        for ball = 1, 6 do
            local start = (ball - 1) * 6000000
            -- The batters cross each ball; the striker plays with both hands,
            -- then runs with the bat in his right, the non-striker in his left.
            local striker = 2 - ball % 2
            rules:set('strikerId', striker)
            rules:set('nonStrikerId', 3 - striker)
            attach(3 - striker, 'lefthand_batjoint')
            for f = 0, 359 do
                local now = start + f * frameMicros
                attach(striker, f < 180 and 'batjoint' or 'righthand_batjoint')
                manager:frameStartRecord(context, Time.FromMicroseconds(now))
                while physicsTime <= now do
                    local s = (physicsTime - start) / 1e6
                    state.time = Time.FromMicroseconds(physicsTime)
                    state.timeScale = 1
                    state:setBody('ball', vec3(0, 2 - s * 0.3, -10 + s * 10), quat(0, 0, 0, 1), vec3(0, 0, 40))
                    for _, stump in ipairs({'stump00', 'stump01', 'stump02', 'stump10', 'stump11', 'stump12'}) do
                        state:setBody(stump, vec3(0, 0.35, 10), quat(0, 0, 0, 1), vec3(0, 0, 0))
                    end
                    physics:recordSnapshot(state)
                    physicsTime = physicsTime + physicsMicros
                end
                for _, p in ipairs(props) do p:updateDt(frameMicros / 1e6) end
                manager:frameEndRecord(context, Time.FromMicroseconds(now))
            end
            chosen[ball] = cameras:selectReplayCamera({selection = CReplayCameraSelection.Random}, {vec2(0, 0)},
                                                      vec2(0, ball), random)
        end
        manager:endRecording(context)
        assert(physicsRing.count == 1500, physicsRing.count)
        assert(crowdRing.count == 36, crowdRing.count)
        -- About 30 a second over 36 s (every other 60 Hz frame).
        assert(visualRing.count > 1070 and visualRing.count <= 1080, visualRing.count)
        for _, name in ipairs(chosen) do assert(name == 'broadcast' or name == 'bowler' or name == 'square', name) end

        -- The last ball again, played at 60 Hz across its span.
        local startTime, endTime = physicsRing:makeStartEndTimesClean(Time.FromMicroseconds(30000000), physicsRing.headTime)
        local ballObject, position = CBallObject(), CBallPosition()
        local playback = CPhysicsReplaySystemPlaybackInstance(physicsRing, 'physics')
        playback.ballObject, playback.ballPosition = ballObject, position
        local crowdPlayback = CCrowdReplaySystemPlaybackInstance(crowdRing, 'crowd')
        local shown = {CAnimatedProp(), CAnimatedProp()}
        for _, p in ipairs(shown) do crowdPlayback:addProp(p) end
        local visualPlayback = CPlayerVisualReplaySystemPlaybackInstance(visualRing, 'visual')
        visualPlayback.actorModelPool, visualPlayback.attachmentInfoPool = models, attachments
        attach(1, nil) attach(2, nil)
        local player = CReplayManagerPlaybackInstance(manager)
        player:addReplaySystemPlaybackInstance(playback)
        player:addReplaySystemPlaybackInstance(crowdPlayback)
        player:addReplaySystemPlaybackInstance(visualPlayback)
        local pcontext = CReplayPlaybackContext()
        player:beginPlayback(pcontext, ids)
        local t = startTime
        local frames = 0
        while t < endTime do
            -- The crowd's newest record (once a second) may lie before t: only the physics ring says where the clip ends.
            player:playbackFrame(pcontext, CReplaySystemPlaybackLocation.BeforeAnimation, t)
            assert(not player:playbackFrame(pcontext, CReplaySystemPlaybackLocation.AfterAnimation, t))
            local s = t - Time.FromMicroseconds(30000000)
            assert(math.abs(ballObject.position.z - (-10 + s * 10)) < 0.05, tostring(ballObject.position.z))
            -- Within what one position step (100 / 32767 m) over 1/120 s allows.
            assert(math.abs(position.velocity.z - 10 * 255 / 254) < 0.8, tostring(position.velocity.z))
            -- The last ball's striker is player 2. The bat changes hands at
            -- 3 s; the first record of the ball, or after the change, is at
            -- most 1/30 s later.
            if s > 0.04 then
                local held = attachments:get(2).batJointName
                assert(held == (s < 3 and 'batjoint' or 'righthand_batjoint') or (s < 3.04 and held == 'batjoint'), held)
                assert(attachments:get(1).batJointName == 'lefthand_batjoint')
            end
            frames = frames + 1
            t = t + Time.FromMicroseconds(16667)
        end
        assert(player:playbackFrame(pcontext, CReplaySystemPlaybackLocation.AfterAnimation, endTime + Time.FromMicroseconds(1)))
        player:endPlayback(pcontext)
        assert(frames > 300, frames)
        shownFirst = shown[1]
    )lua");
    // The recorded props' cross-fade (current clip at weight 1) reached the shown one.
    const CAnimatedProp* shown = global<CAnimatedProp>("shownFirst");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getInstance().getBlendNode().getWeight(0), 1.0f);
    EXPECT_EQ(shown->getInstance().getBlendNode().getWeight(1), 0.0f);
}

TEST_F(ReplayScript, HostileSweepOverTheReplayClasses)
{
    tvtest::SceneNodes scene("sweptNodes");
    tvtest::SceneNodes::publish(L, "sweptNode", scene.add("child", scene.add("root")));
    const std::string error = tvtest::runHostileSweep(L, R"lua(
        local only = {}
        for _, name in ipairs({
            'CReplayRingBuffer', 'CReplaySystem', 'CReplaySystemPlaybackInstance', 'CReplayManager',
            'CReplayRecordingContext', 'CReplayManagerPlaybackInstance', 'CReplayPlaybackContext', 'CReplayInstance',
            'CPhysicsReplaySystem', 'CPhysicsReplaySystemPlaybackInstance', 'CCrowdReplaySystem',
            'CCrowdReplaySystemPlaybackInstance', 'CLuaCameraUtils', 'CReplayCameraSelection', 'CReplayCameraTags',
            'CReplaySystemPlaybackLocation', 'CPhysicsState', 'CPhysicsScene', 'CBallObject', 'CBallVisual',
            'CBallPosition', 'CBallPlayerCollisionProcess', 'CAnimatedProp', 'CNode',
            'CReplayRingBuffer', 'CIdList', 'CIdManager', 'CGameObjectManager', 'Time', 'vec2', 'vec3', 'quat',
            'Random', 'CPlayerVisualReplaySystem', 'CPlayerVisualReplaySystemPlaybackInstance', 'CAttachmentInfo',
            'CActorModel', 'CPlayerAnimationReplaySystem', 'CPlayerAnimationReplaySystemPlaybackInstance'}) do
            only[name] = native[name]
        end
        local ring = CReplayRingBuffer()
        ring:initialise(8, 4096)
        local function over(class) return function() return class(ring, 'swept') end end
        report = hostileSweep(only, {
            lightUserdata = native.CReplayManager.__classinfo,
            makers = {
                CReplaySystem = over(CReplaySystem), CReplaySystemPlaybackInstance = over(CReplaySystemPlaybackInstance),
                CPhysicsReplaySystem = over(CPhysicsReplaySystem),
                CPhysicsReplaySystemPlaybackInstance = over(CPhysicsReplaySystemPlaybackInstance),
                CCrowdReplaySystem = over(CCrowdReplaySystem),
                CCrowdReplaySystemPlaybackInstance = over(CCrowdReplaySystemPlaybackInstance),
                CPlayerVisualReplaySystem = over(CPlayerVisualReplaySystem),
                CPlayerVisualReplaySystemPlaybackInstance = over(CPlayerVisualReplaySystemPlaybackInstance),
                CPlayerAnimationReplaySystem = over(CPlayerAnimationReplaySystem),
                CPlayerAnimationReplaySystemPlaybackInstance = over(CPlayerAnimationReplaySystemPlaybackInstance),
                CNode = function() return sweptNode end,
            },
            skip = {},
        })
        for _, name in ipairs({'CReplayRingBuffer', 'CReplayManager', 'CReplayManagerPlaybackInstance',
                               'CPhysicsReplaySystem', 'CCrowdReplaySystem', 'CLuaCameraUtils', 'CNode',
                               'CPlayerVisualReplaySystem', 'CPlayerVisualReplaySystemPlaybackInstance'}) do
            assert(report.live[name], "no live " .. name .. " was swept")
        end
    )lua");
    EXPECT_EQ(error, "");
}

} // namespace
