#include "engine/ui/paVirtualScissor.h"

#include "engine/core/math/geometry/CRectangle.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/ui/paVirtualScreenText.h"

#include <algorithm>
#include <cstdint>

namespace {

// Far beyond any target, and small enough that the back end's sums of
// positions and sizes stay in range.
constexpr float kScissorLimit = 16777216.0f;

// Toward zero, as an int conversion does; a script's rectangle may be huge
// or not a number, which the conversion must not meet.
int32_t scissorTruncate(float value)
{
    if (!(value == value))
        return 0;
    if (value > kScissorLimit)
        return int32_t(kScissorLimit);
    if (value < -kScissorLimit)
        return -int32_t(kScissorLimit);
    return int32_t(value);
}

} // namespace

void setScissorVirtual(CRenderInterface* renderer, const CRectangle* rect)
{
    PD3DRenderInterface* backEnd = renderer ? renderer->getBackEnd() : nullptr;
    if (!backEnd)
        return;
    int32_t W = 0, H = 0, third = 0;
    backEnd->getTargetSize(&W, &H, &third);
    if (!rect) {
        backEnd->setScissor(0, 0, W, H);
        return;
    }
    const float toX = float(W) / kVirtualScreenWidth, toY = float(H) / kVirtualScreenHeight;
    // An inverted rectangle clips everything away; the device refuses a
    // negative size.
    const int32_t h = std::max(0, scissorTruncate((rect->max.y - rect->min.y) * toY));
    const int32_t w = std::max(0, scissorTruncate((rect->max.x - rect->min.x) * toX));
    const int32_t x = scissorTruncate(rect->min.x * toX);
    const int32_t y = H - scissorTruncate(rect->min.y * toY) - h;
    backEnd->setScissor(x, y, w, h);
}
