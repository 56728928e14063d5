/*
 * Checks the crash handler and process termination with googletest death tests. Each statement
 * runs in a child process that installs a handler and then crashes or exits, while the parent
 * compares how the child ended and what it wrote to stderr. Exit code 3 together with the "handler
 * saw" text shows that reportAndExit ran, as a signal's default action gives neither.
 */
#include "platform/sys/crash.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// What the program's handler does: report and end with its own exit code.
void reportAndExit(int signal)
{
    char text[64];
    // The text goes straight to descriptor 2, with no stdio buffer that could be lost when the
    // process ends; the death tests match it there.
    const int n = snprintf(text, sizeof text, "handler saw %d\n", signal);
    (void)!write(2, text, size_t(n));
    plat::terminateProcess(3);
}

void returningHandler(int) {}

} // namespace

// What the vtable slot of a pure virtual function calls. Calling it directly
// takes the same path as a real pure call without relying on the optimiser
// keeping the undefined call.
extern "C" void __cxa_pure_virtual();

namespace {

class PlatformCrashDeathTest : public ::testing::Test {
protected:
    // In this style googletest starts the test binary anew for the child instead of only forking,
    // so threads running in the parent cannot upset it.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PlatformCrashDeathTest, FaultSignalsReachTheHandler)
{
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
        SCOPED_TRACE(sig);
        const std::string expected = "handler saw " + std::to_string(sig);
        EXPECT_EXIT(
            {
                plat::setCrashHandler(reportAndExit);
                raise(sig);
            },
            ::testing::ExitedWithCode(3), expected);
    }
}

TEST_F(PlatformCrashDeathTest, BadAccessReachesTheHandler)
{
    // Address 64 lies in the first page, which is normally not mapped, so the store raises a real
    // SIGSEGV, number 11, where the test above only uses raise.
    EXPECT_EXIT(
        {
            plat::setCrashHandler(reportAndExit);
            volatile uintptr_t address = 64; // hidden from the optimiser
            *reinterpret_cast<volatile int*>(address) = 1;
        },
        ::testing::ExitedWithCode(3), "handler saw 11");
}

// Neither case starts from a signal, so the handler is given 0.
TEST_F(PlatformCrashDeathTest, TerminateAndPureCallsReachTheHandler)
{
    EXPECT_EXIT(
        {
            plat::setCrashHandler(reportAndExit);
            std::terminate();
        },
        ::testing::ExitedWithCode(3), "handler saw 0");
    EXPECT_EXIT(
        {
            plat::setCrashHandler(reportAndExit);
            __cxa_pure_virtual();
        },
        ::testing::ExitedWithCode(3), "handler saw 0");
}

// Were the first handler still in place, the child would print nothing and not exit with 3. SIGFPE
// is signal 8.
TEST_F(PlatformCrashDeathTest, LaterCallsReplaceTheHandler)
{
    EXPECT_EXIT(
        {
            plat::setCrashHandler(returningHandler);
            plat::setCrashHandler(reportAndExit);
            raise(SIGFPE);
        },
        ::testing::ExitedWithCode(3), "handler saw 8");
}

// The handler cannot swallow a crash: once it returns, the parent must still see a death by
// SIGSEGV and not a normal exit.
TEST_F(PlatformCrashDeathTest, AHandlerThatReturnsLetsTheSignalEndTheProcess)
{
    EXPECT_EXIT(
        {
            plat::setCrashHandler(returningHandler);
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

// The child must die of SIGABRT itself; had reportAndExit run, it would have exited with 3. The
// empty pattern matches any output.
TEST_F(PlatformCrashDeathTest, AbortIsNotTrapped)
{
    EXPECT_EXIT(
        {
            plat::setCrashHandler(reportAndExit);
            abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(PlatformCrashDeathTest, TerminateProcessEndsWithTheCode)
{
    EXPECT_EXIT(plat::terminateProcess(1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(plat::terminateProcess(42), ::testing::ExitedWithCode(42), "");
}

} // namespace
