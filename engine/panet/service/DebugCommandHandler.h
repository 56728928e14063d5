#pragma once
// Lets scripts exchange debug commands with other running game instances
// through the developer sync client's command channel. The sync client is
// not part of this build, so a handler has no channel and every call does
// nothing: no command is ever waiting, replies and sends go nowhere. The
// application makes a handler only while the sync client runs, so none is
// made here; the class stays registered for scripts that name it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class DebugCommandHandler {
public:
    DebugCommandHandler() = default;
    DebugCommandHandler(const DebugCommandHandler&) = delete;
    DebugCommandHandler& operator=(const DebugCommandHandler&) = delete;

    // The waiting command's text, or "" and false when none waits (always,
    // without a channel).
    const char* consumeDebugCommand(bool* consumed);
    void sendDebugCommandReply(const char* reply);
    bool isConsumedCommandSilent() const { return m_consumedCommandSilent; }
    void sendCommandToOtherGameInstances(const char* text, bool first, bool second, bool third);

private:
    bool m_consumedCommandSilent = false;
};

PA_LUA_CLASS(DebugCommandHandler, g_DebugCommandHandlerClassInfo);
extern int32_t g_DebugCommandHandlerRegistration;
// "DebugCommandHandler": consumeDebugCommand -> (text, bool),
// sendDebugCommandReply (reply or nil), isConsumedCommandSilent,
// sendCommandToOtherGameInstances (text, three flags).
void luaRegisterDebugCommandHandler(paLuaTableScope& scope);
