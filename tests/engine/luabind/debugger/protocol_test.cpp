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


// Lua takes a chunk name starting with '@' as a file name. The path below names the same file with
// other slashes and capitals, so each breakpoint set with it also tests the folding of paths.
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

// Follows one session from start to end: the answers to the first requests, the running state, the
// full set of messages of a stop, the status asked for again while stopped, and the silence to the
// same request once the script runs.
TEST_F(DebuggerProtocol, FirstRunWaitAndTheMessagesOfAStop)
{
    runScript(kMainScript, kMainChunk);
    // Both requests are answered, in the order sent: id 10 for the added breakpoint, id 11 for the
    // removed one.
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
    // How many texts (id 2) come depends on the values shown, so only the first, which describes
    // the thread, is kept. Without the others the order of the remaining messages can be compared
    // exactly.
    std::vector<HostMessage> stop = {all[0]};
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].id != 2)
            stop.push_back(all[i]);
    }
    ASSERT_EQ(stop.size(), 6u);
    const int32_t ids[] = {2, 5, 6, 7, 8, 9};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(stop[i].id, ids[i]) << "message " << i << " of the stop";
    // Each read moves the message's cursor, so the fields have to be taken in wire order, and one
    // that does not matter is still read to step over it.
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
    // These are plain reads, not readUntil, so an extra text or state message in between would
    // fail the id check.
    for (int32_t id : {6, 7, 8, 9}) {
        ASSERT_TRUE(client.read(&message));
        EXPECT_EQ(message.id, id) << "every value shown has its text already";
    }
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    const State running = nextState();
    // A running report names no place: thread and line are 0 and the file is empty.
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
    // A window of 0 ms only probes the socket, so each round lets the server handle what has
    // arrived and then looks for an answer.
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
    // nextState takes the very next report, so this checks that a running report comes between the
    // two stops.
    EXPECT_EQ(nextState().state, 3);
    const State second = nextState();
    EXPECT_EQ(second.state, 1);
    EXPECT_EQ(second.line, 2);
    EXPECT_EQ(second.thread, first.thread);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    finish();
    EXPECT_EQ(global("count"), 3);
}

// A set of requests sent on connecting, and the first stop they should lead to in kMainScript.
struct BreakpointCase {
    const char* name;
    std::vector<WireBytes> requests;
    // This can be lower than the number of requests, because clearing the breakpoints is not
    // answered: add, clear, add gives 2.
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
        // The right result shows that the script went on unharmed after the stop.
        EXPECT_EQ(global("result"), 2);
    }
}

TEST_F(DebuggerBreakpoints, BreakpointFunctionStopsAtTheNextLine)
{
    // Asked for before any debugger is attached: kept until one is.
    ASSERT_TRUE(run("breakpoint()"));
    runScript("local a = 1\nbreakpoint()\nresult = a + 1\n", kMainChunk);
    connect();
    // The earlier call is still pending, so the script stops on the first line it runs.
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

// One step from a known line of kMainScript: a breakpoint stops the script there, then a single
// run request is sent in the given mode.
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
        // Only one breakpoint is set and its line runs once, so the second stop can come only from
        // the step.
        connect({addBreakpoint(1, kMainPath, c.breakpointLine)}, 1);
        EXPECT_EQ(nextStop().line, c.breakpointLine);
        ASSERT_TRUE(client.send(runRequest(c.mode)));
        // A step is reported as running first, like a plain go, and then as a new stop.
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

// Checks the mode changes alone, with no script running: modes are set directly on the debugger
// and both the current and the previous mode are compared.
TEST(DebuggerSteppingModes, RunModesFollowTheirRules)
{
    using D = LuaDebugger;
    struct Case {
        const char* name;
        std::vector<int32_t> requests;
        // The modes expected after the last request in the list.
        int32_t mode, previous;
    };
    // Go stands for a running script and Break for a stopped one. In the last case the requested
    // break replaces StepInto as the previous mode, so resuming from it yields Break and not
    // StepInto.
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
    // One debugger serves all the cases, so each list opens with a request that sets the starting
    // mode, whatever the case before left behind.
    for (const Case& c : cases) {
        LuaDebugger& debugger = *server.getComms()->getDebugger();
        for (int32_t mode : c.requests)
            debugger.setMode(mode);
        EXPECT_EQ(debugger.getMode(), c.mode) << c.name;
        EXPECT_EQ(debugger.getPreviousMode(), c.previous) << c.name;
    }
    // The server's comms were created on this state, so they are shut down before it is closed.
    server.shutdown();
    lua_close(L);
}

// A script that fails without catching its error, and how the debugger should react.
struct ErrorCase {
    const char* name;
    const char* chunk;
    const char* code;
    std::vector<WireBytes> ignores;
    // The value -1 is also used: it is the current line Lua reports for a C function, which has no
    // lines.
    int32_t stopLine; // 0: no stop
    const char* stopFile;
    bool errorText; // message 4 goes out
};

// Tells apart three outcomes of an uncaught error: a stop with its text, the text without a stop,
// and neither. In each of them the error must still reach the listener exactly once.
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
        // No answers are awaited, because ignore requests get none.
        connect(c.ignores, 0);
        std::vector<HostMessage> seen;
        if (c.stopLine != 0) {
            // Messages passed over on the way to the stop go into `seen`, so the checks after the
            // run cover them as well.
            const State stop = nextStop(&seen);
            EXPECT_EQ(stop.state, 2);
            EXPECT_EQ(stop.line, c.stopLine);
            EXPECT_EQ(stop.file, c.stopFile);
            HostMessage text;
            // The error's text must be the message right after the state report, hence a plain
            // read.
            ASSERT_TRUE(client.read(&text));
            EXPECT_EQ(text.id, 4);
            EXPECT_NE(text.str(), "");
            // The script must still be held here; it may finish only after the go below.
            EXPECT_FALSE(finished.load()) << "the error did not hold the script";
            ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
        }
        for (const HostMessage& m : finish())
            seen.push_back(m);
        bool sawText = false;
        // Each message is copied, because parsing it moves its read position.
        for (HostMessage m : seen) {
            sawText |= m.id == 4;
            if (m.id == 5) {
                // State 2 is a stop on an error. The expected one was already taken by nextStop,
                // so another found here is one too many.
                EXPECT_NE(parseState(m).state, 2) << "stopped where it must not";
            }
        }
        // When the script stopped, its text was read above and is not in `seen`, so the flag is
        // compared only for cases without a stop.
        if (c.stopLine == 0) {
            EXPECT_EQ(sawText, c.errorText);
        }
        // Whether the debugger stopped or let the error pass, it must not be left in the error
        // mode.
        EXPECT_EQ(server->getComms()->getDebugger()->getMode(), LuaDebugger::ExecutionMode_Go);
        // The error then takes its normal course through the error mode.
        EXPECT_EQ(listener.reports.size(), 1u);
    }
}

