#pragma once
// The assignment problem for the fielding scripts: a cost for each pairing
// of a row (say a fielder) with a column (a job), solved for the smallest
// total by Munkres' method. An instance is its size followed by its costs,
// filled once and solved once; solving leaves 0 on each chosen pairing and
// -1 elsewhere, so solving again gives the same answer.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAssigner {
public:
    // A cost not given: such pairings are allowed but dearer than any given one.
    static constexpr float kNoCost = 3.4028235e38f;
    // Rows and columns each: the solver's time grows with the cube of the
    // side, and nothing it assigns (players, places) comes in larger numbers.
    static constexpr int32_t kMaxSide = 128;

    // 8 + 4 rows cols bytes, rounded up to 16. Rows and cols from 0 to kMaxSide.
    static int32_t sizeFor(int32_t rows, int32_t cols);
    // Builds an assigner with every cost kNoCost in sizeFor(rows, cols) bytes.
    static CAssigner* initialise(void* storage, int32_t rows, int32_t cols);

    int32_t rows() const { return m_rows; }
    int32_t cols() const { return m_cols; }
    // 0-based; indices outside the matrix are a fatal stop (scripts' indices
    // are checked before they come here), as is a cost below 0 or not finite.
    float cost(int32_t row, int32_t col) const;
    void addAssignment(int32_t row, int32_t col, float cost);

    // Solves the costs as they stand and overwrites them with 0 (chosen) and
    // -1. Writes the chosen pairings in row-major order, 0-based, into
    // rowsOut and colsOut (room for the smaller of rows and cols each) and
    // returns their count. The working area comes from the engine's
    // allocator.
    int32_t getAssignments(int32_t* rowsOut, int32_t* colsOut);

private:
    CAssigner() = default;
    float* costs() { return reinterpret_cast<float*>(this + 1); }
    const float* costs() const { return reinterpret_cast<const float*>(this + 1); }

    int32_t m_rows;
    int32_t m_cols;
};

static_assert(sizeof(CAssigner) == 8, "the costs follow the two counts");

PA_LUA_CLASS(CAssigner, g_CAssignerClassInfo);
extern int32_t g_CAssignerRegistration;
void luaRegisterCAssigner(paLuaTableScope& scope);
