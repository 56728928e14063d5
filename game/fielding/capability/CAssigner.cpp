/*
 * Pairs rows with columns, each used at most once, for the smallest total cost. addAssignment
 * fills the matrix stored right behind the object; getAssignments copies it into a work block,
 * runs assignerSolve and writes the outcome back over the costs. The solver stars zeros as its
 * current pairing, primes further zeros as candidates, and gains one star per round through
 * assignerAugment, with assignerAdjust making new zeros when none is uncovered. The Lua functions
 * at the end turn 1-based cells into 0-based ones and raise script errors before the fatal checks
 * can be reached.
 */
#include "game/fielding/capability/CAssigner.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>
#include <cstring>
#include <new>

int32_t CAssigner::sizeFor(int32_t rows, int32_t cols)
{
    if (rows < 0 || rows > kMaxSide || cols < 0 || cols > kMaxSide)
        paFatal("CAssigner: %d x %d is outside 0 to %d each way", rows, cols, kMaxSide);
    // A 3 x 4 matrix needs 8 + 48 = 56 bytes; 56 + 15 = 71, and clearing the low four bits gives
    // 64. The limit on each side also keeps this product far from overflowing.
    return (8 + 4 * rows * cols + 15) & ~15;
}

CAssigner* CAssigner::initialise(void* storage, int32_t rows, int32_t cols)
{
    // Called for its range check alone. The caller must already have provided storage of the size
    // it returns.
    sizeFor(rows, cols);
    // The defaulted constructor leaves both counts unset, so they are assigned before anything
    // reads them.
    CAssigner* assigner = new (storage) CAssigner();
    assigner->m_rows = rows;
    assigner->m_cols = cols;
    float* c = assigner->costs();
    for (int32_t i = 0; i < rows * cols; ++i)
        c[i] = kNoCost;
    return assigner;
}

float CAssigner::cost(int32_t row, int32_t col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        paFatal("CAssigner: cell (%d, %d) is outside %d x %d", row, col, m_rows, m_cols);
    // Cells lie row by row: in a matrix with 4 columns, cell (1, 2) is element 1 * 4 + 2 = 6.
    return costs()[row * m_cols + col];
}

void CAssigner::addAssignment(int32_t row, int32_t col, float value)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        paFatal("CAssigner: cell (%d, %d) is outside %d x %d", row, col, m_rows, m_cols);
    // The solver has no row reduction and starts from the zeros it is given:
    // it relies on every cost being at least 0.
    if (!(value >= 0.0f) || !std::isfinite(value))
        paFatal("CAssigner: cost %f is not a finite number of at least 0", double(value));
    // A second call for the same cell replaces its cost; nothing is summed.
    costs()[row * m_cols + col] = value;
}

namespace {

// A star marks a zero in the current pairing, with at most one in a row and one in a column. A
// prime marks a zero that could replace a star.
enum : int8_t { kAssignerNone = 0, kAssignerStar = 1, kAssignerPrime = 2 };

// The working area of one solve. The working costs are doubles: the
// adjustments add to covered cells, which in single precision can pass the
// largest float when the given costs come near it.
struct AssignerWork {
    int32_t rows, cols;
    double* c;
    int8_t* mask;
    bool* rowCover;
    bool* colCover;
    int32_t* path; // (row, col) pairs
    int32_t pathLength;

    double& at(int32_t r, int32_t k) { return c[r * cols + k]; }
    int8_t& maskAt(int32_t r, int32_t k) { return mask[r * cols + k]; }

