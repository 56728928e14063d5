/*
 * Advances a cycle clock and turns its time into a value that replaces a quad's alpha or is added
 * to its size. Both apply calls move the same clock through step, so using both on one ramp
 * advances it twice.
 */
#include "engine/ui/draw/CTextureRepeatRamp.h"

#include "engine/ui/draw/CUIQuad.h"

void CTextureRepeatRamp::setup(float startTime, float endTime, float cyclePeriod, float beforeValue, float fromValue,
                               float toValue)
{
    start = startTime;
    end = endTime;
    period = cyclePeriod;
    before = beforeValue;
    from = fromValue;
    to = toValue;
}

float CTextureRepeatRamp::valueAt(float t) const
{
    if (t < start)
        return before;
    // Reached first, so an empty ramp (end at start) never divides by zero.
    if (t >= end)
        return to;
    // With start 1, end 3, from 0 and to 1, time 2 gives 0.5.
    return from + (to - from) * (t - start) / (end - start);
}

float CTextureRepeatRamp::step(float dt)
{
    time += dt;
    if (period <= time)
        time = 0.0f;
    return valueAt(time);
}

void CTextureRepeatRamp::applyAlpha(float dt, CUIQuad& quad)
{
    if (active)
        quad.alpha = step(dt);
}

void CTextureRepeatRamp::applyGrow(float dt, CUIQuad& quad)
{
    if (!active)
        return;
    const float v = step(dt);
    // The value adds to the size as passed in, so the caller must reset the quad before each call
    // or the growth accumulates. A value of 10 moves the corner back by 5.
    quad.w += v;
    quad.h += v;
    quad.x -= v * 0.5f;
    quad.y -= v * 0.5f;
}
