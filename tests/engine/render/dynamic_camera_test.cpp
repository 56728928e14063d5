// The dynamic camera rig: fades between sources, drag and inertia, the
// minimum distance and height, the direction, failing sources, re-entry from
// a source, and the script interface.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/render/camera/CDynamicCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace dynamic_camera_test {

// Absolute tolerance for values that come out of several float steps; expectVec3 applies it to
// each component on its own.
constexpr float kClose = 1e-5f;
// One thirtieth of a second is also the time unit of inertia and the shortest time a fade takes,
// so a single update of this length applies an inertia share exactly once and completes a very
// short fade.
constexpr float kFrame = 1.0f / 30.0f;
// An empty source list: with it the channels get their values from entries alone and no script is
// called.
const paCameraChannel<vec3>::Sources kNoSources{nullptr, 0};

void expectVec3(const vec3& got, const vec3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, kClose) << what;
    EXPECT_NEAR(got.y, want.y, kClose) << what;
    EXPECT_NEAR(got.z, want.z, kClose) << what;
}

// Divides by the length, so it must not be given a zero vector.
vec3 normalised(const vec3& v) { return v / length3(v); }

TEST(DynamicCamera, NewRigUpdatedOnceKeepsItsStartingPlaces)
{
    CDynamicCamera rig;
    rig.update(kNoSources, kFrame);
    expectVec3(rig.position.value(), vec3(30, 20, 30), "pos");
    expectVec3(rig.focal.value(), vec3(0, 0, 0), "target");
    // dir runs from the position to the focal point: (0, 0, 0) - (30, 20, 30), divided by its
    // length of about 46.9, is about (-0.64, -0.43, -0.64).
    expectVec3(rig.dir, normalised(vec3(-30, -20, -30)), "dir");
    EXPECT_FLOAT_EQ(rig.fov.value(), 20.0f);
    EXPECT_FLOAT_EQ(rig.nearPlane.value(), 3.0f);
    EXPECT_FLOAT_EQ(rig.farPlane.value(), 500.0f);
    // The C++ field holds radians, here -45 degrees; scripts see the yaw limits in degrees.
    EXPECT_NEAR(rig.minimumYaw, -0.7853982f, 1e-6f);
}

TEST(DynamicCamera, FadesAlongTheLineOrTheEaseCurve)
{
    struct Case {
        const char* what;
        bool ease;
        float share; // of the way after 0.5 s of a 2 s fade
    };
    // At t = 0.5 / 2 = 0.25 the linear share is t itself, and the eased one is 3t² - 2t³ = 0.1875
    // - 0.03125 = 0.15625.
    const Case cases[] = {{"linear", false, 0.25f}, {"eased", true, 0.15625f}};
    for (const Case& c : cases) {
        CDynamicCamera rig;
        rig.easeInOut = c.ease;
        // The write and the update give the channel an older entry to fade from. Without them the
        // fade would be entry 0 and would act at once.
        rig.focal.write(vec3(2, 0, 0));
        rig.update(kNoSources, kFrame);
        ASSERT_TRUE(rig.focal.add(paLuaRef(), vec3(6, 0, 4), 2.0f, false));
        for (int i = 0; i < 5; ++i)
            rig.update(kNoSources, 0.1f);
        // The linear case stands at (3, 0, 1) here and the eased one at (2.625, 0, 0.625).
        expectVec3(rig.focal.value(), vec3(2 + 4 * c.share, 0, 4 * c.share), c.what);
        EXPECT_EQ(rig.focal.entryCount(), 2) << c.what;
        // Sixteen more steps bring the total to 2.1 s, one step past the end, so rounding in the
        // summed progress cannot leave the fade just short of done.
        for (int i = 0; i < 16; ++i)
            rig.update(kNoSources, 0.1f);
        expectVec3(rig.focal.value(), vec3(6, 0, 4), c.what);
        EXPECT_EQ(rig.focal.entryCount(), 1) << c.what << ": the older entry is gone once the new one is in";
    }
}

