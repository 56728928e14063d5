#include "game/fielding/CFielderSelectionKnowledge.h"

#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CFielderSelectionKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFielderSelectionKnowledge, g_CFielderSelectionKnowledgeRegistration);

namespace {

using K = CFielderSelectionKnowledge;

int32_t fetchSize() { return K::kFetchSize; }
void copy(K& k, const K& other) { k = other; }

paLuaOptional<vec2> ballFieldedPosition(const K& k)
{
    paLuaOptional<vec2> result;
    result.present = k.ballFieldedValid;
    result.value = vec2(k.ballFieldedX, k.ballFieldedZ);
    return result;
}

} // namespace

void luaRegisterCFielderSelectionKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<K>(scope, "CFielderSelectionKnowledge", 0, luaConstructValue<K>)
        .property("ballFieldedPosition", &ballFieldedPosition)
        .method("copy", &copy)
        .function("getFetchSize", &fetchSize);
}
