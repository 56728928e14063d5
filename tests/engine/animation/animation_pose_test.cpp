// Poses on a small skeleton (worldroot, spine, hand) whose "walk" moves the
// root 0.1 m along +z per frame and turns the spine about y by 0.2 + 0.05 x
// frame radians: where a joint is at a frame, locally and carried by the
// root, scaled, for an unknown joint, over a range of frames (natively and
// as the gather library's sampler), and the calls a script gets wrong; and
// the player animation's nodes debug record, on the same player.
#include "engine/animation/player/CAnimationPose.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// In metres. At 30 frames a second this is 3 m/s, and frame 10 lies 1 m along +z.
constexpr float kWalkPerFrame = 0.1f;
// The spine's translation in the scene (the network's default pose for a
// joint the clips only turn): buildMatrix(1).
const vec3 kSpineAt(1.0f, 0.5f, -0.25f);

// Both the clip's keys and the expected values come from this formula, so they cannot drift apart.
// Frame 10 gives 0.2 + 0.05 x 10 = 0.7 radians.
quat spineTurn(int32_t frame) { return quat::fromAxisRot(vec3(0.0f, 1.0f, 0.0f), 0.2f + 0.05f * float(frame)); }

animblob::Clip walkClip()
{
    animblob::Clip c;
    c.name = "walk";
    c.duration = 1.0f;
    c.sampleRate = 30;
    // One second at 30 frames a second needs 31 keys, since the first and the last frame both have
    // one. Key k is therefore exactly frame k, and whole frames need no interpolation.
    c.keyCount = 31;
    animblob::Channel move;
    move.node = "worldroot";
    move.kind = animblob::Translation;
    animblob::Channel turn;
    // Only the root and the spine have channels. The spine has a rotation but no translation,
    // which is why its expected position is the default pose's kSpineAt.
    turn.node = "spine";
    turn.kind = animblob::Rotation;
    for (int32_t k = 0; k < c.keyCount; ++k) {
        move.values.push_back({0.0f, 0.0f, kWalkPerFrame * float(k), 0.0f});
        const quat q = spineTurn(k);
        turn.values.push_back({q.x, q.y, q.z, q.w});
    }
    c.channels = {move, turn};
    return c;
}