TEST(DynamicCamera, AFadeOnAnEmptyChannelActsAtOnce)
{
    CDynamicCamera rig;
    // The starting fov of 20 is a value and not an entry, so there is nothing to fade from and 40
    // is reached after 0.1 s of a 2 s fade.
    ASSERT_TRUE(rig.fov.add(paLuaRef(), 40.0f, 2.0f, false));
    rig.update(kNoSources, 0.1f);
    EXPECT_FLOAT_EQ(rig.fov.value(), 40.0f) << "entry 0 is never blended";
}

TEST(DynamicCamera, ShortFadesTakeOneThirtiethOfASecond)
{
    struct Case {
        const char* what;
        float duration;
        // What snap() reports right after the add. It does not shorten the fade, which lasts a
        // thirtieth of a second in both cases.
        bool snaps;
    };
    const Case cases[] = {
        {"0.02 s", 0.02f, false},
        {"0.005 s snaps and still takes a frame", 0.005f, true},
    };
    for (const Case& c : cases) {
        CDynamicCamera rig;
        rig.focal.write(vec3(0, 0, 0));
        rig.update(kNoSources, kFrame);
        ASSERT_TRUE(rig.focal.add(paLuaRef(), vec3(3, 0, 0), c.duration, false));
        EXPECT_EQ(rig.focal.snap(), c.snaps) << c.what;
        // Half a frame is 1/60 s, half of the stretched fade, hence 3 * 0.5 = 1.5. With the
        // duration taken as given, 0.005 s would be over already.
        rig.update(kNoSources, kFrame / 2);
        EXPECT_NEAR(rig.focal.value().x, 1.5f, kClose) << c.what << ": half way after half a frame";
        rig.update(kNoSources, kFrame / 2);
        EXPECT_NEAR(rig.focal.value().x, 3.0f, kClose) << c.what;
        EXPECT_EQ(rig.focal.entryCount(), 1) << c.what;
    }
}

// Inertia 0.5 and drag 0.5 set through fades, so no snap cancels them.
void smoothRig(CDynamicCamera& rig, float inertia, float drag)
{
    // Both channels are still empty in the tests that call this, so the entries take full effect
    // at the next update without a blend. A failed ASSERT leaves only this helper, and the calling
    // test goes on.
    ASSERT_TRUE(rig.inertia.add(paLuaRef(), inertia, 0.02f, false));
    ASSERT_TRUE(rig.drag.add(paLuaRef(), drag, 0.02f, false));
}

TEST(DynamicCamera, ImmediateEntriesSkipDragAndInertiaAndStopTheCamera)
{
    struct Case {
        const char* what;
        bool property; // else a setter with no duration
    };
    const Case cases[] = {{"property write", true}, {"duration 0", false}};
    for (const Case& c : cases) {
        CDynamicCamera rig;
        smoothRig(rig, 0.5f, 0.5f);
        rig.update(kNoSources, kFrame);
        // With drag 0.5 the target of 50 is pulled back to 40, and inertia 0.5 covers half the way
        // from 30 to that, so x should be near 35: on the move and well short of 50.
        ASSERT_TRUE(rig.position.add(paLuaRef(), vec3(50, 20, 30), 0.02f, false));
        rig.update(kNoSources, kFrame);
        ASSERT_GT(length3(rig.position.velocity()), 1.0f) << c.what << ": drag and inertia at work";
        ASSERT_LT(rig.position.value().x, 49.0f) << c.what;
        // Written while the camera is moving, so the checks below fail if the entry is smoothed or
        // if the old velocity survives the jump.
        if (c.property)
            ASSERT_TRUE(rig.position.write(vec3(60, 25, 35)));
        else
            ASSERT_TRUE(rig.position.add(paLuaRef(), vec3(60, 25, 35), 0.0f, false));
        rig.update(kNoSources, kFrame);
        expectVec3(rig.position.value(), vec3(60, 25, 35), c.what);
        expectVec3(rig.position.velocity(), vec3(0, 0, 0), c.what);
    }
}

