// The player animation process over one player on a small skeleton: the
// clips' events naming the ball and bat joints and sticking the feet, the
// records a step writes, the started-command events, the listeners' times,
// what it skips, and the player animation's debug text.
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/movement/animation/CPlayerAnimationProcess.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Clips (1 s each): catch (ball joint events at frames 15 and 24), late (a
// ball joint event at frame 18), plant (left foot stuck at frame 3 and freed
// at 20, right foot stuck at 6), bat (bat joint events at frames 0 and 12),
// walk (looping, "footplant" at frame 15), wave (joint class "arm").
class PlayerAnimationScene : public animtest::NetworkScene {
protected:
    // Builds the clips, then the Lua state, then one player with a record in each pool. The Lua
    // step function updates the process with the current time and only then moves the time on, so
    // a start raised in a step carries the time from before it. Its default length is 1/30 s,
    // which is one clip frame.
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        // These two clips are made apart from the rest because their metadata is changed before
        // they join the set.
        animblob::Clip walk = animtest::clip("walk", 1.0f, {{"footplant", 15}});
        walk.metadata.looping = true;
        animblob::Clip wave = animtest::clip("wave", 1.0f);
        wave.metadata.jointClass = "arm";
        // Event positions are frames at 30 to the second, so frame 15 of catch falls at 0.5 s,
        // frame 24 at 0.8 s and frame 18 of late at 0.6 s. The times in the tests are chosen just
        // before or after these.
        loadSkeleton(animtest::set(
            {animtest::clip("catch", 1.0f, {{"balljoint_right", 15}, {"balljoint_left", 24}}),
             animtest::clip("late", 1.0f, {{"balljoint_late", 18}}),
             animtest::clip("plant", 1.0f, {{"stickleftfoot", 3}, {"unstickleftfoot", 20}, {"stickrightfoot", 6}}),
             animtest::clip("bat", 1.0f, {{"batjoint_low", 0}, {"batjoint_high", 12}}), walk, wave},
            {{"worldroot", 7}, {"spine", 1}, {"head", 1}}));
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            animtest::registerAnimationScripting(scope);
            // The registration root's, not the list's.
            luaRegisterCIdManager(scope);
            luaRegisterCIdListBase(scope);
        });
        // Has to follow loadSkeleton, as it hands the provider, set and root made there to the
        // scripts.
        ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
        // One player (id 0) with every pool the process reads and a game
        // object that logs its events.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            for _, T in ipairs({CPlayerAnimationRecord, CPositionInfo, CVelocityInfo, CIKTargetInfo,
                                CAttachmentInfo}) do
                InitIdPoolType(T)
            end
            ids = CIdManager()
            ids:allocateId(0)
            list = CIdList(ids)
            list:insert(0)
            player = newPlayer("p0")
            local function poolOf(T, value)
                local pool = CIdPool[T](1)
                pool:insert(0, value, ids)
                return pool
            end
            animations = poolOf(CPlayerAnimationRecord, player.record)
            positions = poolOf(CPositionInfo, CPositionInfo())
            velocities = poolOf(CVelocityInfo, CVelocityInfo())
            iks = poolOf(CIKTargetInfo, CIKTargetInfo())
            attachments = poolOf(CAttachmentInfo, CAttachmentInfo())
            raised = {}
            local Object = {}
            Object.__index = Object
            function Object:raiseEvent(name, command, time) raised[#raised + 1] = {name, command, time} end
            object = setmetatable({}, Object)
            CGameObject.init(object, 0)
            objects = CGameObjectManager()
            objects:addGameObject(0, object)
            process = CPlayerAnimationProcess(ids)
            process.playerAnimationPool, process.positionInfoPool = animations, positions
            process.velocityInfoPool, process.ikTargetInfoPool = velocities, iks
            process.attachmentInfoPool = attachments
            now = Time.FromSeconds(10)
            function step(dt)
                dt = dt or 1 / 30
                process:update(list, objects, dt, now)
                now = now + Time.FromSeconds(dt)
            end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        // The Lua side goes first: its player was built on the provider and set that the base
        // scene takes down next.
        tvtest::closeLuaState(L);
        animtest::NetworkScene::TearDown();
    }

    // Pairs a clip, found by name, with a play time in seconds, the form scanEvents takes.
    CPlayerAnimationProcess::PlayingClip at(const char* name, float time) const
    {
        return {provider->getAnimationByHandle(provider->getAnimationHandle(name)), time};
    }
    // Reads player 0's record from the pool behind the Lua global iks, so C++ checks see what the
    // process and the scripts wrote. It returns a copy, which later steps don't alter. The record
    // must exist, since the result of find is dereferenced without a check.
    CIKTargetInfo ikRecord() const
    {
        lua_getglobal(L, "iks");
        auto* pool = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
        const CIKTargetInfo record = *static_cast<const CIKTargetInfo*>(pool->find(0));
        // Pops the pool pushed above, leaving the stack as it was, so this can be called between
        // any two steps.
        lua_settop(L, -2);
        return record;
    }

    lua_State* L = nullptr;
};

