#include "engine/ui/paVirtualScissor.h"

#include "engine/core/math/geometry/CRectangle.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"

namespace {
// Truncated toward zero; a script's rectangle may be far outside the screen
// (or not a number), which must not reach an out-of-range conversion.
int32_t virtualScissorPixels(float value)
{
    constexpr float kLimit = 536870912.0f; // 2^29: the sums below stay in 32 bits
    if (!(value > -kLimit))
        return value != value ? 0 : -int32_t(kLimit);
    return value < kLimit ? int32_t(value) : int32_t(kLimit);
}
} // namespace

void setScissorVirtual(CRenderInterface* renderer, const CRectangle* rect)
{
    PD3DRenderInterface* backEnd = renderer ? renderer->getBackEnd() : nullptr;
    if (!backEnd)
        return;
    int32_t width = 0, height = 0, third = 0;
    backEnd->getTargetSize(&width, &height, &third);
    if (!rect) {
        backEnd->setScissor(0, 0, width, height);
        return;
    }
    // The back end measures y from the bottom edge.
    const float scaleX = float(width) / 1280.0f;
    const float scaleY = float(height) / 720.0f;
    // A rectangle turned inside out clips everything rather than handing
    // the device a negative size, which it refuses.
    int32_t h = virtualScissorPixels((rect->max.y - rect->min.y) * scaleY);
    int32_t w = virtualScissorPixels((rect->max.x - rect->min.x) * scaleX);
    h = h < 0 ? 0 : h;
    w = w < 0 ? 0 : w;
    const int32_t x = virtualScissorPixels(rect->min.x * scaleX);
    const int32_t y = height - virtualScissorPixels(rect->min.y * scaleY) - h;
    backEnd->setScissor(x, y, w, h);
}
