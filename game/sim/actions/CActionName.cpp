#include "game/sim/actions/CActionName.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>

paLuaClassInfo g_CActionNameClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActionName, g_CActionNameRegistration);

namespace {

paLuaFixedText32 name(const CActionName& action)
{
    paLuaFixedText32 text;
    memcpy(text.text, action.name, sizeof text.text);
    return text;
}
void setName(CActionName& action, paLuaFixedText32 text) { memcpy(action.name, text.text, sizeof action.name); }

} // namespace

void luaRegisterCActionName(paLuaTableScope& scope)
{
    luaBeginValueClass<CActionName>(scope, "CActionName").property("name", &name, &setName);
}
