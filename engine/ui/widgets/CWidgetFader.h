#pragma once
// A widget's opacity and its fade: the value moves by the rate each second
// and stays within 0..1. The rate stays once the value reaches its bound,
// so a finished fade-in still has a positive rate. Widgets also keep these
// as plain members for their own fades and pulses.

class CWidgetFader {
public:
    float value = 0.0f;
    float rate = 0.0f; // per second: positive fading in, negative fading out

    void clear()
    {
        value = 0.0f;
        rate = 0.0f;
    }
    // Over the duration in seconds; 0 or less jumps to the end at once.
    void fadeIn(float duration);
    void fadeOut(float duration);
    // The new value.
    float update(float dt);
    // Whether the value still differs from where the rate leads (1 for a
    // positive rate, else 0): a fader jumped to 1 with rate 0 counts as fading.
    bool isFading() const;
};