TEST(DynamicCamera, InertiaOneKeepsTheVelocityAndZeroFollowsTheTarget)
{
    CDynamicCamera rig;
    smoothRig(rig, 0.5f, 0.0f);
    rig.update(kNoSources, kFrame);
    ASSERT_TRUE(rig.position.add(paLuaRef(), vec3(40, 20, 30), 0.02f, false));
    rig.update(kNoSources, kFrame);
    // Saved while the camera is under way, as inertia 1 can only be told from standing still if
    // there is a speed to keep.
    const vec3 velocity = rig.position.velocity();
    ASSERT_GT(velocity.x, 1.0f);

    // The inertia channel already holds 0.5, so this is a real fade. One kFrame update completes
    // it, and the first pass of the loop must already see inertia 1.
    ASSERT_TRUE(rig.inertia.add(paLuaRef(), 1.0f, 0.02f, false));
    // The new target lies on the other side, so any pull from it would show at once as a change of
    // velocity.
    ASSERT_TRUE(rig.position.add(paLuaRef(), vec3(-40, 20, 30), 0.02f, false));
    for (int i = 0; i < 3; ++i) {
        const vec3 before = rig.position.value();
        rig.update(kNoSources, kFrame);
        expectVec3(rig.position.velocity(), velocity, "inertia 1 keeps the velocity");
        expectVec3(rig.position.value(), before + velocity * kFrame, "and moves on at it");
    }

    // The camera still carries its old velocity here; inertia 0 has to drop that and reach the
    // target within one update.
    ASSERT_TRUE(rig.inertia.add(paLuaRef(), 0.0f, 0.02f, false));
    ASSERT_TRUE(rig.position.add(paLuaRef(), vec3(45, 22, 31), 0.02f, false));
    rig.update(kNoSources, kFrame);
    expectVec3(rig.position.value(), vec3(45, 22, 31), "inertia 0 puts the value on the target");
    expectVec3(rig.position.velocity(), vec3(0, 0, 0), "inertia 0");
}

TEST(DynamicCamera, InertiaIsTheShareKeptPerThirtiethOfASecond)
{
    struct Case {
        float dt;
        float share; // of the way to the target after one update from rest: 1 - 0.5^(30 dt)
    };
    // From x = 30 towards 40 these give 35, 37.5 and 38.75. Two frames in one update leave 0.5 *
    // 0.5 of the way, the same as two separate updates would from rest.
    const Case cases[] = {{kFrame, 0.5f}, {2 * kFrame, 0.75f}, {3 * kFrame, 0.875f}};
    for (const Case& c : cases) {
        CDynamicCamera rig;
        smoothRig(rig, 0.5f, 0.0f);
        rig.update(kNoSources, kFrame);
        // As the position channel's first entry this sets the target to 40 at once, and its
        // nonzero duration avoids a snap, so inertia alone decides how far the value gets.
        ASSERT_TRUE(rig.position.add(paLuaRef(), vec3(40, 20, 30), 0.02f, false));
        rig.update(kNoSources, c.dt);
        EXPECT_NEAR(rig.position.value().x, 30.0f + 10.0f * c.share, 1e-4f) << c.dt;
    }
}

TEST(DynamicCamera, DragHoldsBackTheTarget)
{
    CDynamicCamera rig;
    // Inertia 0 leaves drag as the only smoothing: 8 - 0.25 * (8 - 0) = 6.
    smoothRig(rig, 0.0f, 0.25f);
    rig.update(kNoSources, kFrame);
    ASSERT_TRUE(rig.focal.add(paLuaRef(), vec3(8, 0, 0), 0.02f, false));
    rig.update(kNoSources, kFrame);
    expectVec3(rig.focal.value(), vec3(6, 0, 0), "a quarter of the way back towards the previous value");
}

TEST(DynamicCamera, StraightAboveTheFocalPointPushesOutAlongTheOldDirection)
{
    CDynamicCamera rig;
    rig.update(kNoSources, kFrame);
    const vec3 oldDir = rig.dir;
    // Directly above the focal point the horizontal offset is zero and gives no direction to push
    // along, so the rig has to fall back on the dir of the previous update.
    ASSERT_TRUE(rig.position.write(vec3(0, 20, 0)));
    rig.update(kNoSources, kFrame);
    const vec3 pos = rig.position.value();
    // dir points from the camera to the focal point, so its negative leads outwards: about 0.64 on
    // x and on z, with the height left at 20.
    expectVec3(pos, vec3(-oldDir.x, 20, -oldDir.z), "pushed out by the minimum distance");
    expectVec3(rig.dir, normalised(vec3(0, 0, 0) - pos), "then looking at the focal point");
}

