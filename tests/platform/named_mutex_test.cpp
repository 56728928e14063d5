/*
 * Checks that a named lock admits one owner at a time across processes, and that processor counts
 * follow their overrides and limits. A name becomes a ".lock" file in a folder chosen from the
 * environment, so each test sets those variables before calling create, and create must succeed
 * before tryAcquire can. Forked children play the competing process and report through their exit
 * code or a pipe.
 */
#include "platform/sys/named_mutex.h"
#include "platform/sys/sysinfo.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sched.h>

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
        // _exit skips the destructors and exit handlers copied from the parent; running them here
        // could undo things the parent still uses.
        _exit(m.tryAcquire() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches none of the expected answers.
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

    // create alone takes no lock, so the child can own it. Its exit frees it again before the
    // parent tries.
    EXPECT_EQ(tryInChild("Korvane"), 1); // free
    ASSERT_TRUE(m.tryAcquire());
    EXPECT_TRUE(m.tryAcquire()); // an owner may ask again
    EXPECT_EQ(tryInChild("Korvane"), 0);
    // Each name has its own file, so holding one does not block another.
    EXPECT_EQ(tryInChild("Other"), 1);
    m.release();
    EXPECT_EQ(tryInChild("Korvane"), 1);
}

TEST(PlatformNamedMutex, FreedWhenTheOwningProcessEnds)
{
    TempDir dir;
    ScopedEnv lockDir("TV_LOCK_DIR", dir.path().c_str());
    // Two pipes order the steps: the child reports once it has the lock, then keeps it until the
    // parent writes back.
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
    // This read blocks until the child has tried for the lock, so the refusal expected below does
    // not depend on timing.
    ASSERT_EQ(read(toParent[0], &owned, 1), 1);
    ASSERT_EQ(owned, 1);
    plat::NamedMutex m;
    ASSERT_TRUE(m.create("Korvane"));
    EXPECT_FALSE(m.tryAcquire());
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    // The lock is freed only when the child has gone, so the parent must wait for that before
    // trying again. The same object can succeed after a refusal.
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
    // TV_LOCK_DIR wins over XDG_RUNTIME_DIR, an empty value counts as unset, and with neither the
    // folder is named after the user's id.
    const Case cases[] = {
        {a.path().c_str(), b.path().c_str(), a.path()},
        {nullptr, b.path().c_str(), b.path()},
        {"", b.path().c_str(), b.path()},
        {nullptr, nullptr, "/tmp/tervalon-" + std::to_string(getuid())},
    };
    // The fallback folder under /tmp is shared between runs, so the process id keeps two runs from
    // removing each other's file.
    const std::string name = "tv_named_mutex_test_" + std::to_string(getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedDir);
        ScopedEnv v1("TV_LOCK_DIR", c.lockDir);
        ScopedEnv v2("XDG_RUNTIME_DIR", c.runtimeDir);
        const std::string file = c.expectedDir + "/" + name + ".lock";
        // Any leftover file is removed first, so that the stat below proves this create made it.
        unlink(file.c_str());
        plat::NamedMutex m;
        ASSERT_TRUE(m.create(name.c_str()));
        struct stat st;
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        m.close();
        unlink(file.c_str());
    }
}

TEST(PlatformNamedMutex, FallbackFolderIsTheUsersOwn)
{
    ScopedEnv v1("TV_LOCK_DIR", nullptr);
    ScopedEnv v2("XDG_RUNTIME_DIR", nullptr);
    plat::NamedMutex m;
    ASSERT_TRUE(m.create(("tv_named_mutex_own_" + std::to_string(getpid())).c_str())) << m.errorText();
    const std::string dir = "/tmp/tervalon-" + std::to_string(getuid());
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    // The mask 077 picks the group and other bits, none of which may be set: 0700 passes and 0755
    // does not.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // rfind with position 0 can only match at the start, so this asks whether the path begins with
    // the folder.
    EXPECT_EQ(std::string(m.path()).rfind(dir + "/", 0), 0u) << m.path();
    unlink(m.path());
}

