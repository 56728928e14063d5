#pragma once
// A short push of a widget along x or y and back: out to the peak at the
// rate, then (at once with auto-return, else once resumed or cancelled)
// back to rest, where it ends. A bump started while another runs goes on
// from the current offset.

class CWidgetBump {
public:
    bool active = false;
    bool autoReturn = false;
    bool horizontal = false; // along x; false: along y
    bool held = false;       // waiting at the peak
    bool positive = false;   // the amplitude was positive
    float offset = 0.0f;     // from the rest position, 0..peak
    float peak = 0.0f;       // absolute amplitude in virtual pixels
    float rate = 0.0f;       // virtual pixels a second: positive going out, negative coming back

    // The amplitude's sign gives the direction. A duration of 0 or less
    // makes each half a jump: to the peak on the next update, back to rest
    // on the one after (unless held).
    void start(bool horizontal, bool autoReturn, float amplitude, float duration);
    void update(float dt);
    // Adds the signed offset to x or y while the bump is active.
    void apply(float& x, float& y) const;
    void resume() { held = false; }
    // Turns a bump that is still going out back at once.
    void cancel();
    void clear() { *this = CWidgetBump(); }
};
