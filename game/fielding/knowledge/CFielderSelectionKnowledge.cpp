#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"

#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CFielderSelectionKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFielderSelectionKnowledge, g_CFielderSelectionKnowledgeRegistration);

namespace {

using FielderSelectionKnowledge = CFielderSelectionKnowledge;

paLuaOptional<vec2> ballFieldedPosition(const FielderSelectionKnowledge& k)
{
    paLuaOptional<vec2> result;
    result.present = k.ballFieldedValid;
    result.value = vec2(k.ballFieldedX, k.ballFieldedZ);
    return result;
}

} // namespace

void luaRegisterCFielderSelectionKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<FielderSelectionKnowledge>(scope, "CFielderSelectionKnowledge", 0, luaConstructValue<FielderSelectionKnowledge>)
        .property("ballFieldedPosition", &ballFieldedPosition)
        .assignment("copy")
        .fetchSize();
}
