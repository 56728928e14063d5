/*
 * Stores a vec4 together with the kind that marks it as set, and exposes construction and the
 * setter to Lua.
 */
#include "engine/render/shaders/CShaderParameterCollection.h"

#include "engine/luabind/paLuaBind.h"

// A null name becomes the empty string.
CShaderParameterCollection::CShaderParameterCollection(const char* name) : m_name(paString::fromCString(name ? name : ""))
{
}

void CShaderParameterCollection::setVec4(const vec4& value)
{
    // Kind and value change together, so kVec4 tells readers that m_value was set.
    m_kind = kVec4;
    m_value = value;
}

// ---------------------------------------------------------------- Lua class "CShaderParameterCollection"

paLuaClassInfo g_CShaderParameterCollectionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCShaderParameterCollection, g_CShaderParameterCollectionRegistration);

void luaRegisterCShaderParameterCollection(paLuaTableScope& scope)
{
    using C = CShaderParameterCollection;
    luaBeginClass<C>(scope, "CShaderParameterCollection")
        .ownedConstructor<const char*>()
        .method("setVec4", &C::setVec4);
}
