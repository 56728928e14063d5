/*
 * Steps a frame index through a grid of texture cells and writes the cell's rectangle into a
 * quad's uvRect. play and show set up the grid and the cell to start from, and update counts the
 * timer down and advances the index. All three write the quad through setCell, which ignores an
 * index outside the grid.
 */
#include "engine/ui/draw/CFrameStepAnimation.h"

#include "engine/ui/draw/CUIQuad.h"

#include <algorithm>

int64_t CFrameStepAnimation::cellCount() const
{
    // Capped where a frame number can still count to it.
    return rows > 0 && columns > 0 ? std::min(int64_t(rows) * columns, int64_t(INT32_MAX)) : 0;
}

void CFrameStepAnimation::setCell(int32_t cell, CUIQuad& quad) const
{
    // A cell outside the strip (or a strip without cells) changes nothing.
    if (cell < 0 || cell >= cellCount())
        return;
    const int32_t column = cell % columns, row = cell / columns;
    const float across = float(columns), down = float(rows);
    quad.uvRect[0] = float(column) / across;
    quad.uvRect[1] = float(row) / down;
    // The size is the difference of two edges, each computed as the neighbour computes its own:
    // with 4 columns, column 1 gets left 0.25 and width 0.25.
    quad.uvRect[2] = float(column + 1) / across - float(column) / across;
    quad.uvRect[3] = float(row + 1) / down - float(row) / down;
}

void CFrameStepAnimation::play(int32_t rowCount, int32_t columnCount, float seconds, bool looping, CUIQuad& quad)
{
    loop = looping;
    timer = period = seconds;
    rows = rowCount;
    columns = columnCount;
    frame = 0;
    visible = cellCount() > 0;
    playing = visible;
    setCell(0, quad);
}

void CFrameStepAnimation::show(int32_t rowCount, int32_t columnCount, int32_t cell, CUIQuad& quad)
{
    frame = cell;
    rows = rowCount;
    columns = columnCount;
    visible = cellCount() > 0;
    playing = false;
    setCell(cell, quad);
}

void CFrameStepAnimation::update(float dt, CUIQuad& quad)
{
    if (playing) {
        timer -= dt;
        if (timer <= 0.0f) {
            const int64_t cells = cellCount();
            // With 3 cells the third expiry counts to 3, which wraps to 0 or is pulled back to 2,
            // so the last cell also gets a full period.
            if (++frame >= cells) {
                if (loop) {
                    frame = 0;
                } else {
                    frame = int32_t(cells - 1);
                    playing = false;
                }
            }
            timer = period;
        }
    }
    if (visible)
        setCell(frame, quad);
}
