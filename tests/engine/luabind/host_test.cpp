// The Lua host: error modes, error text, module loading with retries,
// collection, the log sink and the allocator.
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "tests/support/lua_host.h"
#include "tests/support/lua_state.h"

#include <pthread.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using tvtest::LuaHostFixture;

// These tests drive a Lua host through its fixture: createHost builds a host and its state L, a
// script chunk or a module written by writeScript then runs in it, and the test reads back what
// the recording listener got and what the script's globals hold. An error travels from the script
// to the host, whose error mode decides between a report, a question, a reload and a fatal error.
// Tests that need a certain mode set it after createHost, because a new state starts in report
// mode. The later tests use the same state to check the error hook, collection, the allocator, the
// log sink and what closing clears. Process-wide settings, such as the hook and added log sinks,
// are undone by the test that made them.
class LuaHost : public LuaHostFixture {};

// The chunk sets the counter back to 0 and defines the global function that the host calls to
// reload, so the value of reloads after an error is the number of reloads that error caused.
constexpr const char* kReloadCounter = "reloads = 0\nfunction reloadPackages() reloads = reloads + 1 end\n";

TEST_F(LuaHost, ErrorModeZeroMeansAskOnlyWhenInteractive)
{
    // Mode 0 is not stored as such: it resolves to 3 with an interactive host and to 2 without,
    // and setErrorMode returns the mode it settled on.
    for (bool interactive : {true, false}) {
        createHost({"app"}, interactive);
        EXPECT_EQ(host->getErrorMode(), paLuaHost::kErrorModeReport) << "a new state reports";
        EXPECT_EQ(host->setErrorMode(0), interactive ? 3 : 2);
        EXPECT_EQ(host->getErrorMode(), interactive ? 3 : 2);
        // An explicit mode is kept as given, whether the host is interactive or not.
        EXPECT_EQ(host->setErrorMode(4), 4);
        destroyHost();
    }
}

TEST_F(LuaHost, EachErrorModeDecidesWhatAnErrorDoes)
{
    // One mode with the listener's answer to a question, and how often each outcome must then
    // occur. The answer decides something in mode 3, where yes gives one reload and no gives one
    // fatal error.
    struct Case {
        int32_t mode;
        bool answer;
        int reports, questions, reloads, fatalErrors;
    };
    const Case cases[] = {
        {1, false, 1, 0, 0, 1}, // fatal: the error told, then the end
        {2, false, 1, 0, 0, 1}, // report, then end
        {3, false, 0, 1, 0, 1}, // ask: no ends the program
        {3, true, 0, 1, 1, 0},  // ask: yes reloads
        {4, false, 0, 0, 1, 0}, // reload silently
        {7, false, 0, 0, 0, 1}, // unknown: as fatal
    };
    for (const Case& c : cases) {
        // The reset comes before the answer is set, since it replaces the whole listener; without
        // it the counts of earlier cases would add up.
        listener = {};
        listener.answer = c.answer;
        createHost({"app"});
        // The counter has to be defined anew in each round because globals go with the state that
        // destroyHost ends.
        ASSERT_TRUE(run(kReloadCounter));
        host->setErrorMode(c.mode);
        EXPECT_FALSE(run("error('boom')")) << "the call failed whatever the mode did";
        EXPECT_EQ(int(listener.reports.size()), c.reports) << c.mode;
        EXPECT_EQ(int(listener.questions.size()), c.questions) << c.mode;
        EXPECT_EQ(global("reloads"), c.reloads) << c.mode;
        EXPECT_EQ(listener.fatalErrors, c.fatalErrors) << c.mode;
        // Modes 4 and 7 report nothing, so the text is looked at only where a report exists.
        if (!listener.reports.empty()) {
            EXPECT_NE(listener.reports[0].find("boom"), std::string::npos) << listener.reports[0];
        }
        if (!listener.questions.empty()) {
            // rfind with position 0 can match only at the start, so this is a prefix test: the
            // error text follows the fixed question.
            EXPECT_EQ(listener.questions[0].rfind("Lua error. Reload scripts?\n\n", 0), 0u) << listener.questions[0];
        }
        destroyHost();
    }
}

