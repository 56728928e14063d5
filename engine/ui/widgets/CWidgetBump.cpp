#include "engine/ui/widgets/CWidgetBump.h"

#include <cfloat>
#include <limits>

void CWidgetBump::start(bool horizontalBump, bool autoReturnBump, float amplitude, float duration)
{
    active = true;
    held = false;
    horizontal = horizontalBump;
    autoReturn = autoReturnBump;
    positive = amplitude > 0.0f;
    peak = amplitude < 0.0f ? -amplitude : amplitude;
    // An infinite rate marks the jump: it never meets dt in a product, which
    // would give a NaN for dt 0 (and 0 / 0 for a zero amplitude).
    rate = duration > 0.0f ? peak / duration : std::numeric_limits<float>::infinity();
}

void CWidgetBump::update(float dt)
{
    if (!active || held)
        return;
    if (rate > FLT_MAX || rate < -FLT_MAX)
        offset = rate > 0.0f ? peak : 0.0f;
    else
        offset += rate * dt;
    if (rate > 0.0f && offset >= peak) {
        offset = peak;
        rate = -rate;
        held = !autoReturn;
    }
    if (rate <= 0.0f && offset <= 0.0f) {
        offset = 0.0f;
        active = false;
    }
}

void CWidgetBump::apply(float& x, float& y) const
{
    if (!active)
        return;
    const float signedOffset = positive ? offset : -offset;
    if (horizontal)
        x += signedOffset;
    else
        y += signedOffset;
}

void CWidgetBump::cancel()
{
    held = false;
    if (rate > 0.0f)
        rate = -rate;
}