// Turns an absent joint name into a visible word. The comparison is then between strings, not
// pointers, and no string is ever built from null.
std::string text(const char* name) { return name ? name : "(none)"; }

TEST_F(PlayerAnimationScene, EventScanTable)
{
    struct Case {
        std::vector<CPlayerAnimationProcess::PlayingClip> clips;
        const char* ball;
        const char* bat;
        bool left;
        bool right;
    };
    // In frames, catch at 0.2 s is at 6, before its first event at 15, and at 0.81 s it is at
    // 24.3, past the second. With late at 0.61 s (18.3), frame 18 beats the held frame 15 but
    // loses to a held frame 24. For plant, 0.15 s is frame 4.5, between the left foot at 3 and the
    // right at 6; 0.7 s is frame 21, past the release at 20.
    const Case cases[] = {
        // The first ball joint counts before the clip reaches it; the next
        // replaces it only once reached.
        {{at("catch", 0.2f)}, "balljoint_right", nullptr, false, false},
        {{at("catch", 0.6f)}, "balljoint_right", nullptr, false, false},
        {{at("catch", 0.79f)}, "balljoint_right", nullptr, false, false},
        {{at("catch", 0.81f)}, "balljoint_left", nullptr, false, false},
        // A later clip's reached event takes over unless it is earlier than
        // the held one; an unreached one never replaces a held joint.
        {{at("catch", 0.2f), at("late", 0.61f)}, "balljoint_late", nullptr, false, false},
        {{at("catch", 0.81f), at("late", 0.61f)}, "balljoint_left", nullptr, false, false},
        {{at("catch", 0.2f), at("late", 0.1f)}, "balljoint_right", nullptr, false, false},
        {{at("bat", 0.0f)}, nullptr, "batjoint_low", false, false},
        {{at("bat", 0.5f)}, nullptr, "batjoint_high", false, false},
        // Feet change only at events the clip has reached.
        {{at("plant", 0.05f)}, nullptr, nullptr, false, false},
        {{at("plant", 0.15f)}, nullptr, nullptr, true, false},
        {{at("plant", 0.5f)}, nullptr, nullptr, true, true},
        {{at("plant", 0.7f)}, nullptr, nullptr, false, true},
        {{}, nullptr, nullptr, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Stops if a clip name in the table is unknown to the provider, before the scan is given a
        // null clip.
        for (const auto& clip : c.clips)
            ASSERT_NE(clip.clip, nullptr);
        // The last case passes no clips, so the data pointer may be null with a count of 0. The
        // scan must then report no joints and both feet free.
        const CPlayerAnimationProcess::EventScan scan =
            CPlayerAnimationProcess::scanEvents(c.clips.data(), int32_t(c.clips.size()));
        EXPECT_EQ(text(scan.ballJoint), text(c.ball)) << "case " << i;
        EXPECT_EQ(text(scan.batJoint), text(c.bat)) << "case " << i;
        EXPECT_EQ(scan.leftFootStuck, c.left) << "case " << i;
        EXPECT_EQ(scan.rightFootStuck, c.right) << "case " << i;
    }
}

TEST_F(PlayerAnimationScene, AStepWritesTheRecordsAndRaisesTheStartsOnce)
{
    // The empty list comes first, while nothing has been raised, so a stray write or event would
    // show. Then one body and one blend command start in the same step, giving exactly two events,
    // and a second step must add none. The left hand aims by target id and joint, the right by
    // position, so each shows the other's fields as nil; an unnamed reference joint reads as an
    // empty string instead. Starting plant, which has no joint parameters and no ball event,
    // clears the hands but leaves the ball joint.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        -- an empty list changes nothing
        local empty = CIdList(ids)
        process:update(empty, objects, 1 / 30, now)
        assert(#raised == 0 and attachments:get(0).ballJointName == nil)

        player:forcePosition(vec2(3, 4))
        local command = player:createBodyCommand("catch", {leftHandIKTargetId = 5,
            leftHandIKTargetJointName = "grip", rightHandIKTargetPosition = vec3(1, 2, 3),
            leftHandIKReferenceAJointName = "elbow"})
        player:playBodyCommand(command)
        local blend = player:createBlendCommand("wave")
        player:executeBlendCommand(blend)
        local started = now
        step()
        assert(#raised == 2, "both starts are raised: " .. #raised)
        assert(raised[1][1] == "onBodyCommandStart" and raised[1][2] == command and raised[1][3] == started)
        assert(raised[2][1] == "onBlendCommandStart" and raised[2][2] == blend and raised[2][3] == started)
        local p = positions:get(0)
        assert(p.position.x == 3 and p.position.y == 4, "the root position is written")
        assert(attachments:get(0).ballJointName == "balljoint_right", "the first ball joint counts at once")
        assert(attachments:get(0).batJointName == nil, "a joint no clip names stays absent")

        local ik = iks:get(0)
        assert(ik.leftHandTargetId == 5 and ik.leftHandTargetJointName == "grip")
        assert(ik.leftHandTargetPosition == nil and ik.leftHandReferenceAJointName == "elbow")
        assert(ik.leftHandReferenceBJointName == "")
        assert(ik.rightHandTargetId == nil and ik.rightHandTargetJointName == nil)
        local r = ik.rightHandTargetPosition
        assert(r.x == 1 and r.y == 2 and r.z == 3)

        step()
        assert(#raised == 2, "a running command is not started again")

        -- a command without IK parameters clears the hands
        player:playBodyCommand(player:createBodyCommand("plant"))
        step()
        ik = iks:get(0)
        assert(ik.leftHandTargetId == nil and ik.leftHandTargetJointName == nil and ik.rightHandTargetPosition == nil)
        assert(ik.leftHandReferenceAJointName == "")
        -- a joint named once stays when the playing clips name none
        assert(attachments:get(0).ballJointName == "balljoint_right")
    )lua"),
              "");
}

TEST_F(PlayerAnimationScene, AStuckFootAsksForItsPositionForOneStep)
{
    ASSERT_EQ(tvtest::runLua(L, "player:playBodyCommand(player:createBodyCommand('plant'))"), "");
    // Step until the left foot sticks (frame 3), logging the flag.
    std::vector<int> flags;
    // Twelve steps of one frame are more than enough to pass frame 3. The loop ends as soon as
    // three flags are logged.
    for (int i = 0; i < 12 && flags.size() < 3; ++i) {
        ASSERT_EQ(tvtest::runLua(L, "step()"), "");
        const CIKTargetInfo ik = ikRecord();
        // Logging begins with the first step that raises the flag and continues whatever its
        // value, so the list shows how long it stays up. If the foot never sticks, the list stays
        // empty and the comparison below fails.
        if (ik.leftFootStickStarted || !flags.empty()) {
            flags.push_back(ik.leftFootStickStarted);
            if (flags.size() == 1) // the foot placement fills the position in
                ASSERT_EQ(tvtest::runLua(L, R"lua(
                    local r = iks:get(0)
                    r.leftFootTargetPosition = vec3(1, 0, 2)
                    iks:set(0, r)
                )lua"),
                          "");
        }
    }
    // Raised for the one step in which the foot sticks, then down, although the foot is still
    // stuck.
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 0}));
    // Two steps have passed since the position was written by hand, so it is there because the
    // process left it alone.
    EXPECT_TRUE(ikRecord().leftFootTargetPositionPresent) << "a stuck foot keeps its position";
    // Past the unstick event (frame 20) the position is cleared.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _ = 1, 20 do step() end
        assert(iks:get(0).leftFootTargetPosition == nil)
    )lua"),
              "");
    // A nil position in Lua is the same state as a lowered present flag in the record, and this
    // confirms it from the C++ side.
    EXPECT_FALSE(ikRecord().leftFootTargetPositionPresent);
}