struct CaughtErrorCase {
    const char* name;
    const char* code; // sets `result` once the error has been caught
    std::vector<WireBytes> ignores;
    int32_t stopLine; // 0: no stop
    // The text expected in the global `result`, which shows what the script saw of its own error.
    const char* result;
};

// Errors a script catches with its own pcall or xpcall stop where they are
// raised, as uncaught ones do; the script then goes on as it would have.
TEST_F(DebuggerErrors, ErrorsScriptsCatchThemselvesStopToo)
{
    const char* const chunk = "@scripts\\app\\caught.lua";
    const char* const path = "scripts/app/caught.lua";
    const char* const raising = "local function fail()\n" //  1
                                "  local t = nil\n"        //  2
                                "  return t.x\n"           //  3
                                "end\n";                   //  4
    const CaughtErrorCase cases[] = {
        {"pcall", "local ok = pcall(fail)\nresult = tostring(ok)\n", {}, 3, "false"},
        {"pcall with arguments", "local ok = pcall(function(a, b) fail() end, 1, 2)\nresult = tostring(ok)\n", {}, 3,
         "false"},
        {"xpcall: its handler still runs, once",
         "local ok, e = xpcall(fail, function(m) handled = (handled or 0) + 1 return 'handled' end)\n"
         "result = tostring(ok) .. ' ' .. e .. ' ' .. handled\n",
         {}, 3, "false handled 1"},
        {"an ignored line does not stop", "local ok = pcall(fail)\nresult = tostring(ok)\n",
         {request(kIgnoreError, WireBytes().str(path).i32(3))}, 0, "false"},
        {"no error, no stop", "local ok, v = pcall(function(a) return a * 2 end, 21)\nresult = tostring(ok) .. ' ' .. v\n",
         {}, 0, "true 42"},
        {"xpcall with a handler that is no function fails as it would (ignored where it is called)",
         "local ok, e = pcall(xpcall, fail, 5)\nresult = tostring(ok) .. ' ' .. tostring(e:find('bad argument #2') ~= nil)\n",
         {request(kIgnoreError, WireBytes().str(path).i32(5))}, 0, "false true"},
    };
    for (const CaughtErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        runScript(std::string(raising) + c.code, chunk);
        connect(c.ignores, 0);
        std::vector<HostMessage> seen;
        // With an expected stop, the state, the error's text and the call stack are checked while
        // the script is held, and only then is it let go.
        if (c.stopLine != 0) {
            const State stop = nextStop(&seen);
            EXPECT_EQ(stop.state, 2);
            EXPECT_EQ(stop.line, c.stopLine);
            EXPECT_EQ(stop.file, "scripts\\app\\caught.lua");
            HostMessage text;
            ASSERT_TRUE(client.read(&text));
            EXPECT_EQ(text.id, 4);
            EXPECT_NE(text.str().find("attempt to index"), std::string::npos);
            // The call stack starts at the script's level that raised.
            HostMessage stack;
            // Other messages may come before the call stack, so they are passed over.
            ASSERT_TRUE(client.readUntil(6, &stack));
            // The thread comes first, then the current frame and the number of frames. Each frame
            // then gives a string, its file and its line.
            stack.i32();
            EXPECT_EQ(stack.i32(), 0) << "the current frame is the innermost";
            ASSERT_GE(stack.i32(), 1);
            stack.str();
            EXPECT_EQ(stack.str(), "scripts\\app\\caught.lua");
            // The innermost frame is the raising line of fail, so no level of pcall, xpcall or the
            // debugger stands above it.
            EXPECT_EQ(stack.i32(), c.stopLine);
            EXPECT_FALSE(finished.load()) << "the error did not hold the script";
            ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
        }
        for (const HostMessage& m : finish())
            seen.push_back(m);
        for (HostMessage m : seen) {
            if (m.id == 5) {
                EXPECT_NE(parseState(m).state, 2) << "stopped where it must not";
            }
        }
        // The state is read after finish(), when the script no longer runs on it in the other
        // thread.
        lua_getglobal(L, "result");
        EXPECT_STREQ(lua_tostring(L, -1), c.result);
        lua_settop(L, -2);
        // An uncaught error reaches this listener once. A stop in the debugger must not turn a
        // caught error into a reported one.
        EXPECT_TRUE(listener.reports.empty()) << "the script caught its error";
    }
}

