#pragma once
// A debugger session over loopback for the host's tests: a Lua host and a
// listening server, a script run on the host's thread while the test client
// plays the debugger, and readers of the messages of a stop.
#include "engine/core/base/paDebugBreak.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "tests/engine/luabind/debugger/client.h"
#include "tests/support/lua_host.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tvtest::debugger {

constexpr int32_t kRun = 2, kAddBreakpoint = 4, kRemoveBreakpoint = 5, kClearBreakpoints = 6, kIgnoreError = 7,
                  kRetrieveStatus = 8;

inline WireBytes addBreakpoint(int32_t id, const char* path, int32_t line)
{
    return request(kAddBreakpoint, WireBytes().i32(id).str(path).i32(line));
}
inline WireBytes runRequest(int32_t mode) { return request(kRun, WireBytes().i32(mode)); }

struct State {
    int32_t state = 0, thread = 0, line = 0;
    std::string file;
};

inline State parseState(HostMessage message)
{
    State s;
    s.state = message.i32();
    s.thread = message.i32();
    s.line = message.i32();
    s.file = message.str();
    return s;
}

class DebuggerSession : public LuaHostFixture {
protected:
    void SetUp() override { begin(); }
    void TearDown() override
    {
        end();
        LuaHostFixture::TearDown();
    }

    void begin()
    {
        createHost({});
        takeDebugBreakRequest();
        listener.reports.clear();
        lua_newtable(L);
        paLuaTableScope scope(L);
        luaRegisterBreakpoint(scope);
        server = new LuaDebuggerServer("folder");
        server->init(L, 0);
        ASSERT_TRUE(server->isListening());
        started = finished = false;
    }

    void end()
    {
        // Closing the client ends any stop, so the host's thread finishes.
        client.close();
        if (hostThread.joinable())
            hostThread.join();
        if (server) {
            server->shutdown();
            delete server;
            server = nullptr;
        }
        destroyHost();
    }

    // A fresh host and server for every case of a table but the first.
    void nextCase()
    {
        if (!freshSession) {
            end();
            begin();
        }
        freshSession = false;
    }

    // The host's thread: waits as start-up does for the debugger to connect
    // and send its first "Run", then runs the script.
    void runScript(const std::string& code, const std::string& chunk)
    {
        hostThread = std::thread([this, code, chunk] {
            server->waitForConnection(std::chrono::duration<double>(tvtest::kDeadline).count());
            started = true;
            run(code, chunk.c_str());
            finished = true;
        });
    }

    // Connects and takes the greeting and the folder; `before` goes out
    // while the host waits for the first "Run" (each request answered by one
    // message), and the folder comes again at the end of the wait.
    void connect(const std::vector<WireBytes>& before = {}, int32_t answers = 0)
    {
        ASSERT_TRUE(client.connect(server->getPort()));
        HostMessage message;
        ASSERT_TRUE(client.read(&message));
        ASSERT_EQ(message.id, 0);
        ASSERT_TRUE(client.read(&message));
        ASSERT_EQ(message.id, 14);
        for (const WireBytes& bytes : before)
            ASSERT_TRUE(client.send(bytes));
        for (int32_t i = 0; i < answers; ++i) {
            ASSERT_TRUE(client.read(&message));
            replies.push_back(message);
        }
        EXPECT_FALSE(started.load()) << "the script ran before the debugger's first Run";
        ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
        ASSERT_TRUE(client.read(&message));
        ASSERT_EQ(message.id, 14);
    }

    // The next message 5; the messages before it are kept in `skipped`.
    State nextState(std::vector<HostMessage>* skipped = nullptr)
    {
        HostMessage message;
        EXPECT_TRUE(client.readUntil(5, &message, skipped)) << "no state message came";
        return parseState(message);
    }

    // The next stop (state 1 or 2), passing over the running states.
    State nextStop(std::vector<HostMessage>* skipped = nullptr)
    {
        State state;
        do
            state = nextState(skipped);
        while (state.state == 3);
        return state;
    }

    // The script's end, and what the host sent until then.
    std::vector<HostMessage> finish()
    {
        EXPECT_TRUE(tvtest::waitUntil([this] { return finished.load(); })) << "the script never finished";
        hostThread.join();
        std::vector<HostMessage> rest;
        HostMessage message;
        while (!client.staysQuiet(std::chrono::milliseconds(50)) && client.read(&message))
            rest.push_back(message);
        return rest;
    }

    LuaDebuggerServer* server = nullptr;
    DebuggerClient client;
    std::thread hostThread;
    std::atomic<bool> started{false}, finished{false};
    std::vector<HostMessage> replies;
    bool freshSession = true;
};

} // namespace tvtest::debugger
