// The last-resort handlers: unhandled faults, pure virtual calls, the Lua
// host's fatal-error callback and running out of memory end the process with
// exit code 1, or abort outside the fatal error mode.
#include "engine/luabind/host/paLuaHost.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/paFatalHandlers.h"
#include "platform/sys/thread_id.h"
#include "tests/support/lua_host.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <signal.h>
#include <unistd.h>
#include <cstdio>

extern "C" void __cxa_pure_virtual();

namespace {

class FatalHandlerDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void closeSyncClient(CQvSyncClient*, int32_t code)
{
    char text[64];
    const int n = snprintf(text, sizeof text, "sync client closed with %d\n", code);
    (void)!write(2, text, size_t(n));
}

TEST_F(FatalHandlerDeathTest, AnUnhandledFaultEndsWithExitCodeOne)
{
    EXPECT_EXIT(
        {
            installFatalHandlers();
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "unhandled exception");
}

TEST_F(FatalHandlerDeathTest, ABadAccessEndsWithExitCodeOne)
{
    EXPECT_EXIT(
        {
            installFatalHandlers();
            volatile uintptr_t address = 64; // hidden from the optimiser
            *reinterpret_cast<volatile int*>(address) = 1;
        },
        ::testing::ExitedWithCode(1), "unhandled exception");
}

TEST_F(FatalHandlerDeathTest, APureVirtualCallEndsWithExitCodeOne)
{
    EXPECT_EXIT(
        {
            installFatalHandlers();
            __cxa_pure_virtual();
        },
        ::testing::ExitedWithCode(1), "unhandled exception");
}

TEST_F(FatalHandlerDeathTest, TheSyncClientIsClosedWithMinusOne)
{
    EXPECT_EXIT(
        {
            int client = 0;
            paSetProcessSyncClient(reinterpret_cast<CQvSyncClient*>(&client), closeSyncClient);
            installFatalHandlers();
            raise(SIGFPE);
        },
        ::testing::ExitedWithCode(1), "unhandled exception\nsync client closed with -1");
}

TEST(FatalHandler, NoSyncClientByDefault)
{
    EXPECT_EQ(paGetProcessSyncClient(), nullptr);
    int client = 0;
    paSetProcessSyncClient(reinterpret_cast<CQvSyncClient*>(&client), closeSyncClient);
    EXPECT_EQ(paGetProcessSyncClient(), reinterpret_cast<CQvSyncClient*>(&client));
    paSetProcessSyncClient(nullptr, nullptr);
    EXPECT_EQ(paGetProcessSyncClient(), nullptr);
}

// The host's error mode decides how onFatalError ends the process.
void fatalErrorInMode(int32_t mode)
{
    CApplication app;
    paLuaHost host(&app);
    if (!host.createState(tvtest::luaHeap(), nullptr, false, plat::currentThreadId()))
        _exit(99);
    host.setErrorMode(mode);
    app.onFatalError();
}

TEST_F(FatalHandlerDeathTest, OnFatalErrorInFatalModeEndsWithExitCodeOne)
{
    EXPECT_EXIT(fatalErrorInMode(paLuaHost::kErrorModeFatal), ::testing::ExitedWithCode(1), "unhandled exception");
}

TEST_F(FatalHandlerDeathTest, OnFatalErrorInAnyOtherModeAborts)
{
    for (int32_t mode : {paLuaHost::kErrorModeReport, paLuaHost::kErrorModeAsk, paLuaHost::kErrorModeReload}) {
        SCOPED_TRACE(mode);
        EXPECT_EXIT(fatalErrorInMode(mode), ::testing::KilledBySignal(SIGABRT), "");
    }
}

TEST_F(FatalHandlerDeathTest, OnFatalErrorWithoutAHostAborts)
{
    EXPECT_EXIT(
        {
            CApplication app;
            app.onFatalError();
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

// A script error that escapes every protected call reaches the panic
// function, whose listener is the application. (Called directly: a test
// program's own frames would catch the unwinding error first.)
TEST_F(FatalHandlerDeathTest, TheLuaPanicInFatalModeEndsWithExitCodeOne)
{
    EXPECT_EXIT(
        {
            CApplication app;
            paLuaHost host(&app);
            if (!host.createState(tvtest::luaHeap(), nullptr, false, plat::currentThreadId()))
                _exit(99);
            host.setErrorMode(paLuaHost::kErrorModeFatal);
            lua_State* L = host.getState();
            lua_pushliteral(L, "escaped");
            luaPanic(L);
        },
        ::testing::ExitedWithCode(1), "unhandled exception");
}

// In the ask mode the question is a Yes/No box; headless it answers No, so
// the program ends (by abort, as the mode is not the fatal one).
TEST_F(FatalHandlerDeathTest, AScriptErrorInAskModeAsksAndEndsOnNo)
{
    EXPECT_EXIT(
        {
            CApplication app;
            paLuaHost host(&app);
            if (!host.createState(tvtest::luaHeap(), nullptr, true, plat::currentThreadId()))
                _exit(99);
            host.setErrorMode(paLuaHost::kErrorModeAsk);
            lua_State* L = host.getState();
            luaL_loadstring(L, "error('a script fault')");
            paLuaHost::protectedCall(L, 0, 0);
            _exit(98); // not reached: the answer No ends the program
        },
        ::testing::KilledBySignal(SIGABRT), "Error \\(Yes/No\\): Lua error. Reload scripts\\?");
}

TEST_F(FatalHandlerDeathTest, RunningOutOfMemoryStops)
{
    EXPECT_EXIT(
        {
            CApplication app;
            app.onOutOfMemory(nullptr, 4096);
        },
        ::testing::ExitedWithCode(1), "out of memory");
}

TEST(FatalHandler, AMemoryDumpRequestDoesNothing)
{
    CApplication app;
    app.onMemoryDumpRequest();
    EXPECT_FALSE(app.isExiting());
}

} // namespace
