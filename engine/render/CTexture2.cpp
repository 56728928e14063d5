#include "engine/render/CTexture2.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

CTexture2::~CTexture2() { paFree(m_texels); }

CTexture2* CTexture2::createWithTexels(const paString& name, int32_t width, int32_t height)
{
    if (width < 1 || width > kMaxTexelSide || height < 1 || height > kMaxTexelSide)
        return nullptr;
    auto* texels = static_cast<uint32_t*>(paAllocZeroed(width * height, int32_t(sizeof(uint32_t))));
    if (!texels)
        return nullptr;
    CTexture2* texture = new CTexture2(name, width, height);
    texture->m_texels = texels;
    return texture;
}

uint32_t* CTexture2::lockLevel0(int32_t* pitch)
{
    // A second lock fails, as the device refuses one.
    if (!m_texels || m_lockPitch >= 0)
        return nullptr;
    m_lockPitch = m_width * int32_t(sizeof(uint32_t));
    if (pitch)
        *pitch = m_lockPitch;
    return m_texels;
}

void CTexture2::unlockLevel0() { m_lockPitch = -1; }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTexture2ClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTexture2, g_CTexture2Registration);

void luaRegisterCTexture2(paLuaTableScope& scope)
{
    luaBeginClass<CTexture2>(scope, "CTexture2")
        .method("isLoaded", &CTexture2::isLoaded)
        .property("width", &CTexture2::getWidth)
        .property("height", &CTexture2::getHeight);
}
