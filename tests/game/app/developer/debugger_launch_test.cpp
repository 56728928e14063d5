// Launching and attaching the debugger program at start-up: which program
// starts with which arguments, the wait for its connection and its time
// limit, the error mode while it is connected, and the engine's methods
// through which scripts ask about and end the connection.
#include "engine/luabind/paLuaClass.h"
#include "game/app/states/CGameEngine.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/developer/paLuaDebuggerStartup.h"
#include "platform/sys/clock.h"
#include "platform/sys/process_testing.h"
#include "tests/engine/luabind/debugger/session.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tvtest::debugger;
using tvtest::DebuggerClient;
using tvtest::HostMessage;

// The tests keep a server they want torn down for them in `server`; one that is returned to a
// local variable has to be shut down and deleted by the test itself.
class DebuggerLaunch : public tvtest::LuaHostFixture {
protected:
    void SetUp() override { createHost({}); }
    void TearDown() override
    {
        // `server` stays null in tests that end up without one. Otherwise it goes before the base
        // class tears down, because it was started on that fixture's host or Lua state.
        if (server) {
            server->shutdown();
            delete server;
        }
        LuaHostFixture::TearDown();
    }

    void setOptions(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values)
            options.setOption(name, value);
    }

    paCommandLine options;
    LuaDebuggerServer* server = nullptr;
};

TEST_F(DebuggerLaunch, EmptyTildeListensAndDoesNotWait)
{
    plat::testing::SpawnRecord spawns;
    // Port 0 lets the system pick a free port, so the client below asks the server for the real
    // number.
    setOptions({{"tilde", ""}, {"tildeport", "0"}});
    server = startLuaDebuggerFromOptions(host, options, "/work/folder", "127.0.0.1");
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->isListening());
    EXPECT_FALSE(server->isConnected());
    EXPECT_TRUE(spawns.spawned().empty()) << "nothing is launched";
    EXPECT_EQ(std::string(server->getName()), "/work/folder");
    // ThreadTable is there for the scripts, holding the main thread.
    EXPECT_TRUE(run("assert(ThreadTable[next(ThreadTable)].name == '<<main>>')"));

    // A debugger that connects later is attached from the frame's poll, and
    // its first "Run" is taken by a later one.
    DebuggerClient client;
    ASSERT_TRUE(client.connect(server->getPort()));
    HostMessage message;
    // The condition polls by itself: the attach happens on this thread, so waiting on
    // isConnected() alone would only run out of time.
    ASSERT_TRUE(tvtest::waitUntil([&] {
        server->poll(5);
        return server->isConnected();
    }));
    // An attach sends id 0 first and then id 14, the folder. Both are read before the request goes
    // out, which pins down their order.
    ASSERT_TRUE(client.read(&message));
    EXPECT_EQ(message.id, 0);
    ASSERT_TRUE(client.read(&message));
    EXPECT_EQ(message.id, 14);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    EXPECT_TRUE(tvtest::waitUntil([&] {
        server->poll(5);
        return server->getComms()->getDebugger()->getMode() == LuaDebugger::ExecutionMode_Go;
    }));
}

TEST_F(DebuggerLaunch, NoTildeNoServer)
{
    EXPECT_EQ(startLuaDebuggerFromOptions(host, options, "folder", "127.0.0.1"), nullptr);
}

// The arguments are copied into strings, so the checks do not depend on how long the caller's
// pointers stay valid.
struct SyncCall {
    bool answer = false;
    int calls = 0;
    std::string path, host, id;
    uint16_t port = 0;
};

// `user` must point to a SyncCall. The return value is the client's verdict: true means it took
// over the launch, false that it refused.
bool syncLaunch(void* user, const char* path, const char* host, const char* id, uint16_t port)
{
    SyncCall* call = static_cast<SyncCall*>(user);
    ++call->calls;
    call->path = path;
    call->host = host;
    call->id = id;
    call->port = port;
    return call->answer;
}

