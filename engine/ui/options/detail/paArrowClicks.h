#pragma once
// The click rule of a pair of left/right arrows: a click counts at the
// release that follows a press (the button state of the previous query),
// in the arrows' row, with a margin round each arrow's box; the left arrow
// wins where the two overlap. Outside: released in the row but on neither
// arrow, or outside the row.
struct paArrowClicks {
    bool outside;
    bool leftHit;
    bool rightHit;
};

struct paArrowClickRule {
    bool mouseWasDown = false;

    // Boxes [left, left + width] of each arrow, widened by margin; the row
    // [top, bottom].
    paArrowClicks query(float mx, float my, bool down, bool released, float top, float bottom, float leftX,
                        float rightX, float width, float margin)
    {
        paArrowClicks out{false, false, false};
        if (released && mouseWasDown) {
            out.outside = true;
            if (my >= top && my <= bottom) {
                out.rightHit = mx >= rightX - margin && mx <= rightX + width + margin;
                if (mx >= leftX - margin && mx <= leftX + width + margin) {
                    out.leftHit = true;
                    out.outside = false;
                } else {
                    out.outside = !out.rightHit;
                }
            }
        }
        mouseWasDown = down;
        return out;
    }
};