    // Keeps the path from taking a cell twice, which also bounds its length by the number of
    // cells.
    bool onPath(int32_t r, int32_t k) const
    {
        for (int32_t i = 0; i < pathLength; ++i)
            if (path[2 * i] == r && path[2 * i + 1] == k)
                return true;
        return false;
    }
    // The first star of a row in column order, -1 when none.
    int32_t starInRow(int32_t r)
    {
        for (int32_t k = 0; k < cols; ++k)
            if (maskAt(r, k) == kAssignerStar)
                return k;
        return -1;
    }
    void append(int32_t r, int32_t k)
    {
        path[2 * pathLength] = r;
        path[2 * pathLength + 1] = k;
        ++pathLength;
    }
};

// Step 3: covers the starred columns; true when enough are starred.
bool assignerCoverStarredColumns(AssignerWork& w)
{
    // Counts columns holding a star, hence the break after the first one. Covers are only ever set
    // here, so they must be clear on entry: the initial memset and assignerAugment see to that.
    int32_t stars = 0;
    for (int32_t k = 0; k < w.cols; ++k) {
        for (int32_t r = 0; r < w.rows; ++r) {
            if (w.maskAt(r, k) == kAssignerStar) {
                w.colCover[k] = true;
                ++stars;
                break;
            }
        }
    }
    // The shorter side limits the pairing: a 3 x 5 matrix is done with 3 stars, leaving two
    // columns unused.
    const int32_t needed = w.rows < w.cols ? w.rows : w.cols;
    return stars >= needed;
}

// Step 5: the alternating path from the prime at (r, k), flipped.
void assignerAugment(AssignerWork& w, int32_t r, int32_t k)
{
    // From a prime the path goes to the star in the same column, then to the prime in that star's
    // row, and so on until a column has no star. It therefore starts and ends on a prime.
    w.pathLength = 0;
    w.append(r, k);
    for (;;) {
        const int32_t col = w.path[2 * (w.pathLength - 1) + 1];
        int32_t starRow = -1;
        for (int32_t i = 0; i < w.rows; ++i) {
            if (w.maskAt(i, col) == kAssignerStar && !w.onPath(i, col)) {
                starRow = i;
                break;
            }
        }
        if (starRow < 0)
            break;
        w.append(starRow, col);
        int32_t primeCol = -1;
        for (int32_t j = 0; j < w.cols; ++j) {
            if (w.maskAt(starRow, j) == kAssignerPrime && !w.onPath(starRow, j)) {
                primeCol = j;
                break;
            }
        }
        // Every starred row on the path was covered through its prime.
        if (primeCol < 0)
            paFatal("CAssigner: a starred row on the path has no prime");
        w.append(starRow, primeCol);
    }
    // Flipping gains exactly one star: prime, star, prime becomes star, none, star. Rows and
    // columns still hold at most one star each.
    for (int32_t i = 0; i < w.pathLength; ++i) {
        int8_t& m = w.maskAt(w.path[2 * i], w.path[2 * i + 1]);
        m = m == kAssignerStar ? kAssignerNone : kAssignerStar;
    }
    // Primes off the path and all covers belong to the finished round. Left in place, they would
    // mislead the next search.
    for (int32_t i = 0; i < w.rows * w.cols; ++i)
        if (w.mask[i] == kAssignerPrime)
            w.mask[i] = kAssignerNone;
    memset(w.rowCover, 0, size_t(w.rows));
    memset(w.colCover, 0, size_t(w.cols));
}

// Step 6: moves the smallest uncovered value from the uncovered cells to the
// doubly covered ones.
void assignerAdjust(AssignerWork& w)
{
    // This is called only when no uncovered zero is left, so the smallest uncovered value is above
    // 0 and subtracting it creates at least one new zero.
    double m = 0.0;
    bool found = false;
    for (int32_t r = 0; r < w.rows; ++r) {
        if (w.rowCover[r])
            continue;
        for (int32_t k = 0; k < w.cols; ++k) {
            const double v = w.at(r, k);
            if (!w.colCover[k] && v != 0.0 && (!found || v < m)) {
                m = v;
                found = true;
            }
        }
    }
    // With m = 2, an uncovered 5 becomes 3 and a doubly covered 0 becomes 2. A cell covered only
    // by its row gains 2 and loses it again, so starred and primed zeros there stay exactly 0.
    for (int32_t r = 0; r < w.rows; ++r)
        for (int32_t k = 0; k < w.cols; ++k) {
            if (w.rowCover[r])
                w.at(r, k) += m;
            if (!w.colCover[k])
                w.at(r, k) -= m;
        }
}

void assignerSolve(AssignerWork& w)
{
    // Greedy start: a zero is starred if neither its row nor its column has a star yet. The more
    // pairs this finds, the fewer rounds follow.
    for (int32_t r = 0; r < w.rows; ++r)
        for (int32_t k = 0; k < w.cols; ++k)
            if (w.at(r, k) == 0.0 && w.starInRow(r) < 0) {
                bool columnStarred = false;
                for (int32_t i = 0; i < w.rows && !columnStarred; ++i)
                    columnStarred = w.maskAt(i, k) == kAssignerStar;
                if (!columnStarred)
                    w.maskAt(r, k) = kAssignerStar;
            }
    while (!assignerCoverStarredColumns(w)) {
        // Step 4, repeated until a prime has no star in its row.
        for (;;) {
            // Finds the first uncovered zero in row order; zr turning non-negative ends the outer
            // loop.
            int32_t zr = -1, zk = -1;
            for (int32_t r = 0; r < w.rows && zr < 0; ++r) {
                if (w.rowCover[r])
                    continue;
                for (int32_t k = 0; k < w.cols; ++k)
                    if (!w.colCover[k] && w.at(r, k) == 0.0) {
                        zr = r;
                        zk = k;
                        break;
                    }
            }
            // The covers stay as they are, so the next search finds the zero just made.
            if (zr < 0) {
                assignerAdjust(w);
                continue;
            }
            w.maskAt(zr, zk) = kAssignerPrime;
            const int32_t star = w.starInRow(zr);
            if (star >= 0) {
                // Covering the row keeps its star covered while freeing the star's column for the
                // search. The prime left in this row is what assignerAugment later follows from
                // that star.
                w.rowCover[zr] = true;
                w.colCover[star] = false;
                continue;
            }
            // The row has no star, so the pairing can grow; the break goes back to counting
            // starred columns.
            assignerAugment(w, zr, zk);
            break;
        }
    }
}

} // namespace

