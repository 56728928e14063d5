#pragma once
// A player's link to his bat-state slot of the match state (or none), whose
// marks the bat wear stamps. It keeps the slot's number, not its address:
// the match state is a script's object and may go before the player's
// character visual, which is the link, does. The match state takes the
// link, not the visual, so the rules need nothing of the rendering.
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

PA_LUA_CLASS(CBatStateLink, g_CBatStateLinkClassInfo);
extern int32_t g_CBatStateLinkRegistration;
// "CBatStateLink": a base class scripts see only through the character
// visual; no constructor, no members.
void luaRegisterCBatStateLink(paLuaTableScope& scope);