TEST_F(LuaHost, TheQuestionIsCutTo4096BytesWithItsTerminator)
{
    createHost({"app"});
    host->setErrorMode(3);
    // The host is handed the text directly, with no script failing. 6000 characters exceed the
    // limit, so 4095 remain and the terminator makes 4096.
    host->handleError(std::string(6000, 'x').c_str());
    ASSERT_EQ(listener.questions.size(), 1u);
    EXPECT_EQ(listener.questions[0].size(), 4095u);
}

TEST_F(LuaHost, TheListenerGetsThePositionInParenthesesAndTheTraceback)
{
    // The error is raised at line 12 of the module app.errors.
    writeScript("app/errors.lua", "local function fail()\n" + std::string(10, '\n') + "    error('boom')\nend\nfail()\n");
    createHost({"app"});
    EXPECT_TRUE(host->requireModule("app.errors", nullptr)) << "a run error is not a load failure";
    ASSERT_EQ(listener.reports.size(), 1u);
    const std::string& text = listener.reports[0];
    EXPECT_EQ(text.rfind("app\\errors.lua(12): ", 0), 0u) << text;
    EXPECT_NE(text.find("boom"), std::string::npos) << text;
    EXPECT_NE(text.find("stack traceback:"), std::string::npos) << text;
    EXPECT_NE(text.find("app\\errors.lua(14): "), std::string::npos) << "traceback lines are rewritten too: " << text;
    // Lua writes positions as name:12: and the host turns them into name(12):, so the first form
    // must be gone from the message and the traceback alike.
    EXPECT_EQ(text.find(":12:"), std::string::npos) << text;
    // The module was found and run, so requireModule returned true, yet the error still went
    // through the default report mode, which ends in a fatal error.
    EXPECT_EQ(listener.fatalErrors, 1);
}

TEST_F(LuaHost, NonTextErrorsAreUnknown)
{
    createHost({"app"});
    EXPECT_FALSE(run("error({})"));
    ASSERT_EQ(listener.reports.size(), 1u);
    // A table has no text, so a fixed message stands in for it. The exact comparison also shows
    // that no traceback is added.
    EXPECT_EQ(listener.reports[0], "Unknown lua error");
}