int32_t CAssigner::getAssignments(int32_t* rowsOut, int32_t* colsOut)
{
    const int32_t cells = m_rows * m_cols;
    if (cells == 0)
        return 0;
    // One block: costs, path, mask, row and column covers.
    const int32_t bytes = cells * 8 + (2 * cells + 2) * 4 + cells + m_rows + m_cols;
    // The parts are ordered by falling alignment: doubles, 4-byte integers, then single bytes. The
    // path has room for cells + 1 pairs. For 2 x 3 that makes 48 + 56 + 6 + 2 + 3 = 115 bytes.
    char* block = static_cast<char*>(paAllocAligned(bytes, 16));
    AssignerWork w;
    w.rows = m_rows;
    w.cols = m_cols;
    w.c = reinterpret_cast<double*>(block);
    w.path = reinterpret_cast<int32_t*>(block + cells * 8);
    w.mask = reinterpret_cast<int8_t*>(block + cells * 8 + (2 * cells + 2) * 4);
    w.rowCover = reinterpret_cast<bool*>(w.mask + cells);
    w.colCover = w.rowCover + m_rows;
    w.pathLength = 0;
    // One call clears the mask and both cover arrays, which works only because they lie next to
    // each other in this order.
    memset(w.mask, 0, size_t(cells + m_rows + m_cols));

    float* given = costs();
    // Missing costs become the largest given cost plus 1: if the dearest given pairing is 7, a gap
    // counts as 8. With nothing given, each cell costs 1.
    float big = 0.0f;
    for (int32_t i = 0; i < cells; ++i)
        if (given[i] != kNoCost && given[i] > big)
            big = given[i];
    for (int32_t i = 0; i < cells; ++i)
        w.c[i] = given[i] == kNoCost ? double(big) + 1.0 : double(given[i]);

    assignerSolve(w);

    int32_t count = 0;
    for (int32_t r = 0; r < m_rows; ++r)
        for (int32_t k = 0; k < m_cols; ++k) {
            const bool chosen = w.maskAt(r, k) == kAssignerStar;
            // The chosen zeros share no row or column, so a second solve stars them all in its
            // greedy start and finishes at once. The -1 cells are never starred there because they
            // are not 0.
            given[r * m_cols + k] = chosen ? 0.0f : -1.0f;
            if (chosen) {
                rowsOut[count] = r;
                colsOut[count] = k;
                ++count;
            }
        }
    paFree(block);
    return count;
}