TEST_F(PlayerAnimationScene, ListenersFireOncePerCrossingInsideTheStep)
{
    // The once-off listener asks for footPLANT and still hears footplant, so case is ignored, and
    // the other gives only plant, so part of a name is enough. The step in which the first one
    // fires is remembered by its start and end times, and the event's own time must lie between
    // them. Steps of 0.1 s span several frames, which makes this a test of crossings, not of
    // landing exactly on the event.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        player:playBodyCommand(player:createBodyCommand("walk", {loopCount = 1}))
        local once, every = {}, 0
        player:registerOnceOffAnimationEventListener(function(name, command, t, animation, owner)
            once[#once + 1] = {name, command, t, animation, owner}
        end, "footPLANT")
        player:registerAnimationEventListener(function() every = every + 1 end, "plant")
        local dt = 0.1
        local from
        for i = 1, 26 do
            from = now
            step(dt)
            if #once == 1 and not once.step then once.step = {from, now} end
        end
        assert(#once == 1, "a once-off listener fires once: " .. #once)
        local e = once[1]
        assert(e[1] == "footplant" and e[2] == player:getPrimaryCommand() and e[4] == player and e[5] == object)
        assert(e[3] >= once.step[1] and e[3] <= once.step[2], "the event time lies inside its step")
        -- 2.6 s of the looping 1 s clip pass its event at 0.5, 1.5 and 2.5 s,
        -- twice across a wrap: once each
        assert(every == 3, "every crossing fires once: " .. every)
    )lua"),
              "");
}

