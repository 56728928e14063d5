#include "engine/panet/service/DebugCommandHandler.h"

#include "engine/luabind/paLuaBind.h"

const char* DebugCommandHandler::consumeDebugCommand(bool* consumed)
{
    m_consumedCommand = false;
    *consumed = m_consumedCommand;
    return "";
}

void DebugCommandHandler::sendDebugCommandReply(const char*) {}

void DebugCommandHandler::sendCommandToOtherGameInstances(const char*, bool, bool, bool) {}

// ---------------------------------------------------------------- Lua class "DebugCommandHandler"

paLuaClassInfo g_DebugCommandHandlerClassInfo;
PA_LUA_REGISTRATION(luaRegisterDebugCommandHandler, g_DebugCommandHandlerRegistration);

namespace {

// Hand-written: it answers two values, the text and whether one was taken.
paLuaPushed debugCommandLuaConsume(DebugCommandHandler* handler, lua_State* L)
{
    bool consumed = false;
    const char* text = handler->consumeDebugCommand(&consumed);
    lua_pushstring(L, text);
    lua_pushboolean(L, consumed);
    return paLuaPushed{2};
}

// A missing reply is the text "processed".
void debugCommandLuaReply(DebugCommandHandler* handler, paLuaOptional<const char*> reply)
{
    handler->sendDebugCommandReply(reply.present ? reply.value : "processed");
}

} // namespace

void luaRegisterDebugCommandHandler(paLuaTableScope& scope)
{
    luaBeginClass<DebugCommandHandler>(scope, "DebugCommandHandler")
        .method("consumeDebugCommand", &debugCommandLuaConsume)
        .method("sendDebugCommandReply", &debugCommandLuaReply)
        .method("isConsumedCommandSilent", &DebugCommandHandler::isConsumedCommandSilent)
        .method("sendCommandToOtherGameInstances", &DebugCommandHandler::sendCommandToOtherGameInstances);
}