TEST(DynamicCamera, KeepsTheMinimumDistanceAndHeight)
{
    struct Case {
        const char* what;
        vec3 target, pos;
        float minimumDistance, minimumHeight;
    };
    // The first two start 0.5 and 2 away horizontally and must be pushed out to 4 and 5; the last
    // two are 30 away and must not be pulled in. Heights -2 and 0.2 are raised, 3 and 10 stay.
    const Case cases[] = {
        {"close beside", vec3(0, 0, 0), vec3(0.5f, 3, 0), 4.0f, 1.0f},
        {"close and low", vec3(10, 0, 10), vec3(10, -2, 12), 5.0f, 1.5f},
        {"far and low", vec3(0, 0, 0), vec3(30, 0.2f, 0), 1.0f, 2.0f},
        {"far and high", vec3(0, 0, 0), vec3(30, 10, 0), 1.0f, 2.0f},
    };
    for (const Case& c : cases) {
        CDynamicCamera rig;
        rig.minimumHeight = c.minimumHeight;
        ASSERT_TRUE(rig.minimumDistance.write(c.minimumDistance));
        ASSERT_TRUE(rig.focal.write(c.target));
        ASSERT_TRUE(rig.position.write(c.pos));
        rig.update(kNoSources, kFrame);
        const vec3 pos = rig.position.value();
        // The minimum distance is measured in the x-z plane, so height does not count towards it.
        const float horizontal = std::hypot(pos.x - c.target.x, pos.z - c.target.z);
        // The larger of the minimum and the starting distance is the bound, which holds for pushed
        // and for untouched cameras alike.
        EXPECT_GE(horizontal, std::fmax(c.minimumDistance, std::hypot(c.pos.x - c.target.x, c.pos.z - c.target.z)) -
                                  kClose)
            << c.what;
        EXPECT_GE(pos.y, c.minimumHeight) << c.what;
        EXPECT_FLOAT_EQ(pos.y, std::fmax(c.pos.y, c.minimumHeight)) << c.what;
    }
}

TEST(DynamicCamera, NoTimeMovesNoChannelButDirAndLimitsStillHold)
{
    for (float dt : {0.0f, -0.5f}) {
        CDynamicCamera rig;
        // Above the starting height of 20, so the limit has something to correct even though no
        // time passes.
        rig.minimumHeight = 25.0f;
        // Were this entry blended, the focal point would jump to within 0.5 of the camera
        // horizontally and change dir. The dir check below shows that it stays at the origin.
        ASSERT_TRUE(rig.focal.add(paLuaRef(), vec3(29.5f, 0, 30), 0.5f, false));
        rig.update(kNoSources, dt);
        EXPECT_EQ(rig.focal.entryCount(), 1) << dt;
        EXPECT_EQ(rig.focal.entry(0).progress, 0.0f) << dt;
        const vec3 pos = rig.position.value();
        EXPECT_FLOAT_EQ(pos.y, 25.0f) << dt << ": the minimum height";
        EXPECT_FLOAT_EQ(pos.x, 30.0f) << dt;
        expectVec3(rig.dir, normalised(vec3(-30, -20, -30)), "dir is taken before the height is raised");
    }
}

TEST(DynamicCamera, NonFiniteValuesRaiseTheFlagAndAreUndoneAfterAnUpdate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CDynamicCamera rig;
    // A good update first gives the rig a finite position and dir to return to. The flag is then
    // drained, so only the write below can raise it.
    rig.update(kNoSources, kFrame);
    (void)luaTakeNonFiniteValueFlag();
    // The write is accepted and reports success; the flag tells of the bad value at once, and the
    // next update puts the old one back.
    ASSERT_TRUE(rig.position.write(vec3(nan, 1, 1)));
    EXPECT_TRUE(luaTakeNonFiniteValueFlag());
    rig.update(kNoSources, kFrame);
    expectVec3(rig.position.value(), vec3(30, 20, 30), "the saved position");
    expectVec3(rig.dir, normalised(vec3(-30, -20, -30)), "the saved dir");
    ASSERT_TRUE(rig.fov.write(std::numeric_limits<float>::infinity()));
    EXPECT_TRUE(luaTakeNonFiniteValueFlag());
    EXPECT_FALSE(luaTakeNonFiniteValueFlag()) << "taking clears it";
}

