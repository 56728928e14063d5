#pragma once
// A player's character visual and its bat wear object, as far as the match
// state needs them: the bat wear object is given the player's bat-state slot
// of the match state (or none) and records it, so that the marks it will
// paint last the match. It keeps the slot's number, not its address: the
// match state is a script's object and may go before the visual does.
// Nothing is drawn yet; the rendering grows these.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBatVisualDegradation {
public:
    static constexpr int32_t kNoSlot = -1;

    void setBatStateSlot(int32_t slot) { m_slot = slot; }
    int32_t getBatStateSlot() const { return m_slot; }

private:
    int32_t m_slot = kNoSlot;
};

class CBrenvaskCharacterVisual {
public:
    CBatVisualDegradation* getBatVisualDegradation() { return &m_batWear; }
    const CBatVisualDegradation* getBatVisualDegradation() const { return &m_batWear; }

private:
    CBatVisualDegradation m_batWear;
};

PA_LUA_CLASS(CBrenvaskCharacterVisual, g_CBrenvaskCharacterVisualClassInfo);
extern int32_t g_CBrenvaskCharacterVisualRegistration;
// "CBrenvaskCharacterVisual" (constructible, no members yet).
void luaRegisterCBrenvaskCharacterVisual(paLuaTableScope& scope);
