// The controllers whose clips the command's table chooses (batting, reflex,
// preference, height), built by a script as the game builds them: the layers
// each table value gives, what stays once chosen, the root motion and
// velocity rules, the fatal stops for a missing required key and the Lua
// errors for clips past the controllers' tables.
#include "engine/animation/controllers/CScriptedBodyControllers.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/luabind/paLuaClass.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The script leaves its controllers in globals, which the tests fetch by name and which keep them
// from being collected. The batting clips are numbered from 1 in the order they are added, while
// each reflex clip is filed under the number given with it. The preference controller holds names,
// looked up among the controllers registered in the set. The clip that does not exist is accepted
// here without an error and shows up later as an entry that plays nothing.
const char* const kBuildControllers = R"(
    local N = native
    set = N.CBodyAnimationControllerSet()
    bat = N.CBattingBodyAnimationController.construct('bat', provider, set, {})
    bat:addAnimation('c1', true)
    bat:addAnimation('c2')
    bat:addAnimation('c3', true)
    reflex = N.CReflexBodyAnimationController.construct('reflex', provider, set, {})
    reflex:addAnimation('c3', 3, {}, {})
    reflex:addAnimation('c4', 4, {}, {})
    reflex:addAnimation('nosuchclip', 5, {}, {})
    height = N.CHeightAnimationController.construct('height', provider, set, {})
    height:addAnimation('short')
    height:addAnimation('average')
    height:addAnimation('tall')
    set:addBodyAnimationController('bat', bat)
    set:addBodyAnimationController('reflex', reflex)
    set:addBodyAnimationController('height', height)
    pref = N.CPreferenceBodyAnimationController.construct('pref', provider, set, {})
    pref:addAnimation('bat', {}, {})
    pref:addAnimation('reflex', {}, {})
    pref:addAnimation('height', {}, {})
    -- An entry no controller is registered under: the set's default plays
    -- the entry's name as the clip.
    byName = N.CPreferenceBodyAnimationController.construct('byName', provider, set, {})
    byName:addAnimation('c2', {}, {})
    -- Registered in the set it reads from, as the game's scripts do.
    set:addBodyAnimationController('pref', pref)
)";

// Holds a network scene with a small clip set, and a Lua state in which the controllers are built.
// A test goes through play(), which fills the command's parameters, reads a Lua table into the
// channels with initCommand and then lets updateAnimations choose the layers; the results are read
// from channels.play.
class ScriptedControllers : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        // The base scene comes first, then the clip set, then the script, because the script's
        // controllers are constructed on the provider and name clips of that set.
        animtest::NetworkScene::SetUp();
        // The lengths differ from clip to clip within a controller, so an expected duration also
        // shows which clips were weighed and by how much.
        loadSet(animtest::set({animtest::clip("c1", 1.0f), animtest::clip("c1_m", 1.0f), animtest::clip("c2", 2.0f),
                               animtest::clip("c3", 3.0f), animtest::clip("c3_m", 3.0f), animtest::clip("c4", 4.0f),
                               animtest::clip("short", 1.0f), animtest::clip("average", 2.0f),
                               animtest::clip("tall", 3.0f)}));
        L = tvtest::openLuaState(animtest::registerAnimationScripting);
        luaPushObjectPointer(L, &g_CAnimationProviderClassInfo, provider.get());
        lua_setglobal(L, "provider");
        ASSERT_EQ(tvtest::runLua(L, kBuildControllers), "");
    }
    void TearDown() override
    {
        // Closing the state collects the controllers the script built on the provider, so it
        // happens before the base class takes the scene down.
        tvtest::closeLuaState(L);
        animtest::NetworkScene::TearDown();
    }

    CBodyAnimationController* controller(const char* global)
    {
        // The pointer is good only while the global still refers to the object, and callers use it
        // unchecked, so the name must be one the script has set. Only the pushed value is popped,
        // which leaves the rest of the stack as it was.
        lua_getglobal(L, global);
        auto* c = static_cast<CBodyAnimationController*>(
            luaToClassInstance(L, &g_CBodyAnimationControllerClassInfo, -1));
        lua_settop(L, -2);
        return c;
    }

    // Configures a command from the table (a Lua expression) and chooses its clips once.
    void play(CBodyAnimationController& c, const char* table, uint8_t preference, CBodyCommandParams& params,
              CBodyCommandChannels& channels)
    {
        // Both rates differ from 1 and from each other, so a test can tell which of them reached
        // the play rate and which the motion scale. The parameters are set before anything can
        // fail, so they hold even when initCommand raises an error.
        params.preference = preference;
        params.playrate = 1.25f;
        params.animdriveRate = 0.75f;
        // The text makes vec3 a local and then assigns the global command, which lets the table
        // use the short name. A failed ASSERT here returns from play() only; the calling test goes
        // on.
        ASSERT_EQ(tvtest::runLua(L, std::string("local vec3 = native.vec3 command = ") + table), "");
        lua_getglobal(L, "command");
        // The table is on top of the stack, so the top is its index. This is the one step that is
        // given the Lua state, and therefore the one where a bad table raises its error;
        // updateAnimations then works from the channels alone.
        c.initCommand(params, channels, L, lua_gettop(L));
        lua_settop(L, 0);
        c.updateAnimations(*provider, params, params, channels, channels.play);
    }

    std::vector<std::string> clipNames(const CBodyCommandPlayState& play) const
    {
        // The names come in layer order, newest first. A layer without a clip has a negative
        // handle and is listed as "-", so it still counts in the comparison.
        std::vector<std::string> names;
        for (int32_t i = 0; i < play.contextCount; ++i)
            names.push_back(play.contextHandles[i] < 0 ? "-" : provider->getAnimationName(play.contextHandles[i]));
        return names;
    }

    lua_State* L = nullptr;
};

