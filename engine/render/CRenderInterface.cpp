#include "engine/render/CRenderInterface.h"

#include "engine/luabind/paLuaBind.h"

bool CRenderInterface::create(paWindow* window, const paDisplayMode& mode)
{
    (void)mode;
    m_created = window != nullptr;
    return m_created;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CRenderInterfaceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRenderInterface, g_CRenderInterfaceRegistration);

void luaRegisterCRenderInterface(paLuaTableScope& scope)
{
    luaBeginClass<CRenderInterface>(scope, "CRenderInterface");
}
