// The replay's cost per frame, recording and playing back one over as the
// game does: physics at 120 Hz through recordSnapshot (two steps a 60 Hz
// frame), a crowd of two props through the manager once a second, the
// batters' bat joints every 1/30 s; playback of both locations at 60 Hz. Aims: at most 5 us a frame to record and 10 us
// to play back. The counter "replay_bytes_per_second" is what one second of
// play adds to the ring buffers.
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/replay/CPhysicsReplaySystem.h"
#include "game/replay/CReplayManager.h"
#include "game/replay/CReplayManagerPlaybackInstance.h"
#include "game/replay/CReplayRingBuffer.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/support/lua_bridge_state.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int64_t kFrame = 16667;
constexpr int64_t kStep = 8333;
constexpr int kFramesPerOver = 6 * 360;

struct Replay {
    lua_State* L;
    CReplayRingBuffer* physicsRing;
    CReplayRingBuffer* crowdRing;
    CReplayRingBuffer* visualRing;
    CPhysicsReplaySystem* physics;
    CReplayManager* manager;
    CReplayRecordingContext* recording;
    CReplayManagerPlaybackInstance* player;
    CReplayPlaybackContext* playing;
    CPhysicsState* state;
    CGameEntityManager* game;

    Replay()
    {
        L = tvtest::openLuaState(luaRunAllClassRegistrations, luaRegisterCIdManager, luaRegisterCIdListBase,
                                 luaRegisterVec2, luaRegisterVec4, luaRegisterQuat, luaRegisterFrame, luaRegisterTime);
        game = new CGameEntityManager();
        luaPushObjectHandle(L, game);
        lua_setglobal(L, "game");
        const int failed = luaL_dostring(L, R"lua(
            for k, v in pairs(native) do _G[k] = v end
            physicsRing, crowdRing, visualRing = CReplayRingBuffer(), CReplayRingBuffer(), CReplayRingBuffer()
            physicsRing:initialise(8192, 8192 * 240) -- an over at 120 Hz fits
            crowdRing:initialise(256, 65536)
            visualRing:initialise(1200, 1200 * 64)
            physics = CPhysicsReplaySystem(physicsRing, 'physics')
            crowd = CCrowdReplaySystem(crowdRing, 'crowd')
            crowd:addProp(CAnimatedProp()) crowd:addProp(CAnimatedProp())
            manager = CReplayManager()
            manager:addFrameStartReplaySystem(physics)
            manager:addFrameEndReplaySystem(crowd)
            -- The batters, players 1 and 2, with their bats in a hand.
            InitIdPoolType(CAttachmentInfo)
            InitIdPoolType(CActorModel)
            local playerIds = CIdManager()
            local attachments, models = CIdPool[CAttachmentInfo](22), CIdPool[CActorModel](22)
            for id = 1, 22 do
                local a = CAttachmentInfo()
                a.batJointName = id % 2 == 0 and 'lefthand_batjoint' or 'righthand_batjoint'
                attachments:insert(id, a, playerIds)
                models:insert(id, CActorModel(), playerIds)
            end
            local offset = CGameEntityManager.allocFromGameState(CRuleDict, game, 'ruleEntity')
            CGameEntityManager.decorate({}, game, CRuleDict, nil, 'rules', offset)
            local rules = game:getObject('ruleEntity')
            rules:set('strikerId', 1)
            rules:set('nonStrikerId', 2)
            visual = CPlayerVisualReplaySystem(visualRing, 'visual')
            visual.actorModelPool, visual.attachmentInfoPool, visual.gamestate = models, attachments, game
            manager:addFrameEndReplaySystem(visual)
            recording = CReplayRecordingContext()
            manager:beginRecording(recording, CIdList(CIdManager()))
            state = CPhysicsState()
            for _, name in ipairs({'ball', 'stump00', 'stump01', 'stump02', 'stump10', 'stump11', 'stump12',
                                   'bail00', 'bail01', 'bail10', 'bail11'}) do
                state:setBody(name, vec3(1, 2, 3), quat(0, 0, 0, 1), vec3(0, 30, 0))
            end
            ball, position = CBallObject(), CBallPosition()
            playbackPhysics = CPhysicsReplaySystemPlaybackInstance(physicsRing, 'physics')
            playbackPhysics.ballObject, playbackPhysics.ballPosition = ball, position
            playbackPhysics.physicsScene = CPhysicsScene()
            playbackCrowd = CCrowdReplaySystemPlaybackInstance(crowdRing, 'crowd')
            playbackCrowd:addProp(CAnimatedProp()) playbackCrowd:addProp(CAnimatedProp())
            player = CReplayManagerPlaybackInstance(manager)
            player:addReplaySystemPlaybackInstance(playbackPhysics)
            player:addReplaySystemPlaybackInstance(playbackCrowd)
            playbackVisual = CPlayerVisualReplaySystemPlaybackInstance(visualRing, 'visual')
            playbackVisual.actorModelPool, playbackVisual.attachmentInfoPool = models, attachments
            player:addReplaySystemPlaybackInstance(playbackVisual)
            playing = CReplayPlaybackContext()
            player:beginPlayback(playing, CIdList(CIdManager()))
        )lua");
        if (failed) {
            fprintf(stderr, "replay_bench set-up: %s\n", lua_tostring(L, -1));
            abort();
        }
        physicsRing = tvtest::globalObject<CReplayRingBuffer>(L, "physicsRing");
        crowdRing = tvtest::globalObject<CReplayRingBuffer>(L, "crowdRing");
        visualRing = tvtest::globalObject<CReplayRingBuffer>(L, "visualRing");
        physics = tvtest::globalObject<CPhysicsReplaySystem>(L, "physics");
        manager = tvtest::globalObject<CReplayManager>(L, "manager");
        recording = tvtest::globalObject<CReplayRecordingContext>(L, "recording");
        player = tvtest::globalObject<CReplayManagerPlaybackInstance>(L, "player");
        playing = tvtest::globalObject<CReplayPlaybackContext>(L, "playing");
        state = tvtest::globalObject<CPhysicsState>(L, "state");
    }
    ~Replay()
    {
        delete game;
        lua_close(L);
        currentLuaState = nullptr;
    }

