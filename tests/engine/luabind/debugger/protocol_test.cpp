// The debugger host with a script running: the first-run wait, breakpoints,
// the messages of a stop, stepping and stops on errors, each over loopback
// with the test client while the script runs on the host's thread.
#include "engine/core/base/paDebugBreak.h"
#include "tests/engine/luabind/debugger/session.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <thread>

namespace {

using namespace tvtest::debugger;
using tvtest::DebuggerClient;
using tvtest::HostMessage;
using tvtest::request;
using tvtest::WireBytes;


const char kMainChunk[] = "@scripts\\app\\main.lua";
const char kMainPath[] = "scripts/App/Main.lua";
const char kMainScript[] = "local function callee()\n" //  1
                           "  local a = 1\n"           //  2
                           "  return a\n"              //  3
                           "end\n"                     //  4
                           "local function run()\n"    //  5
                           "  local x = callee()\n"    //  6
                           "  local y = x + 1\n"       //  7
                           "  return y\n"              //  8
                           "end\n"                     //  9
                           "result = run()\n";         // 10

using DebuggerProtocol = DebuggerSession;
using DebuggerBreakpoints = DebuggerSession;
using DebuggerStepping = DebuggerSession;
using DebuggerErrors = DebuggerSession;

TEST_F(DebuggerProtocol, FirstRunWaitAndTheMessagesOfAStop)
{
    runScript(kMainScript, kMainChunk);
    connect({addBreakpoint(1, kMainPath, 6), request(kRemoveBreakpoint, WireBytes().i32(99))}, 2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].id, 10);
    EXPECT_EQ(replies[0].i32(), 1);
    EXPECT_EQ(replies[0].i32(), 1);
    EXPECT_EQ(replies[1].id, 11) << "removing an unknown id is still answered";
    EXPECT_EQ(replies[1].i32(), 99);

    // Running from the first line on: the host says so once.
    std::vector<HostMessage> before;
    const State start = nextState(&before);
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(start.state, 3);
    // The stop: the thread's text (2), then 5, 6, 7, 8, 9, with the texts
    // of the values the locals and threads show (2) before their messages.
    std::vector<HostMessage> all;
    HostMessage message;
    ASSERT_TRUE(client.readUntil(9, &message, &all));
    all.push_back(message);
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(all[0].id, 2);
    std::vector<HostMessage> stop = {all[0]};
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].id != 2)
            stop.push_back(all[i]);
    }
    ASSERT_EQ(stop.size(), 6u);
    const int32_t ids[] = {2, 5, 6, 7, 8, 9};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(stop[i].id, ids[i]) << "message " << i << " of the stop";
    EXPECT_EQ(stop[0].i32(), LUA_TTHREAD);
    const int32_t thread = stop[0].i32();
    EXPECT_GT(thread, 0);
    EXPECT_EQ(stop[0].str().rfind("THREAD ", 0), 0u);
    const State state = parseState(stop[1]);
    EXPECT_EQ(state.state, 1);
    EXPECT_EQ(state.thread, thread);
    EXPECT_EQ(state.line, 6);
    EXPECT_EQ(state.file, "scripts\\app\\main.lua") << "the path the debugger gave stops in the loader's chunk";
    EXPECT_EQ(stop[2].i32(), thread);
    EXPECT_EQ(stop[2].i32(), 0) << "the current frame";
    EXPECT_EQ(stop[2].i32(), 2) << "run and the main chunk, above the host's own call";
    stop[2].str();
    EXPECT_EQ(stop[2].str(), "scripts\\app\\main.lua");
    EXPECT_EQ(stop[2].i32(), 6);
    EXPECT_EQ(stop[3].i32(), thread);
    EXPECT_FALSE(finished.load());

    // While stopped the status comes again on request, without a new 2 or 5.
    ASSERT_TRUE(client.send(request(kRetrieveStatus, WireBytes().i32(thread).i32(0))));
    for (int32_t id : {6, 7, 8, 9}) {
        ASSERT_TRUE(client.read(&message));
        EXPECT_EQ(message.id, id) << "every value shown has its text already";
    }
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    const State running = nextState();
    EXPECT_EQ(running.state, 3);
    EXPECT_EQ(running.thread, 0);
    EXPECT_EQ(running.line, 0);
    EXPECT_EQ(running.file, "");
    EXPECT_TRUE(finish().empty());
    EXPECT_EQ(global("result"), 2);

    // Running, the status request produces no bytes: the answer to the
    // request after it comes first. The script is done, so this thread polls.
    ASSERT_TRUE(client.send(request(kRetrieveStatus, WireBytes().i32(thread).i32(0))));
    ASSERT_TRUE(client.send(request(kRemoveBreakpoint, WireBytes().i32(5))));
    ASSERT_TRUE(tvtest::waitUntil([this] {
        server->poll(5);
        return !client.staysQuiet(std::chrono::milliseconds(0));
    }));
    ASSERT_TRUE(client.read(&message));
    EXPECT_EQ(message.id, 11);
}

