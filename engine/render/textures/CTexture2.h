#pragma once
// A texture reference by name, shared by reference count: holders release
// what they took. Until the renderer's textures exist a reference holds no
// device texture, and a size of 0 by 0 means the size is unknown. One made
// with texels holds level 0 in memory as A8R8G8B8 words (the CPU-side
// device): it is loaded, and tools lock it to draw into it. It is the scene
// library's texture too, whose render-target role a render interface writes
// when it takes the texture as a default target.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/render/base/paRefCounted.h"
#include "engine/scene/render/PRenderInterface.h"
#include "platform/gfx/types.h"

#include <cstdint>

namespace plat::gfx {
class Device;
}

class CTexture2 : public paRefCounted, public PTexture {
public:
    explicit CTexture2(const paString& name, int32_t width = 0, int32_t height = 0)
        : PTexture(width, height), m_name(name)
    {
    }
    ~CTexture2() override;
    CTexture2(const CTexture2&) = delete;
    CTexture2& operator=(const CTexture2&) = delete;
    // A texture of width x height texels, all 0; null for a size outside
    // 1 to kMaxTexelSide or when memory runs out.
    static constexpr int32_t kMaxTexelSide = 4096;
    static CTexture2* createWithTexels(const paString& name, int32_t width, int32_t height);

    // A render-target texture of the device (2D, or cube when `cube`), as
    // the renderer's targets are made; null when the device refuses it.
    // Depth formats make a depth-stencil texture.
    static CTexture2* createRenderTarget(plat::gfx::Device* device, const paString& name, int32_t width,
                                         int32_t height, plat::gfx::Format format, bool cube = false);

    const paString& getName() const { return m_name; }
    // The type, size, device texture and render-target flag are PTexture's.

    bool isLoaded() const { return m_texels != nullptr; }
    // Level 0's texels (a row of pitch bytes each, alpha in the top byte),
    // or null when the texture holds none or is locked already; a lock
    // lasts until unlockLevel0.
    uint32_t* lockLevel0(int32_t* pitch);
    void unlockLevel0();
    // The row pitch of the lock in force, -1 when unlocked.
    int32_t getLockPitch() const { return m_lockPitch; }

private:
    paString m_name;
    uint32_t* m_texels = nullptr; // lifetime: owned, freed by the destructor; never handed to scripts
    int32_t m_lockPitch = -1;
};

PA_LUA_CLASS(CTexture2, g_CTexture2ClassInfo);
extern int32_t g_CTexture2Registration;
// "CTexture2": isLoaded, width, height. Scripts are handed textures (the
// texture manager makes them); they never construct one.
void luaRegisterCTexture2(paLuaTableScope& scope);
