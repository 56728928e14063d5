/*
 * Takes the thread wrapper through its life: create prepares a suspended thread, start lets it
 * run, and join or the destructor brings it to an end. Thread bodies receive a pointer to the
 * test's own locals, so each started thread is joined or destroyed before those go out of scope.
 * The remaining tests read stack size and name from inside the running thread and check that
 * priorities are recorded.
 */
#include "platform/sys/clock.h"
#include "platform/sys/event.h"
#include "platform/sys/thread.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

void setFlag(void* arg)
{
    static_cast<std::atomic<int>*>(arg)->store(1);
}

TEST(PlatformThread, CreatedSuspendedRunsOnlyOnceStarted)
{
    std::atomic<int> ran{0};
    plat::Thread t;
    EXPECT_EQ(t.start(), -1); // nothing created yet
    ASSERT_TRUE(t.create(setFlag, &ran, 128 * 1024));
    EXPECT_FALSE(t.create(setFlag, &ran, 0)); // only once
    EXPECT_TRUE(tvtest::holdsFor([&] { return ran.load() == 0; }, std::chrono::milliseconds(30)))
        << "ran before it was started";
    EXPECT_FALSE(t.join()); // would wait for ever
    EXPECT_EQ(t.start(), 1);
    EXPECT_TRUE(t.join());
    EXPECT_EQ(ran.load(), 1);
    // start returns -1 with nothing created, 1 when it sets the thread going and 0 for a thread
    // already started.
    EXPECT_EQ(t.start(), 0);
    EXPECT_FALSE(t.join());
}

TEST(PlatformThread, NeverStartedThreadEndsWithoutRunning)
{
    std::atomic<int> ran{0};
    {
        // The inner scope runs the destructor before the flag is read; it must dispose of the
        // suspended thread without letting setFlag run.
        plat::Thread t;
        ASSERT_TRUE(t.create(setFlag, &ran, 0));
    }
    EXPECT_EQ(ran.load(), 0);
}

TEST(PlatformThread, DestroyingAStartedThreadWaitsForIt)
{
    std::atomic<int> ran{0};
    {
        plat::Thread t;
        ASSERT_TRUE(t.create(
            [](void* arg) {
                // The delay keeps the thread busy while the scope ends, so a destructor that did
                // not wait would most likely leave the flag at 0.
                plat::sleepMilliseconds(20);
                setFlag(arg);
            },
            &ran, 0));
        t.start();
    }
    EXPECT_EQ(ran.load(), 1);
}

struct StackProbe {
    size_t stackSize = 0;
};

TEST(PlatformThread, SmallStacksAreRaisedToTheFloor)
{
    const size_t requests[] = {1, 4096, 16 * 1024, 64 * 1024, 256 * 1024};
    for (size_t request : requests) {
        SCOPED_TRACE(request);
        StackProbe probe;
        plat::Thread t;
        ASSERT_TRUE(t.create(
            [](void* arg) {
                pthread_attr_t attr;
                // This reads the attributes of the running thread, so the probe holds the stack it
                // really got, not the size requested.
                pthread_getattr_np(pthread_self(), &attr);
                pthread_attr_getstacksize(&attr, &static_cast<StackProbe*>(arg)->stackSize);
                pthread_attr_destroy(&attr);
            },
            &probe, request));
        t.start();
        t.join();
        // Checks both directions: a request of 1 byte must be raised to the minimum, and a large
        // one must not be reduced.
        EXPECT_GE(probe.stackSize, std::max(request, plat::Thread::kMinStackSize));
    }
}

TEST(PlatformThread, NameIsKeptWholeAndCutForTheSystem)
{
    struct Case {
        const char* name;
        const char* systemName;
    };
    // Linux keeps 15 characters and a terminator for a thread name, so the 27-character name is
    // cut while the one of exactly 15 passes whole.
    const Case cases[] = {
        {"LuaGC", "LuaGC"},
        {"paJobWorkerThread 0 (pri 1)", "paJobWorkerThre"},
        {"exactly15chars!", "exactly15chars!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char seen[32] = {};
        plat::Thread t;
        // This earlier name must not stick: the thread has to see the one set last before start.
        t.setName("set before create");
        ASSERT_TRUE(t.create([](void* arg) { pthread_getname_np(pthread_self(), static_cast<char*>(arg), 32); },
                             seen, 0));
        t.setName(c.name); // after create, before start: what the owner of a worker does
        EXPECT_STREQ(t.name(), c.name);
        t.start();
        t.join();
        EXPECT_STREQ(seen, c.systemName);
    }
}

TEST(PlatformThread, PriorityIsRecordedAndNeverFails)
{
    plat::Thread t;
    // No thread has been created here, so the level is kept in the object, including the outermost
    // values 3 and -3.
    for (int level : {-2, -1, 0, 1, 2, 3, -3}) {
        EXPECT_TRUE(t.setPriority(level));
        EXPECT_EQ(t.priority(), level);
    }
    EXPECT_TRUE(t.disablePriorityBoost());
}

} // namespace