TEST(DynamicCamera, AKeepEntryAddedOutsideAnUpdateGoesToTheFront)
{
    CDynamicCamera rig;
    ASSERT_TRUE(rig.focal.write(vec3(1, 0, 0)));
    rig.update(kNoSources, kFrame);
    // The last argument makes these keep entries: they wait as pending until the update, then go
    // in ahead of the written 1 in the order they were added. They also stay in the list, although
    // the newest entry is fully in.
    ASSERT_TRUE(rig.focal.add(paLuaRef(), vec3(2, 0, 0), 0.0f, true));
    ASSERT_TRUE(rig.focal.add(paLuaRef(), vec3(3, 0, 0), 0.0f, true));
    EXPECT_EQ(rig.focal.pendingCount(), 2);
    rig.update(kNoSources, kFrame);
    ASSERT_EQ(rig.focal.entryCount(), 3);
    EXPECT_EQ(rig.focal.entry(0).value.x, 2.0f);
    EXPECT_EQ(rig.focal.entry(1).value.x, 3.0f);
    EXPECT_EQ(rig.focal.entry(2).value.x, 1.0f);
    EXPECT_EQ(rig.focal.pendingCount(), 0);
}

TEST(DynamicCamera, TheEntryArrayShrinksBackToItsReservation)
{
    CDynamicCamera rig;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(rig.fov.add(paLuaRef(), float(i), 1.0f, false));
    // Half way through their 1 s fades all twenty entries are still needed, more than the eight
    // reserved. At 1.1 s the newest is fully in, the older ones go and the array can shrink.
    rig.update(kNoSources, 0.5f);
    EXPECT_GT(rig.fov.capacity(), 8);
    rig.update(kNoSources, 0.6f);
    EXPECT_EQ(rig.fov.entryCount(), 1);
    EXPECT_EQ(rig.fov.capacity(), 8);
}

// ---- Scripts ------------------------------------------------------------------------

class LuaDynamicCamera : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec3(scope);
        luaRegisterCDynamicCamera(scope);
    }
    void SetUp() override
    {
        tvtest::LuaStateTest::SetUp();
        // Makes the classes globals so the scripts need no native prefix. run returns an empty
        // string on success and the error text otherwise.
        ASSERT_EQ(run("CDynamicCamera, vec3 = native.CDynamicCamera, native.vec3"), "");
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    // std::stod throws when the text is not a number, so an expression that yields nil fails the
    // test instead of reading as 0.
    double number(const std::string& expression) { return std::stod(tvtest::evalLua(L, expression)); }
};

TEST_F(LuaDynamicCamera, ScriptsReadAndWriteTheRig)
{
    ASSERT_EQ(run("rig = CDynamicCamera()\n"
                  "rig.minimumYaw = 90\n"
                  "rig.target = vec3(1, 0, 0)\n"
                  "rig:setFovValue(30)\n"
                  "rig:update(1 / 30)\n"),
              "");
    // Scripts work in degrees while the field holds radians, hence the looser tolerance for the
    // conversion there and back.
    EXPECT_NEAR(number("rig.minimumYaw"), 90.0, 1e-4);
    EXPECT_NEAR(number("rig.maximumYaw"), 45.0, 1e-4);
    EXPECT_NEAR(number("rig.target.x"), 1.0, 1e-6);
    EXPECT_NEAR(number("rig.fov"), 30.0, 1e-6);
    EXPECT_NEAR(number("rig.near"), 3.0, 1e-6);
    EXPECT_NEAR(number("rig.far"), 500.0, 1e-6);
    EXPECT_NEAR(number("rig.up.y"), 1.0, 1e-6);
    EXPECT_NE(run("rig.dir = vec3(1, 0, 0)"), "") << "dir is read only";
    EXPECT_NE(run("rig:setFovValue(vec3(1, 2, 3))"), "") << "the bridge's type error";
}