// What scripts see of pcall and xpcall while the debugger holds them: a
// coroutine still yields across them, a handler's traceback is the same,
// and stepping never enters them. Once the debugger has gone they are the
// runtime's again.
TEST_F(DebuggerErrors, TheWrappedProtectedCallsBehaveAsTheRuntimes)
{
    const char* const probe =
        "wrapped = pcall ~= runtimePcall and xpcall ~= runtimeXpcall\n"                                 //  1
        "local function f() local x = nil; return x.y end\n"                                            //  2
        "local co = coroutine.wrap(function() return pcall(function() coroutine.yield(1) return 2 end) end)\n" //  3
        "co()\n"                                                                                         //  4
        "local ok, v = co()\n"                                                                          //  5
        "yielded = tostring(ok) .. ' ' .. tostring(v)\n"                                                //  6
        "local _, t = xpcall(f, debug.traceback)\n"                                                     //  7
        "traceback = t\n"                                                                               //  8
        "local _, u = xpcall(f, function(e) return debug.traceback(e, 2) end)\n"                       //  9
        "traceback2 = u\n"                                                                              // 10
        "local function one() return 1 end\n"                                                           // 11
        "stepped = pcall(one)\n";                                                                       // 12
    const char* const chunk = "@scripts\\app\\probe.lua";
    // The runtime's own functions are saved while no debugger is attached, for comparing by
    // identity later.
    ASSERT_TRUE(run("runtimePcall, runtimeXpcall = pcall, xpcall"));
    // This run gives the reference values. It uses the same chunk name as the later one, since
    // tracebacks contain that name.
    ASSERT_TRUE(run(probe, chunk));
    // The texts are copied out now, because the second run overwrites the same globals.
    const std::string before[3] = {tvtest::globalText(L, "yielded"), tvtest::globalText(L, "traceback"), tvtest::globalText(L, "traceback2")};
    EXPECT_EQ(before[0], "true 2");
    EXPECT_FALSE(tvtest::globalBoolean(L, "wrapped"));

    // The same again with the debugger attached: its error stops are ignored
    // on the line that raises, and a step into the last line's pcall goes
    // straight to the function it calls.
    runScript(probe, chunk);
    // Two requests but one answer: only the added breakpoint is answered.
    connect({request(kIgnoreError, WireBytes().str("scripts/app/probe.lua").i32(2)),
             addBreakpoint(1, "scripts/app/probe.lua", 12)},
            1);
    EXPECT_EQ(nextStop().line, 12);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_StepInto)));
    const State step = nextStop();
    EXPECT_EQ(step.line, 11) << "the step lands in the function pcall calls";
    EXPECT_EQ(step.file, "scripts\\app\\probe.lua");
    ASSERT_TRUE(client.send(request(kClearBreakpoints)));
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    finish();
    // This shows that the second run really used the debugger's versions. Without it, the equal
    // results below would prove nothing.
    EXPECT_TRUE(tvtest::globalBoolean(L, "wrapped"));
    EXPECT_EQ(tvtest::globalText(L, "yielded"), before[0]);
    // The tracebacks are compared as whole texts, so a single extra level added by the debugger's
    // versions would fail here.
    EXPECT_EQ(tvtest::globalText(L, "traceback"), before[1]);
    EXPECT_EQ(tvtest::globalText(L, "traceback2"), before[2]);

    // Gone with the debugger.
    client.close();
    // The server notices the closed connection while it is polled. The script has finished, so
    // this thread has to do the polling.
    ASSERT_TRUE(tvtest::waitUntil([this] {
        server->poll(5);
        return !server->getComms()->getDebugger()->isConnected();
    }));
    // Compared by identity: the globals must be the saved functions themselves, not others that
    // behave alike.
    ASSERT_TRUE(run("restored = pcall == runtimePcall and xpcall == runtimeXpcall"));
    EXPECT_TRUE(tvtest::globalBoolean(L, "restored"));
}

} // namespace
