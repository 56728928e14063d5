#pragma once
// The list of texts to draw at the end of the frame. Nothing draws text yet:
// the list stays empty and the frame empties it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CTextManager {
public:
    CTextManager() = default;
    CTextManager(const CTextManager&) = delete;
    CTextManager& operator=(const CTextManager&) = delete;

    void clear() { m_count = 0; }
    int32_t getCount() const { return m_count; }

private:
    int32_t m_count = 0;
};

PA_LUA_CLASS(CTextManager, g_CTextManagerClassInfo);
extern int32_t g_CTextManagerRegistration;
// No Lua members yet: scripts can hold the manager and pass it on.
void luaRegisterCTextManager(paLuaTableScope& scope);