TEST_F(LuaHost, AMissingModuleIsTriedTenTimesWithoutEndingTheProgram)
{
    createHost({"app"});
    EXPECT_FALSE(host->requireModule("app.missing", nullptr));
    // Each of the ten attempts reports once. A load failure is not fatal even in report mode,
    // unlike an error raised while a module runs.
    ASSERT_EQ(listener.reports.size(), 10u);
    for (const std::string& report : listener.reports)
        EXPECT_EQ(report, "Could not open package app.missing");
    EXPECT_EQ(listener.fatalErrors, 0);
    // Ten failed attempts must leave no error text or other value behind on the stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaHost, ASyntaxErrorIsRetriedWithItsPositionRewritten)
{
    writeScript("app/bad.lua", "x = 1\nlocal = 2\n");
    createHost({"app"});
    // A file that does not compile counts as a load failure: it is tried ten times and gives
    // false, while a module that compiles and then fails gives true and is not retried.
    EXPECT_FALSE(host->requireModule("app.bad", nullptr));
    ASSERT_EQ(listener.reports.size(), 10u);
    EXPECT_EQ(listener.reports[0].rfind("app\\bad.lua(2): ", 0), 0u) << listener.reports[0];
    EXPECT_EQ(listener.fatalErrors, 0);
}

TEST_F(LuaHost, ReloadingBetweenAttemptsPicksUpAFixedScript)
{
    // The script below creates its file with io.open, which makes no directories, so a
    // neighbouring file is written first to have the app directory exist.
    writeScript("app/other.lua", "");
    createHost({"app"});
    // The third reload writes the module that was missing.
    const std::string path = dir / "app/late.lua";
    ASSERT_TRUE(run("reloads = 0\nfunction reloadPackages()\n reloads = reloads + 1\n if reloads == 3 then\n"
                    "  local f = io.open('" + path + "', 'w'); f:write('late = 42'); f:close()\n end\nend\n"));
    // Mode 4 reloads silently after a failed attempt. Attempts one to three fail, the third reload
    // writes the file and the fourth attempt loads it, so reloads stays at 3.
    host->setErrorMode(4);
    EXPECT_TRUE(host->requireModule("app.late", nullptr));
    EXPECT_EQ(global("reloads"), 3);
    EXPECT_EQ(global("late"), 42);
}

TEST_F(LuaHost, AModuleRunsWithTheEnvironmentTableGiven)
{
    writeScript("app/env.lua", "answer = 42\nseen = print ~= nil\n");
    createHost({"app"});
    paLuaTable environment;
    paLuaTable::createEnvironment(environment, L);
    EXPECT_TRUE(host->requireModule("app.env", &environment));
    // The environment is addressed by its stack slot, so it must stay on the stack until these
    // reads are done; the lua_settop below removes it.
    lua_getfield(L, environment.index(), "answer");
    EXPECT_EQ(lua_tonumber(L, -1), 42);
    lua_getfield(L, environment.index(), "seen");
    EXPECT_TRUE(lua_toboolean(L, -1)) << "reads fall through to the globals";
    lua_settop(L, 0);
    EXPECT_EQ(global("answer"), 0) << "writes stay in the environment";
}

TEST_F(LuaHost, AModuleEnvironmentIsItsOwnEnv)
{
    writeScript("app/modenv.lua", "_ENV.answer = 7\nown = _ENV\n");
    createHost({"app"});
    paLuaTable environment;
    paLuaTable::createModuleEnvironment(environment, L);
    ASSERT_TRUE(host->requireModule("app.modenv", &environment));
    lua_getfield(L, environment.index(), "own");
    // Raw equality shows that _ENV inside the module is the very table passed in and not a copy or
    // a wrapper.
    EXPECT_TRUE(lua_rawequal(L, -1, environment.index()));
    lua_getfield(L, environment.index(), "answer");
    EXPECT_EQ(lua_tonumber(L, -1), 7) << "a write through _ENV lands in the environment";
    lua_settop(L, 0);
    EXPECT_EQ(global("answer"), 0);
}

TEST_F(LuaHost, ReloadScriptsReloadsWhileTheModeSaysSoAndEndsOtherwise)
{
    createHost({"app"});
    ASSERT_TRUE(run(kReloadCounter));
    host->setErrorMode(4);
    host->reloadScripts();
    // One reloadScripts call runs the script's reload function kReloadRounds times, not once.
    EXPECT_EQ(global("reloads"), paLuaHost::kReloadRounds);
    EXPECT_EQ(listener.fatalErrors, 0);

    host->setErrorMode(2);
    host->reloadScripts();
    // Mode 2 tells an empty text and ends instead of reloading. The single entry also proves that
    // the mode 4 call above reported nothing.
    EXPECT_EQ(listener.reports, std::vector<std::string>{""});
    EXPECT_EQ(listener.fatalErrors, 1);
}

TEST_F(LuaHost, FunctionViewsCallThroughTheHost)
{
    createHost({"app"});
    ASSERT_TRUE(run("function good(a) result = a * 2 end\nfunction bad() error('bad one') end"));
    lua_getglobal(L, "good");
    // The function is taken from the top of the stack before its argument is pushed, as in a plain
    // Lua call. pcall gives back the state on success and null on failure, after the host has
    // handled the error.
    paLuaFunction good(L, -1);
    lua_pushinteger(L, 21);
    EXPECT_EQ(good.pcall(1, 0), L);
    EXPECT_EQ(global("result"), 42);
    lua_settop(L, 0);
    lua_getglobal(L, "bad");
    paLuaFunction bad(L, -1);
    EXPECT_EQ(bad.pcall(0, 0), nullptr);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_NE(listener.reports[0].find("bad one"), std::string::npos);
    lua_settop(L, 0);
}

// The hook lambda captures nothing, so what it sees is kept in these two globals.
int g_hookCalls = 0;
std::string g_hookError;

TEST_F(LuaHost, TheErrorHookSeesTheErrorBeforeTheTraceback)
{
    createHost({"app"});
    g_hookCalls = 0;
    luaSetErrorHook([](lua_State* S) {
        ++g_hookCalls;
        g_hookError = lua_tostring(S, -1);
    });
    // Level 0 keeps Lua from putting a position before the message, so the hook's text can be
    // compared exactly; a traceback added earlier would break the match.
    EXPECT_FALSE(run("error('hooked', 0)"));
    // The hook is set without naming a state, so it is taken out again before other tests raise
    // errors.
    luaSetErrorHook(nullptr);
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(g_hookError, "hooked");
}

// Returns the round count as a Lua result, so that the collection runs inside a C function called
// from Lua.
int fullGcRounds(lua_State* S)
{
    lua_pushinteger(S, luaFullGc(S));
    return 1;
}

TEST_F(LuaHost, FullCollectionTakesOneToEightRounds)
{
    createHost({"app"});
    // The table in weak[1] is held by a weak value alone, so a full collection must clear the
    // entry; the loop adds a thousand dead tables to sweep.
    ASSERT_TRUE(run("weak = setmetatable({}, {__mode = 'v'})\nweak[1] = {}\nfor i = 1, 1000 do local t = {i} end"));
    lua_pushcfunction(L, fullGcRounds);
    lua_call(L, 0, 1);
    const lua_Integer rounds = lua_tointeger(L, -1);
    lua_settop(L, 0);
    EXPECT_GE(rounds, 1);
    EXPECT_LE(rounds, 8);
    EXPECT_TRUE(run("assert(weak[1] == nil)"));
    void* userData = nullptr;
    EXPECT_EQ(lua_getallocf(L, &userData), &luaAllocate) << "the counting wrappers are removed";
    EXPECT_EQ(userData, tvtest::luaHeap());
    EXPECT_GE(host->gcStep(256), 0);
    EXPECT_EQ(lua_getallocf(L, &userData), &luaAllocate);
}

TEST_F(LuaHost, BlocksAreSixteenByteAligned)
{
    paHeap* heap = tvtest::luaHeap();
    std::vector<void*> blocks;
    for (size_t size : {1, 8, 24, 40, 100, 1000, 5000}) {
        // The calls follow Lua's allocator protocol: a null block with a size allocates, a block
        // with a new size resizes, and a new size of 0 frees and returns null.
        void* block = luaAllocate(heap, nullptr, 0, size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        // The whole old block is filled, and after growing to three times the size its last old
        // byte is checked: for 100 bytes that is index 99 of 300.
        memset(block, 0xA5, size);
        block = luaAllocate(heap, block, size, size * 3);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        EXPECT_EQ(static_cast<unsigned char*>(block)[size - 1], 0xA5) << "grown blocks keep their bytes";
        blocks.push_back(block);
    }
    // The old size passed is 1 for blocks of up to 15000 bytes, so freeing has to work without the
    // true size.
    for (void* block : blocks)
        EXPECT_EQ(luaAllocate(heap, block, 1, 0), nullptr);
}

// The heap running out is Lua's memory error, which a script can cause and
// catch; the state goes on working. Each request is beyond the arena at once,
// so nothing large is ever written.
TEST_F(LuaHost, RunningOutOfTheHeapIsALuaError)
{
    createHost({"app"});
    // The first and third ask for 2^30 bytes, the third as 2^20 times 2^10, and the second for one
    // byte less than 2^31.
    for (const char* code : {"return string.rep('x', 2^30)", "return string.rep('x', 2^31 - 1)",
                             "return string.rep(string.rep('x', 2^20), 2^10)"}) {
        SCOPED_TRACE(code);
        const std::string error = tvtest::runLua(L, code);
        EXPECT_FALSE(error.empty());
        // A small allocation after each failure shows that the state still works.
        EXPECT_EQ(tvtest::evalLua(L, "#string.rep('y', 1000)"), "1000");
    }
    const std::string error = tvtest::runLua(L, "local s = string.rep('x', 2^30)");
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    EXPECT_EQ(listener.fatalErrors, 0);
}

// Keeps a copy of each line it is given, so the lines can be compared after the logging call has
// returned.
class CollectingSink : public paLogSink {
public:
    bool write(const char*, int32_t, const char* text) override
    {
        lines.push_back(text);
        return true;
    }
    std::vector<std::string> lines;
};

TEST_F(LuaHost, TheLogSinkPassesOnlyTheLuaThreadsLines)
{
    CollectingSink older;
    paLog* log = paLog::instance();
    // This sink is added before the host's own. It still misses the other thread's line, so the
    // host's sink must come ahead of it and stop that line.
    log->addSink(&older);
    const int32_t sinks = log->getSinkCount();
    createHost({"app"});
    EXPECT_EQ(log->getSinkCount(), sinks + 1);
    paLogLine("from the Lua thread");
    // The thread is joined at once, so its line has been logged before the comparison.
    std::thread([] { paLogLine("from another thread"); }).join();
    EXPECT_EQ(older.lines, std::vector<std::string>{"from the Lua thread"});
    destroyHost();
    EXPECT_EQ(log->getSinkCount(), sinks) << "closing removes the sink";
    // The log was given the address of a local object, which must be taken out before the test
    // returns.
    log->removeSink(&older);
}

TEST_F(LuaHost, CloseClearsTheStateAndTheBridgeHooks)
{
    createHost({"app"});
    EXPECT_EQ(currentLuaState, L);
    EXPECT_EQ(paLuaHost::instance, host);
    // Closing ends the state but not the host object, which can still be asked for its state and
    // then answers null.
    host->close();
    EXPECT_EQ(host->getState(), nullptr);
    EXPECT_EQ(currentLuaState, nullptr);
    destroyHost();
    EXPECT_EQ(paLuaHost::instance, nullptr);
}

// The bridge's context lives in the state's memory: after the close, native
// code that forgets an object (a physics set freed later) finds no context
// rather than reading freed memory. Closing a state the bridge no longer
// serves leaves the one it serves.
TEST_F(LuaHost, ClosingTheServedStateEndsTheBridgesContext)
{
    static paLuaClassInfo info;
    int object = 0;
    createHost({"app"});
    ASSERT_NE(g_luaBridgeState, nullptr);
    host->close();
    EXPECT_EQ(g_luaBridgeState, nullptr);
    // Neither pointer was ever bound; they only serve as a key. With no context the call has to
    // return without looking anything up.
    luaForgetObjectPointer(&info, &object);

    createHost({"app"});
    lua_State* other = tvtest::newBridgeState();
    // Making the second bridge state moves the bridge over to it, so this pointer belongs to the
    // newer state and must survive the close of the older one.
    paLuaBridgeState* served = g_luaBridgeState;
    host->close();
    EXPECT_EQ(g_luaBridgeState, served) << "the newer state is still served";
    tvtest::closeLuaState(other);
    EXPECT_EQ(g_luaBridgeState, nullptr);
    luaForgetObjectPointer(&info, &object);
}

TEST_F(LuaHost, RewritingLeavesTextWithoutPositionsAlone)
{
    createHost({"app"});
    // Only digits between colons count as a position. The replacement ends in a space of its own,
    // which gives two spaces before b, while :x: stays.
    EXPECT_STREQ(luaRewriteLineNumbers(L, "a:12: b :x: c"), "a(12):  b :x: c");
    EXPECT_STREQ(luaRewriteLineNumbers(L, "no position"), "no position");
    lua_settop(L, 0);
    // Rewriting uses the script-visible string library, which a script can remove; then the text
    // comes back as it was and the stack stays empty.
    ASSERT_TRUE(run("string = nil"));
    EXPECT_STREQ(luaRewriteLineNumbers(L, "a:12: b"), "a:12: b") << "without string.gsub the text is unchanged";
    EXPECT_EQ(lua_gettop(L), 0);
}

using LuaHostDeathTest = LuaHost;

// Raises an error with no protected call around it, on a thread of its own:
// the test framework's exception handler would otherwise catch the unwinding.
void* raiseUnprotected(void* state)
{
    lua_State* S = static_cast<lua_State*>(state);
    lua_pushliteral(S, "escaped");
    lua_error(S);
    return nullptr;
}

TEST_F(LuaHostDeathTest, AnErrorOutsideEveryProtectedCallEndsTheProgram)
{
    createHost({"app"});
    // The statement runs in a child process, which must exit with code 1 and print the message.
    // The join would return only if the error did not end the process.
    EXPECT_EXIT(
        {
            pthread_t thread;
            pthread_create(&thread, nullptr, raiseUnprotected, L);
            pthread_join(thread, nullptr);
        },
        testing::ExitedWithCode(1), "unprotected Lua error: escaped");
}

} // namespace
