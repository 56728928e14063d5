// The profilers: the engine profiler's captures and dump files, the
// on-screen profiler's lines, and the Lua hook profiler feeding the engine
// profiler for a number of frames. Clocks are injected where time decides
// the outcome.
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/profiler/CProfiler.h"
#include "engine/core/profiler/paLuaHookProfiler.h"
#include "engine/core/profiler/paProfiler.h"
#include "engine/render/text/CTextManager.h"
#include "game/app/developer/COnscreenProfiler.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Microsecond ticks the test moves by hand.
uint64_t s_ticks = 0;
// Time stands still until a test assigns s_ticks, so measured durations are exact.
uint64_t manualClock() { return s_ticks; }
// One tick is a microsecond, so 300 ticks are 0.3 ms.
constexpr uint64_t kTicksPerSecond = 1000000;

// Gives bare file names, in no particular order and without descending into subfolders. The folder
// may not exist before the first dump, and directory_iterator would throw then, so that case
// returns an empty list.
std::vector<std::string> filesUnder(const std::string& folder)
{
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder))
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(Profilers, OnscreenLinesAndNesting)
{
    // Anything under 0.5 ms gets the "< 1/2ms" form. From 0.5 ms up the time is rounded up to
    // whole milliseconds, so 2.1 shows as 3 while 3.0 stays 3.
    const struct {
        double ms;
        const char* line;
    } forms[] = {{0.3, "a < 1/2ms"}, {0.49, "a < 1/2ms"}, {0.5, "a 1 ms"}, {2.1, "a 3 ms"}, {3.0, "a 3 ms"}};
    for (const auto& f : forms)
        EXPECT_EQ(COnscreenProfiler::lineOf({"a", 0, 0.0, f.ms}), f.line) << f.ms;

    // The tick counter is shared by the tests in this file, so each test that uses it sets its own
    // start.
    s_ticks = 0;
    COnscreenProfiler profiler(&manualClock, kTicksPerSecond);
    // A request alone changes nothing; the next frameStep makes it take effect, so a frame is
    // never recorded from its middle.
    profiler.setRequested(true);
    profiler.push("ignored"); // not active until the next frame step
    profiler.pop();
    profiler.frameStep();
    ASSERT_TRUE(profiler.isActive());
    s_ticks = 100;
    profiler.push("outer");
    s_ticks = 200;
    profiler.push("inner");
    s_ticks = 500; // inner: 0.3 ms
    profiler.pop();
    s_ticks = 2200; // outer: 2.1 ms
    profiler.pop();
    profiler.pop(); // nothing open: nothing happens
    profiler.frameStep();
    // frameStep publishes the finished frame. Entries appear in the order they were popped, so
    // inner comes before outer, and a leading space marks the nesting depth.
    ASSERT_EQ(profiler.shown().size(), 2u);
    EXPECT_EQ(COnscreenProfiler::lineOf(profiler.shown()[0]), " inner < 1/2ms");
    EXPECT_EQ(COnscreenProfiler::lineOf(profiler.shown()[1]), "outer 3 ms");
    // Start times count from the frame step at tick 0, so the push at tick 200 is 0.2 ms.
    EXPECT_DOUBLE_EQ(profiler.shown()[0].startMs, 0.2);

    CTextManager text;
    profiler.addToTextManager(&text);
    ASSERT_EQ(text.getCount(), 2);
    EXPECT_STREQ(text.getItem(1).text, "outer 3 ms");
    EXPECT_FLOAT_EQ(text.getItem(1).y, 30.0f / 720.0f);
    EXPECT_FLOAT_EQ(text.getItem(0).x, 1.0f / 128.0f);

    // Switching off also waits for the frame step.
    profiler.setRequested(false);
    EXPECT_TRUE(profiler.isActive());
    profiler.frameStep();
    EXPECT_FALSE(profiler.isActive());
    // Cleared so that the count below shows only what an inactive profiler adds.
    text.clear();
    profiler.addToTextManager(&text);
    EXPECT_EQ(text.getCount(), 0);
}