TEST_F(PlayerAnimationScene, AListedPlayerWithoutRecordsIsSkippedAndAnUnsetPoolIsAnError)
{
    // The second allocated id is 1, and it has neither records nor a game object. It stays in the
    // list next to player 0, whose new position shows that the update carried on past the gap or
    // was not spoiled by it.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        ids:allocateId(0)
        local both = CIdList(ids)
        both:insert(0)
        both:insert(1)
        player:forcePosition(vec2(5, 6))
        process:update(both, objects, 1 / 30, now)
        assert(positions:get(0).position.x == 5, "the player with records is still updated")
    )lua"),
              "");
    // Three pools are set and the IK pool is not. Here runLua returns the error text, which is
    // empty on success, so the call is expected to fail and its message is kept.
    const std::string error = tvtest::runLua(L, R"lua(
        local bare = CPlayerAnimationProcess(ids)
        bare.playerAnimationPool, bare.positionInfoPool, bare.velocityInfoPool = animations, positions, velocities
        bare:update(list, objects, 1 / 30, now)
    )lua");
    // Looks only for the name of the pool, so the rest of the message may change its wording.
    EXPECT_NE(error.find("ikTargetInfoPool"), std::string::npos) << error;
}

TEST_F(PlayerAnimationScene, DebugInfoListsEachCommandsClipsPaddedToThree)
{
    // One step is taken so that the command is the body's current one when it is fetched below.
    ASSERT_EQ(tvtest::runLua(L, "player:playBodyCommand(player:createBodyCommand('catch')) step()"), "");
    CPlayerAnimation* player = tvtest::globalObject<CPlayerAnimation>(L, "player");
    ASSERT_NE(player, nullptr);
    CBodyCommand* command = player->getInstance()->getBody().getCurrentCommand();
    ASSERT_NE(command, nullptr);
    // A second clip under the first, as a blending controller leaves it.
    CBodyCommandPlayState& play = command->channels.play;
    const int32_t catchClip = provider->getAnimationHandle("catch");
    const int32_t lateClip = provider->getAnimationHandle("late");
    play.contextHandles[0] = catchClip;
    play.contextWeights[0] = 1.0f;
    play.contextHandles[1] = lateClip;
    play.contextWeights[1] = 0.5f;
    // The count must be raised along with the entries, as it says how many of them are in use.
    play.contextCount = 2;
    ASSERT_EQ(tvtest::runLua(L, "info = player:getAnimationDebugInfo()"), "");
    lua_getglobal(L, "info");
    // Copied into a string before the stack is cleared, because the pointer from Lua is only sure
    // to be valid while the value is on the stack.
    const std::string info = lua_tostring(L, -1);
    lua_settop(L, 0);
    // The command's name, then a line for each clip with its handle and its weight to six
    // decimals. Two clips leave one line short of three, which is the extra line break at the end.
    const std::string expected = "[catch]\n   [" + std::to_string(catchClip) + "]: 1.000000\n   [" +
                                 std::to_string(lateClip) + "]: 0.500000\n\n";
    EXPECT_EQ(info, expected);
}

} // namespace

