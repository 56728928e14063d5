#pragma once
// A strip of animation frames in one texture, laid out in `rows` rows of
// `columns` cells numbered row by row from the top left, stepped at a fixed
// period; it writes the current cell into the quad it draws with. A strip
// without cells (rows or columns below 1) stops and leaves the quad alone.
#include <cstdint>

struct CUIQuad;

class CFrameStepAnimation {
public:
    bool visible = false;
    bool playing = false;
    int32_t frame = 0;
    float timer = 0.0f;  // seconds to the next step
    float period = 0.0f; // seconds a frame
    bool loop = false;
    int32_t rows = 0;
    int32_t columns = 0;

    // Not visible, not playing.
    void clear()
    {
        visible = false;
        playing = false;
    }
    // From the first cell, one step a period; with `loop` back to the first
    // after the last, else staying on the last.
    void play(int32_t rowCount, int32_t columnCount, float seconds, bool looping, CUIQuad& quad);
    // One cell, still.
    void show(int32_t rowCount, int32_t columnCount, int32_t cell, CUIQuad& quad);
    // Steps while playing (an overshoot of the period is dropped), then puts
    // the current cell into the quad while visible.
    void update(float dt, CUIQuad& quad);

    // The cell count, 0 for a strip without cells.
    int64_t cellCount() const;
    // Cell f's place in the texture as the quad's uvRect.
    void setCell(int32_t cell, CUIQuad& quad) const;
};
