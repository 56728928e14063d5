// The assigner's solutions and the fitness ranges' scores, natively and from
// scripts, where the bad indices and costs are Lua errors.
#include "engine/core/math/geometry/CRange.h"
#include "game/fielding/capability/CAssigner.h"
#include "game/fielding/capability/CFitnessRange.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the assigner by filling a cost matrix from a list of cells, solving it and turning the
// returned row and column pairs into one column per row. Fixed cases compare those columns with
// known answers, while random matrices compare the total cost with an exhaustive search. Solving
// overwrites the costs with marks, which the fixed cases inspect and then solve again. The
// remaining tests repeat the example through Lua, provoke its argument errors and score values
// against fitness ranges.
struct AssignerCell {
    int32_t row, col;
    float cost;
};

// One matrix and its known answer. Cells may be left out, and expected has one entry per row, so
// it is empty for 0 rows and holds -1 for a row that gets no column.
struct AssignerCase {
    const char* label;
    int32_t rows, cols;
    std::vector<AssignerCell> cells; // 0-based
    std::vector<int32_t> expected;   // per row its column, -1 for none
};

// Builds, fills and solves an assigner; returns per row its column.
std::vector<int32_t> solveAssigner(const AssignerCase& c, std::vector<float>* costsAfter = nullptr,
                                   int32_t solves = 1)
{
    // Storage in 64-bit units gives the assigner 8-byte alignment. The division drops any
    // remainder, so sizeFor has to return a multiple of 8.
    std::unique_ptr<uint64_t[]> storage(new uint64_t[size_t(CAssigner::sizeFor(c.rows, c.cols)) / 8]);
    // The assigner lives inside storage, so the pointer is good until this function returns.
    CAssigner* a = CAssigner::initialise(storage.get(), c.rows, c.cols);
    for (const AssignerCell& cell : c.cells)
        a->addAssignment(cell.row, cell.col, cell.cost);
    std::vector<int32_t> byRow;
    for (int32_t s = 0; s < solves; ++s) {
        // Sized for the largest side allowed, whatever the case's own size; the first n entries
        // are the ones read.
        int32_t rowsOut[CAssigner::kMaxSide], colsOut[CAssigner::kMaxSide];
        const int32_t n = a->getAssignments(rowsOut, colsOut);
        // Starting from -1 on each solve marks the rows missing from the pairs, and makes the
        // returned columns those of the last solve.
        byRow.assign(size_t(c.rows), -1);
        for (int32_t i = 0; i < n; ++i)
            byRow[size_t(rowsOut[i])] = colsOut[i];
    }
    if (costsAfter)
        for (int32_t r = 0; r < c.rows; ++r)
            for (int32_t k = 0; k < c.cols; ++k)
                costsAfter->push_back(a->cost(r, k));
    return byRow;
}

std::vector<AssignerCell> fullAssignerMatrix(int32_t cols, std::initializer_list<float> costs)
{
    std::vector<AssignerCell> cells;
    int32_t i = 0;
    for (float v : costs) {
        // Costs are listed row by row: with 4 columns, entry 5 lands in row 1, column 1.
        cells.push_back({i / cols, i % cols, v});
        ++i;
    }
    return cells;
}