namespace {

// Listeners run Lua inside the step: one that disposes its own player
// animation (and lets the collector run) leaves the step and the later ones
// clean, and the disposed player is skipped from then on.
TEST_F(PlayerAnimationScene, AListenerMayDisposeItsOwnPlayerAnimation)
{
    // Thirty steps of 0.1 s would pass the event at 0.5, 1.5 and 2.5 s, so a count of one shows
    // that nothing fires after the disposal. The listener also drops the global and collects while
    // the step is still running, so the process must not depend on Lua keeping the player alive.
    // The position is then set by hand to (7, 8), and must survive another step.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        player:playBodyCommand(player:createBodyCommand("walk", {loopCount = 1}))
        local fired = 0
        player:registerAnimationEventListener(function(name, command, t, animation, owner)
            fired = fired + 1
            animation:dispose()
            player = nil
            collectgarbage()
        end, "plant")
        for _ = 1, 30 do step(0.1) end
        assert(fired == 1, "the listener fired once before its player went: " .. fired)
        local moved = positions:get(0)
        moved.position = vec2(7, 8)
        positions:set(0, moved)
        step(0.1)
        assert(positions:get(0).position.x == 7, "a disposed player is skipped")
    )lua"),
              "");
}

// An empty id list changes no record.
TEST_F(PlayerAnimationScene, AnEmptyIdListChangesNothing)
{
    // The player is moved first so that a write would be visible: the record still reads 0, not 5.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        player:forcePosition(vec2(5, 6))
        process:update(CIdList(ids), objects, 1 / 30, now)
        assert(positions:get(0).position.x == 0, "nothing was written")
        assert(#raised == 0)
    )lua"),
              "");
}

// A preference is one byte: 300 keeps its low byte, on the player and on a
// command's parameters alike.
TEST_F(PlayerAnimationScene, APreferenceOf300Reads44)
{
    // The value wraps and is not clamped: 300 - 256 = 44, where clamping would give 255. The
    // player and the command's parameters are separate properties, so both are written and read
    // back.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        player.preference = 300
        assert(player.preference == 44, tostring(player.preference))
        local params = player:createBodyCommand("walk").params
        params.preference = 300
        assert(params.preference == 44, tostring(params.preference))
    )lua"),
              "");
}

} // namespace
