#pragma once
// Lets scripts exchange debug commands with other running game instances
// through the developer sync client's command channel. The application makes
// one only while the sync client runs; a handler without a channel (tests,
// a script that keeps one past shutdown's release) does nothing: no command
// ever waits, replies and sends go nowhere.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paSyncCommands;

class DebugCommandHandler {
public:
    DebugCommandHandler() = default;
    explicit DebugCommandHandler(paSyncCommands* channel) : m_channel(channel) {}
    DebugCommandHandler(const DebugCommandHandler&) = delete;
    DebugCommandHandler& operator=(const DebugCommandHandler&) = delete;

    // Takes the first waiting command: its text (valid until the next
    // consume or the handler goes) and true; "" and false when none waits.
    const char* consumeDebugCommand(bool* consumed);
    // The reply to the last command ("processed" is the scripts' default).
    void sendDebugCommandReply(const char* reply);
    bool isConsumedCommandSilent() const { return m_consumedCommandSilent; }
    bool consumedCommandFlag() const { return m_consumedCommandFlag; }
    void sendCommandToOtherGameInstances(const char* text, bool first, bool second, bool third);

private:
    paSyncCommands* m_channel = nullptr;
    paString m_consumedText;
    bool m_consumedCommandSilent = false;
    bool m_consumedCommandFlag = false;
};

PA_LUA_CLASS(DebugCommandHandler, g_DebugCommandHandlerClassInfo);
extern int32_t g_DebugCommandHandlerRegistration;
// "DebugCommandHandler": consumeDebugCommand -> (text, bool),
// sendDebugCommandReply (reply or nil), isConsumedCommandSilent,
// sendCommandToOtherGameInstances (text, three flags).
void luaRegisterDebugCommandHandler(paLuaTableScope& scope);