TEST_F(DebuggerLaunch, WhoStartsTheProgram)
{
    struct Case {
        const char* name;
        const char* hostAddress;
        // Process names reported as already running. "TILDE.EXE" has to match the path
        // /opt/tilde/tilde.exe, so the comparison uses the file name without its folder and
        // ignores letter case.
        std::vector<std::string> running;
        int sync; // 0 none, 1 refusing, 2 accepting
        bool spawned;
        bool kept; // the server stays (the sync client refused: nothing awaited)
    };
    // Only the refusal row keeps its server, since nothing is waited for there. The other rows go
    // through the wait, which gives up at 0 seconds, and get null back.
    const Case cases[] = {
        {"a new program on loopback", "127.0.0.1", {}, 0, true, false},
        {"a running program is not started again", "127.0.0.1", {"TILDE.EXE"}, 0, false, false},
        {"another host address launches nothing", "10.1.2.3", {}, 0, false, false},
        {"the sync client refuses: nothing awaited", "127.0.0.1", {}, 1, false, true},
        {"the sync client launches it", "127.0.0.1", {}, 2, false, false},
    };
    // Nobody connects: the wait ends at once.
    setOptions({{"tildeport", "0"}, {"tildetimeout", "0"}, {"tildeid", "desk-7"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::testing::SpawnRecord spawns;
        spawns.setRunningProcesses(c.running);
        SyncCall call;
        call.answer = c.sync == 2;
        const LuaDebuggerSyncLaunch sync = {syncLaunch, &call};
        // With a null server the function makes its own, and a non-null result belongs to the
        // caller. The launch arguments and the sync client are given the port passed here, 12345,
        // not the 0 of the tildeport option.
        LuaDebuggerServer* kept = connectLuaDebugger(nullptr, host, "folder", "/opt/tilde/tilde.exe",
                                                             c.hostAddress, 12345, options, c.sync ? &sync : nullptr);
        EXPECT_EQ(kept != nullptr, c.kept);
        if (kept) {
            EXPECT_FALSE(kept->isConnected());
            kept->shutdown();
            delete kept;
        }
        const std::vector<plat::testing::SpawnRequest> started = spawns.spawned();
        // Fatal on purpose, since started[0] is read next.
        ASSERT_EQ(started.size(), c.spawned ? 1u : 0u);
        if (c.spawned) {
            EXPECT_EQ(started[0].path, "/opt/tilde/tilde.exe");
            EXPECT_EQ(started[0].arguments,
                      (std::vector<std::string>{"--autoconnect", "--host=127.0.0.1", "--port=12345"}));
        }
        // The sync client is asked exactly once, and its refusal does not fall back to starting
        // the program directly.
        EXPECT_EQ(call.calls, c.sync ? 1 : 0);
        if (c.sync) {
            EXPECT_EQ(call.path, "/opt/tilde/tilde.exe");
            EXPECT_EQ(call.host, "127.0.0.1");
            EXPECT_EQ(call.id, "desk-7");
            EXPECT_EQ(call.port, 12345);
        }
        EXPECT_EQ(host->getErrorMode(), paLuaHost::kErrorModeReport) << "no debugger: the error mode stays";
    }
}

// Null options are accepted, and without an explicit address the result is loopback, which other
// machines cannot reach.
TEST(DebuggerLaunchOptions, ListenAddressComesFromTheOptionOnly)
{
    EXPECT_STREQ(luaDebuggerListenAddress(nullptr), "127.0.0.1");
    paCommandLine options;
    EXPECT_STREQ(luaDebuggerListenAddress(&options), "127.0.0.1");
    options.setOption("tildeaddress", "");
    EXPECT_STREQ(luaDebuggerListenAddress(&options), "127.0.0.1");
    options.setOption("tildeaddress", "192.168.1.20");
    EXPECT_STREQ(luaDebuggerListenAddress(&options), "192.168.1.20");
}

TEST_F(DebuggerLaunch, OptionsReadAsNumbers)
{
    struct Case {
        const char* port;
        uint16_t expectedPort;
        const char* timeout;
        double expectedTimeout;
    };
    // Zero is a valid value for both options, while unusable text gives the default instead of a
    // converted number. 70000 cut to 16 bits would be 4464 and -1 would be 65535, but both must
    // give 10000. "soon" and "-3" likewise give the default time limit.
    const Case cases[] = {
        {nullptr, 10000, nullptr, kLuaDebuggerDefaultConnectTimeout},
        {"0", 0, "0", 0.0},
        {"12345", 12345, "2.5", 2.5},
        {"70000", 10000, "soon", kLuaDebuggerDefaultConnectTimeout},
        {"-1", 10000, "-3", kLuaDebuggerDefaultConnectTimeout},
    };
    for (const Case& c : cases) {
        paCommandLine values;
        if (c.port)
            values.setOption("tildeport", c.port);
        if (c.timeout)
            values.setOption("tildetimeout", c.timeout);
        EXPECT_EQ(luaDebuggerPort(values), c.expectedPort) << (c.port ? c.port : "absent");
        EXPECT_EQ(luaDebuggerConnectTimeout(values), c.expectedTimeout) << (c.timeout ? c.timeout : "absent");
    }
}

// A clock that moves on a second every time it is read.
std::atomic<int64_t> g_fakeTicks{0};
// fetch_add returns the value before the addition, so successive readings are 0 s, 1 s, 2 s and so
// on, without any real time passing.
int64_t fakeClock() { return g_fakeTicks.fetch_add(plat::kPerfFrequency); }

TEST_F(DebuggerLaunch, TheWaitForTheProgramEndsAtItsTimeLimit)
{
    plat::testing::SpawnRecord spawns;
    setOptions({{"tilde", "/opt/tilde/tilde.exe"}, {"tildeport", "0"}, {"tildetimeout", "5"}});
    plat::setPerfCounter(fakeClock);
    // The counter is global and is not reset, so the test measures a difference.
    const int64_t before = g_fakeTicks.load();
    LuaDebuggerServer* kept = startLuaDebuggerFromOptions(host, options, "folder", "127.0.0.1");
    const int64_t ticks = g_fakeTicks.load() - before;
    // Taken out right after the call, so that later tests in this process do not run on the fake
    // clock.
    plat::setPerfCounter(nullptr);
    EXPECT_EQ(kept, nullptr) << "no debugger came: the server is gone and start-up goes on";
    // The difference counts clock readings, one second each. A loop that reads its start and then
    // once per pass sees 0 to 5 s in six readings; the upper bound of 8 leaves room for a few
    // more.
    EXPECT_GE(ticks, 5 * plat::kPerfFrequency) << "it waited the whole time";
    EXPECT_LE(ticks, 8 * plat::kPerfFrequency) << "and no longer";
    EXPECT_EQ(spawns.spawned().size(), 1u);
    EXPECT_EQ(host->getErrorMode(), paLuaHost::kErrorModeReport);
}

TEST_F(DebuggerLaunch, ConnectedScriptsReloadOnErrorsUntilItDisconnects)
{
    server = new LuaDebuggerServer("folder");
    // The server has to be listening before the thread below starts, because that thread asks it
    // for its port.
    server->init(L, 0);
    ASSERT_TRUE(server->isListening());
    setOptions({{"tildetimeout", "120"}});
    DebuggerClient client;
    std::vector<int32_t> ids;
    // connectLuaDebugger blocks this thread while it waits, so the other end of the connection
    // needs a thread of its own.
    std::thread debuggerProgram([&] {
        // Failures just end the thread; they show up later as ids missing from the comparison.
        if (!client.connect(server->getPort()))
            return;
        HostMessage message;
        if (!client.read(&message))
            return;
        ids.push_back(message.id);
        // Sent before the remaining reads, because the last folder message comes only after the
        // host's wait; reading on for it first could block both sides.
        client.send(runRequest(LuaDebugger::ExecutionMode_Go));
        // The folder when the connection starts, and once more after the wait.
        for (int i = 0; i < 2 && client.read(&message); ++i)
            ids.push_back(message.id);
    });
    // The server passed in is the one handed back. The host address is not loopback, so no program
    // is launched.
    LuaDebuggerServer* kept =
        connectLuaDebugger(server, host, "folder", "/opt/tilde/tilde.exe", "10.0.0.1", server->getPort(), options);
    // `ids` is filled by the thread without a lock and may be read only after the join.
    debuggerProgram.join();
    ASSERT_EQ(kept, server);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 14, 14}));
    EXPECT_TRUE(server->isConnected());
    EXPECT_EQ(host->getErrorMode(), paLuaHost::kErrorModeReload);

    client.close();
    // The host learns of the closed socket while polling, and that is also when the error mode
    // goes back.
    ASSERT_TRUE(tvtest::waitUntil([&] {
        server->poll(5);
        return !server->isConnected();
    })) << "the host never saw the debugger go";
    EXPECT_EQ(host->getErrorMode(), paLuaHost::kErrorModeReport) << "asks or reports again (never asks headless)";
}

