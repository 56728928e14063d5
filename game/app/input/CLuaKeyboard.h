#pragma once
// The scripts' view of typed keys: the names of the key events that the main
// loop collects, one at a time, and whether a named key is held. The
// application owns the one instance and hands it each pass's key-event
// buffer; scripts cannot construct one. The text widgets read it as the
// engine's "keyboard" text events.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/ui/options/paTextEventSource.h"

#include <cstdint>

class paKeyEventBuffer;

class CLuaKeyboard : public paTextEventSource {
public:
    CLuaKeyboard();
    ~CLuaKeyboard() override;
    CLuaKeyboard(const CLuaKeyboard&) = delete;
    CLuaKeyboard& operator=(const CLuaKeyboard&) = delete;

    // The buffer of the current pass, or null.
    void setEventSource(paKeyEventBuffer* source) { m_eventSource = source; }

    // The name of the next event, removed from the buffer; the empty string
    // when there is none or it has no name (it is removed all the same).
    paString consumeEvent() override;
    // The same, leaving the event in the buffer.
    paString peekEvent();
    // Whether the named key is held; false without a buffer.
    bool getKeyState(const char* name) const;

    // The name of an event: the buffer's name of a virtual key, else the
    // keyboard's own name of a character, else a character below 128 itself,
    // else the empty string.
    paString nameOfEvent(int32_t event) const;

private:
    friend class CLuaKeyboardTestPeer; // what only tests read
    struct KeyNameSlot {
        int32_t code;
        paString name;
    };

    paHashMap<KeyNameSlot, paIntKey> m_keyNames;
    paKeyEventBuffer* m_eventSource = nullptr;
};

PA_LUA_CLASS(CLuaKeyboard, g_CLuaKeyboardClassInfo);
// Registers through the registration list.
extern int32_t g_CLuaKeyboardRegistration;
void luaRegisterCLuaKeyboard(paLuaTableScope& scope);
