// The fielding camera's maths as scripts call it: the followed point, the
// lock direction, the turning limit, what the state table keeps, the adjust
// function and the required state fields.
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/paVector.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace fielding_camera_math_test {

class FieldingCameraMath : public tvtest::LuaStateTest {
protected:
    // CEllipse is registered along with the vectors because the boundary line that the set-up
    // script assigns is one.
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterVec3(scope);
        luaRegisterCEllipse(scope);
        luaRunAllClassRegistrations(scope);
    }
    void SetUp() override
    {
        tvtest::LuaStateTest::SetUp();
        // The helpers are globals so that later chunks can reach them. keep() is the neutral
        // adjust function: it returns the computed point unchanged and stores its arguments in
        // given, which lets a test look at what was passed. The boundary is a circle of radius 70
        // about the origin. degrees() clamps the dot product to -1..1 because rounding can push it
        // just outside, where acos gives NaN.
        ASSERT_EQ(run(R"lua(
            V2, V3 = native.vec2, native.vec3
            follow = native.gameCameraMath_fielding_followBallPosition
            target = native.gameCameraMath_fielding_cameraTarget
            boundary = native.CBoundaryConfig()
            boundary.boundaryLine = native.CEllipse(V2(0, 0), 70, 70)
            -- Hands the computed value back and keeps what it was given.
            function keep(b, v, other, number) given = {b = b, v = v, other = other, number = number} return v end
            function near(a, b) return math.abs(a - b) < 1e-4 end
            function ballState(point)
                return {targetPoint = V3(1, 2, 3), targetWicket = V3(0, 0, 10), targetDir = V2(0, 1), point = point}
            end
            function cameraState()
                return {strikerWicket = V3(0, 0, 0), dynamicCamera = native.CDynamicCamera()}
            end
            function degrees(a, b) return math.deg(math.acos(math.max(-1, math.min(1, a.x * b.x + a.y * b.y)))) end
        )lua"),
                  "");
    }
    // Returns the error text, or an empty string when the chunk's asserts hold, which is why the
    // tests compare with "".
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
};

TEST_F(FieldingCameraMath, TheRememberedPointHoldsUntilTheBallIsSixteenBehindTheWicket)
{
    // along = (b - 5 targetDir - wicket) . targetDir, the wicket at z 10.
    ASSERT_EQ(run(R"lua(
        local cases = {
            {why = "15.9 behind: kept", b = V2(0, -0.9), point = V2(1, 1), want = V2(1, 1)},
            {why = "16 behind: replaced", b = V2(0, -1), point = V2(1, 1), want = V2(0, -6)},
            {why = "ahead: kept", b = V2(3, 40), point = V2(1, 1), want = V2(1, 1)},
            {why = "nothing remembered", b = V2(3, 40), want = V2(3, 35)},
        }
        for _, c in ipairs(cases) do
            local state = ballState(c.point)
            local r = follow(state, V2(99, 99), c.b, boundary, keep)
            assert(r.x == c.want.x and r.y == 2 and r.z == c.want.y, c.why)
            assert(state.point.x == c.want.x and state.point.y == c.want.y, c.why .. ": state.point")
            assert(given.other.z == 3 and given.number == 0, c.why .. ": the adjust function's arguments")
        end
    )lua"),
              "");
}

// The camera stands 12 behind the focus, opposite to the direction in use: direction (1, 0) puts
// it at (-12, 5) and a held lock of (0, -1) at (0, 17). At distance 10 the look direction is used
// and a held lock is dropped. Around 2 a held lock wins over the look direction, and without one a
// lock is chosen, along out if the look point lies that way and sideways otherwise. At 0.1 a held
// lock is still used, but a new one is not stored.
TEST_F(FieldingCameraMath, TheLockDirectionFollowsTheDistanceBetweenFocusAndLook)
{
    // The striker's wicket at the origin and the focus at (0, 5): out = (0, 1).
    ASSERT_EQ(run(R"lua(
        local cases = {
            {why = "F 10: no lock", look = V2(10, 5), lock = V2(0, -1), cam = V2(-12, 5), lockAfter = nil},
            {why = "F 2.2: the sideways lock", look = V2(2, 6), cam = V2(-12, 5), lockAfter = V2(1, 0)},
            {why = "F 2.2 with a lock held", look = V2(2, 6), lock = V2(0, -1), cam = V2(0, 17), lockAfter = V2(0, -1)},
            {why = "F 2 towards out, lock held", look = V2(0, 7), lock = V2(1, 0), cam = V2(-12, 5), lockAfter = V2(1, 0)},
            {why = "F 2 towards out", look = V2(0, 7), cam = V2(0, -7), lockAfter = V2(0, 1)},
            {why = "F 0.1: none chosen", look = V2(0.1, 5), cam = V2(-12, 5), lockAfter = nil},
            {why = "F 0.1: the held one used", look = V2(0.1, 5), lock = V2(0, -1), cam = V2(0, 17), lockAfter = V2(0, -1)},
        }
        for _, c in ipairs(cases) do
            local state = cameraState()
            state.lockdir = c.lock
            local r = target(state, 0.1, V2(0, 5), c.look, boundary, keep)
            local cam = state.retCamPos
            assert(near(cam.x, c.cam.x) and cam.y == 2 and near(cam.z, c.cam.y),
                   c.why .. ": camera " .. cam.x .. " " .. cam.z)
            assert(r.x == c.look.x and r.y == 2 and r.z == c.look.y, c.why .. ": the look point at the camera's height")
            if c.lockAfter then
                assert(state.lockdir and state.lockdir.x == c.lockAfter.x and state.lockdir.y == c.lockAfter.y, c.why)
            else
                assert(state.lockdir == nil, c.why .. ": no lock")
            end
            assert(state.prevcdir == nil, c.why .. ": prevcdir needs timeToIntercept")
        end
    )lua"),
              "");
}