TEST_F(DebuggerProtocol, ASecondStopAtTheSameLineIsReportedAgain)
{
    runScript("for i = 1, 2 do\n  count = (count or 0) + i\nend\n", kMainChunk);
    connect({addBreakpoint(1, kMainPath, 2)}, 1);
    const State first = nextStop();
    EXPECT_EQ(first.line, 2);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    EXPECT_EQ(nextState().state, 3);
    const State second = nextState();
    EXPECT_EQ(second.state, 1);
    EXPECT_EQ(second.line, 2);
    EXPECT_EQ(second.thread, first.thread);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    finish();
    EXPECT_EQ(global("count"), 3);
}

struct BreakpointCase {
    const char* name;
    std::vector<WireBytes> requests;
    int32_t answers;
    int32_t line; // where the script stops first
};

TEST_F(DebuggerBreakpoints, WhereTheScriptStops)
{
    const BreakpointCase cases[] = {
        {"a debugger path folds to the chunk name", {addBreakpoint(1, "SCRIPTS/app/main.LUA", 7)}, 1, 7},
        {"two ids on one line, one removed",
         {addBreakpoint(1, kMainPath, 7), addBreakpoint(2, kMainPath, 7), request(kRemoveBreakpoint, WireBytes().i32(1))}, 3, 7},
        {"id 0 never stops", {addBreakpoint(0, kMainPath, 6), addBreakpoint(3, kMainPath, 7)}, 2, 7},
        {"a removed breakpoint does not stop",
         {addBreakpoint(1, kMainPath, 6), request(kRemoveBreakpoint, WireBytes().i32(1)), addBreakpoint(2, kMainPath, 8)}, 3, 8},
        {"cleared breakpoints do not stop",
         {addBreakpoint(1, kMainPath, 6), request(kClearBreakpoints), addBreakpoint(2, kMainPath, 8)}, 2, 8},
        {"inside a called function", {addBreakpoint(4, kMainPath, 3)}, 1, 3},
    };
    for (const BreakpointCase& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        replies.clear();
        runScript(kMainScript, kMainChunk);
        connect(c.requests, c.answers);
        const State stop = nextStop();
        EXPECT_EQ(stop.state, 1);
        EXPECT_EQ(stop.line, c.line);
        ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
        EXPECT_EQ(nextState().state, 3);
        finish();
        EXPECT_EQ(global("result"), 2);
    }
}

TEST_F(DebuggerBreakpoints, BreakpointFunctionStopsAtTheNextLine)
{
    // Asked for before any debugger is attached: kept until one is.
    ASSERT_TRUE(run("breakpoint()"));
    runScript("local a = 1\nbreakpoint()\nresult = a + 1\n", kMainChunk);
    connect();
    EXPECT_EQ(nextStop().line, 1);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    const State second = nextState();
    EXPECT_EQ(second.state, 3);
    const State third = nextStop();
    EXPECT_EQ(third.state, 1);
    EXPECT_EQ(third.line, 3);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    finish();
    EXPECT_EQ(global("result"), 2);
}

struct StepCase {
    const char* name;
    int32_t breakpointLine;
    int32_t mode;
    int32_t line; // where the step stops
};

TEST_F(DebuggerStepping, EachMode)
{
    const StepCase cases[] = {
        {"step over a call stays in the function", 6, LuaDebugger::ExecutionMode_StepOver, 7},
        {"step into a call stops in the callee", 6, LuaDebugger::ExecutionMode_StepInto, 2},
        {"step out stops in the caller", 2, LuaDebugger::ExecutionMode_StepOut, 7},
        {"step over a return stops in the caller", 3, LuaDebugger::ExecutionMode_StepOver, 7},
        {"step over to the next line", 7, LuaDebugger::ExecutionMode_StepOver, 8},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        runScript(kMainScript, kMainChunk);
        connect({addBreakpoint(1, kMainPath, c.breakpointLine)}, 1);
        EXPECT_EQ(nextStop().line, c.breakpointLine);
        ASSERT_TRUE(client.send(runRequest(c.mode)));
        EXPECT_EQ(nextState().state, 3);
        const State step = nextStop();
        EXPECT_EQ(step.state, 1);
        EXPECT_EQ(step.line, c.line);
        EXPECT_EQ(step.file, "scripts\\app\\main.lua");
        ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
        finish();
        EXPECT_EQ(global("result"), 2);
    }
}

TEST_F(DebuggerStepping, ResumeGoesBackToTheStepABreakpointInterrupted)
{
    runScript(kMainScript, kMainChunk);
    connect({addBreakpoint(1, kMainPath, 6), addBreakpoint(2, kMainPath, 2)}, 2);
    EXPECT_EQ(nextStop().line, 6);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_StepOver)));
    EXPECT_EQ(nextStop().line, 2) << "the breakpoint in the callee interrupts the step over";
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Resume)));
    EXPECT_EQ(nextStop().line, 3) << "resumed stepping stops at the next line";
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    finish();
    EXPECT_EQ(global("result"), 2);
}