TEST(Assigner, SolvesForTheSmallestTotal)
{
    // In the 3 x 3 example the best total is 1 + 2 + 2 = 5; taking the tempting 0 in the middle
    // costs at least 6. In the row without costs, the largest given is 5, so its cells count as 6
    // and the total is 1 + 1 + 6 = 8. With no zero given, the answer is 3 + 6 + 6 = 15.
    const AssignerCase cases[] = {
        {"0 x 3 is empty", 0, 3, {}, {}},
        {"3 x 0 assigns nothing", 3, 0, {}, {-1, -1, -1}},
        {"the 3 x 3 example", 3, 3, fullAssignerMatrix(3, {4, 1, 3, 2, 0, 5, 3, 2, 2}), {1, 0, 2}},
        // Row 1 has no cost: its cells cost the largest given plus 1, and it
        // takes what is left.
        {"a row without costs", 3, 3,
         {{0, 0, 1}, {0, 1, 5}, {0, 2, 5}, {2, 0, 5}, {2, 1, 1}, {2, 2, 5}}, {0, 2, 1}},
        {"more columns than rows", 2, 4, fullAssignerMatrix(4, {3, 1, 1, 3, 3, 1, 2, 3}), {2, 1}},
        {"more rows than columns", 4, 2, fullAssignerMatrix(2, {5, 5, 1, 9, 9, 1, 5, 5}), {-1, 0, 1, -1}},
        // Needs the adjusting step: no zeros at the start.
        {"no zero given", 3, 3, fullAssignerMatrix(3, {3, 8, 11, 8, 10, 6, 11, 6, 9}), {0, 2, 1}},
    };
    for (const AssignerCase& c : cases) {
        std::vector<float> after;
        const std::vector<int32_t> byRow = solveAssigner(c, &after);
        EXPECT_EQ(byRow, c.expected) << c.label;
        // The costs now mark the assignment: 0 chosen, -1 not.
        for (int32_t r = 0; r < c.rows; ++r)
            for (int32_t k = 0; k < c.cols; ++k)
                EXPECT_EQ(after[size_t(r * c.cols + k)], byRow[size_t(r)] == k ? 0.0f : -1.0f) << c.label;
        // Solving the 0/-1 matrix again stars its zeros at once.
        EXPECT_EQ(solveAssigner(c, nullptr, 2), c.expected) << c.label << " solved twice";
    }
}

// A brute-force check over every permutation of a few 4 x 4 matrices.
TEST(Assigner, MatchesExhaustiveSearch)
{
    // A fixed seed gives the same 40 matrices on each run, so a failing trial number can be
    // reproduced.
    uint32_t seed = 12345;
    for (int trial = 0; trial < 40; ++trial) {
        AssignerCase c{"random", 4, 4, {}, {}};
        float m[16];
        for (int32_t i = 0; i < 16; ++i) {
            // Unsigned arithmetic wraps modulo 2 to the 32nd, so the overflow here is well
            // defined.
            seed = seed * 1664525u + 1013904223u;
            // Whole costs from 0 to 9 keep a total at 36 or less, which a float holds exactly; the
            // test for equality below depends on that.
            m[i] = float((seed >> 16) % 10);
            c.cells.push_back({i / 4, i % 4, m[i]});
        }
        const std::vector<int32_t> byRow = solveAssigner(c);
        float got = 0.0f;
        // The matrix is square and full, so each row should have a column; a -1 here would index
        // the wrong cell.
        for (int32_t r = 0; r < 4; ++r)
            got += m[r * 4 + byRow[size_t(r)]];
        // Must start in ascending order, since next_permutation stops after the last ordering.
        // From here it visits all 24.
        int32_t perm[4] = {0, 1, 2, 3};
        float best = 1e9f;
        do {
            const float total = m[perm[0]] + m[4 + perm[1]] + m[8 + perm[2]] + m[12 + perm[3]];
            best = total < best ? total : best;
        } while (std::next_permutation(perm, perm + 4));
        // Compares totals and not columns, because equal costs can allow several best assignments.
        EXPECT_EQ(got, best) << "trial " << trial;
    }
}

TEST(Assigner, ScriptsCheckTheirCellsAndCosts)
{
    tvtest::LuaState L(luaRegisterCAssigner);
    // The same matrix as the native example, with rows and columns counted from 1: columns 1, 0, 2
    // become 2, 1, 3.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local CAssigner = native.CAssigner
        local a = CAssigner(3, 3)
        local costs = {{4, 1, 3}, {2, 0, 5}, {3, 2, 2}}
        for r = 1, 3 do for c = 1, 3 do a:addAssignment(r, c, costs[r][c]) end end
        result = a:getAssignments()
        assert(result[1] == 2 and result[2] == 1 and result[3] == 3, "the example")
        again = a:getAssignments()
        assert(again[1] == 2 and again[2] == 1 and again[3] == 3, "solved twice")
        local empty = CAssigner(0, 4):getAssignments()
        assert(next(empty) == nil, "0 x n")
    )lua"),
              "");
    struct Bad {
        const char* code;
        const char* message;
    };
    // Cells are tried just outside each kind of bound. NaN needs its own case because it compares
    // false with any number, and 1e39 is finite as a Lua number but becomes infinite as a float.
    const Bad bad[] = {
        {"native.CAssigner(2, 2):addAssignment(0, 1, 1)", "cell (0, 1) is outside 1..2 and 1..2"},
        {"native.CAssigner(2, 2):addAssignment(1, 3, 1)", "cell (1, 3) is outside"},
        {"native.CAssigner(2, 2):addAssignment(3, 1, 1)", "cell (3, 1) is outside"},
        {"native.CAssigner(2, 2):addAssignment(1, 1, -0.5)", "at least 0"},
        {"native.CAssigner(2, 2):addAssignment(1, 1, 0/0)", "at least 0"},
        {"native.CAssigner(2, 2):addAssignment(1, 1, math.huge)", "at least 0"},
        {"native.CAssigner(2, 2):addAssignment(1, 1, 1e39)", "at least 0"},
        {"native.CAssigner(129, 1)", "rows must be a whole number from 0 to 128"},
        {"native.CAssigner(1, -1)", "cols must be a whole number from 0 to 128"},
        {"native.CAssigner(1.5, 1)", "rows must be"},
    };
    for (const Bad& b : bad) {
        const std::string error = tvtest::runLua(L, b.code);
        // Looks for part of the message, so an entry may give just its telling words. A script
        // that raised no error returns an empty string and fails here too.
        EXPECT_NE(error.find(b.message), std::string::npos) << b.code << ": " << error;
    }
}

