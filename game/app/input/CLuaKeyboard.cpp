/*
 * Translates key events into names for scripts. The constructor fills a small table of control
 * characters, and nameOfEvent combines it with the names of the current key-event buffer;
 * consumeEvent and peekEvent differ only in whether they take the event out. The buffer is
 * borrowed and may be null, in which case the event calls answer with the empty string.
 */
#include "game/app/input/CLuaKeyboard.h"

#include "engine/luabind/paLuaBind.h"
#include "game/app/input/paKeyEventBuffer.h"

namespace {

struct CharacterName {
    int32_t code;
    const char* name;
};

// Return arrives as 10 or 13 depending on how it was typed; both are "enter".
const CharacterName kCharacterNames[] = {
    {8, "backspace"}, {9, "tab"}, {10, "enter"}, {13, "enter"}, {27, "escape"}, {32, "space"},
};

} // namespace

CLuaKeyboard::CLuaKeyboard() : m_keyNames(0)
{
    m_keyNames.resizeIntKeys(int32_t(sizeof kCharacterNames / sizeof kCharacterNames[0]));
    for (const CharacterName& c : kCharacterNames) {
        bool found;
        // The slot's memory holds no string yet, so the name is constructed in place, not
        // assigned. This relies on the codes in the table being distinct; a repeated one would
        // construct over a live string.
        KeyNameSlot& slot = m_keyNames.slotAt(m_keyNames.insertIntKey(c.code, &found));
        ::new (&slot.name) paString(paString::fromCString(c.name));
    }
}

CLuaKeyboard::~CLuaKeyboard()
{
    // The map releases nothing of its values: the names go first.
    for (paHashMap<KeyNameSlot, paIntKey>::Iterator it = m_keyNames.begin(); it != m_keyNames.end(); ++it)
        it->name.~paString();
    m_keyNames.freeStorage();
}

// The first source that knows the event wins, so a name from the buffer hides the table's. Without
// one, 13 gives "enter", 65 gives "A" and 200 gives the empty string.
paString CLuaKeyboard::nameOfEvent(int32_t event) const
{
    if (event < 0)
        return paString();
    if (m_eventSource) {
        if (const char* name = m_eventSource->getEventName(event))
            return paString::fromCString(name);
    }
    if (const KeyNameSlot* slot = m_keyNames.find(event))
        return slot->name;
    if (event < 128) {
        const char character = char(event);
        return paString::fromChars(&character, 1);
    }
    return paString();
}

paString CLuaKeyboard::consumeEvent()
{
    if (!m_eventSource)
        return paString();
    return nameOfEvent(m_eventSource->pop());
}

paString CLuaKeyboard::peekEvent()
{
    if (!m_eventSource)
        return paString();
    return nameOfEvent(m_eventSource->peek());
}

bool CLuaKeyboard::getKeyState(const char* name) const
{
    return m_eventSource && m_eventSource->isKeyDown(name);
}

// ---------------------------------------------------------------- Lua class "CLuaKeyboard"

paLuaClassInfo g_CLuaKeyboardClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLuaKeyboard, g_CLuaKeyboardRegistration);

void luaRegisterCLuaKeyboard(paLuaTableScope& scope)
{
    luaBeginClass<CLuaKeyboard>(scope, "CLuaKeyboard")
        .method("consumeEvent", &CLuaKeyboard::consumeEvent)
        .method("peekEvent", &CLuaKeyboard::peekEvent)
        .method("getKeyState", &CLuaKeyboard::getKeyState);
}