TEST(DebuggerSteppingModes, RunModesFollowTheirRules)
{
    using D = LuaDebugger;
    struct Case {
        const char* name;
        std::vector<int32_t> requests;
        int32_t mode, previous;
    };
    const Case cases[] = {
        {"a step over while running is ignored", {D::ExecutionMode_Go, D::ExecutionMode_StepOver}, D::ExecutionMode_Go, D::ExecutionMode_Go},
        {"a step out while running is ignored", {D::ExecutionMode_Go, D::ExecutionMode_StepOut}, D::ExecutionMode_Go, D::ExecutionMode_Go},
        {"step into while running", {D::ExecutionMode_Go, D::ExecutionMode_StepInto}, D::ExecutionMode_StepInto, D::ExecutionMode_StepInto},
        {"resume while running", {D::ExecutionMode_Go, D::ExecutionMode_Resume}, D::ExecutionMode_Resume, D::ExecutionMode_Resume},
        {"the error mode is never requested", {D::ExecutionMode_Go, D::ExecutionMode_Error}, D::ExecutionMode_Go, D::ExecutionMode_Go},
        {"step over while stopped", {D::ExecutionMode_Break, D::ExecutionMode_StepOver}, D::ExecutionMode_StepOver, D::ExecutionMode_StepOver},
        {"a break the debugger asks for is its own previous mode", {D::ExecutionMode_StepInto, D::ExecutionMode_Break, D::ExecutionMode_Resume}, D::ExecutionMode_Break, D::ExecutionMode_Break},
    };
    tvtest::RecordingServer server;
    lua_State* L = luaL_newstate();
    server.createComms(L);
    for (const Case& c : cases) {
        LuaDebugger& debugger = *server.getComms()->getDebugger();
        for (int32_t mode : c.requests)
            debugger.setMode(mode);
        EXPECT_EQ(debugger.getMode(), c.mode) << c.name;
        EXPECT_EQ(debugger.getPreviousMode(), c.previous) << c.name;
    }
    server.shutdown();
    lua_close(L);
}

struct ErrorCase {
    const char* name;
    const char* chunk;
    const char* code;
    std::vector<WireBytes> ignores;
    int32_t stopLine; // 0: no stop
    const char* stopFile;
    bool errorText; // message 4 goes out
};

TEST_F(DebuggerErrors, StopInScriptFilesOnly)
{
    const char* const errorPath = "scripts/app/err.lua";
    const ErrorCase cases[] = {
        {"a run-time error in a script file stops", "@scripts\\app\\err.lua", "local t = nil\nlocal v = t.x\n", {}, 2,
         "scripts\\app\\err.lua", true},
        {"an ignored line does not stop", "@scripts\\app\\err.lua", "local t = nil\nlocal v = t.x\n",
         {request(kIgnoreError, WireBytes().str(errorPath).i32(2))}, 0, nullptr, false},
        {"an error in code from a string does not stop", "=snippet", "local t = nil\nlocal v = t.x\n", {}, 0, nullptr, true},
        {"an error raised by a C function stops there", "@scripts\\app\\err.lua", "local x = 1\nerror('boom')\n", {}, -1,
         "=[C]", true},
        {"a C function's error on an ignored line is ignored", "@scripts\\app\\err.lua", "local x = 1\nerror('boom')\n",
         {request(kIgnoreError, WireBytes().str(errorPath).i32(2))}, 0, nullptr, false},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        runScript(c.code, c.chunk);
        connect(c.ignores, 0);
        std::vector<HostMessage> seen;
        if (c.stopLine != 0) {
            const State stop = nextStop(&seen);
            EXPECT_EQ(stop.state, 2);
            EXPECT_EQ(stop.line, c.stopLine);
            EXPECT_EQ(stop.file, c.stopFile);
            HostMessage text;
            ASSERT_TRUE(client.read(&text));
            EXPECT_EQ(text.id, 4);
            EXPECT_NE(text.str(), "");
            EXPECT_FALSE(finished.load()) << "the error did not hold the script";
            ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
        }
        for (const HostMessage& m : finish())
            seen.push_back(m);
        bool sawText = false;
        for (HostMessage m : seen) {
            sawText |= m.id == 4;
            if (m.id == 5) {
                EXPECT_NE(parseState(m).state, 2) << "stopped where it must not";
            }
        }
        if (c.stopLine == 0) {
            EXPECT_EQ(sawText, c.errorText);
        }
        EXPECT_EQ(server->getComms()->getDebugger()->getMode(), LuaDebugger::ExecutionMode_Go);
        // The error then takes its normal course through the error mode.
        EXPECT_EQ(listener.reports.size(), 1u);
    }
}

} // namespace
