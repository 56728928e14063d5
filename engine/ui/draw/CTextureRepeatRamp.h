#pragma once
// A value that ramps over a repeating cycle: `before` until `start`, from
// `from` to `to` between `start` and `end`, `to` from then until the cycle
// restarts at `period`. The texture widget's pulses (alpha) and grows
// (size about the centre) run on it.
struct CUIQuad;

class CTextureRepeatRamp {
public:
    bool active = false;
    float time = 0.0f; // seconds into the cycle
    float start = 0.0f, end = 0.0f, period = 0.0f;
    float before = 0.0f, from = 0.0f, to = 0.0f;

    void clear()
    {
        active = false;
        time = 0.0f;
    }
    void setup(float startTime, float endTime, float cyclePeriod, float beforeValue, float fromValue, float toValue);
    // Restarts the cycle too.
    void setActive(bool isActive)
    {
        active = isActive;
        time = 0.0f;
    }
    // The value at a time of the cycle.
    float valueAt(float t) const;
    // While active: steps the cycle by dt (back to 0, the overshoot dropped,
    // once it reaches the period) and sets the quad's alpha to the value /
    // grows the quad by the value about its centre. Inactive: nothing.
    void applyAlpha(float dt, CUIQuad& quad);
    void applyGrow(float dt, CUIQuad& quad);

private:
    float step(float dt);
};
