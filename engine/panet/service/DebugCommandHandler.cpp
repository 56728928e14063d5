#include "engine/panet/service/DebugCommandHandler.h"

#include "engine/luabind/paLuaBind.h"

#include <tuple>

const char* DebugCommandHandler::consumeDebugCommand(bool* consumed)
{
    *consumed = false;
    return "";
}

void DebugCommandHandler::sendDebugCommandReply(const char*) {}

void DebugCommandHandler::sendCommandToOtherGameInstances(const char*, bool, bool, bool) {}

// ---------------------------------------------------------------- Lua class "DebugCommandHandler"

paLuaClassInfo g_DebugCommandHandlerClassInfo;
PA_LUA_REGISTRATION(luaRegisterDebugCommandHandler, g_DebugCommandHandlerRegistration);

namespace {

// The text, then whether one was taken.
std::tuple<const char*, bool> debugCommandLuaConsume(DebugCommandHandler* handler)
{
    bool consumed = false;
    const char* text = handler->consumeDebugCommand(&consumed);
    return {text, consumed};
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
