#pragma once
// What a texture holds, read back from the device: for tests of passes
// whose only product the headless device really writes is a clear.
#include "engine/render/textures/CTexture2.h"
#include "platform/gfx/device.h"

#include <cstdint>

namespace tvtest::render {

// How many texels of the texture's top level differ from `argb`; -1 when
// the level cannot be read.
inline int32_t texelsOtherThan(const CTexture2* target, uint32_t argb)
{
    plat::gfx::Surface* surface = nullptr;
    if (target->getDeviceTexture()->getSurfaceLevel(0, &surface) != plat::gfx::Result::Ok)
        return -1;
    int32_t wrong = 0;
    for (uint32_t y = 0; y < uint32_t(target->getHeight()); ++y)
        for (uint32_t x = 0; x < uint32_t(target->getWidth()); ++x)
            wrong += surface->pixel32(x, y) != argb;
    surface->release();
    return wrong;
}

} // namespace tvtest::render
