// Opening documents: headless runs only write the request; with the handler
// enabled it is started with an argument vector, never through a shell.
#include "platform/sys/shell.h"
#include "platform/sys/shell_testing.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using tvtest::ScopedEnv;
using tvtest::TempDir;
using tvtest::readText;
using tvtest::writeText;

TEST(Shell, HeadlessOnlyRecords)
{
    ScopedEnv mode("TV_SHELL", nullptr);
    plat::testing::ShellRecord record;
    EXPECT_EQ(plat::shellOpen("/tmp/picture.png"), plat::ShellResult::Logged);
    EXPECT_EQ(record.opened(), std::vector<std::string>{"/tmp/picture.png"});
}

TEST(Shell, TheHandlerGetsThePathAsOneArgumentUninterpreted)
{
    TempDir dir;
    // A stand-in handler that writes its arguments, one per line.
    const std::string handler = dir / "bin/xdg-open";
    // The script writes args.tmp and then renames it to args, so once args exists its content is
    // complete. It calls mv by its full path because PATH will hold only the temporary bin folder.
    writeText(handler, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (dir / "args.tmp") +
                           "\"\n/bin/mv \"" + (dir / "args.tmp") + "\" \"" + (dir / "args") + "\"\n");
    ASSERT_EQ(chmod(handler.c_str(), 0755), 0);
    ScopedEnv path("PATH", dir / "bin");
    ScopedEnv mode("TV_SHELL", "exec");

    // A shell would split this name at the semicolon and run both touch commands. Passed as one
    // argument, it comes back as a single line and neither marker file appears.
    const std::string document = dir.path() + "/a b; touch " + (dir / "pwned") + " $(touch " + (dir / "pwned2") + ")";
    EXPECT_EQ(plat::shellOpen(document.c_str()), plat::ShellResult::Started);
    ASSERT_TRUE(tvtest::waitUntil([&] { return access((dir / "args").c_str(), F_OK) == 0; }))
        << "the handler never wrote its arguments";
    EXPECT_EQ(readText(dir / "args"), document + "\n");
    EXPECT_NE(access((dir / "pwned").c_str(), F_OK), 0);
    EXPECT_NE(access((dir / "pwned2").c_str(), F_OK), 0);
}

TEST(Shell, AMissingHandlerFails)
{
    TempDir dir;
    // PATH names only the fresh temporary folder, where this test puts no handler, so the lookup
    // has nothing to find.
    ScopedEnv path("PATH", dir.path());
    ScopedEnv mode("TV_SHELL", "exec");
    EXPECT_EQ(plat::shellOpen("/tmp/x"), plat::ShellResult::Failed);
}

TEST(Shell, ProgramFolderHoldsTheProgram)
{
    char folder[4096];
    ASSERT_TRUE(plat::programFolder(folder, sizeof folder));
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminator, so one byte was held back above for this zero.
    self[n] = 0;
    // rfind from position 0 can match only at the start, which makes this a prefix test. The added
    // slash stops a folder cut in mid-name from passing, such as /a/bi for /a/bin/prog.
    EXPECT_EQ(std::string(self).rfind(std::string(folder) + "/", 0), 0u);
    char tiny[4];
    EXPECT_FALSE(plat::programFolder(tiny, sizeof tiny));
}

} // namespace