// The same rotation (q or -q) within the tolerance.
::testing::AssertionResult sameTurn(const quat& a, const quat& b)
{
    // q and -q are the same rotation, so the absolute value of the dot product is compared with 1.
    // This holds for unit quaternions only.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // The dot product is the cosine of half the angle between the two. Being one frame off, 0.05
    // radians, gives cos(0.025), about 0.9997, which falls outside the tolerance, so a
    // neighbouring frame is not mistaken for the right one.
    if (std::fabs(std::fabs(dot) - 1.0f) < 1e-4f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

::testing::AssertionResult near(const vec3& a, const vec3& b)
{
    // Each axis is checked by itself. The tolerance of 0.1 mm is far below the 0.1 m that a single
    // frame walks.
    if (std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// Sets up a scene with the walk clip, a job manager for the pose queries and a Lua state. Poses
// are made by scripts through newPose(); native tests keep one in the global "pose" and fetch the
// C++ object with globalPose().
class AnimationPoseTest : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        jobs = animtest::makeJobManager(2);
        loadSkeleton(animtest::set({walkClip()}, {{"worldroot", 7}, {"spine", 1}, {"hand", 1}}));
        L = tvtest::openLuaState(luaRegisterCJobManager,
                                 [](paLuaTableScope& scope) { animtest::registerAnimationScripting(scope); });
        luaPushObjectPointer(L, &g_CJobManagerClassInfo, jobs.get());
        lua_setglobal(L, "jobs");
        ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
        // The old newPlayer is saved in a local first, because the new function takes the same
        // global name and would otherwise call itself. The player stands away from the origin and
        // is turned, yet no expected pose contains (3, 4), so a query that let the player's
        // placement in would fail. newPose() collects at once, so a pose that did not keep its
        // player alive would fail on its first query.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            -- This file's player: "query" at (3, 4) facing +x.
            local newPlacedPlayer = newPlayer
            function newPlayer() return newPlacedPlayer("query", vec2(3, 4), vec2(1, 0)) end
            -- The player animation is held only by the pose.
            function newPose()
                local pose = CAnimationPose()
                pose:initialise(newPlayer())
                collectgarbage() collectgarbage()
                return pose
            end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        // The Lua state goes first, as its poses, players and groups still refer to the scene and
        // the job manager; the manager goes last.
        tvtest::closeLuaState(L);
        animtest::NetworkScene::TearDown();
        jobs.reset();
    }

    // The global pose's native object.
    CAnimationPose* globalPose()
    {
        // The pointer stays valid after the pop because the Lua global still holds the object. It
        // must not be used once that global is reassigned.
        lua_getglobal(L, "pose");
        auto* pose = static_cast<CAnimationPose*>(luaToClassInstance(L, &g_CAnimationPoseClassInfo, -1));
        lua_pop(L, 1);
        return pose;
    }

    std::unique_ptr<CJobManager> jobs;
    lua_State* L = nullptr;
};

TEST_F(AnimationPoseTest, AJointAtAFrameIsTheClipsPoseCarriedByTheRootUnlessLocal)
{
    ASSERT_EQ(tvtest::runLua(L, "pose = newPose()"), "");
    CAnimationPose* pose = globalPose();
    ASSERT_NE(pose, nullptr);
    struct Case {
        const char* what;
        const char* joint;
        float frame;
        bool local;
        float scale;
        vec3 position;
        quat rotation;
    };
    const float walked = 10.0f * kWalkPerFrame;
    // The spine at frame 10 is at z = -0.25 when local and at -0.25 + 1.0 = 0.75 when carried by
    // the root. Scale 2 is applied after the walk is added, giving (2, 1, 1.5), and leaves the
    // rotation alone.
    const Case cases[] = {
        {"frame 0, local: the first frame at the origin facing +z", "spine", 0, true, 1, kSpineAt, spineTurn(0)},
        {"frame 10, local: no walk", "spine", 10, true, 1, kSpineAt, spineTurn(10)},
        {"frame 10, not local: the root's walk added", "spine", 10, false, 1, kSpineAt + vec3(0, 0, walked),
         spineTurn(10)},
        {"the name ignores case", "SPINE", 10, false, 1, kSpineAt + vec3(0, 0, walked), spineTurn(10)},
        {"scaled", "spine", 10, false, 2, (kSpineAt + vec3(0, 0, walked)) * 2.0f, spineTurn(10)},
        {"the root joint itself is reset", "worldroot", 10, true, 1, vec3(0, 0, 0), quat::identity()},
        {"an unknown joint: the origin and identity", "elbow", 10, true, 1, vec3(0, 0, 0), quat::identity()},
        {"an unknown joint carried by the walk", "elbow", 10, false, 1, vec3(0, 0, walked), quat::identity()},
    };
    for (const Case& c : cases) {
        CJointPose out{};
        // The call succeeds for an unknown joint too. Such a joint counts as sitting at the origin
        // without rotation, so only the root's walk can move it.
        ASSERT_TRUE(pose->getJointPosAt(jobs.get(), c.joint, "walk", c.frame, "", 0, c.local, c.scale, &out))
            << c.what;
        EXPECT_TRUE(near(out.position, c.position)) << c.what;
        EXPECT_TRUE(sameTurn(out.rotation, c.rotation)) << c.what;
    }
}

TEST_F(AnimationPoseTest, ScriptsGetTheSamePoseAndTheCommandFormSpendsTheOffset)
{
    // The command form must agree with the named form at frame 10, where z is -0.25 + 1.0. It
    // changes the commands it is given: the body command's offset of 10 and the blend command's
    // time of 6 are both 0 afterwards. A script that wants to repeat the query has to set the
    // offset again.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local pose = newPose()
        assert(pose:isLoaded() and not CAnimationPose():isLoaded())
        local p, q = pose:getJointPosAt(jobs, "spine", "walk", 10, "", 0, false, 1)
        assert(math.abs(p.z - (-0.25 + 1.0)) < 1e-4 and math.abs(p.x - 1) < 1e-4, tostring(p))
        local body = pose:createBodyCommand("walk", {offset = 10})
        local p2, q2 = pose:getJointPosAtCommand(jobs, "spine", body, nil, false, 1)
        assert(math.abs(p2.z - p.z) < 1e-5 and math.abs(q2.y - q.y) < 1e-5, tostring(p2))
        assert(body.params.offset == 0, "the query spends the offset")
        local wave = pose:createBlendCommand("walk", {time = 6})
        pose:getJointPosAtCommand(jobs, "spine", pose:createBodyCommand("walk"), wave, true, 1)
        assert(wave.params.time == 0, "the blend starts at full weight")
    )lua"),
              "");
}

