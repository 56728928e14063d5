// The Lua garbage-collector task: when its thread starts, and who runs a
// requested step.
#include "tests/game/app/app_lua_support.h"

#include "game/app/script/CLuaGcTask.h"
#include "tests/game/app/script/lua_gc_task_test_peer.h"
#include "tests/support/wait.h"

#include <atomic>
#include <thread>

namespace {

class LuaGcTask : public AppLuaFixture {
protected:
    void SetUp() override { start({"app"}, TV_APP_TEST_SCRIPTS); }

    // Makes garbage whose finaliser counts in the global `finalised`.
    void makeGarbage(int n)
    {
        ASSERT_TRUE(run("finalised = finalised or 0\nfor i = 1, " + std::to_string(n) +
                        " do\n local p = newproxy(true)\n getmetatable(p).__gc = function() finalised = finalised + 1 "
                        "end\nend"));
    }
};

TEST_F(LuaGcTask, AKickWithNothingPendingDoesNotStartTheThread)
{
    CLuaGcTask task(L);
    task.kick();
    task.wait();
    EXPECT_FALSE(CLuaGcTaskTestPeer(task).isThreadStarted());
    EXPECT_EQ(CLuaGcTaskTestPeer(task).getThread().getState(), paThread::kCreated);
}

// The pending step is dropped, not run, and the destructor does not wait for
// a thread that never started (joining it would hang: that fails here at the
// deadline instead of at the test's time-out).
TEST_F(LuaGcTask, DestroyingBeforeTheFirstKickNeverStartsTheThread)
{
    auto task = std::make_unique<CLuaGcTask>(L);
    makeGarbage(50);
    lua_gc(L, LUA_GCSTOP, 0); // only the task's steps collect
    task->requestStep();
    EXPECT_TRUE(task->isPending());
    EXPECT_FALSE(CLuaGcTaskTestPeer(*task).isThreadStarted());
    EXPECT_EQ(CLuaGcTaskTestPeer(*task).getThread().getState(), paThread::kCreated);
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        task.reset();
        destroyed = true;
    });
    if (!tvtest::waitUntil([&] { return destroyed.load(); })) {
        destroyer.detach(); // stuck in the join for good
        FAIL() << "the destructor waited for a thread that never started";
    }
    destroyer.join();
    EXPECT_EQ(global("finalised"), 0);
}

TEST_F(LuaGcTask, WhenDisabledNoStepRunsAtAll)
{
    CLuaGcTask task(L);
    task.setDisabled(true);
    task.requestStep();
    EXPECT_FALSE(task.isPending());
    task.kick();
    EXPECT_FALSE(CLuaGcTaskTestPeer(task).isThreadStarted());
    makeGarbage(50);
    for (int i = 0; i < 200; ++i) {
        task.requestStep();
        task.stepIfPending();
    }
    EXPECT_EQ(global("finalised"), 0);
}

TEST_F(LuaGcTask, AnUnkickedStepRunsOnTheMainThreadAtTheEndOfTheFrame)
{
    CLuaGcTask task(L);
    makeGarbage(50);
    lua_gc(L, LUA_GCSTOP, 0); // only the task's steps collect
    for (int frame = 0; frame < 2000 && global("finalised") < 50; ++frame) {
        task.requestStep();
        task.stepIfPending();
        EXPECT_FALSE(task.isPending());
    }
    EXPECT_EQ(global("finalised"), 50);
    EXPECT_FALSE(CLuaGcTaskTestPeer(task).isThreadStarted());
}

TEST_F(LuaGcTask, AKickedStepRunsOnTheThread)
{
    CLuaGcTask task(L);
    makeGarbage(50);
    lua_gc(L, LUA_GCSTOP, 0);
    for (int frame = 0; frame < 2000 && global("finalised") < 50; ++frame) {
        task.requestStep();
        task.kick();
        task.wait();
        EXPECT_FALSE(task.isPending());
        task.stepIfPending(); // nothing left for the end of the frame
    }
    EXPECT_EQ(global("finalised"), 50);
    EXPECT_TRUE(CLuaGcTaskTestPeer(task).isThreadStarted());
    EXPECT_EQ(CLuaGcTaskTestPeer(task).getThread().getState(), paThread::kRunning);
    EXPECT_EQ(CLuaGcTaskTestPeer(task).getThread().hint, 1);
}

TEST_F(LuaGcTask, ScriptsSwitchItOffThroughTheProperty)
{
    CLuaGcTask task(L);
    luaPushObjectPointer(L, &g_CLuaGcTaskClassInfo, &task);
    lua_setglobal(L, "gcTask");
    EXPECT_TRUE(run("assert(gcTask.disabled == false); gcTask.disabled = true"));
    EXPECT_TRUE(task.isDisabled());
    EXPECT_TRUE(run("assert(native.CLuaGcTask.__base == native.CIRenderTask)"));
    lua_pushnil(L);
    lua_setglobal(L, "gcTask");
    lua_gc(L, LUA_GCCOLLECT, 0);
}

} // namespace