// The limit is 180 degrees a second, so a step of 0.1 allows 18. A direction 90 degrees away is
// approached by 18, and one 10 degrees away is reached in full.
TEST_F(FieldingCameraMath, TheCameraTurnsAtMostEighteenDegreesInATenthOfASecond)
{
    // timeToIntercept has to be set for prevcdir to be written back, and 10 is long enough before
    // the interception not to start the special turn. The camera is then checked against the
    // limited direction, 12 behind the focus, and not against the look point.
    ASSERT_EQ(run(R"lua(
        local cases = {
            {why = "90 degrees away: 18", look = V2(30, 20), want = 18},
            {why = "10 degrees away: all of it", look = V2(20 + 10 * math.sin(math.rad(10)), 20 + 10 * math.cos(math.rad(10))), want = 10},
        }
        for _, c in ipairs(cases) do
            local state = cameraState()
            state.prevcdir = V2(0, 1)
            state.timeToIntercept = 10
            target(state, 0.1, V2(20, 20), c.look, boundary, keep)
            local turned = degrees(state.prevcdir, V2(0, 1))
            assert(math.abs(turned - c.want) < 1e-2, c.why .. ": " .. turned)
            local cam = state.retCamPos
            assert(near(cam.x, 20 - 12 * state.prevcdir.x) and near(cam.z, 20 - 12 * state.prevcdir.y), c.why)
        end
        -- Without timeToIntercept prevcdir stays what the script stored.
        local state = cameraState()
        state.prevcdir = V2(0, 1)
        target(state, 0.1, V2(20, 20), V2(30, 20), boundary, keep)
        assert(state.prevcdir.x == 0 and state.prevcdir.y == 1, "prevcdir not written")
    )lua"),
              "");
}

// The focus at (3, 0) is inside the radius of 9 and the one at (20, 0) outside it; each flag is
// tried in both places. The plain call gives the reference position that the inside cases must
// match exactly.
TEST_F(FieldingCameraMath, TheTurningFlagsActOnlyOutsideTheMiddle)
{
    // From (20, 0) the middle lies along (-1, 0), so a frozen camera stands at 20 + 12 = 32.
    // startTurning raises the limit to 360 degrees a second, 36 in this step, and the sign of
    // prevcdir.x tells which way it went: negative towards the wicket, positive towards the look
    // point. With both flags set, stopTurning wins and the usual 18 applies. The runs with 9
    // seconds left stay clear of the four at which startTurning sets itself.
    ASSERT_EQ(run(R"lua(
        local function camFor(focus, flags)
            local state = cameraState()
            for k, v in pairs(flags) do state[k] = v end
            target(state, 0.1, focus, focus + V2(10, 0), boundary, keep)
            return state.retCamPos, state
        end
        local plain = camFor(V2(3, 0), {})
        for _, flags in ipairs({{frozendir = true}, {startTurning = true, prevcdir = V2(1, 0)},
                                {stopTurning = true, prevcdir = V2(1, 0)}}) do
            local cam = camFor(V2(3, 0), flags)
            assert(cam.x == plain.x and cam.z == plain.z, "inside 9 the flags change nothing")
        end
        local frozen = camFor(V2(20, 0), {frozendir = true})
        assert(near(frozen.x, 32) and near(frozen.z, 0), "outside 9 frozendir looks at the middle")
        -- From (0, 1) towards the striker's wicket (-1, 0) at 360 a second, or towards the look point at 180.
        local _, state = camFor(V2(20, 0), {startTurning = true, prevcdir = V2(0, 1), timeToIntercept = 9})
        local turned = degrees(state.prevcdir, V2(0, 1))
        assert(state.startTurning == true and math.abs(turned - 36) < 1e-2 and state.prevcdir.x < 0, "turning: " .. turned)
        local _, stopped = camFor(V2(20, 0), {startTurning = true, stopTurning = true, prevcdir = V2(0, 1), timeToIntercept = 9})
        turned = degrees(stopped.prevcdir, V2(0, 1))
        assert(math.abs(turned - 18) < 1e-2 and stopped.prevcdir.x > 0, "stopTurning keeps the look point: " .. turned)
        local _, soon = camFor(V2(20, 0), {prevcdir = V2(0, 1), timeToIntercept = 4})
        assert(soon.startTurning == true, "four seconds from the interception starts the turn")
    )lua"),
              "");
}