TEST_F(AnimationPoseTest, SamplingOverFramesCallsBackPerJointPerFrameInOrder)
{
    ASSERT_EQ(tvtest::runLua(L, "pose = newPose()"), "");
    CAnimationPose* pose = globalPose();
    ASSERT_NE(pose, nullptr);
    std::vector<CJointPose> seen;
    const char* joints[] = {"spine", "nosuchjoint"};
    // The end frame is exclusive, so 10 to 13 covers three frames. The user pointer is passed
    // through to the callback, which appends each pose to the vector.
    ASSERT_TRUE(pose->sampleJointsOverFrames(
        jobs.get(), joints, 2, "walk", 10, 13, false, 1.0f,
        [](void* user, const CJointPose& p) { static_cast<std::vector<CJointPose>*>(user)->push_back(p); }, &seen));
    ASSERT_EQ(seen.size(), 6u) << "frames 10, 11 and 12, two joints each";
    // Frames are the outer order and joints the inner one. Index 2f is the spine and 2f + 1 the
    // unknown joint, which still gets a pose, so the positions in the list stay aligned with the
    // joints asked for.
    for (int32_t f = 0; f < 3; ++f) {
        const float walked = float(10 + f) * kWalkPerFrame;
        EXPECT_TRUE(near(seen[size_t(2 * f)].position, kSpineAt + vec3(0, 0, walked))) << "frame " << 10 + f;
        EXPECT_TRUE(sameTurn(seen[size_t(2 * f)].rotation, spineTurn(10 + f))) << "frame " << 10 + f;
        EXPECT_TRUE(near(seen[size_t(2 * f + 1)].position, vec3(0, 0, walked))) << "frame " << 10 + f;
    }

    // As the gather library's sampler: positions only, not local, scale 1.
    std::vector<vec3> positions;
    const uint32_t ids[] = {paPermanentNames::idOf("spine")};
    // Goes through the base interface, which takes the clip and the joints as name ids rather than
    // strings and reports bare positions.
    const CJointSampler& sampler = *pose;
    sampler.sampleJoints(jobs.get(), paPermanentNames::idOf("walk"), 10, 13, ids, 1,
                         [](void* context, const vec3& p) { static_cast<std::vector<vec3>*>(context)->push_back(p); },
                         &positions);
    ASSERT_EQ(positions.size(), 3u);
    // The last of the three is frame 12, so z is -0.25 + 1.2 = 0.95.
    EXPECT_TRUE(near(positions[2], kSpineAt + vec3(0, 0, 12.0f * kWalkPerFrame)));
    // Start equals end, so there is nothing to sample. The call still returns true, and the null
    // callback is not touched.
    EXPECT_TRUE(pose->sampleJointsOverFrames(jobs.get(), joints, 2, "walk", 13, 13, true, 1.0f, nullptr, nullptr))
        << "an empty range calls nothing";
}

