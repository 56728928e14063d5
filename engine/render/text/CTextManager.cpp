#include "engine/render/text/CTextManager.h"

#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"

bool CTextManager::addText(const char* text, float x, float y)
{
    if (m_count >= kCapacity)
        return false;
    Entry& entry = m_entries[m_count++];
    writeFixedText(entry.text, text);
    entry.x = x;
    entry.y = y;
    return true;
}

paLuaClassInfo g_CTextManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextManager, g_CTextManagerRegistration);

void luaRegisterCTextManager(paLuaTableScope& scope)
{
    luaBeginClass<CTextManager>(scope, "CTextManager");
}
