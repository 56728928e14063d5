/*
 * Exercises the queue that spreads GPU work over frames, first with native tasks that log their
 * hooks, then with tasks built from Lua functions. A task is queued, run by update within the
 * frame's cost budget and then told that it left the queue; cancelling it or removing it by hand
 * are other ways out. The Lua tests share one state across the suite but get a new service each.
 * They also pin down who keeps a task alive: the queue while the task is in it, the script's
 * references and the collector afterwards.
 */
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "engine/render/gpu/CGpuTask.h"
#include "engine/render/gpu/detail/CLuaGpuTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/lua_recorded_errors.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace {

// Records its hooks, in order, into a shared log.
class RecordingTask final : public CGpuTask {
public:
    // The log is only pointed to, so it has to outlive the task; the tests declare it before their
    // tasks.
    RecordingTask(const char* name, float cost, std::vector<std::string>* log) : CGpuTask(cost), name(name), log(log) {}
    void execute(CRenderInterface*) override { log->push_back(name + ":execute"); }
    void onCancelled() override { log->push_back(name + ":cancelled"); }
    void onQueued(CAppGpuTaskService*) override { log->push_back(name + ":queued"); }
    void onDequeued(CAppGpuTaskService* service) override
    {
        log->push_back(name + ":dequeued");
        if (requeueOnDequeue)
            service->queueTask(this);
    }
    std::string name;
    std::vector<std::string>* log;
    bool requeueOnDequeue = false;
};

// How many tasks of the list ran in each frame until none was pending.
std::vector<int> framesOf(CAppGpuTaskService& service, const std::vector<RecordingTask*>& tasks, int maxFrames = 10)
{
    std::vector<int> frames;
    int before = 0;
    // maxFrames ends the loop even if the service never runs dry.
    for (int frame = 0; frame < maxFrames && service.pendingTasks(); ++frame) {
        service.update(nullptr);
        int done = 0;
        for (const RecordingTask* task : tasks)
            done += task->isDone() ? 1 : 0;
        // isDone stays set, so `done` is a running total and the difference is this frame's share:
        // totals of 2 and then 3 give {2, 1}.
        frames.push_back(done - before);
        before = done;
    }
    return frames;
}