TEST_F(ScriptedControllers, Table)
{
    // Each blend is the layer's weight over the sum of the weights up to and including it, so the
    // oldest layer has 1. For batting weights 0.2, 0.3 and 0.5 that gives 0.2 / 0.2 = 1, 0.3 / 0.5
    // = 0.6 and 0.5 / 1 = 0.5, with a duration of 0.2 * 1 + 0.3 * 2 + 0.5 * 3 = 2.3. A reflex
    // number carries both parts: 3.25 is clip 3 with weight 0.25.
    const struct {
        const char* controller;
        const char* table;
        uint8_t preference;
        std::vector<std::string> clips; // newest first
        std::vector<float> blends;
        float duration;
    } cases[] = {
        {"bat", "{blendIndices = vec3(1, 0, 0), blendWeights = vec3(1, 0, 0)}", 0, {"c1"}, {1}, 1},
        {"bat", "{blendIndices = vec3(1, 2, 3), blendWeights = vec3(0.2, 0.3, 0.5)}", 0, {"c3", "c2", "c1"},
         {0.5f, 0.6f, 1}, 2.3f},
        // Left-handed: the mirrored row, where c2 has no twin.
        {"bat", "{blendIndices = vec3(2, 0, 0), blendWeights = vec3(1, 0, 0), handedness = 'left'}", 0, {}, {}, 0},
        {"bat", "{blendIndices = vec3(1, 3, 0), blendWeights = vec3(0.5, 0.5, 0), handedness = 'Right'}", 0,
         {"c3_m", "c1_m"}, {0.5f, 1}, 2},
        // A clip number past the table names nothing; the next still blends as the second.
        {"bat", "{blendIndices = vec3(40, 1, 0), blendWeights = vec3(1, 1, 0)}", 0, {"c1"}, {0.5f}, 1},
        {"reflex", "{blendWeights = vec3(3.5, 0, 0)}", 0, {"c3"}, {1}, 3},
        {"reflex", "{blendWeights = vec3(3.25, 4.25, 0)}", 0, {"c4", "c3"}, {0.5f, 1}, 3.5f},
        {"reflex", "{blendWeights = vec3(5, 4, 0)}", 0, {}, {}, 0},      // whole numbers: no weight
        {"reflex", "{blendWeights = vec3(5.5, 99.5, -7.5)}", 0, {}, {}, 0}, // unknown clip, past the table
        {"height", "{height = 160}", 0, {"average", "short"}, {0, 1}, 2},
        {"height", "{height = 179}", 0, {"average", "short"}, {1, 1}, 2},
        {"height", "{height = 194.5}", 0, {"tall", "average"}, {0.5f, 1}, 3},
        {"height", "{height = 220}", 0, {"tall", "average"}, {41.0f / 31.0f, 1}, 3},
        // 7 mod 3 picks the second entry, the reflex controller.
        {"pref", "{blendWeights = vec3(3.5, 0, 0)}", 7, {"c3"}, {1}, 3},
        {"pref", "{blendIndices = vec3(1, 0, 0), blendWeights = vec3(1, 0, 0)}", 3, {"c1"}, {1}, 1},
        {"pref", "{height = 179}", 254, {"average", "short"}, {1, 1}, 2},
        {"byName", "{}", 9, {"c2"}, {1}, 2},
    };
    // The height rows blend a pair of neighbouring clips and take the duration of the taller one,
    // even when its blend is 0. Above 179 the blend is (height - 179) / 31: 194.5 gives 0.5, and
    // 220 gives 41 / 31, which is not held at 1. A preference is taken modulo the number of
    // entries, so 254 of 3 entries picks index 2, the height controller.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.controller) + " " + c.table);
        // Fresh parameters and channels for each row matter, since layers chosen once are kept and
        // would carry over into the next row.
        CBodyCommandParams params;
        CBodyCommandChannels channels;
        play(*controller(c.controller), c.table, c.preference, params, channels);
        ASSERT_EQ(clipNames(channels.play), c.clips);
        for (size_t i = 0; i < c.blends.size(); ++i)
            EXPECT_NEAR(channels.play.contextWeights[i], c.blends[i], 1e-5f) << "layer " << i;
        EXPECT_NEAR(channels.play.duration, c.duration, 1e-5f);
        EXPECT_EQ(channels.play.playRate, 1.25f);
        // The motion scale is compared only when something plays; the play rate is expected even
        // for a command that chose no clip.
        if (!c.clips.empty())
            EXPECT_EQ(channels.play.motionScale, 0.75f);
    }
}

