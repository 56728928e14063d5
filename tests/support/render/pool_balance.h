#pragma once
// Render-target bookkeeping for stage tests.
//
// Pool balance: a snapshot of the render-target pool's free count per
// bucket. Every pass gives back what it borrowed, so a snapshot before and
// after an operation or frame must agree except for the documented holders:
//
//   tvtest::render::PoolBalance before(pool);
//   ... a frame ...
//   EXPECT_EQ(tvtest::render::PoolBalance(pool).differencesFrom(before), "");
//
// displayPool builds the pool the application gives its stages: the
// display's 23 descriptions (1280 x 720 unless told otherwise).
//
// Clear markers: clears fill target memory on the recording device and draws
// do not, so the bytes a distinctive clear left are evidence that its step
// ran. readTarget copies level 0 of a target back through the device;
// argbAt reads one pixel of an 8- or 10-bit colour format as A8R8G8B8.
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/targets/paDisplayTargets.h"
#include "engine/render/textures/CTexture2.h"
#include "platform/gfx/device.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tvtest::render {

class PoolBalance {
public:
    struct Bucket {
        int32_t width, height, format;
        bool mipMapped;
        int32_t free;
    };

    explicit PoolBalance(const CRendertargetPool& pool)
    {
        for (int32_t i = 0; i < pool.getBucketCount(); ++i) {
            const CRendertargetPool::Bucket* b = pool.bucketAt(i);
            buckets.push_back(Bucket{b->width, b->height, b->format, b->mipMapped != 0, b->count - b->inUse});
        }
    }

    // "" when every bucket has as many free targets as in `earlier`; else one
    // line per bucket that differs ("1280x720 f1: 4 free, was 5").
    std::string differencesFrom(const PoolBalance& earlier) const
    {
        std::string text;
        for (size_t i = 0; i < buckets.size() || i < earlier.buckets.size(); ++i) {
            if (i >= buckets.size() || i >= earlier.buckets.size()) {
                text += "the bucket count changed\n";
                break;
            }
            const Bucket& now = buckets[i];
            const Bucket& was = earlier.buckets[i];
            if (now.free != was.free)
                text += std::to_string(now.width) + "x" + std::to_string(now.height) + " f" +
                        std::to_string(now.format) + (now.mipMapped ? " mip" : "") + ": " + std::to_string(now.free) +
                        " free, was " + std::to_string(was.free) + "\n";
        }
        return text;
    }
    // The free targets of that description (-1 when the pool has none).
    int32_t freeOf(int32_t width, int32_t height, int32_t format, bool mipMapped = false) const
    {
        for (const Bucket& b : buckets)
            if (b.width == width && b.height == height && b.format == format && b.mipMapped == mipMapped)
                return b.free;
        return -1;
    }

    std::vector<Bucket> buckets;
};

// The display's pool over the texture manager, its targets made.
inline std::unique_ptr<CRendertargetPool> displayPool(paTextureManager* textures, int32_t width = 1280,
                                                      int32_t height = 720,
                                                      int32_t displayFormat = CRenderInterface::kDisplayFormat)
{
    auto pool = std::make_unique<CRendertargetPool>(textures, nullptr, width, height);
    paRenderTargetEntry entries[26];
    const int32_t count = buildDisplayTargetEntries(width, height, displayFormat, entries, 26);
    for (int32_t i = 0; i < count; ++i)
        pool->addTargets(entries[i]);
    pool->createTargets();
    return pool;
}

// Level 0 of the target's device texture as the device holds it, rows
// packed; empty when it cannot be read back.
struct TargetBytes {
    uint32_t width = 0, height = 0, pixelBytes = 0;
    plat::gfx::Format format = plat::gfx::Format::Unknown;
    std::vector<uint8_t> bytes;

    // 0 outside the target or for another format.
    uint32_t argbAt(uint32_t x, uint32_t y) const
    {
        uint32_t v = 0;
        if (pixelBytes != 4 || x >= width || y >= height)
            return 0;
        std::memcpy(&v, bytes.data() + (size_t(y) * width + x) * 4, 4);
        switch (format) {
        case plat::gfx::Format::A8R8G8B8:
            return v;
        case plat::gfx::Format::X8R8G8B8:
            return v | 0xFF000000u;
        case plat::gfx::Format::A2R10G10B10:
            return (v >> 30) * 85u << 24 | ((v >> 22) & 0xFFu) << 16 | ((v >> 12) & 0xFFu) << 8 | ((v >> 2) & 0xFFu);
        default:
            return 0;
        }
    }
};

inline TargetBytes readTarget(plat::gfx::Device* device, const PTexture* texture)
{
    TargetBytes out;
    plat::gfx::Texture* deviceTexture = texture ? texture->getDeviceTexture() : nullptr;
    plat::gfx::Surface* level = nullptr;
    if (!deviceTexture || deviceTexture->getSurfaceLevel(0, &level) != plat::gfx::Result::Ok)
        return out;
    const plat::gfx::SurfaceDesc desc = level->desc();
    plat::gfx::Surface* copy = nullptr;
    if (device->createOffscreenPlainSurface(desc.width, desc.height, desc.format, plat::gfx::Pool::SystemMemory,
                                            &copy) == plat::gfx::Result::Ok &&
        device->getRenderTargetData(level, copy) == plat::gfx::Result::Ok) {
        void* bits = nullptr;
        uint32_t pitch = 0;
        if (copy->lockRect(&bits, &pitch, 0) == plat::gfx::Result::Ok) {
            out.width = desc.width;
            out.height = desc.height;
            out.pixelBytes = plat::gfx::formatBytes(desc.format);
            out.format = desc.format;
            const size_t row = size_t(out.width) * out.pixelBytes;
            out.bytes.resize(row * out.height);
            for (uint32_t y = 0; y < out.height; ++y)
                std::memcpy(out.bytes.data() + y * row, static_cast<const uint8_t*>(bits) + size_t(y) * pitch, row);
            copy->unlockRect();
        }
    }
    if (copy)
        copy->release();
    level->release();
    return out;
}

} // namespace tvtest::render