TEST_F(AnimationPoseTest, CallsAScriptGetsWrongAreLuaErrors)
{
    struct Case {
        const char* what;
        const char* code;
        const char* error;
    };
    // Three states of the player get their own message: none was given, it is uninitialised or
    // disposed, or its object is finalised. The collected case hands the pose a table wrapping the
    // player, so that the player can be dropped while the pose still holds the table. The kick
    // case saves the first error, syncs, repeats the query and only then raises the saved error.
    // Had the repeat failed, its own message would come out instead and the match would fail.
    const Case cases[] = {
        {"no player animation", "CAnimationPose():getJointPosAt(jobs, 'spine', 'walk', 0, '', 0, true, 1)",
         "no player animation"},
        {"an uninitialised player animation",
         "local p = CAnimationPose() p:initialise(CPlayerAnimation()) p:createBodyCommand('walk')",
         "not initialised or was disposed"},
        {"a nil body command", "newPose():getJointPosAtCommand(jobs, 'spine', nil, nil, true, 1)", "bodyCommand"},
        {"a disposed player animation",
         "local a = newPlayer() local p = CAnimationPose() p:initialise(a) a:dispose() "
         "p:getJointPosAt(jobs, 'spine', 'walk', 0, '', 0, true, 1)",
         "not initialised or was disposed"},
        {"a player animation finalised by hand",
         "local a = newPlayer() local p = CAnimationPose() p:initialise(a) getmetatable(a).__gc(a) "
         "p:getJointPosAt(jobs, 'spine', 'walk', 0, '', 0, true, 1)",
         "was collected or finalised"},
        {"after a finaliser by hand, creating commands",
         "local a = newPlayer() local p = CAnimationPose() p:initialise(a) getmetatable(a).__gc(a) "
         "p:createBodyCommand('walk')",
         "was collected or finalised"},
        {"a player animation collected while its pose lives",
         "local t = {__cinstance = newPlayer()} local p = CAnimationPose() p:initialise(t) t.__cinstance = nil "
         "collectgarbage() collectgarbage() p:getJointPosAt(jobs, 'spine', 'walk', 0, '', 0, true, 1)",
         "was collected or finalised"},
        {"after a dispose, creating commands",
         "local a = newPlayer() local p = CAnimationPose() p:initialise(a) a:dispose() p:createBlendCommand('walk')",
         "not initialised or was disposed"},
        {"a kick outstanding",
         "local a = newPlayer() local p = CAnimationPose() p:initialise(a) "
         "local g = CAnimationNetworkInstanceGroup(jobs) a:addToAnimationNetworkInstanceGroup(g) "
         "g:kickInstanceProcessing() "
         "local ok, err = pcall(p.getJointPosAt, p, jobs, 'spine', 'walk', 0, '', 0, true, 1) "
         "g:syncInstanceProcessing() "
         "p:getJointPosAt(jobs, 'spine', 'walk', 0, '', 0, true, 1) error(err)",
         "kick outstanding"},
    };
    for (const Case& c : cases) {
        // runLua returns the error text, or an empty string on success, so a call that wrongly
        // succeeds also fails the search below.
        const std::string error = tvtest::runLua(L, c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

} // namespace

namespace {

// A setter a script put in the params class runs while the pose makes a
// command: one that gives the pose another player animation and collects
// the first leaves the making on the first (its value is pinned for the
// call); one that disposes it is a Lua error.
TEST_F(AnimationPoseTest, SettersThatChangeThePosesPlayerWhileACommandIsMadeMeetNoFreedMemory)
{
    // The time setter is swapped for one that runs a hook and then the original, so the hook fires
    // while the command is half made; the original is put back after each call. The first hook
    // gives the pose a second player and collects, and the command must still come out with time
    // 3. The second hook disposes the player now in use, which must end in an error rather than a
    // command.
    const std::string script = R"lua(
        local setters = rawget(CBodyCommandParams, "__propset")
        local own = setters.time
        local pose = newPose()
        local function make(hook)
            setters.time = function(p, v) hook() own(p, v) end
            local ok, result = pcall(pose.createBodyCommand, pose, "walk", {time = 3})
            setters.time = own
            return ok, result
        end
        local second
        local ok, body = make(function()
            second = newPlayer()
            pose:initialise(second)
            collectgarbage() collectgarbage()
        end)
        assert(ok and body.params.time == 3, tostring(body))
        local ok, err = make(function() second:dispose() end)
        assert(not ok and err:find("disposed %(by script code it ran%)"), err)
    )lua";
    EXPECT_EQ(tvtest::runLua(L, script.c_str()), "");
}

TEST_F(AnimationPoseTest, TheNodesDebugRecordShowsLayersBlocksAndSlotsAndOutlivesTheCommands)
{
    // The slot and node views are taken before the fill and must show it afterwards. The player is
    // disposed and collected before the values are read, so the record cannot depend on it. Which
    // slots are used is left open: the body check counts exactly one walking slot among four, and
    // the blend check uses ~= on two booleans, so it holds when just one of the two slots shows
    // the walk. At the end a view alone must keep the record alive.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = newPlayer()
        a:playBodyCommand(a:createBodyCommand("walk"))
        a:executeBlendCommand(a:createBlendCommand("walk", {time = 0, jointClass = "arm"}))
        a:update(1/30, Time.FromSeconds(1))
        a:update(1/30, Time.FromSeconds(1 + 1/30))
        local d = CPlayerAnimationNodesDebug()
        assert(d.jointClassBlend == "" and d.jointClassEmotion == "", "empty texts before the first fill")
        assert(d.bodyAnimSlot0.animNameOrUnit == "" and d.blendAnimSlot1.node2.animationId == -1)
        local slot = d.blendAnimSlot0 -- a view: it shows the record's later fills
        local node = slot.node0
        a:gatherAnimationNodesDebug(d)
        a:dispose()
        a = nil
        collectgarbage() collectgarbage()
        assert(d.weightBody == 1 and d.weightBlend == 1 and d.weightEmotion == 0)
        assert(d.jointClassBlend == "arm" and d.jointClassEmotion == "")
        local walking = 0
        for _, name in ipairs({"bodyAnimSlot0", "bodyAnimSlot1", "bodyAnimSlot2", "bodyAnimSlot3"}) do
            local s = d[name]
            if s.animNameOrUnit == "walk" and s.weight == 1 and s.node0.animationId >= 0 then
                walking = walking + 1
            end
        end
        assert(walking == 1, "one body slot shows the walk at full weight")
        local other = d.blendAnimSlot1
        assert((slot.animNameOrUnit == "walk" and slot.weight == 1 and node.rate == 1 and node.animationId >= 0)
               ~= (other.animNameOrUnit == "walk"), slot.animNameOrUnit .. " " .. other.animNameOrUnit)
        assert(d.emotionAnimSlot0.animNameOrUnit == "" and d.emotionAnimSlot1.animNameOrUnit == "")
        assert(not pcall(function() d.weightBody = 2 end), "read-only")
        assert(not pcall(function() node.time = 2 end), "read-only")
        d = nil
        collectgarbage() collectgarbage()
        assert(slot.node0.rate == node.rate, "a view keeps the record alive")
    )lua"),
              "");
}

TEST_F(AnimationPoseTest, HostileSweepOverThePose)
{
    // The maker supplies poses that already have a player, so the sweep's odd arguments get past
    // the "no player animation" check. The last assert fails the test if no live pose was swept.
    EXPECT_EQ(tvtest::runHostileSweep(L, R"lua(
        report = hostileSweep({CAnimationPose = native.CAnimationPose}, {
            makers = {CAnimationPose = function() return newPose() end},
        })
        assert(report.live.CAnimationPose)
    )lua"),
              "");
}

} // namespace
