/*
 * Describes the render targets a display needs: some at its size or a fraction of it, some fixed
 * squares, and some with one pixel per 32 x 24 tile. The caller's array receives them in table
 * order, followed by the pool's optional extra size.
 */
#include "engine/render/targets/paDisplayTargets.h"

#include "engine/core/base/paFatal.h"
#include "engine/render/targets/CRendertargetPool.h"

namespace {

constexpr int32_t kShadowSize = 2048;
constexpr int32_t kSmallShadowSize = 1024;
// The post-processing tiles.
constexpr int32_t kTileWidth = 32;
constexpr int32_t kTileHeight = 24;

// Doubles from 1, so 45 gives 64 and anything up to 1 gives 1. n must not exceed 2^30, the largest
// power of two an int32_t holds.
int32_t smallestPowerOfTwoAtLeast(int32_t n)
{
    int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

int32_t ceilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

} // namespace

int32_t buildDisplayTargetEntries(int32_t w, int32_t h, int32_t d, paRenderTargetEntry* out, int32_t capacity)
{
    // Rounded up so that a partial tile at the edge is covered: 1920 x 1080 gives 60 x 45 tiles,
    // and 64 x 64 as powers of two.
    const int32_t tw = ceilDiv(w, kTileWidth);
    const int32_t th = ceilDiv(h, kTileHeight);
    const int32_t ptw = smallestPowerOfTwoAtLeast(tw);
    const int32_t pth = smallestPowerOfTwoAtLeast(th);
    // The divisions truncate: a width of 1366 gives 683, 341, 170 and 85.
    const paRenderTargetEntry entries[] = {
        {w, h, 0, d, 1},
        {w, h, 0, 2, 1},
        {kShadowSize, kShadowSize, 0, d, 1},
        {kSmallShadowSize, kSmallShadowSize, 0, 2, 1},
        {kSmallShadowSize, kSmallShadowSize, 0, d, 1},
        {w, h, 0, d, 1},
        {w, h, 1, d, 1},
        {w, h, 0, 2, 1},
        {w / 2, h / 2, 0, 2, 1},
        {w, h, 0, 3, 1},
        {w, h, 0, d, 4},
        {w / 2, h / 2, 0, d, 2},
        {w / 4, h / 4, 0, d, 2},
        {w / 8, h / 8, 0, d, 2},
        {w / 16, h / 16, 0, d, 1},
        {kShadowSize, kShadowSize, 1, 0, 1},
        {kShadowSize, kShadowSize, 0, 2, 1},
        {kSmallShadowSize, kSmallShadowSize, 1, 0, 1},
        {kSmallShadowSize, kSmallShadowSize, 0, 2, 1},
        {tw, th, 0, 4, 2},
        {ptw, pth, 1, 3, 2},
        {ptw, pth, 0, d, 1},
        {tw, th, 0, d, 2},
    };
    int32_t count = 0;
    auto add = [&](const paRenderTargetEntry& entry) {
        // Tested before the write, so a short array ends in the fatal error and not in an overrun.
        if (count == capacity)
            paFatal("buildDisplayTargetEntries: room for %d entries only", capacity);
        out[count++] = entry;
    };
    for (const paRenderTargetEntry& entry : entries)
        add(entry);
    const int32_t p = CRendertargetPool::s_extraWidth;
    const int32_t q = CRendertargetPool::s_extraHeight;
    // Both sides must be positive; one alone adds nothing.
    if (p > 0 && q > 0) {
        add({p, q, 1, 0, 5});
        add({p, q, 0, 2, 1});
        add({p, q, 0, 0, 1});
    }
    return count;
}