// A vec3 returned by the adjust function replaces the computed point. If the function raises an
// error or returns something else, the computed point stands and the error does not reach the
// script, so a faulty adjust function cannot stop the camera.
TEST_F(FieldingCameraMath, TheAdjustFunctionHasTheLastWordUnlessItFails)
{
    // The look point takes its height from the adjusted camera, so it is 8 in the first case and 2
    // in the others. The asserts on f read as "if this case, then": the left side of each or is
    // true for the cases it does not concern. The final call uses keep to read the number passed
    // along: the look point at 20 from the centre is 70 - 20 = 50 from the rope.
    ASSERT_EQ(run(R"lua(
        local cases = {
            {why = "a vec3", adjust = function() return V3(7, 8, 9) end, want = V3(7, 8, 9)},
            {why = "an error", adjust = function() error("adjust down") end, want = V3(-12, 2, 5)},
            {why = "a number", adjust = function() return 4 end, want = V3(-12, 2, 5)},
        }
        for _, c in ipairs(cases) do
            local state = cameraState()
            local r = target(state, 0.1, V2(0, 5), V2(10, 5), boundary, c.adjust)
            local cam = state.retCamPos
            assert(near(cam.x, c.want.x) and cam.y == c.want.y and near(cam.z, c.want.z), c.why)
            assert(r.y == c.want.y, c.why .. ": the result takes the camera's height")
            local f = follow(ballState(), V2(0, 0), V2(0, 0), boundary, c.adjust)
            assert(c.why ~= "a vec3" or f.x == 7, c.why)
            assert(c.why == "a vec3" or (f.x == 0 and f.y == 2 and f.z == -5), c.why)
        end
        target(cameraState(), 0.1, V2(0, 5), V2(0, 20), boundary, keep)
        assert(near(given.number, 50), "dmin: the look point 50 from the rope")
    )lua"),
              "");
}

TEST_F(FieldingCameraMath, MissingStateFieldsAreErrorsNamingTheKey)
{
    struct Case {
        const char* code;
        const char* key;
    };
    // A field of the wrong type is reported like a missing one: a vec2 for targetWicket, a plain
    // table for dynamicCamera. timeToIntercept may be left out, as other tests here do, but if
    // present it has to be a number.
    const Case cases[] = {
        {"local s = ballState() s.targetDir = nil follow(s, V2(0, 0), V2(0, 0), boundary, keep)", "targetDir"},
        {"local s = ballState() s.targetWicket = V2(1, 1) follow(s, V2(0, 0), V2(0, 0), boundary, keep)",
         "targetWicket"},
        {"local s = ballState() s.targetPoint = nil follow(s, V2(0, 0), V2(0, 0), boundary, keep)", "targetPoint"},
        {"local s = cameraState() s.strikerWicket = nil target(s, 0.1, V2(0, 0), V2(1, 1), boundary, keep)",
         "strikerWicket"},
        {"local s = cameraState() s.dynamicCamera = {} target(s, 0.1, V2(0, 0), V2(1, 1), boundary, keep)",
         "dynamicCamera"},
        {"local s = cameraState() s.timeToIntercept = 'soon' target(s, 0.1, V2(0, 0), V2(1, 1), boundary, keep)",
         "timeToIntercept"},
    };
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        // The "state." prefix is part of what is checked, so the message must say where the key
        // belongs and not just mention its name.
        EXPECT_NE(error.find(std::string("state.") + c.key), std::string::npos) << c.key << ": " << error;
    }
    // A value that is not a function is refused outright, unlike a function that returns a bad
    // value, which is tolerated.
    EXPECT_NE(run("follow(ballState(), V2(0, 0), V2(0, 0), boundary, 3)"), "") << "adjust must be a function";
}

} // namespace fielding_camera_math_test
