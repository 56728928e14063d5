// Scripts' debug commands over the sync client's command connection, against
// the fake sync server on loopback: a command the server sends is consumed
// with its silent flag, replies and commands for the other instances reach
// the server, and a handler without a channel answers nothing.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/service/DebugCommandHandler.h"
#include "engine/panet/sync/CQvSyncClient.h"
#include "tests/engine/panet/sync/fake_sync_server.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using tvtest::FakeSyncServer;
using tvtest::SyncBodyReader;
using tvtest::SyncBytes;

class DebugCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        client = CQvSyncClient::create("127.0.0.1", server.port(FakeSyncServer::kControl), "korvane", "sync/dir",
                                       "id7");
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(client->isConnected());
        handler = std::make_unique<DebugCommandHandler>(client);
        L = tvtest::openLuaState(
            [](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_DebugCommandHandlerRegistration); });
        luaPushValue<DebugCommandHandler*>(L, handler.get());
        lua_setglobal(L, "handler");
    }
    void TearDown() override
    {
        if (L)
            tvtest::closeLuaState(L);
        handler.reset();
        if (client)
            CQvSyncClient::destroy(client, 0);
    }
    // Pumps the client (as the application's frame does) until the handler
    // hands a command to the script; its text, or "<none>".
    std::string consumeFromLua()
    {
        std::string text = "<none>";
        tvtest::waitUntil([&] {
            client->pumpCommands();
            if (tvtest::runLua(L, "text, taken = handler:consumeDebugCommand() silent = handler:isConsumedCommandSilent()") !=
                "")
                return true;
            if (!tvtest::globalBoolean(L, "taken"))
                return false;
            text = tvtest::globalText(L, "text");
            return true;
        });
        return text;
    }

    FakeSyncServer server;
    CQvSyncClient* client = nullptr;
    std::unique_ptr<DebugCommandHandler> handler;
    lua_State* L = nullptr;
};

TEST_F(DebugCommands, ACommandIsConsumedWithItsSilentFlagAndRepliedTo)
{
    ASSERT_TRUE(server.sendCommandText(300, 2, "reload scripts", true, false));
    EXPECT_EQ(consumeFromLua(), "reload scripts");
    EXPECT_TRUE(tvtest::globalBoolean(L, "silent"));
    ASSERT_EQ(tvtest::runLua(L, "handler:sendDebugCommandReply('reloaded')"), "");

    // The next command is not silent; a reply without text is "processed".
    ASSERT_TRUE(server.sendCommandText(301, 2, "pause", false, true));
    EXPECT_EQ(consumeFromLua(), "pause");
    EXPECT_FALSE(tvtest::globalBoolean(L, "silent"));
    EXPECT_TRUE(handler->consumedCommandFlag());
    ASSERT_EQ(tvtest::runLua(L, "handler:sendDebugCommandReply()"), "");

    ASSERT_TRUE(server.waitForType(54, 2));
    const auto replies = server.messagesOfType(54);
    EXPECT_EQ(replies[0].connection, FakeSyncServer::kCommand);
    EXPECT_EQ(SyncBodyReader{replies[0].body}.string(), "reloaded");
    EXPECT_EQ(SyncBodyReader{replies[1].body}.string(), "processed");

    // Nothing else waits: the empty text and false.
    client->pumpCommands();
    ASSERT_EQ(tvtest::runLua(L, "text, taken = handler:consumeDebugCommand()"), "");
    EXPECT_EQ(tvtest::globalText(L, "text"), "");
    EXPECT_FALSE(tvtest::globalBoolean(L, "taken"));
}

// The text stays readable after the command left the client's queue and
// later commands arrived.
TEST_F(DebugCommands, TheConsumedTextOutlivesTheQueueEntry)
{
    ASSERT_TRUE(server.sendCommandText(300, 2, "first", false, false));
    ASSERT_TRUE(server.sendCommandText(300, 2, "second", false, false));
    bool taken = false;
    const char* text = nullptr;
    ASSERT_TRUE(tvtest::waitUntil([&] {
        client->pumpCommands();
        text = handler->consumeDebugCommand(&taken);
        return taken;
    }));
    const std::string first = text;
    EXPECT_EQ(first, "first");
    ASSERT_TRUE(tvtest::waitUntil([&] {
        client->pumpCommands();
        return client->hasCommand();
    }));
    EXPECT_STREQ(text, "first");
}

TEST_F(DebugCommands, CommandsForTheOtherInstancesReachTheServer)
{
    ASSERT_EQ(tvtest::runLua(L, "handler:sendCommandToOtherGameInstances('go', true, false, true)"), "");
    ASSERT_TRUE(server.waitForType(57));
    const auto sent = server.messagesOfType(57).at(0);
    EXPECT_EQ(sent.connection, FakeSyncServer::kCommand);
    EXPECT_EQ(sent.body, (SyncBytes{2, 0, 'g', 'o', 1, 0, 1}));
}

TEST(DebugCommandsWithoutChannel, EveryCallDoesNothing)
{
    DebugCommandHandler handler;
    bool taken = true;
    EXPECT_STREQ(handler.consumeDebugCommand(&taken), "");
    EXPECT_FALSE(taken);
    handler.sendDebugCommandReply("done");
    handler.sendCommandToOtherGameInstances("go", true, true, true);
    EXPECT_FALSE(handler.isConsumedCommandSilent());
}

} // namespace
