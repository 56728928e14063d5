/*
 * Makes a 2D or cube render-target texture on a device and wraps it in a reference-counted record
 * for the caller to release.
 */
#include "engine/render/CTexture2.h"

#include "platform/gfx/device.h"

CTexture2* CTexture2::createRenderTarget(plat::gfx::Device* device, const paString& name, int32_t width,
                                         int32_t height, plat::gfx::Format format, bool cube)
{
    // Cube faces are square, and only the width reaches createCubeTexture, so a 256 by 128 cube is
    // refused here rather than losing its height.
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
    // The record starts with one reference, which passes to the caller.
    auto* record = new CTexture2(name, width, height);
    record->setDeviceTexture(texture);
    texture->release(); // the record holds its own reference
    return record;
}