// ---------------------------------------------------------------- Lua class "CAssigner"

paLuaClassInfo g_CAssignerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAssigner, g_CAssignerRegistration);

namespace {

// CAssigner(rows, cols): the counts decide the instance's size.
int32_t assignerSide(lua_State* L, int index, const char* what)
{
    const lua_Number n = luaL_checknumber(L, index);
    // Written as a negated test so that NaN is refused too.
    if (!(n >= 0.0 && n <= double(CAssigner::kMaxSide) && n == std::floor(n)))
        luaL_error(L, "CAssigner: %s must be a whole number from 0 to %d (got %f)", what, CAssigner::kMaxSide,
                   double(n));
    return int32_t(n);
}
int assignerInstanceSize(lua_State* L, const paLuaClassInfo*, int)
{
    // The size and the construction read the same two arguments, so the storage always fits the
    // matrix built in it.
    return CAssigner::sizeFor(assignerSide(L, 2, "rows"), assignerSide(L, 3, "cols"));
}
void assignerConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    CAssigner::initialise(storage, assignerSide(L, 2, "rows"), assignerSide(L, 3, "cols"));
    luaMarkInstanceOwned(L, instance);
}
// Nothing to free: the costs live inside the instance, and the work block is freed within
// getAssignments.
void assignerRelease(const paLuaClassInfo*, void*) {}

// addAssignment(row, col, cost): 1-based cells; the checks the solver relies on.
void assignerAddLua(CAssigner& assigner, lua_State* L, paLuaInteger row, paLuaInteger col, double cost)
{
    if (row.value < 1 || row.value > assigner.rows() || col.value < 1 || col.value > assigner.cols())
        luaL_error(L, "CAssigner:addAssignment: cell (%d, %d) is outside 1..%d and 1..%d", int(row.value),
                   int(col.value), assigner.rows(), assigner.cols());
    // Narrowed before the check, so a number too large for a float shows up as infinity and is
    // refused.
    const float value = float(cost);
    if (!(value >= 0.0f) || !std::isfinite(value))
        luaL_error(L, "CAssigner:addAssignment: the cost must be a finite number of at least 0 (got %f)", cost);
    assigner.addAssignment(int32_t(row.value - 1), int32_t(col.value - 1), value);
}

// getAssignments(): {row = col, ...}, 1-based.
paLuaPushed assignerGetLua(CAssigner& assigner, lua_State* L)
{
    // The pairs never outnumber the shorter side, so kMaxSide entries are enough.
    int32_t rowsOut[CAssigner::kMaxSide];
    int32_t colsOut[CAssigner::kMaxSide];
    const int32_t count = assigner.getAssignments(rowsOut, colsOut);
    // The 0-based pair (0, 2) becomes t[1] = 3. Rows left without a column have no key, while a
    // row paired at a cost never given does appear.
    lua_createtable(L, 0, count);
    for (int32_t i = 0; i < count; ++i) {
        lua_pushinteger(L, colsOut[i] + 1);
        lua_rawseti(L, -2, rowsOut[i] + 1);
    }
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCAssigner(paLuaTableScope& scope)
{
    luaBeginClass<CAssigner>(scope, "CAssigner")
        .ownedConstructor(assignerConstruct, 2, assignerInstanceSize, assignerRelease)
        .method("addAssignment", &assignerAddLua)
        .method("getAssignments", &assignerGetLua);
}
