/*
 * Carries debug commands from the sync channel to Lua scripts, and takes their replies and sends
 * back out through it. A consume pops one command and copies its text and flags into the handler,
 * so a script asks for the silent flag after consuming. The Lua wrappers turn the out parameter
 * into a second return value and fill in a missing reply.
 */
#include "engine/panet/service/DebugCommandHandler.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/sync/paSyncCommands.h"

#include <tuple>

const char* DebugCommandHandler::consumeDebugCommand(bool* consumed)
{
    *consumed = false;
    // The pop below can still fail after this check. On either early return the stored text and
    // flags keep the previous command's values, because they are written only after a successful
    // pop.
    if (!m_channel || !m_channel->hasCommand())
        return "";
    paSyncCommand command;
    if (!m_channel->popCommand(&command))
        return "";
    // Held here: the script reads the text after the command left the queue.
    m_consumedText = command.text;
    m_consumedCommandSilent = command.silent != 0;
    m_consumedCommandFlag = command.secondFlag != 0;
    *consumed = true;
    return m_consumedText.c_str();
}

void DebugCommandHandler::sendDebugCommandReply(const char* reply)
{
    if (m_channel)
        m_channel->replyToCommand(reply);
}

void DebugCommandHandler::sendCommandToOtherGameInstances(const char* text, bool first, bool second, bool third)
{
    if (m_channel)
        m_channel->sendToOtherInstances(text, first, second, third);
}

// ---------------------------------------------------------------- Lua class "DebugCommandHandler"

paLuaClassInfo g_DebugCommandHandlerClassInfo;
PA_LUA_REGISTRATION(luaRegisterDebugCommandHandler, g_DebugCommandHandlerRegistration);

namespace {

// The text, then whether one was taken.
std::tuple<const char*, bool> debugCommandLuaConsume(DebugCommandHandler* handler)
{
    bool consumed = false;
    // The pointer refers to the handler's own string, which the next successful consume
    // overwrites.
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
