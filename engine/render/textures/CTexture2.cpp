#include "engine/render/textures/CTexture2.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/gfx/device.h"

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
    m_lockPitch = getWidth() * int32_t(sizeof(uint32_t));
    if (pitch)
        *pitch = m_lockPitch;
    return m_texels;
}

void CTexture2::unlockLevel0() { m_lockPitch = -1; }

CTexture2* CTexture2::createRenderTarget(plat::gfx::Device* device, const paString& name, int32_t width,
                                         int32_t height, plat::gfx::Format format, bool cube)
{
    if (!device || width <= 0 || height <= 0 || (cube && width != height))
        return nullptr;
    const uint32_t usage =
        plat::gfx::isDepthFormat(format) ? plat::gfx::kUsageDepthStencil : plat::gfx::kUsageRenderTarget;
    plat::gfx::Texture* texture = nullptr;
    const plat::gfx::Result result =
        cube ? device->createCubeTexture(uint32_t(width), 1, usage, format, plat::gfx::Pool::Default, &texture)
             : device->createTexture(uint32_t(width), uint32_t(height), 1, usage, format, plat::gfx::Pool::Default,
                                     &texture);
    if (result != plat::gfx::Result::Ok)
        return nullptr;
    auto* record = new CTexture2(name, width, height);
    record->setDeviceTexture(texture);
    texture->release(); // the record holds its own reference
    return record;
}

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