// Another user's fallback folder: made by a child that takes a uid of its own,
// which needs root; 1 when its create succeeds, 0 when refused.
int createAsUser(uid_t uid)
{
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("TV_LOCK_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        // The group must change first, because after setuid gives up root the process may no
        // longer change it. Exit code 2 keeps a failed switch apart from a refused lock.
        if (setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        plat::NamedMutex m;
        _exit(m.create("Korvane") && m.tryAcquire() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PlatformNamedMutex, FallbackFolderOfSomeoneElseIsRefused)
{
    if (getuid() != 0) {
        GTEST_SKIP() << "switching users needs root";
    }
    // Ids from 3000000 up are unlikely to belong to a real user: process 123456 gives 3023456.
    const uid_t uid = uid_t(3000000 + getpid() % 100000);
    const std::string dir = "/tmp/tervalon-" + std::to_string(uid);
    const std::string file = dir + "/Korvane.lock";
    struct Case {
        const char* what;
        uid_t owner; // of the folder made beforehand; 0 (root) is someone else
        mode_t mode;
        int expected;
    };
    // An owner of uid_t(-1) means that no folder is made beforehand. The last row shows that
    // ownership alone is not enough: others must not be able to write there either.
    const Case cases[] = {
        {"missing: made for the user", uid_t(-1), 0, 1},
        {"the user's own", uid, 0700, 1},
        {"someone else's", 0, 0777, 0},
        {"the user's but writable by all", uid, 0777, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // rmdir removes only an empty folder, so the lock file has to go first.
        unlink(file.c_str());
        rmdir(dir.c_str());
        if (c.owner != uid_t(-1)) {
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
            ASSERT_EQ(chown(dir.c_str(), c.owner, c.owner), 0);
            // mkdir's mode is reduced by the umask, for example 0777 to 0755 under 022, so the
            // exact mode is set separately.
            ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
        }
        EXPECT_EQ(createAsUser(uid), c.expected);
        struct stat st;
        if (c.owner == uid_t(-1) && lstat(dir.c_str(), &st) == 0) {
            EXPECT_EQ(st.st_uid, uid);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
    unlink(file.c_str());
    rmdir(dir.c_str());
}

TEST(PlatformNamedMutex, LockThatCannotBeTakenSaysWhy)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::string lockDir;
        bool makeDirectoryAtLockPath;
    };
    const Case cases[] = {
        {"missing folder", dir.path() + "/missing", false},
        {"lock path is a directory", dir.path(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.makeDirectoryAtLockPath) {
            ASSERT_EQ(mkdir((c.lockDir + "/Korvane.lock").c_str(), 0700), 0);
        }
        ScopedEnv lockDir("TV_LOCK_DIR", c.lockDir);
        plat::NamedMutex m;
        EXPECT_FALSE(m.create("Korvane"));
        EXPECT_STRNE(m.errorText(), "");
        // The path is filled in even when create fails, so an error message can name the file.
        EXPECT_EQ(std::string(m.path()), c.lockDir + "/Korvane.lock");
        EXPECT_FALSE(m.tryAcquire());
        // Failing to open the lock says nothing about another owner, so the two situations must
        // stay distinct.
        EXPECT_FALSE(m.heldElsewhere());
    }
}

TEST(PlatformNamedMutex, HeldElsewhereIsToldApart)
{
    TempDir dir;
    ScopedEnv lockDir("TV_LOCK_DIR", dir.path());
    plat::NamedMutex owner, other;
    ASSERT_TRUE(owner.create("Korvane"));
    ASSERT_TRUE(owner.tryAcquire());
    ASSERT_TRUE(other.create("Korvane")); // a second open file: flock refuses it like another process
    EXPECT_FALSE(other.tryAcquire());
    EXPECT_TRUE(other.heldElsewhere());
}

TEST(PlatformNamedMutex, NamesThatLeaveTheFolderAreRefused)
{
    plat::NamedMutex m;
    // Names are refused before any lock exists, and tryAcquire on an object without one returns
    // false.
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
    // Only a whole positive number overrides the count: "2x" is not read as 2, and "0" and "-2"
    // fall back to the processors online.
    const Case cases[] = {{"3", 3}, {"1", 1}, {"0", online}, {"-2", online}, {"abc", online}, {"2x", online},
                          {"", online}, {nullptr, online}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv v("TV_CPUS", c.value);
        EXPECT_EQ(plat::processorCount(), c.expected);
    }
}

// The processors the process may run on follow its affinity (and a
// container's quota), whatever $TV_CPUS says.
TEST(PlatformSysInfo, SchedulableProcessorsFollowTheAffinityNotTheOverride)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int unset = 0;
    {
        ScopedEnv v("TV_CPUS", nullptr);
        unset = plat::schedulableProcessorCount();
    }
    EXPECT_GE(unset, 1);
    // This is a bound and not an equality, because a container's quota can lower the count
    // further.
    EXPECT_LE(unset, CPU_COUNT(&all));
    {
        ScopedEnv v("TV_CPUS", "64");
        EXPECT_EQ(plat::schedulableProcessorCount(), unset);
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        // The processor is picked from the allowed set, since the system would refuse a mask with
        // none of those in it.
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // The count is taken while the mask is narrow and compared only after the full one is back, so
    // a wrong count does not affect later tests.
    const int narrowed = plat::schedulableProcessorCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(narrowed, 1);
}

// A cgroup's quota text: quota and period in microseconds, rounded up to
// whole processors; no limit or text that does not read gives 0.
TEST(PlatformSysInfo, QuotaProcessorsReadsTheCgroupText)
{
    struct Case {
        const char* text;
        int expected;
    };
    // 150000 over 100000 is 1.5 and rounds up to 2; 50000 gives 1. Results stop at 4096, also for
    // digits too long for 64 bits. In the last row, adding period - 1 to round up would overflow a
    // signed 64-bit quota.
    const Case cases[] = {
        {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1}, {"100000 100000", 1},
        {"max 100000\n", 0},    {"-1\n 100000\n", 0}, {"", 0},           {"200000", 0},
        {"200000 0", 0},         {"abc 100000", 0},     {nullptr, 0},      {"999999999999 1", 4096},
        {"99999999999999999999 100000", 4096}, {"9223372036854775807 2", 4096},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::quotaProcessors(c.text), c.expected) << (c.text ? c.text : "(null)");
}

} // namespace
