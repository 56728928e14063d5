/*
 * Turns a fade duration into a signed rate that update integrates and clamps to 0..1: a 0.2 second
 * fade-in gives rate 5, so a dt of 0.1 adds 0.5.
 */
#include "engine/ui/widgets/CWidgetFader.h"

void CWidgetFader::fadeIn(float duration)
{
    if (duration > 0.0f) {
        rate = 1.0f / duration;
    } else {
        value = 1.0f;
        rate = 0.0f;
    }
}

void CWidgetFader::fadeOut(float duration)
{
    if (duration > 0.0f) {
        rate = -1.0f / duration;
    } else {
        value = 0.0f;
        rate = 0.0f;
    }
}

float CWidgetFader::update(float dt)
{
    value += rate * dt;
    if (value > 1.0f)
        value = 1.0f;
    else if (value < 0.0f)
        value = 0.0f;
    return value;
}

bool CWidgetFader::isFading() const
{
    const float target = rate > 0.0f ? 1.0f : 0.0f;
    return value != target;
}
