// Starting programs: headless runs only write the request; enabled, the
// program gets its arguments as a vector, never through a shell. The
// running-process check reads the process list.
#include "platform/sys/process.h"
#include "platform/sys/process_testing.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

namespace {

using tvtest::ScopedEnv;
using tvtest::TempDir;

TEST(Process, HeadlessOnlyRecords)
{
    // With TV_SHELL unset nothing is started, so even a path that does not exist gives Logged and
    // not Failed.
    ScopedEnv mode("TV_SHELL", nullptr);
    plat::testing::SpawnRecord record;
    const char* const arguments[] = {"--autoconnect", "--port=10000"};
    EXPECT_EQ(plat::spawnProcess("/nonexistent/tilde.exe", arguments, 2), plat::SpawnResult::Logged);
    ASSERT_EQ(record.spawned().size(), 1u);
    EXPECT_EQ(record.spawned()[0].path, "/nonexistent/tilde.exe");
    EXPECT_EQ(record.spawned()[0].arguments, (std::vector<std::string>{"--autoconnect", "--port=10000"}));
}

TEST(Process, ArgumentsArriveUninterpreted)
{
    TempDir dir;
    const std::string program = dir / "tilde";
    // The script writes to args.tmp and then renames it, so once args exists it is complete and
    // the test cannot read half of it.
    tvtest::writeText(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (dir / "args.tmp") +
                                   "\"\n/bin/mv \"" + (dir / "args.tmp") + "\" \"" + (dir / "args") + "\"\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ScopedEnv mode("TV_SHELL", "exec");
    // A shell would run the parts after ";" and inside "$( )" and create the two files, whose
    // absence is checked below.
    const std::string hostile = "--host=1; touch " + (dir / "pwned") + " $(touch " + (dir / "pwned2") + ")";
    const char* const arguments[] = {"--autoconnect", hostile.c_str()};
    EXPECT_EQ(plat::spawnProcess(program.c_str(), arguments, 2), plat::SpawnResult::Started);
    // Started does not mean finished, so the test polls for the file.
    ASSERT_TRUE(tvtest::waitUntil([&] { return access((dir / "args").c_str(), F_OK) == 0; }))
        << "the program never wrote its arguments";
    EXPECT_EQ(tvtest::readText(dir / "args"), "--autoconnect\n" + hostile + "\n");
    EXPECT_NE(access((dir / "pwned").c_str(), F_OK), 0);
    EXPECT_NE(access((dir / "pwned2").c_str(), F_OK), 0);
    // A program that cannot be run is reported to the caller as Failed, not as Started.
    EXPECT_EQ(plat::spawnProcess((dir / "missing").c_str(), arguments, 2), plat::SpawnResult::Failed);
}

TEST(Process, RunningProcessesByNamePart)
{
    // This test program is running: its own name is found, in any case.
    std::ifstream comm("/proc/self/comm");
    std::string name;
    ASSERT_TRUE(std::getline(comm, name));
    // The name is lowered before the search, so a match must ignore case if the real name has
    // capitals.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(tolower(c)); });
    // The first six characters are enough, because part of a name matches.
    EXPECT_TRUE(plat::isProcessRunning(name.substr(0, 6).c_str()));
    EXPECT_FALSE(plat::isProcessRunning("no-such-program-runs"));

    plat::testing::SpawnRecord record;
    // The record's list starts empty, so even this running program is not found.
    EXPECT_FALSE(plat::isProcessRunning(name.c_str())) << "the test's list stands in for the real one";
    record.setRunningProcesses({"Tilde.EXE"});
    EXPECT_TRUE(plat::isProcessRunning("tilde.exe"));
    EXPECT_TRUE(plat::isProcessRunning("tilde"));
    EXPECT_FALSE(plat::isProcessRunning("other.exe"));
}

} // namespace