TEST_F(ScriptedControllers, ChosenLayersStayWhenTheWeightsChange)
{
    // The value numbers start at 4 where controllerData starts, four bytes each: value 7 is at
    // byte 12 and value 8 at byte 16.
    const struct {
        const char* controller;
        const char* table;
        int32_t value; // changed after the first choice
        float to;
    } cases[] = {
        {"bat", "{blendIndices = vec3(1, 2, 0), blendWeights = vec3(0.5, 0.5, 0)}", 7, 0.9f},
        {"reflex", "{blendWeights = vec3(3.25, 4.25, 0)}", 8, 4.375f},
        {"height", "{height = 194.5}", 7, 160.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller);
        CBodyCommandParams params;
        CBodyCommandChannels channels;
        CBodyAnimationController& controllerRef = *controller(c.controller);
        play(controllerRef, c.table, 0, params, channels);
        // A copy is needed, because the second update works on the same play state. The stored
        // value is overwritten directly, without a new initCommand, so the controller sees a
        // running command whose numbers have moved.
        const CBodyCommandPlayState before = channels.play;
        *reinterpret_cast<float*>(channels.controllerData + (c.value - 4) * 4) = c.to;
        controllerRef.updateAnimations(*provider, params, params, channels, channels.play);
        // The weights are compared exactly, not within a tolerance: the second update must leave
        // them alone, not work them out again to nearly the same result.
        EXPECT_EQ(clipNames(channels.play), clipNames(before));
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(channels.play.contextWeights[i], before.contextWeights[i]) << "layer " << i;
    }
}

TEST_F(ScriptedControllers, MotionVelocityAndValues)
{
    CBodyCommandParams params;
    CBodyCommandChannels channels;
    CBodyAnimationController& h = *controller("height");
    play(h, "{height = 194.5}", 0, params, channels);
    channels.poseDirection = {1.0f, 0.0f};
    channels.play.rootVelocity = {0.25f, -0.5f};
    // Only the average clip moves the root (0.1 a frame along its x), turned
    // by the pose: facing +x, the clip's x goes to world -z.
    const vec2 motion = h.getMotion(*provider, "root", 0.0f, 0.5f, params, channels, channels.play);
    EXPECT_NEAR(motion.x, 0.0f, 1e-4f);
    EXPECT_NEAR(motion.y, -3.0f, 1e-4f);
    // The height controller copies the measured root velocity into the velocity instead of working
    // one out from the command.
    h.updateVelocity(params, channels, channels.play);
    EXPECT_EQ(channels.play.velocity.x, 0.25f);
    // The returned pointer leads into the channels, so a write through it changes the command. The
    // next update reads it again: the play rate goes from 1.25 to 0.5, although the layers stay as
    // first chosen. A name the controller does not know gives null.
    float* rate = h.getValue(channels, paString::fromCString("playrate"));
    ASSERT_NE(rate, nullptr);
    *rate = 0.5f;
    h.updateAnimations(*provider, params, params, channels, channels.play);
    EXPECT_EQ(channels.play.playRate, 0.5f);
    EXPECT_EQ(h.getValue(channels, paString::fromCString("speed")), nullptr);

    CBodyAnimationController& bat = *controller("bat");
    // Batting sets the velocity to zero whatever the root does. That also clears what the height
    // controller left in these channels, so the -0.5 found below must have been copied anew
    // through the preference controller.
    bat.updateVelocity(params, channels, channels.play);
    EXPECT_EQ(channels.play.velocity.x, 0.0f);
    EXPECT_EQ(channels.play.velocity.y, 0.0f);
    EXPECT_EQ(bat.getValue(channels, paString::fromCString("playrate")), nullptr);
    // The preference controller's velocity is its entry's: preference 1, reflex, copies.
    params.preference = 1;
    controller("pref")->updateVelocity(params, channels, channels.play);
    EXPECT_EQ(channels.play.velocity.y, -0.5f);
}