TEST(Profilers, WithoutInstancesTheScriptFunctionsDoNothing)
{
    // The handle is shared by the whole process. This test depends on it being null, which is why
    // the fixture below resets it after each of its tests.
    ASSERT_EQ(paProfiler::handle(), nullptr);
    tvtest::LuaState L(luaRegisterCProfiler, luaRegisterCOnscreenProfiler, luaRegisterLuaHookProfiler);
    ASSERT_EQ(tvtest::runLua(L, R"(
        native.COnscreenProfiler.setEnabled(true)
        enabled = native.COnscreenProfiler.isEnabled()
        native.COnscreenProfiler.push("x") native.COnscreenProfiler.pop()
        started = select('#', native.startProfiler(5))
        running = native.isProfilerRunning()
        ll = native.isLLProfilerRunning()
        native.startLLProfiler() native.stopLLProfiler() native.stopProfiler()
        native.CProfiler.startNow() native.CProfiler.pushFunction("f")
        tabs = native.CProfiler.getTabCount()
    )"),
              "");
    EXPECT_FALSE(tvtest::globalBoolean(L, "enabled"));
    // select('#', ...) counts the returned values, so 0 means startProfiler returned nothing at
    // all, not even nil.
    EXPECT_EQ(tvtest::globalNumber(L, "started", -1), 0);
    EXPECT_FALSE(tvtest::globalBoolean(L, "running"));
    EXPECT_FALSE(tvtest::globalBoolean(L, "ll"));
    EXPECT_EQ(tvtest::globalNumber(L, "tabs"), -1);
    // The argument is checked even when there is no profiler to start: a frame count of 0 raises a
    // Lua error, whose text runLua returns.
    const std::string error = tvtest::runLua(L, "native.startProfiler(0)");
    EXPECT_NE(error.find("frame count"), std::string::npos) << error;
}

// Gives each test a file system rooted in its own temporary folder, so the dumps found under
// "profiles" are its own.
class ProfilerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        files = paWin32FileSystem::create();
        ASSERT_NE(files, nullptr);
        files->setRoot((folder.path() + "/").c_str());
    }
    void TearDown() override
    {
        // The profilers are locals of the test bodies, so the shared pointers to them must not
        // stay set for the next test. The file system they write through is deleted last.
        paProfiler::setHandle(nullptr);
        paLuaHookProfiler::setInstance(nullptr);
        delete files;
    }
    tvtest::TempDir folder{"tv_profiles"};
    paFileSystem* files = nullptr;
};

