/*
 * Works out list movement with plain numbers and keeps no state. stepMenuSelection takes the
 * current window and returns the next one, using menuMaxStart and menuLastRow as its limits;
 * rowAtPoint finds a row by its height.
 */
#include "engine/ui/menus/paMenuSelection.h"

#include <algorithm>

int32_t menuMaxStart(int32_t count, int32_t displayCount) { return std::max(count - displayCount, 0); }

// 12 items in 5 rows give 4, 3 items give 2 and an empty list gives -1.
int32_t menuLastRow(int32_t count, int32_t displayCount) { return std::min(count, displayCount) - 1; }

paMenuWindow stepMenuSelection(int32_t start, int32_t highlight, int32_t count, int32_t displayCount, int32_t step,
                               bool wrap)
{
    // Sums at 64 bits: a script's step may be anywhere in the 32-bit range.
    const int64_t maxStart = menuMaxStart(count, displayCount);
    const int64_t lastRow = menuLastRow(count, displayCount);
    const int64_t s = start, h = highlight, d = step;
    // A branch that sets nothing, such as a step outwards without wrap, returns the selection
    // unchanged.
    paMenuWindow out{start, highlight};
    if (d > 0) {
        if (h + d <= lastRow) {
            out.highlight = int32_t(h + d);
        } else if (s == maxStart) {
            // A step too long for the list first stops on the last item; only a step that starts
            // there wraps.
            if (h != lastRow) {
                out.highlight = int32_t(lastRow);
            } else if (wrap) {
                out.start = 0;
                out.highlight = 0;
            }
        } else if (s + d <= maxStart) {
            out.start = int32_t(s + d);
        } else {
            out.start = int32_t(maxStart);
            // With 12 items in 5 rows, start 6, row 2 and step 3 give start 7 and row 4: item 8 to
            // item 11.
            out.highlight = int32_t(std::min(h + s + d - maxStart, lastRow));
        }
    } else {
        if (h + d >= 0) {
            out.highlight = int32_t(h + d);
        } else if (s == 0) {
            if (h != 0) {
                out.highlight = 0;
            } else if (wrap) {
                out.start = int32_t(maxStart);
                out.highlight = int32_t(lastRow);
            }
        } else if (s + d >= 0) {
            out.start = int32_t(s + d);
        } else {
            out.start = 0;
            out.highlight = int32_t(std::max(s + h + d, int64_t(0)));
        }
    }
    return out;
}

int32_t rowAtPoint(float px, float py, float left, float top, float width, float rowHeight, int32_t rows)
{
    if (px < left || py < top || px > left + width || py > top + float(rows) * rowHeight)
        return -1;
    float d = py - top;
    int32_t row = 1;
    // Bounded by the row count: rounding in the running difference must not
    // name a row past the last.
    while (d > rowHeight && row < rows) {
        // With rows of 30, a point 60 below the top is in row 2.
        d -= rowHeight;
        ++row;
    }
    return row;
}