    // One 60 Hz frame of play at frame number f (two physics steps).
    void recordFrame(int64_t f, int64_t* physicsTime)
    {
        const Time now{f * kFrame};
        manager->frameStartRecord(L, *recording, now);
        while (*physicsTime <= now.microseconds) {
            state->time = Time{*physicsTime};
            physics->recordSnapshot(L, *state);
            *physicsTime += kStep;
        }
        manager->frameEndRecord(L, *recording, now);
    }
};

void BM_RecordFrame(benchmark::State& s)
{
    Replay replay;
    int64_t f = 0, physicsTime = 0;
    for (auto _ : s)
        replay.recordFrame(f++, &physicsTime);
    const double seconds = double(f) * kFrame / 1e6;
    int64_t bytes = 0;
    for (const CReplayRingBuffer* ring : {replay.physicsRing, replay.crowdRing, replay.visualRing})
        for (int32_t i = ring->tailIndex(); i < ring->headIndex(); ++i)
            bytes += ring->entry(i).length;
    s.counters["replay_bytes_per_second"] = seconds > 0 ? double(bytes) / seconds : 0.0;
}
BENCHMARK(BM_RecordFrame)->Iterations(kFramesPerOver);

void BM_PlaybackFrame(benchmark::State& s)
{
    Replay replay;
    int64_t physicsTime = 0;
    for (int64_t f = 0; f < kFramesPerOver; ++f)
        replay.recordFrame(f, &physicsTime);
    const Time start = replay.physicsRing->oldestTime();
    const Time end = replay.physicsRing->newestTime();
    Time t = start;
    for (auto _ : s) {
        replay.player->playbackFrame(replay.L, *replay.playing, kReplayBeforeAnimation, t);
        replay.player->playbackFrame(replay.L, *replay.playing, kReplayAfterAnimation, t);
        t = Time{t.microseconds + kFrame};
        if (end < t)
            t = start;
    }
}
BENCHMARK(BM_PlaybackFrame)->Iterations(kFramesPerOver);

} // namespace

BENCHMARK_MAIN();
