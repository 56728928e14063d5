#pragma once
// The movement rules of a scrolling list, kept apart from any widget so
// they can be checked on their own: a window of `displayCount` rows over
// `count` items, `start` the item in the first row, `highlight` the row
// within the window (-1: none).
#include <cstdint>

struct paMenuWindow {
    int32_t start;
    int32_t highlight;
};

// The greatest first item, max(count - displayCount, 0), and the last row
// the list fills, min(count, displayCount) - 1.
int32_t menuMaxStart(int32_t count, int32_t displayCount);
int32_t menuLastRow(int32_t count, int32_t displayCount);

// Moves the highlight by `step` items. Within the window only the
// highlight moves; past its edge the window scrolls by the step with the
// highlight staying on its row, as far as the list's end allows, and the
// rest of the step moves the highlight. At the first or last item, a step
// towards the outside wraps to the other end when `wrap` is set.
paMenuWindow stepMenuSelection(int32_t start, int32_t highlight, int32_t count, int32_t displayCount, int32_t step,
                               bool wrap);

// The 1-based row under (px, py) of `rows` rows of `rowHeight` from
// (left, top), `width` wide; -1 outside. A point on the line between two
// rows belongs to the upper one.
int32_t rowAtPoint(float px, float py, float left, float top, float width, float rowHeight, int32_t rows);