// The first task of a frame runs whatever it costs; further ones run while the sum stays within
// the budget, equality included. With 10, costs 4, 4, 4 stop at 8, as 12 is too much, and five of
// cost 2 reach exactly 10. Order is kept: in 4, 30, 4 the last 4 would fit beside the first but
// waits its turn.
TEST(GpuTask, TheBudgetDecidesHowManyRunPerFrame)
{
    struct Case {
        const char* what;
        float pressure;
        std::vector<float> costs;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"three of cost 4 with budget 10", 10, {4, 4, 4}, {2, 1}},
        {"one of cost 30 runs at once", 10, {30}, {1}},
        {"cost 2 runs five to a frame", 10, {2, 2, 2, 2, 2, 2, 2}, {5, 2}},
        {"a costly task waits behind a cheap one", 10, {4, 30, 4}, {1, 1, 1}},
        {"budget 0 still runs one a frame", 0, {1, 1, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        CAppGpuTaskService service;
        service.maximumPressure = c.pressure;
        std::vector<RecordingTask*> tasks;
        for (size_t i = 0; i < c.costs.size(); ++i) {
            tasks.push_back(new RecordingTask(("t" + std::to_string(i)).c_str(), c.costs[i], &log));
            service.queueTask(tasks.back());
        }
        EXPECT_EQ(service.getPendingTaskCount(), int32_t(c.costs.size())) << c.what;
        EXPECT_EQ(framesOf(service, tasks), c.frames) << c.what;
        EXPECT_FALSE(service.pendingTasks()) << c.what;
        for (RecordingTask* task : tasks)
            delete task;
    }
}

TEST(GpuTask, RunningCallsExecuteThenDequeued)
{
    std::vector<std::string> log;
    CAppGpuTaskService service;
    RecordingTask task("t", 1, &log);
    service.queueTask(&task);
    // Queuing a queued task calls onQueued again, without onDequeued, but adds no second entry.
    service.queueTask(&task);
    EXPECT_EQ(service.getPendingTaskCount(), 1) << "a task is in one list at most";
    service.update(nullptr);
    EXPECT_TRUE(task.isDone());
    EXPECT_FALSE(task.isQueued());
    EXPECT_EQ(log, (std::vector<std::string>{"t:queued", "t:queued", "t:execute", "t:dequeued"}));
    service.queueTask(&task);
    EXPECT_FALSE(task.isDone()) << "queuing again clears done";
    service.cancelAll();
}

// Cost 6 is over half of the default budget of 10, so running the task again in the same frame
// would bring it to 12; the run queued from onDequeued waits for the next frame. Two updates make
// two runs.
TEST(GpuTask, ATaskRequeuedFromDequeuedRunsOncePerFrameWhenCostly)
{
    std::vector<std::string> log;
    CAppGpuTaskService service;
    RecordingTask task("t", 6, &log);
    task.requeueOnDequeue = true;
    service.queueTask(&task);
    service.update(nullptr);
    service.update(nullptr);
    int runs = 0;
    for (const std::string& line : log)
        runs += line == "t:execute" ? 1 : 0;
    EXPECT_EQ(runs, 2);
    // Cleared first, since removeFromQueue calls onDequeued, which would queue the task again.
    task.requeueOnDequeue = false;
    task.removeFromQueue(&service);
    EXPECT_FALSE(service.pendingTasks());
}

// Shows which hooks each way out runs: cancel on a queued task gives dequeued and then cancelled,
// cancelAll gives cancelled alone in queue order, and removeFromQueue gives dequeued alone.
TEST(GpuTask, CancelAndCancelAll)
{
    std::vector<std::string> log;
    CAppGpuTaskService service;
    RecordingTask a("a", 1, &log), b("b", 1, &log), c("c", 1, &log);
    service.queueTask(&a);
    service.queueTask(&b);
    service.queueTask(&c);
    log.clear();

    b.cancel(&service); // queued: dequeued, then cancelled
    EXPECT_EQ(log, (std::vector<std::string>{"b:dequeued", "b:cancelled"}));
    EXPECT_TRUE(b.isCancelled());
    log.clear();

    service.cancelAll(); // no onDequeued
    EXPECT_EQ(log, (std::vector<std::string>{"a:cancelled", "c:cancelled"}));
    EXPECT_FALSE(service.pendingTasks());
    EXPECT_FALSE(a.isQueued());
    log.clear();

    // A task that has run is cancelled once; a second cancel does nothing.
    RecordingTask ran("r", 1, &log);
    service.queueTask(&ran);
    service.update(nullptr);
    log.clear();
    ran.cancel(&service);
    ran.cancel(&service);
    EXPECT_EQ(log, (std::vector<std::string>{"r:cancelled"}));

    // removeFromQueue runs no cancel hook; a destroyed task leaves the list.
    log.clear();
    service.queueTask(&a);
    a.removeFromQueue(&service);
    EXPECT_EQ(log, (std::vector<std::string>{"a:queued", "a:dequeued"}));
    {
        // s is queued ahead of c and destroyed at the end of the block; the count of 1 afterwards
        // shows that it left the list and c stayed in place.
        RecordingTask shortLived("s", 1, &log);
        service.queueTask(&shortLived);
        service.queueTask(&c);
    }
    EXPECT_EQ(service.getPendingTaskCount(), 1);
    service.cancelAll();
}

// ---- CLuaGpuTask -----------------------------------------------------------------

class LuaGpuTask : public ::testing::Test {
protected:
    // One Lua state serves the whole suite, so globals set by one test are still there in the
    // next.
    static void SetUpTestSuite()
    {
        L = tvtest::openLuaState(luaRunAllClassRegistrations);
    }
    void SetUp() override
    {
        currentLuaState = L;
        tvtest::recordedLuaErrors().clear();
        // Errors raised inside task functions go through this call into recordedLuaErrors, where
        // the tests count them.
        luaSetProtectedCall(tvtest::recordingProtectedCall);
        luaPushObjectPointer(L, &g_CAppGpuTaskServiceClassInfo, &service);
        lua_setglobal(L, "service");
    }
    void TearDown() override
    {
        // Emptying the queue comes first: it keeps queued tasks alive, and the collector can take
        // them only once they are out. The recording call is removed last, so that errors from
        // cancel functions are still recorded.
        service.cancelAll();
        lua_gc(L, LUA_GCCOLLECT, 0);
        luaSetProtectedCall(nullptr);
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }

    static lua_State* L;
    CAppGpuTaskService service;
};
lua_State* LuaGpuTask::L = nullptr;

TEST_F(LuaGpuTask, ScriptsQueueRunAndCancelTasks)
{
    // Adding a twice moves it to the back, so the order is b, c, a.
    ASSERT_EQ(run(R"lua(
        ran, cancelled, args = 0, 0, -1
        function work(...) ran = ran + 1; args = select("#", ...) end
        function stop() cancelled = cancelled + 1 end
        a = native.CLuaGpuTask(4, work, stop)
        b = native.CLuaGpuTask(4, work)
        c = native.CLuaGpuTask(4, work)
        service:add(a); service:add(b); service:add(c); service:add(a)
        assert(service:getPendingTaskCount() == 3)
        assert(service:pendingTasks())
        assert(service.maximumPressure == 10)
    )lua"), "");
    // 4 + 4 fits in 10 and a third 4 does not: b and c run, a waits.
    service.update(nullptr);
    // The count of cancels runs like this: a's function through cancelAll makes 1, e's is lost
    // when cancel dequeues it, and d's, never queued, makes 2. Only b is left queued at the end.
    ASSERT_EQ(run(R"lua(
        assert(ran == 2, ran)
        assert(args == 1, "execute gets the renderer")
        -- Adding a again moved it behind c.
        assert(b.isDone and c.isDone and not a.isDone)
        assert(service:getPendingTaskCount() == 1)
        service:cancelAll()
        assert(a.isCancelled and not service:pendingTasks())
        assert(cancelled == 1, "cancelAll runs the cancel function")
        -- b ran and was dequeued: it holds no function, so it runs nothing.
        service:add(b)
        local e = native.CLuaGpuTask(1, work, stop)
        service:add(e)
        service:cancel(e)
        assert(cancelled == 1, "cancel took e out of the queue, which dropped its functions")
        assert(e.isCancelled and not e.isDone)
        local d = native.CLuaGpuTask(1, function() end, stop)
        service:cancel(d) -- not queued: its cancel function runs
        assert(cancelled == 2)
        service.maximumPressure = 0
        assert(service.maximumPressure == 0)
    )lua"), "");
    // With a budget of 0 the first task still runs: b ends as done, but ran stays at 2 because its
    // function is gone.
    service.update(nullptr);
    EXPECT_EQ(run("assert(ran == 2 and b.isDone, ran)"), "");
    EXPECT_TRUE(tvtest::recordedLuaErrors().empty());
}

TEST_F(LuaGpuTask, ErrorsInTheFunctionAreReportedAndTheTaskCountsAsRun)
{
    ASSERT_EQ(run(R"lua(
        failing = native.CLuaGpuTask(1, function() error("boom") end)
        after = native.CLuaGpuTask(1, function() afterRan = true end)
        service:add(failing); service:add(after)
    )lua"), "");
    service.update(nullptr);
    // The error neither keeps the failing task from being marked done nor stops the next one from
    // running in the same update.
    ASSERT_EQ(tvtest::recordedLuaErrors().size(), 1u);
    EXPECT_NE(tvtest::recordedLuaErrors()[0].find("boom"), std::string::npos);
    EXPECT_EQ(run("assert(failing.isDone and afterRan)"), "");
}

// The queue holds the task by itself; without that, the collections before the update would free
// the task and its function.
TEST_F(LuaGpuTask, AQueuedTaskOutlivesItsScriptReferences)
{
    ASSERT_EQ(run(R"lua(
        service:add(native.CLuaGpuTask(1, function() collected = false end))
        collectgarbage(); collectgarbage()
    )lua"), "");
    EXPECT_EQ(service.getPendingTaskCount(), 1);
    service.update(nullptr);
    EXPECT_EQ(run("assert(collected == false)"), "");
    // Dequeued, the task is the collector's: it goes with its userdata.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

TEST_F(LuaGpuTask, ATaskMadeInACoroutineRunsAfterTheCoroutineIsGone)
{
    // The coroutines that made the tasks end, fail or are collected before
    // the tasks run: the calls must not go into their threads.
    ASSERT_EQ(run(R"lua(
        notes = {}
        coroutine.wrap(function()
            service:add(native.CLuaGpuTask(1, function() notes[#notes + 1] = "ended" end))
        end)()
        local failed = coroutine.create(function()
            service:add(native.CLuaGpuTask(1, function() notes[#notes + 1] = "failed" end,
                                           function() notes[#notes + 1] = "cancelled" end))
            error("stop")
        end)
        assert(not coroutine.resume(failed))
        failed = nil
        collectgarbage(); collectgarbage()
    )lua"), "");
    // Both tasks cost 1 and run in this one update, in queue order. The coroutine's error("stop")
    // ends in resume and is no task error, so none is recorded.
    service.update(nullptr);
    EXPECT_EQ(run("assert(table.concat(notes, ' ') == 'ended failed', table.concat(notes, ' '))"), "");
    EXPECT_TRUE(tvtest::recordedLuaErrors().empty());
}

// The function cancels its own task, drops the last script reference and forces a collection, all
// before it returns. The task has to survive until update has finished with it.
TEST_F(LuaGpuTask, ATaskCancelledAndDroppedInsideItsOwnRunStaysValid)
{
    ASSERT_EQ(run(R"lua(
        victim = native.CLuaGpuTask(1, function()
            service:cancel(victim)
            victim = nil
            collectgarbage(); collectgarbage()
        end)
        service:add(victim)
    )lua"), "");
    service.update(nullptr);
    EXPECT_FALSE(service.pendingTasks());
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(tvtest::recordedLuaErrors().empty());
}

TEST_F(LuaGpuTask, CancelAllReturnsWhenCancelFunctionsQueueTasks)
{
    // A cancel function queues a task during cancelAll. Each queues at most
    // `limit` times, so that a cancelAll that kept taking the new head ends
    // anyway (and shows as more than one cancel) instead of hanging.
    struct Case {
        const char* name;
        const char* queue; // what `a`'s cancel function queues
        // A task added while cancelAll is running is left for later: the running call does not
        // cancel it, so it still counts as pending.
        int pending;       // tasks queued after cancelAll
    };
    const Case cases[] = {
        {"itself", "service:add(a)", 1},
        {"another task", "service:add(b)", 1},
        {"itself and another", "service:add(a) service:add(b)", 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string(R"lua(
            limit, cancels = 100, 0
            b = native.CLuaGpuTask(1, function() end, function() cancels = cancels + 1000 end)
            a = native.CLuaGpuTask(1, function() end, function()
                cancels = cancels + 1
                if cancels <= limit then )lua") +
                      c.queue + R"lua( end
            end)
            service:add(a)
            service:cancelAll()
        )lua"),
                  "")
            << c.name;
        // Cancelling b in the same round would add 1000, so a wrong total also tells which task it
        // came from.
        EXPECT_EQ(run("assert(cancels == 1, cancels)"), "") << c.name;
        EXPECT_EQ(service.getPendingTaskCount(), c.pending) << c.name;
        // With limit 0 the condition fails for every further cancel, so the next cancelAll queues
        // nothing and leaves the list empty.
        ASSERT_EQ(run("limit = 0"), "");
        service.cancelAll();
        ASSERT_EQ(run("a, b = nil, nil collectgarbage() collectgarbage()"), "") << c.name;
    }
    EXPECT_TRUE(tvtest::recordedLuaErrors().empty());
}

TEST_F(LuaGpuTask, AHookThatFinalisesItsOwnTaskByHandLeavesTheServiceClean)
{
    // The finaliser taken from the metatable ends the task at once; the
    // service must not touch it after the hook returns.
    struct Case {
        const char* name;
        const char* execute;
        const char* cancel;
        // A small notation: "update" stands for a frame run from C++, and what follows a
        // semicolon, or a text without "update", is run as Lua.
        const char* after; // the service call after the task is queued
    };
    const Case cases[] = {
        {"execute, after a cancel", "service:cancel(t) getmetatable(t).__gc(t)", "", "update"},
        {"execute, while queued", "getmetatable(t).__gc(t) collectgarbage()", "", "update"},
        {"cancel through cancel", "", "getmetatable(t).__gc(t)", "service:cancel(t)"},
        {"cancel through cancelAll", "", "getmetatable(t).__gc(t)", "service:cancelAll()"},
        {"cancel after the run", "", "getmetatable(t).__gc(t)", "update ; service:cancel(t)"},
    };
    for (const Case& c : cases) {
        // `other` stands behind t, so the service has to get past the finalised task to reach it.
        ASSERT_EQ(run(std::string("t = native.CLuaGpuTask(1, function() ") + c.execute + " end, function() " +
                      c.cancel + " end) ; service:add(t) ; other = native.CLuaGpuTask(1, function() end) ; "
                                 "service:add(other)"),
                  "")
            << c.name;
        const std::string after = c.after;
        const size_t update = after.find("update");
        if (update != std::string::npos) {
            service.update(nullptr);
            const size_t rest = after.find(';');
            if (rest != std::string::npos)
                EXPECT_EQ(run(after.substr(rest + 1)), "") << c.name;
        } else {
            EXPECT_EQ(run(after), "") << c.name;
        }
        // Goes through the queue once more after t is gone, where a link still pointing to it
        // would be followed.
        service.update(nullptr);
        service.cancelAll();
        ASSERT_EQ(run("t, other = nil, nil collectgarbage() collectgarbage()"), "") << c.name;
    }
    EXPECT_TRUE(tvtest::recordedLuaErrors().empty());
}

TEST_F(LuaGpuTask, BadArgumentsAreLuaErrors)
{
    // Each bad call goes through its own pcall, so one refusal does not end the list, and the
    // index names a case that was wrongly accepted.
    EXPECT_EQ(run(R"lua(
        local bad = {
            function() return native.CLuaGpuTask() end,
            function() return native.CLuaGpuTask(1) end,
            function() return native.CLuaGpuTask("x", function() end) end,
            function() return native.CLuaGpuTask(1, 2) end,
            function() return native.CLuaGpuTask(1, function() end, 3) end,
            function() service:add(nil) end,
            function() service:add({}) end,
            function() service:cancel(5) end,
            function() service.maximumPressure = "high" end,
        }
        for i, f in ipairs(bad) do
            assert(not pcall(f), "case " .. i .. " raised no error")
        end
    )lua"), "");
}

} // namespace