TEST_F(LuaDynamicCamera, AFailingSourceKeepsItsValueWhileTheOthersBlend)
{
    // Call 1 returns a vec3, call 2 the wrong type, and call 3 raises. Neither failure may stop
    // the update or unhook the source, so calls reaches 3.
    ASSERT_EQ(run("rig = CDynamicCamera()\n"
                  "calls = 0\n"
                  "rig:setFocalPositionAdapter(function(r, dt, last)\n"
                  "  calls = calls + 1\n"
                  "  assert(r == rig and last == true)\n"
                  "  if calls == 1 then return vec3(5, 0, 0) end\n"
                  "  if calls == 2 then return 7 end\n"
                  "  error('source down')\n"
                  "end)\n"
                  "rig:setCameraPositionAdapter(function(r, dt) return vec3(30 + calls, 20, 30) end)\n"
                  "for i = 1, 3 do rig:update(1 / 30) end\n"),
              "");
    EXPECT_EQ(number("calls"), 3.0);
    EXPECT_NEAR(number("rig.target.x"), 5.0, 1e-6) << "a number and an error both keep the vec3";
    // 30 + 3: the focal source has already counted its third call when the camera source runs, so
    // the focal channel is walked first.
    EXPECT_NEAR(number("rig.pos.x"), 33.0, 1e-6) << "the camera source went on";
}

TEST_F(LuaDynamicCamera, DisposeFromASourceWaitsAndANestedUpdateRaises)
{
    // The source disposes the rig and forces a collection while it is itself running, so the rig
    // must hold its sources until the update ends. The pcall catches the nested update's error,
    // which would otherwise end the source before it returned its vec3.
    ASSERT_EQ(run("rig = CDynamicCamera()\n"
                  "calls = 0\n"
                  "rig:setFocalPositionAdapter(function(r)\n"
                  "  calls = calls + 1\n"
                  "  nested, nestedError = pcall(r.update, r, 0.1)\n"
                  "  r:dispose()\n"
                  "  collectgarbage()\n"
                  "  return vec3(4, 0, 0)\n"
                  "end)\n"
                  "rig:setFovAdapter(function() return 50 end)\n"
                  "rig:update(1 / 30)\n"
                  "collectgarbage()\n"
                  "rig:update(1 / 30)\n"),
              "");
    EXPECT_EQ(number("calls"), 1.0) << "the sources were released after the update";
    EXPECT_NEAR(number("rig.target.x"), 4.0, 1e-6) << "the disposing update still blended";
    EXPECT_NEAR(number("rig.fov"), 50.0, 1e-6) << "the later channels were still walked";
    EXPECT_EQ(tvtest::evalLua(L, "nested"), "false");
    EXPECT_NE(tvtest::evalLua(L, "nestedError").find("inside the rig's own update"), std::string::npos);
}

TEST_F(LuaDynamicCamera, ASourceAddingToItsOwnChannelWaitsForTheBlend)
{
    // The added guard limits this to one new entry. It joins behind the source once the first
    // blend has given 2, and having no duration it takes over fully in the second update.
    ASSERT_EQ(run("rig = CDynamicCamera()\n"
                  "rig.target = vec3(1, 0, 0)\n"
                  "rig:update(1 / 30)\n"
                  "rig:setFocalPositionAdapter(function(r)\n"
                  "  if not added then added = true; r:setFocalPositionValue(vec3(9, 0, 0)) end\n"
                  "  return vec3(2, 0, 0)\n"
                  "end)\n"
                  "rig:update(1 / 30)\n"
                  "first = rig.target.x\n"
                  "rig:update(1 / 30)\n"),
              "");
    EXPECT_NEAR(number("first"), 2.0, 1e-6) << "the added entry joined after the blend";
    EXPECT_NEAR(number("rig.target.x"), 9.0, 1e-6);
}

} // namespace dynamic_camera_test
