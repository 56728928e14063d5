#pragma once
// A player's character visual, as far as the match state needs it: the
// visual's link to the player's bat-state slot of the match state (or
// none), whose marks the bat wear (CBatVisualDegradation, in the character
// rendering) stamps. It keeps the slot's number, not its address: the
// match state is a script's object and may go before the visual does.
// Nothing is drawn yet; the rendering grows these.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBatStateLink {
public:
    static constexpr int32_t kNoSlot = -1;

    void setBatStateSlot(int32_t slot) { m_slot = slot; }
    int32_t getBatStateSlot() const { return m_slot; }

private:
    int32_t m_slot = kNoSlot;
};

class CBrenvaskCharacterVisual {
public:
    CBatStateLink* getBatStateLink() { return &m_batState; }
    const CBatStateLink* getBatStateLink() const { return &m_batState; }

private:
    CBatStateLink m_batState;
};

PA_LUA_CLASS(CBrenvaskCharacterVisual, g_CBrenvaskCharacterVisualClassInfo);
extern int32_t g_CBrenvaskCharacterVisualRegistration;
// "CBrenvaskCharacterVisual" (constructible, no members yet).
void luaRegisterCBrenvaskCharacterVisual(paLuaTableScope& scope);
