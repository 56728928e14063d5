#pragma once
// One named shader parameter value kept for the shader instances that use
// it. This least form holds a vec4 value and its name; binding instances,
// floats and textures come with the full class.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CShaderParameterCollection {
public:
    enum Kind : int32_t { kUnset = -1, kFloat = 0, kVec4 = 1, kTexture = 2 };

    explicit CShaderParameterCollection(const char* name);
    CShaderParameterCollection(const CShaderParameterCollection&) = delete;
    CShaderParameterCollection& operator=(const CShaderParameterCollection&) = delete;

    void setVec4(const vec4& value);

    const paString& name() const { return m_name; }
    int32_t kind() const { return m_kind; }
    const vec4& getVec4() const { return m_value; }

private:
    paString m_name;
    int32_t m_kind = kUnset;
    vec4 m_value;
};

PA_LUA_CLASS(CShaderParameterCollection, g_CShaderParameterCollectionClassInfo);
extern int32_t g_CShaderParameterCollectionRegistration;
void luaRegisterCShaderParameterCollection(paLuaTableScope& scope);
