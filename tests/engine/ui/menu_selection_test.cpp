// The list movement rules: stepMenuSelection against a model that says the
// rule in items rather than rows, and the row picking rule at its edges.
#include "engine/ui/menus/paMenuSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// The reference: the active item moves by the step, held at the list's
// ends, except that a step outwards from the first or last item wraps to
// the other end when asked (or changes nothing). The window stays while
// the new item is visible in it, else moves by the step as far as the list
// allows.
paMenuWindow referenceStep(int32_t start, int32_t highlight, int32_t count, int32_t rows, int32_t step, bool wrap)
{
    const int32_t maxStart = std::max(count - rows, 0), visible = std::min(count, rows);
    const int32_t active = start + highlight, last = count - 1;
    if (step > 0 && active == last)
        return wrap ? paMenuWindow{0, 0} : paMenuWindow{start, highlight};
    if (step < 0 && active == 0)
        return wrap ? paMenuWindow{maxStart, visible - 1} : paMenuWindow{start, highlight};
    const int32_t target = std::clamp(active + step, 0, last);
    int32_t newStart = start;
    if (target < start || target >= start + visible)
        newStart = std::clamp(start + step, 0, maxStart);
    return {newStart, target - newStart};
}

TEST(MenuSelection, MatchesModel)
{
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int32_t> counts(0, 40), rowCounts(1, 12), steps(-15, 15), coin(0, 1);
    int32_t compared = 0, wraps = 0, scrolls = 0;
    for (int run = 0; run < 2500; ++run) {
        const int32_t count = counts(random), rows = rowCounts(random);
        const bool wrap = coin(random) != 0;
        const int32_t maxStart = std::max(count - rows, 0), lastRow = std::min(count, rows) - 1;
        // A walk of steps from the first row, as a menu takes them.
        paMenuWindow at{0, count > 0 ? 0 : -1};
        for (int i = 0; i < 20; ++i) {
            const int32_t step = steps(random);
            const paMenuWindow next = stepMenuSelection(at.start, at.highlight, count, rows, step, wrap);
            // Formatted only when a check fails.
            const auto where = [&] {
                return testing::Message() << "count " << count << ", rows " << rows << ", wrap " << wrap << ", ("
                                          << at.start << ", " << at.highlight << ") + " << step;
            };
            ASSERT_GE(next.highlight, -1) << where();
            ASSERT_LT(next.highlight, rows) << "the row faders exist for the visible rows only" << where();
            if (count == 0) {
                // An empty list has one place: the first row of item 0,
                // which the derived menu does not draw.
                ASSERT_EQ(next.start, 0) << where();
                at = next;
                continue;
            }
            const paMenuWindow expected = referenceStep(at.start, at.highlight, count, rows, step, wrap);
            ASSERT_EQ(next.start, expected.start) << where();
            ASSERT_EQ(next.highlight, expected.highlight) << where();
            ASSERT_GE(next.start, 0) << where();
            ASSERT_LE(next.start, maxStart) << where();
            ASSERT_GE(next.highlight, 0) << where();
            ASSERT_LE(next.highlight, lastRow) << where();
            ++compared;
            wraps += (next.start + next.highlight == 0 && at.start + at.highlight == count - 1 && step > 0 &&
                      count > 1);
            scrolls += next.start != at.start;
            at = next;
        }
    }
    // The sample reaches the interesting cases, not only moves inside a window.
    EXPECT_GT(compared, 40000);
    EXPECT_GT(wraps, 100);
    EXPECT_GT(scrolls, 5000);
}

TEST(MenuSelection, WorkedRows)
{
    struct Case {
        int32_t start, highlight, count, rows, step;
        bool wrap;
        paMenuWindow expected;
    };
    const Case cases[] = {
        {15, 9, 25, 10, 1, true, {0, 0}},    // the last item wraps to the first
        {15, 9, 25, 10, 1, false, {15, 9}},  // or stays
        {10, 9, 25, 10, 10, false, {15, 9}}, // the window ends at the list's end, on the last item
        {0, 0, 25, 10, -1, true, {15, 9}},   // the first wraps to the last
        {0, 0, 25, 10, -1, false, {0, 0}},
        {0, 9, 25, 10, 1, false, {1, 9}},    // scrolls with the highlight on its row
        {0, 5, 25, 10, 6, false, {6, 5}},    // by the whole step, not just far enough
        {15, 2, 25, 10, 1, false, {15, 3}},  // inside the window only the highlight moves
        {14, 9, 25, 10, 5, false, {15, 9}},  // the rest of the step goes to the highlight, held at the end
        {15, 5, 25, 10, 7, false, {15, 9}},  // at the window's end: to the last row
        {3, 0, 25, 10, -5, false, {0, 0}},   // held at the top
        {0, 2, 3, 10, 5, false, {0, 2}},     // a short list: the last row is its last item
        {0, 2, 3, 10, 5, true, {0, 0}},
    };
    for (const Case& c : cases) {
        const paMenuWindow got = stepMenuSelection(c.start, c.highlight, c.count, c.rows, c.step, c.wrap);
        EXPECT_EQ(got.start, c.expected.start) << c.start << "," << c.highlight << " + " << c.step;
        EXPECT_EQ(got.highlight, c.expected.highlight) << c.start << "," << c.highlight << " + " << c.step;
    }
}

TEST(MenuSelection, ExtremeStepsStayInTheList)
{
    for (const int32_t step : {INT32_MAX, INT32_MIN, INT32_MAX - 3, INT32_MIN + 1}) {
        const paMenuWindow got = stepMenuSelection(7, 4, 25, 10, step, false);
        EXPECT_EQ(got.start, step > 0 ? 15 : 0) << step;
        EXPECT_EQ(got.highlight, step > 0 ? 9 : 0) << step;
    }
}

// Rows of 30 from y 100, 200 wide from x 50, three of them: edges at ±0.5.
TEST(MenuSelection, RowAtPointEdges)
{
    struct Case {
        float x, y;
        int32_t row;
    };
    const Case cases[] = {
        {50, 100, 1},   {49.5f, 100, -1}, {250, 100, 1},  {250.5f, 110, -1}, {60, 99.5f, -1},
        {60, 130, 1},   {60, 130.5f, 2},  {60, 160, 2},   {60, 160.5f, 3},    {60, 190, 3},
        {60, 190.5f, -1}, // past the last visible row
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowAtPoint(c.x, c.y, 50, 100, 200, 30, 3), c.row) << c.x << "," << c.y;
    // No rows at all: only the top line itself, and that as row 1.
    EXPECT_EQ(rowAtPoint(60, 100.5f, 50, 100, 200, 30, 0), -1);
}

} // namespace