TEST_F(ProfilerFiles, ARequestedCaptureRecordsItsFramesAndWritesOneDump)
{
    s_ticks = 0;
    paProfiler profiler(files, "test", &manualClock, kTicksPerSecond);
    paProfiler::setHandle(&profiler);
    tvtest::LuaState L(luaRegisterCProfiler);
    ASSERT_EQ(tvtest::runLua(L, "native.CProfiler.startProfiler()"), "");
    EXPECT_FALSE(profiler.isRecording()); // only at the next frame step
    paProfiler::update();
    ASSERT_TRUE(profiler.isRecording());
    ASSERT_EQ(tvtest::runLua(L, R"(
        native.CProfiler.pushFunction("outer")
        native.CProfiler.pushFunction("inner")
        depth = native.CProfiler.getTabCount()
        native.CProfiler.popFunction("inner")
        native.CProfiler.popFunction("outer")
    )"),
              "");
    EXPECT_EQ(tvtest::globalNumber(L, "depth"), 2);
    // The update above opened the first frame, so kCaptureFrames - 1 further updates must still
    // find it recording. The one after the loop closes the last frame and writes the dump.
    for (int32_t frame = 1; frame < paProfiler::kCaptureFrames; ++frame) {
        paProfiler::update();
        ASSERT_TRUE(profiler.isRecording()) << frame;
    }
    paProfiler::update();
    EXPECT_FALSE(profiler.isRecording());
    const std::vector<std::string> dumps = filesUnder(folder / "profiles");
    ASSERT_EQ(dumps.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // name is left open.
    EXPECT_EQ(dumps[0].rfind("profile.test.", 0), 0u) << dumps[0];
    const std::string text = tvtest::readText(folder / ("profiles/" + dumps[0]));
    // Indentation shows the depth in the dump: one space before outer, two before inner.
    EXPECT_NE(text.find(" outer null:-1"), std::string::npos) << text;
    EXPECT_NE(text.find("  inner null:-1"), std::string::npos) << text;
    // With the capture over there is no depth to report, and -1 says so; 0 would mean recording
    // with nothing open.
    EXPECT_EQ(paProfiler::getTabCount(), -1);
}

TEST_F(ProfilerFiles, TheLuaHookProfilerCapturesItsFramesIntoOneDump)
{
    // No clock is injected here because the outcome depends on the number of frames and not on
    // time.
    paProfiler profiler(files, "lua");
    paProfiler::setHandle(&profiler);
    tvtest::LuaState L(luaRegisterLuaHookProfiler);
    paLuaHookProfiler hooks(&profiler);
    paLuaHookProfiler::setInstance(&hooks);
    ASSERT_EQ(tvtest::runLua(L, "function work() local s = 0 for i = 1, 10 do s = s + i end return s end"), "");
    // Establishes that the state has no hook before the capture, so finding none afterwards means
    // the old setting was restored.
    ASSERT_EQ(lua_gethook(L), nullptr);
    ASSERT_EQ(tvtest::runLua(L, "native.startProfiler(10)"), "");
    EXPECT_TRUE(hooks.isStartPending());
    EXPECT_FALSE(hooks.isRunning());
    // The frame loop: the hook profiler's step, then the engine profiler's.
    int32_t frames = 0;
    // isRunning is still false before the first step, so frames == 0 lets the loop begin. The
    // limit of 20 ends it if the capture never stops.
    for (; frames < 20 && (frames == 0 || hooks.isRunning()); ++frames) {
        paLuaHookProfiler::update();
        paProfiler::update();
        // Runs between two steps so that the hook has calls to record; the dump is searched for
        // this function's name.
        ASSERT_EQ(tvtest::runLua(L, "work()"), "");
    }
    EXPECT_EQ(frames, 12); // the starting step, then ten frames and the one that stops
    EXPECT_FALSE(hooks.isRunning());
    EXPECT_FALSE(profiler.isRecording());
    EXPECT_EQ(lua_gethook(L), nullptr); // the state's own hook is back
    const std::vector<std::string> dumps = filesUnder(folder / "profiles");
    ASSERT_EQ(dumps.size(), 1u);
    const std::string text = tvtest::readText(folder / ("profiles/" + dumps[0]));
    EXPECT_NE(text.find("work"), std::string::npos) << text;
}

TEST_F(ProfilerFiles, StopProfilerEndsTheCaptureEarly)
{
    paProfiler profiler(files, "early");
    paProfiler::setHandle(&profiler);
    tvtest::LuaState L(luaRegisterLuaHookProfiler);
    paLuaHookProfiler hooks(&profiler);
    paLuaHookProfiler::setInstance(&hooks);
    // Far more frames than the test steps through, so only stopProfiler can end this capture.
    ASSERT_EQ(tvtest::runLua(L, "native.startProfiler(100)"), "");
    paLuaHookProfiler::update();
    // The running flag is read in the same chunk just before the stop, which proves the capture
    // had really begun.
    ASSERT_EQ(tvtest::runLua(L, "running = native.isProfilerRunning() native.stopProfiler()"), "");
    EXPECT_TRUE(tvtest::globalBoolean(L, "running"));
    EXPECT_FALSE(hooks.isRunning());
    // The dump is already there when stopProfiler returns; no further update is needed to write
    // it.
    EXPECT_EQ(filesUnder(folder / "profiles").size(), 1u);
}

} // namespace