TEST_F(ScriptedControllers, MissingRequiredKeysAreLuaErrorsWithTheControllersMessage)
{
    const struct {
        const char* controller;
        const char* table;
        const char* message;
    } cases[] = {
        {"bat", "{blendIndices = vec3(1, 0, 0)}", "bat: Vector3 of blendWeights required"},
        {"bat", "{blendWeights = vec3(1, 0, 0)}", "bat: Vector3 of blend indices required"},
        {"reflex", "{}", "reflex: Vector3 of blendWeights required"},
        {"height", "{}", "player height must be provided!"},
        {"pref", "{}", "bat: Vector3 of blendWeights required"}, // forwarded to its entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller);
        CBodyCommandParams params;
        CBodyCommandChannels channels;
        tvtest::LogCapture log;
        // runProtected turns the Lua error raised inside the native calls into a string. The error
        // leaves play() within initCommand, so no clips are chosen. The same text must also reach
        // the log, which is captured anew for each row.
        const std::string error = tvtest::runProtected(
            L, [&] { play(*controller(c.controller), c.table, 0, params, channels); });
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(log.has("engine/luabind/paLuaTable", c.message));
    }
    // The state still runs scripts afterwards.
    EXPECT_EQ(tvtest::runLua(L, "assert(bat ~= nil)"), "");
}

TEST_F(ScriptedControllers, ScriptsGetLuaErrorsPastTheTables)
{
    // The batting controller already has 3 clips, so 29 of the 30 adds fit and the last is
    // refused. This fills its table for good, which is why the command with the NaN weight runs
    // before these rows.
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"reflex:addAnimation('c1', 32, {}, {})", "clip index 32 outside 0-31"},
        {"reflex:addAnimation('c1', -1, {}, {})", "clip index -1 outside 0-31"},
        {"height:addAnimation('c1')", "height: more than 3 height clips"},
        {"for i = 1, 30 do bat:addAnimation('c1') end", "bat: more than 32 clips"},
    };
    // Weights that are not finite are the command's Lua error, naming the key.
    CBodyCommandParams params;
    CBodyCommandChannels channels;
    const char* table = "{blendIndices = vec3(1, 0, 0), blendWeights = vec3(0 / 0, 0, 0)}";
    EXPECT_EQ(tvtest::runProtected(L, [&] { play(*controller("bat"), table, 0, params, channels); }),
              "bat: \"blendWeights\" is not a finite vector");
    // An error from runLua may carry the script position in front, so the message is searched for
    // and not compared whole.
    for (const auto& c : cases)
        EXPECT_NE(tvtest::runLua(L, c.code).find(c.error), std::string::npos) << c.code;
    // fromBase is a checked downcast: it gives back the same object when the controller is of that
    // class and nil when it is of another.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local N = native
        assert(N.CHeightAnimationController.fromBase(height) == height)
        assert(N.CHeightAnimationController.fromBase(bat) == nil)
        assert(height:getName() == 'height')
    )"),
              "");
}

TEST_F(ScriptedControllers, APreferenceWithoutEntriesPlaysNothing)
{
    // With no entries there is nothing to take the preference modulo of, so each call has to deal
    // with the empty list before it picks one.
    ASSERT_EQ(tvtest::runLua(L, "empty = native.CPreferenceBodyAnimationController.construct('empty', provider, set, {})"),
              "");
    CBodyCommandParams params;
    CBodyCommandChannels channels;
    CBodyAnimationController& empty = *controller("empty");
    // A script's command is its error; a native frame call plays nothing.
    EXPECT_EQ(tvtest::runProtected(L, [&] { play(empty, "{}", 3, params, channels); }),
              "preference controller empty has no entries");
    // A null state and index 0 stand for a command that comes without a table. There is no Lua
    // call to raise an error into, so the controller has to accept it and choose nothing.
    empty.initCommand(params, channels, nullptr, 0);
    empty.updateAnimations(*provider, params, params, channels, channels.play);
    EXPECT_EQ(channels.play.contextCount, 0);
    const vec2 motion = empty.getMotion(*provider, "root", 0.0f, 1.0f, params, channels, channels.play);
    EXPECT_EQ(motion.x, 0.0f);
    // These two have no result to compare; they must simply return when there is no entry to
    // forward to.
    empty.advance(0.1f, params, channels, channels.play);
    empty.updateVelocity(params, channels, channels.play);
}

} // namespace
