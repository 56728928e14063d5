#include "engine/render/CFontRenderer.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CFontRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFontRenderer, g_CFontRendererRegistration);

void luaRegisterCFontRenderer(paLuaTableScope& scope)
{
    luaBeginClass<CFontRenderer>(scope, "CFontRenderer");
}
