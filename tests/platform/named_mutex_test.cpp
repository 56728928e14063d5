#include "platform/sys/named_mutex.h"
#include "platform/sys/sysinfo.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

namespace {

using tvtest::ScopedEnv;
using tvtest::TempDir;

// Runs tryAcquire on the same name in a child process: 1 owned, 0 refused,
// 2 could not open.
int tryInChild(const char* name)
{
    const pid_t pid = fork();
    if (pid == 0) {
        plat::NamedMutex m;
        if (!m.create(name))
            _exit(2);
        _exit(m.tryAcquire() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PlatformNamedMutex, SecondProcessIsRefusedUntilRelease)
{
    TempDir dir;
    ScopedEnv lockDir("TV_LOCK_DIR", dir.path().c_str());

    plat::NamedMutex m;
    ASSERT_TRUE(m.create("Korvane"));
    struct stat st;
    EXPECT_EQ(stat((dir.path() + "/Korvane.lock").c_str(), &st), 0);

    EXPECT_EQ(tryInChild("Korvane"), 1); // free
    ASSERT_TRUE(m.tryAcquire());
    EXPECT_TRUE(m.tryAcquire()); // an owner may ask again
    EXPECT_EQ(tryInChild("Korvane"), 0);
    EXPECT_EQ(tryInChild("Other"), 1);
    m.release();
    EXPECT_EQ(tryInChild("Korvane"), 1);
}

TEST(PlatformNamedMutex, FreedWhenTheOwningProcessEnds)
{
    TempDir dir;
    ScopedEnv lockDir("TV_LOCK_DIR", dir.path().c_str());
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        plat::NamedMutex m;
        const char owned = m.create("Korvane") && m.tryAcquire() ? 1 : 0;
        (void)!write(toParent[1], &owned, 1);
        char c;
        (void)!read(toChild[0], &c, 1);
        _exit(0); // no release: the lock goes with the process
    }
    char owned = 0;
    ASSERT_EQ(read(toParent[0], &owned, 1), 1);
    ASSERT_EQ(owned, 1);
    plat::NamedMutex m;
    ASSERT_TRUE(m.create("Korvane"));
    EXPECT_FALSE(m.tryAcquire());
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(m.tryAcquire());
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
}

TEST(PlatformNamedMutex, LockFolderComesFromTheEnvironment)
{
    TempDir a, b;
    struct Case {
        const char* lockDir;
        const char* runtimeDir;
        std::string expectedDir;
    };
    const Case cases[] = {
        {a.path().c_str(), b.path().c_str(), a.path()},
        {nullptr, b.path().c_str(), b.path()},
        {"", b.path().c_str(), b.path()},
        {nullptr, nullptr, "/tmp"},
    };
    const std::string name = "tv_named_mutex_test_" + std::to_string(getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedDir);
        ScopedEnv v1("TV_LOCK_DIR", c.lockDir);
        ScopedEnv v2("XDG_RUNTIME_DIR", c.runtimeDir);
        const std::string file = c.expectedDir + "/" + name + ".lock";
        unlink(file.c_str());
        plat::NamedMutex m;
        ASSERT_TRUE(m.create(name.c_str()));
        struct stat st;
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        m.close();
        unlink(file.c_str());
    }
}

TEST(PlatformNamedMutex, NamesThatLeaveTheFolderAreRefused)
{
    plat::NamedMutex m;
    EXPECT_FALSE(m.create(""));
    EXPECT_FALSE(m.create(nullptr));
    EXPECT_FALSE(m.create("../escape"));
    EXPECT_FALSE(m.tryAcquire());
}

TEST(PlatformSysInfo, ProcessorCountHonoursAValidOverride)
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    struct Case {
        const char* value;
        long expected;
    };
    const Case cases[] = {{"3", 3}, {"1", 1}, {"0", online}, {"-2", online}, {"abc", online}, {"2x", online},
                          {"", online}, {nullptr, online}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv v("TV_CPUS", c.value);
        EXPECT_EQ(plat::processorCount(), c.expected);
    }
}

} // namespace
