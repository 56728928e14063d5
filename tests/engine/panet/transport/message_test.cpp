// The message base: a Lua-defined message takes its type index and name from
// its table, a script's message without a type index is a Lua error (never
// the marshaller's stop), and holders keep a message whose table scripts
// dropped.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CMessage.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MessageState {
    tvtest::LuaState L{[](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_CMessageRegistration); }};
    MessageState()
    {
        lua_register(L, "checkTypeId", [](lua_State* L) -> int {
            CMessage* message = static_cast<CMessage*>(luaCheckClassArgument(L, &g_CMessageClassInfo, 1));
            lua_pushinteger(L, luaCheckMessageTypeId(L, *message));
            return 1;
        });
    }

    CMessage* global(const char* name)
    {
        lua_getglobal(L, name);
        CMessage* message = static_cast<CMessage*>(luaToClassInstance(L, &g_CMessageClassInfo, -1));
        lua_settop(L, -2);
        return message;
    }
};

// A message class in the usual script style: instances find "__type" and
// "__type_id" through their class.
const char* kMessageClass = R"(
    native.Ping = {__type = "Ping", __type_id = 3}
    Ping = native.Ping
    Ping.__index = Ping
    function Ping.new()
        local self = setmetatable({}, Ping)
        native.CMessage.init(self)
        return self
    end
)";

TEST(MessageBase, LuaMessageTakesItsTypeFromItsTable)
{
    struct Case {
        const char* fields; // the instance's own fields, as Lua
        int32_t typeId;
        const char* typeName;
    } cases[] = {
        {"{__type_id = 7, __type = 'Own'}", 7, "Own"},
        {"{}", -1, ""},
        {"{__type_id = 2.5}", -1, ""},
        {"{__type_id = '3'}", -1, ""},
        {"{__type_id = -1}", -1, ""},
        {"{__type_id = 512}", -1, ""},
        {"{__type_id = 0, __type = 12}", 0, ""},
    };
    MessageState state;
    for (const Case& c : cases) {
        ASSERT_EQ(tvtest::runLua(state.L, std::string("m = ") + c.fields + " native.CMessage.init(m)"), "");
        CMessage* message = state.global("m");
        ASSERT_NE(message, nullptr) << c.fields;
        EXPECT_EQ(message->typeId(), c.typeId) << c.fields;
        EXPECT_STREQ(message->typeName().isNull() ? "" : message->typeName().c_str(), c.typeName) << c.fields;
    }
    ASSERT_EQ(tvtest::runLua(state.L, kMessageClass), "");
    ASSERT_EQ(tvtest::runLua(state.L, "ping = Ping.new()"), "");
    CMessage* ping = state.global("ping");
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->typeId(), 3);
    EXPECT_STREQ(ping->typeName().c_str(), "Ping");
}

TEST(MessageBase, MissingTypeIdIsALuaErrorNamingTheType)
{
    MessageState state;
    ASSERT_EQ(tvtest::runLua(state.L, kMessageClass), "");
    ASSERT_EQ(tvtest::runLua(state.L, R"(
        assert(checkTypeId(Ping.new()) == 3)
        Ping.__type_id = nil
        local ok, err = pcall(checkTypeId, Ping.new())
        assert(not ok and err:find('"Ping" has no integer "__type_id"', 1, true), err)
        ok, err = pcall(checkTypeId, {})
        assert(not ok and err:find("CMessage expected", 1, true), err)
    )"),
              "");
}

TEST(MessageBase, HeldMessageOutlivesItsScriptReference)
{
    MessageState state;
    ASSERT_EQ(tvtest::runLua(state.L, kMessageClass), "");
    ASSERT_EQ(tvtest::runLua(state.L, "ping = Ping.new()"), "");
    CMessage* ping = state.global("ping");
    ASSERT_NE(ping, nullptr);
    ping->hold();
    ASSERT_EQ(tvtest::runLua(state.L, "ping = nil collectgarbage() collectgarbage()"), "");
    // The table stays with the message while it is held.
    EXPECT_EQ(ping->typeId(), 3);
    EXPECT_STREQ(ping->typeName().c_str(), "Ping");
    ping->drop(); // weak again: the collector takes it with its table
    ASSERT_EQ(tvtest::runLua(state.L, "collectgarbage() collectgarbage()"), "");
}

} // namespace