// ---- The engine's methods -----------------------------------------------------------------

class DebuggerLaunchScripts : public DebuggerSession {};

TEST_F(DebuggerLaunchScripts, TildeConnectedAndTildeDisconnect)
{
    lua_newtable(L);
    {
        // The inner block destroys the scope before the engine object is pushed, so registration
        // is over by the time the class is used.
        paLuaTableScope scope(L);
        luaRegisterCGameEngine(scope);
        luaRegisterDebuggerFunctions(scope);
    }
    // The Lua global refers to this stack object, so no script may use `engine` once the test body
    // has returned.
    CGameEngine engine;
    luaPushObjectPointer(L, &g_CGameEngineClassInfo, &engine);
    lua_setglobal(L, "engine");
    // Without a server service none of the three methods may raise an error, and tildeConnected
    // answers 0.
    ASSERT_TRUE(run("withoutService = engine:tildeConnected()\nengine:tildeDisconnect()\nengine:tildeConnect()"));
    EXPECT_EQ(global("withoutService"), 0);

    engine.setService<LuaDebuggerServer>(server);
    // The detach takes effect at a following line, not inside tildeDisconnect. The `local x = 1`
    // line gives it a place to happen before `after` is read.
    runScript("engine:tildeConnect()\n"
              "before = engine:tildeConnected()\n"
              "engine:tildeDisconnect()\n"
              "local x = 1\n"
              "after = engine:tildeConnected()\n",
              "@scripts\\app\\tilde.lua");
    connect();
    finish();
    lua_getglobal(L, "before");
    lua_getglobal(L, "after");
    EXPECT_TRUE(lua_toboolean(L, -2)) << "connected while the debugger is attached";
    EXPECT_FALSE(lua_toboolean(L, -1)) << "detached at the next line after tildeDisconnect";
    // Pops the two values: settop(-3) keeps everything up to the third slot from the top.
    lua_settop(L, -3);
    EXPECT_TRUE(client.isOpen()) << "the socket stays until the debugger closes it";
    // The server comes from the fixture, so the engine lets go of it before either is destroyed.
    engine.clearServices();
}

} // namespace
