/*
 * Checks the life of a thread, the event used to hold it back, and the hook for unhandled faults.
 * Threads get their data through a user pointer set before the start, and report back through
 * atomics. Where a test must observe another thread it polls for a state instead of sleeping for a
 * fixed time.
 */
#include "engine/core/base/paLog.h"
#include "engine/core/threads/paEvent.h"
#include "engine/core/threads/paThread.h"
#include "platform/sys/crash.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

struct CountingListener : paThreadListener {
    void onThreadStart() override { starts++; }
    void onThreadEnd() override { ends++; }
    // Atomic, so that they can be raised on one thread and read on another.
    std::atomic<int> starts{0}, ends{0};
};

void waitForEvent(void* user)
{
    static_cast<paEvent*>(user)->wait();
}

TEST(Thread, StatesRunFromCreatedToEndedAndJoin)
{
    CountingListener listener;
    paSetThreadListener(&listener);
    paEvent go;
    go.create();
    paThread thread(&waitForEvent, "Test Thread", 16 * 1024);
    thread.setUserData(&go);
    EXPECT_EQ(thread.getState(), paThread::kCreated);
    EXPECT_EQ(thread.start(), 1);
    ASSERT_TRUE(tvtest::waitUntil([&] { return thread.getState() == paThread::kRunning; })) << "never ran";
    EXPECT_EQ(listener.ends, 0); // it waits for the event
    go.signal();
    ASSERT_TRUE(tvtest::waitUntil([&] { return thread.getState() == paThread::kEnded; })) << "never ended";
    thread.join();
    EXPECT_EQ(listener.starts, 1);
    EXPECT_EQ(listener.ends, 1);
    // The registration is global and points at a local, so it must be cleared before the listener
    // goes out of scope.
    paSetThreadListener(nullptr);
}

void setFlag(void* user) { *static_cast<std::atomic<int>*>(user) = 7; }

TEST(Thread, DestructorJoinsARunningThreadAndSkipsANeverStartedOne)
{
    std::atomic<int> flag{0};
    {
        // Destroying a thread that was not started must neither wait for it nor run its function.
        paThread never(&setFlag, "Never", 0);
        never.setUserData(&flag);
    }
    EXPECT_EQ(flag, 0);
    {
        // No join is called, so the flag is sure to be 7 below only because the destructor waits.
        paThread started(&setFlag, "Started", 0);
        started.setUserData(&flag);
        started.start();
    }
    EXPECT_EQ(flag, 7);
}

TEST(Thread, PriorityLevelsOutsideTheRangeMeanNormal)
{
    std::atomic<int> flag{0};
    paThread thread(&setFlag, "Priority", 0);
    thread.setUserData(&flag);
    thread.start();
    // The function returns at once, so the thread may have ended by now; the calls are made before
    // join.
    for (int level : {-3, -2, -1, 0, 1, 2, 3})
        EXPECT_TRUE(thread.setPriority(level)) << level;
    EXPECT_TRUE(thread.disablePriorityBoost());
    thread.join();
}

TEST(Event, ASignalBeforeTheWaitIsKeptForOneWait)
{
    paEvent event;
    event.create();
    event.signal();
    event.wait(); // consumes the earlier signal without blocking
    struct Ctx {
        paEvent* event;
        std::atomic<int32_t> tid{0};
        std::atomic<bool> woke{false};
    } ctx{&event};
    paThread waiter(
        [](void* p) {
            auto* c = static_cast<Ctx*>(p);
            // Published just before the wait: a nonzero id tells the test which thread to watch
            // for blocking.
            c->tid = tvtest::currentTid();
            c->event->wait();
            c->woke = true;
        },
        "Waiter", 0);
    waiter.setUserData(&ctx);
    waiter.start();
    ASSERT_TRUE(tvtest::waitUntil([&] { return ctx.tid.load() != 0; }));
    EXPECT_TRUE(tvtest::waitUntilBlocked(ctx.tid.load())) << "a second wait did not block";
    EXPECT_FALSE(ctx.woke);
    event.signal();
    waiter.join();
    EXPECT_TRUE(ctx.woke);
}

void logAndExit(int)
{
    fprintf(stderr, "unhandled exception\n");
    plat::terminateProcess(1);
}

TEST(ExceptionHookDeathTest, FaultReachesTheRegisteredHandler)
{
    // The handler must end the child with code 1; death by the signal itself would not match
    // ExitedWithCode.
    EXPECT_EXIT(
        {
            paSetUnhandledExceptionHandler(&logAndExit);
            raise(SIGSEGV);
        },
        testing::ExitedWithCode(1), "unhandled exception");
}

} // namespace