TEST(FitnessRange, ScoresAgainstTheSweetSpot)
{
    // The outer numbers 0 and 10 bound the valid range, the inner 4 and 6 the sweet spot.
    const CFitnessRange r(0, 4, 6, 10);
    EXPECT_EQ(r.valid.average, 5.0f);
    EXPECT_EQ(r.sweetSpot.average, 5.0f);
    struct Case {
        float x, score;
    };
    // Below the sweet spot the score rises as (x - 0) / 4, so 2 gives 0.5; above it the score
    // falls as (10 - x) / 4, so 9 gives 0.25. These fractions are exact in binary, which allows
    // the equality check.
    const Case cases[] = {{-1, 0}, {0, 0}, {2, 0.5f}, {4, 1}, {5, 1}, {6, 1}, {9, 0.25f}, {10, 0}, {12, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(r.calculateValidWithSweetSpot(c.x), c.score) << c.x;
    // No ramp below the sweet spot: everything below it scores 0.
    const CFitnessRange sharp(4, 4, 6, 10);
    EXPECT_EQ(sharp.calculateValidWithSweetSpot(3.99f), 0.0f);
    EXPECT_EQ(sharp.calculateValidWithSweetSpot(-100.0f), 0.0f);
    // The bound itself belongs to the sweet spot, so a ramp of zero width still scores 1 here.
    EXPECT_EQ(sharp.calculateValidWithSweetSpot(4.0f), 1.0f);
}

TEST(FitnessRange, Scripts)
{
    tvtest::LuaState L(luaRegisterCRange, luaRegisterCFitnessRange);
    // The range 2 to 6 is 4 wide, so lerp(0.25) is 2 + 1 = 3 and rlerp(3) is 1 / 4. A score for 7
    // stops at 1. With a variance of 1, 6.25 lies 0.25 beyond the end and scores 0.75; with 0,
    // anything past the end, such as 7, scores 0.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local CFitnessRange, CRange = native.CFitnessRange, native.CRange
        local r = CFitnessRange(0, 4, 6, 10)
        assert(r:calculateValidWithSweetSpot(2) == 0.5 and r:calculateValidWithSweetSpot(9) == 0.25)
        assert(r.valid.max == 10 and r.sweetSpot.min == 4)
        local z = CFitnessRange()
        assert(z.valid.min == 0 and z.sweetSpot.max == 0)
        z.valid = CRange(1, 3)
        assert(z.valid.max == 3)
        local c = CRange(2, 6)
        assert(c:lerp(0.25) == 3 and c:rlerp(3) == 0.25 and c:calculateScore(7) == 1)
        assert(c:calculateVariantScore(7, 0) == 0 and c:calculateVariantScore(4, 0) == 1)
        assert(c:calculateVariantScore(6.25, 1) == 0.75)
    )lua"),
              "");
    // No arguments or four are accepted above; two are refused and not filled up with zeros.
    EXPECT_NE(tvtest::runLua(L, "native.CFitnessRange(1, 2)").find("number expected"), std::string::npos);
}

} // namespace
