// The player animation replay as a script drives it: three players on a
// small skeleton recorded over 60 frames through the replay manager and
// played back at the frames between records, where the root follows the
// clip's own motion.
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// A looping clip of two seconds whose root moves forward (+z) at speed m/s
// and sways 5 cm to the side at every other key, so that a straight line
// between records misses the path by that much.
animblob::Clip stride(const char* name, float speed)
{
    animblob::Clip c = animtest::clip(name, 2.0f);
    animblob::Channel& move = c.channels[0];
    move.node = "worldroot";
    for (size_t k = 0; k < move.values.size(); ++k)
        move.values[k] = {k % 2 ? 0.05f : 0.0f, 0, float(k) * speed / 30.0f, 0};
    c.metadata.looping = true;
    return c;
}

class PlayerAnimationReplayScript : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        loadSkeleton(animtest::set({stride("stride", 1.0f), stride("dash", 3.0f)}, {{"worldroot", 7}, {"spine", 1}}));
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            animtest::registerAnimationScripting(scope);
            luaRegisterCIdManager(scope);
            luaRegisterCIdListBase(scope);
        });
        currentLuaState = L;
        ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
    }
    void TearDown() override
    {
        tvtest::closeLuaState(L);
        currentLuaState = nullptr;
        animtest::NetworkScene::TearDown();
    }

    lua_State* L = nullptr;
};

TEST_F(PlayerAnimationReplayScript, ThreePlayersRecordedAndPlayedBackThroughTheManager)
{
    // Player 0 (the precise one) and player 2 stride on; player 1 changes
    // to a dash half way (a cut: the straight line). The manager records
    // every other 60 Hz frame.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CPlayerAnimationRecord, CPositionInfo, CIKTargetInfo, CActorModel}) do InitIdPoolType(T) end
        local ids = CIdManager()
        for _ = 0, 2 do ids:allocateId(0) end
        local list = CIdList(ids)
        local animations, positions = CIdPool[CPlayerAnimationRecord](3), CIdPool[CPositionInfo](3)
        local iks, models = CIdPool[CIKTargetInfo](3), CIdPool[CActorModel](3)
        local players = {}
        for id = 0, 2 do
            list:insert(id)
            players[id] = newPlayer('p' .. id, vec2(id * 2, 0))
            players[id]:playBodyCommand(players[id]:createBodyCommand('stride'))
            animations:insert(id, players[id].record, ids)
            positions:insert(id, CPositionInfo(), ids)
            iks:insert(id, CIKTargetInfo(), ids)
            models:insert(id, CActorModel(), ids)
        end
        local frame = 1 / 60
        local live = {}
        local function step(f)
            live[f] = {}
            for id = 0, 2 do
                local p, _, facing = players[id]:update(frame, Time.FromMicroseconds(f * 16667))
                local info = CPositionInfo()
                info.position, info.facing = p, facing
                positions:set(id, info)
                live[f][id] = p
            end
        end
        for f = -30, -1 do step(f) end

        local ring = CReplayRingBuffer()
        ring:initialise(64, 64 * 1024)
        local system = CPlayerAnimationReplaySystem(ring, 'animation')
        system.playerAnimationPool, system.positionInfoPool = animations, positions
        system.ikTargetInfoPool, system.actorModelPool = iks, models
        local manager = CReplayManager()
        manager:addFrameEndReplaySystem(system)
        local context = CReplayRecordingContext()
        manager:beginRecording(context, list, 0, Time(), 0)
        for f = 0, 59 do
            if f == 30 then players[1]:playBodyCommand(players[1]:createBodyCommand('dash')) end
            step(f)
            local now = Time.FromMicroseconds(f * 16667)
            manager:frameStartRecord(context, now)
            manager:frameEndRecord(context, now)
        end
        manager:endRecording(context)
        assert(ring.count == 30, ring.count)

        local playback = CPlayerAnimationReplaySystemPlaybackInstance(ring, 'animation')
        playback.playerAnimationPool, playback.positionInfoPool = animations, positions
        playback.ikTargetInfoPool, playback.actorModelPool = iks, models
        playback.animationProvider = provider
        local player = CReplayManagerPlaybackInstance(manager)
        player:addReplaySystemPlaybackInstance(playback)
        local pcontext = CReplayPlaybackContext()
        player:beginPlayback(pcontext, list)
        for f = 1, 57, 2 do
            local t = Time.FromMicroseconds(f * 16667)
            for _, at in ipairs({CReplaySystemPlaybackLocation.BeforeAnimation,
                                 CReplaySystemPlaybackLocation.AfterAnimation}) do
                player:playbackFrame(pcontext, at, t)
            end
            for id = 0, 2 do
                local shown, want = positions:get(id).position, live[f][id]
                local off = math.sqrt((shown.x - want.x) ^ 2 + (shown.y - want.y) ^ 2)
                local limit = id == 1 and 0.1 or 0.01
                assert(off < limit, string.format('frame %d player %d: (%g, %g) for (%g, %g)', f, id,
                                                  shown.x, shown.y, want.x, want.y))
            end
        end
        player:endPlayback(pcontext)
    )lua"),
              "");
}

} // namespace
