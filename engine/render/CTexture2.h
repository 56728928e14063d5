#pragma once
// A texture reference by name, shared by reference count: holders release
// what they took. Until the renderer's textures exist a reference holds no
// pixels, and a size of 0 by 0 means the size is unknown. It is the scene
// library's texture too, whose render-target role a render interface writes
// when it takes the texture as a default target.
#include "engine/core/text/paString.h"
#include "engine/render/paRefCounted.h"
#include "engine/scene/render/PRenderInterface.h"
#include "platform/gfx/types.h"

namespace plat::gfx {
class Device;
}

class CTexture2 : public paRefCounted, public PTexture {
public:
    explicit CTexture2(const paString& name, int32_t width = 0, int32_t height = 0)
        : PTexture(width, height), m_name(name)
    {
    }

    // A render-target texture of the device (2D, or cube when `cube`), as
    // the renderer's targets are made; null when the device refuses it.
    // Depth formats make a depth-stencil texture.
    static CTexture2* createRenderTarget(plat::gfx::Device* device, const paString& name, int32_t width,
                                         int32_t height, plat::gfx::Format format, bool cube = false);

    const paString& getName() const { return m_name; }
    // The type, size, device texture and render-target flag are PTexture's.

private:
    paString m_name;
};
