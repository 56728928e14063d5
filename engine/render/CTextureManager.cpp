#include "engine/render/CTextureManager.h"

#include "engine/render/CTexture2.h"
#include "engine/render/CTexturePack.h"
#include "engine/luabind/paLuaBind.h"

CTexturePack* CTextureManager::loadPack(const char* name)
{
    return new CTexturePack(m_blobs, name);
}

CTexture2* CTextureManager::load(const char* name)
{
    return new CTexture2(paString::fromCString(name));
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTextureManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextureManager, g_CTextureManagerRegistration);

void luaRegisterCTextureManager(paLuaTableScope& scope)
{
    luaBeginClass<CTextureManager>(scope, "CTextureManager");
}
