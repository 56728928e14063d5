// Pitch decay: the grid's cells found by range tests (points past the edges
// and NaN are outside), impacts, averages, resizes, the keyed save that
// recomputes cell sizes from the bounds, and the pitch entity's wipe.
#include "engine/core/math/paVector.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/pitch/CPitchDecayState.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(PitchDecayState, ANewGridCoversThePitch)
{
    CPitchDecayState d;
    float value = -1.0f;
    ASSERT_TRUE(d.getValue(vec2(0, 0), &value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_FLOAT_EQ(d.gridSize().x, 2.83f);
    EXPECT_FLOAT_EQ(d.gridSize().y, 14.06f);
    EXPECT_NEAR(d.cellSize().x, 0.283f, 1e-6f);
    EXPECT_NEAR(d.cellSize().y, 0.46866667f, 1e-5f);
    EXPECT_TRUE(d.isSound());
}

struct PointRow {
    const char* why;
    vec2 point;
    bool contained;
    bool inGrid;
    int32_t column, row;
};

TEST(PitchDecayState, PointsAndTheirCells)
{
    const PointRow rows[] = {
        {"the centre", vec2(0, 0), true, true, 10, 30},
        {"the far corner", vec2(2.83f, 14.06f), true, false, 0, 0},
        {"just outside in x", vec2(2.84f, 0), false, false, 0, 0},
        {"less than a cell below minX", vec2(-2.9f, 0), false, true, 0, 30},
        {"more than a cell below minX", vec2(-3.2f, 0), false, false, 0, 0},
        {"the near corner", vec2(-2.83f, -14.06f), true, true, 0, 0},
        {"NaN x", vec2(kNaN, 0), false, false, 0, 0},
        {"NaN z", vec2(0, kNaN), false, false, 0, 0},
        {"infinite", vec2(kInf, -kInf), false, false, 0, 0},
        {"huge", vec2(3e38f, 0), false, false, 0, 0},
    };
    CPitchDecayState d;
    for (const PointRow& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(d.isContained(row.point), row.contained);
        int32_t c = -1, r = -1;
        ASSERT_EQ(d.cellOf(row.point, &c, &r), row.inGrid);
        float value;
        EXPECT_EQ(d.getValue(row.point, &value), row.inGrid);
        if (row.inGrid) {
            EXPECT_EQ(c, row.column);
            EXPECT_EQ(r, row.row);
        }
        // The clamped read answers for every point, NaN included.
        (void)d.getClampedValue(row.point);
    }
}

TEST(PitchDecayState, ImpactRaisesOneCellAndReportsBeforeAndAfter)
{
    CPitchDecayState d;
    EXPECT_TRUE(d.impact(vec2(0, 0), 0.5f));
    EXPECT_EQ(d.cell(10, 30), 0.5f);
    float before = -1, after = -1;
    EXPECT_TRUE(d.impact(vec2(0, 0), 0.25f, &before, &after));
    EXPECT_EQ(before, 0.5f);
    EXPECT_EQ(after, 0.75f);
    const CPitchDecayState kept = d;
    EXPECT_FALSE(d.impact(vec2(3, 0), 0.5f));
    EXPECT_FALSE(d.impact(vec2(kNaN, kNaN), 0.5f));
    EXPECT_EQ(memcmp(&kept, &d, sizeof d), 0);
    const vec2 centre = d.cellCentre(10, 30);
    EXPECT_NEAR(centre.x, 0.1415f, 1e-5f);
    EXPECT_EQ(d.getClampedValue(vec2(0, 0)), 0.75f);
    d.cell(19, 59) = 9.0f;
    EXPECT_EQ(d.getClampedValue(vec2(100, 100)), 9.0f) << "outside reads the edge cell";
}

TEST(PitchDecayState, AverageDecayCapsEachCell)
{
    CPitchDecayState d;
    d.cell(3, 4) = 5.0f;
    const vec2 a = d.cellCentre(3, 4), b = d.cellCentre(4, 6);
    EXPECT_FLOAT_EQ(d.getAverageDecay(a, b, 1.0f), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(d.getAverageDecay(b, a, 1.0f), 1.0f / 6.0f) << "corners in either order";
    EXPECT_FLOAT_EQ(d.getAverageDecay(a, a, 2.0f), 2.0f);
    EXPECT_FLOAT_EQ(d.getAverageDecay(a, a, 10.0f), 5.0f);
}

struct ResizeRow {
    vec2 halfExtents;
    bool accepted;
};

TEST(PitchDecayState, ResizeKeepsCellsAndRefusesExtentsOfNoSize)
{
    const ResizeRow rows[] = {
        {vec2(-1.0f, -2.0f), true}, {vec2(1.0f, 2.0f), true}, {vec2(0.0f, 2.0f), false},
        {vec2(1.0f, -0.0f), false}, {vec2(kNaN, 1.0f), false}, {vec2(1.0f, kInf), false},
    };
    for (const ResizeRow& row : rows) {
        CPitchDecayState d;
        d.fill(3.0f);
        const CPitchDecayState before = d;
        EXPECT_EQ(d.resize(row.halfExtents), row.accepted);
        EXPECT_EQ(d.cell(5, 5), 3.0f);
        if (!row.accepted) {
            EXPECT_EQ(memcmp(&before, &d, sizeof d), 0);
            continue;
        }
        EXPECT_EQ(d.minX, -1.0f);
        EXPECT_EQ(d.maxX, 1.0f);
        EXPECT_EQ(d.minZ, -2.0f);
        EXPECT_EQ(d.maxZ, 2.0f);
        EXPECT_EQ(d.gridSize().x, row.halfExtents.x);
    }
}

TEST(PitchDecayState, FillFromBytesNeedsTheWholeGrid)
{
    std::vector<uint8_t> bytes(CPitchDecayState::kCells);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    CPitchDecayState d;
    EXPECT_FALSE(d.fillFromBytes(bytes.data(), uint32_t(bytes.size() - 1)));
    EXPECT_EQ(d.cell(1, 0), 0.0f);
    EXPECT_TRUE(d.fillFromBytes(bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(d.cell(1, 0), 1.0f);
    EXPECT_EQ(d.cell(0, 1), 20.0f);
    EXPECT_EQ(d.cell(19, 59), float(1199 % 256));
}

struct LoadRow {
    const char* why;
    int32_t floatIndex; // into the data area, in floats
    float value;
    bool loads;
};

TEST(PitchDecayState, SaveLoadsBackAndABadGridIsRefused)
{
    CPitchDecayState d;
    d.resize(vec2(3.0f, 15.0f));
    d.cell(7, 8) = 2.5f;
    const int32_t size = CPitchDecayState::getSaveSize();
    EXPECT_EQ(size, 6 + 24 + 4832 + 8);
    CDataBuffer buffer(size);
    d.save(&buffer, 0);
    CPitchDecayState back;
    ASSERT_TRUE(back.load(&buffer, 0));
    EXPECT_EQ(memcmp(&back, &d, sizeof d), 0);

    const int32_t data = 30;
    const LoadRow rows[] = {
        {"NaN minX", 1200, kNaN, false},
        {"infinite maxZ", 1203, kInf, false},
        {"no width", 1202, -3.0f, false},
        {"a stored cell size of zero is recomputed", 1204, 0.0f, true},
        {"a stored inverse of NaN is recomputed", 1207, kNaN, true},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.why);
        CDataBuffer damaged(size);
        memcpy(damaged.data, buffer.data, size_t(size));
        memcpy(damaged.data + data + row.floatIndex * 4, &row.value, 4);
        CPitchDecayState loaded;
        const CPitchDecayState before = loaded;
        EXPECT_EQ(loaded.load(&damaged, 0), row.loads);
        if (row.loads)
            EXPECT_EQ(memcmp(&loaded, &d, sizeof d), 0);
        else
            EXPECT_EQ(memcmp(&loaded, &before, sizeof d), 0);
    }
}

TEST(PitchEntity, WipeMakesTheNextStatesCurrent)
{
    CPitchEntity e;
    e.nextDecayState.cell(2, 3) = 4.0f;
    e.nextCrackState.crackAlpha.count = 3;
    e.nextCrackState.crackAlpha.values[1] = 0.5f;
    e.nextCrackState.changeIndex = 40;
    const int32_t applied = e.appliedCrackState.changeIndex;
    e.onWipe();
    EXPECT_EQ(memcmp(&e.appliedDecayState, &e.nextDecayState, sizeof e.appliedDecayState), 0);
    EXPECT_EQ(e.appliedCrackState.crackAlpha.count, 3);
    EXPECT_EQ(e.appliedCrackState.crackAlpha.values[1], 0.5f);
    EXPECT_EQ(e.appliedCrackState.changeIndex, applied + 1) << "counted, not copied";
}

class PitchDecayScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterCPitchDecayState(scope);
    }
};

TEST_F(PitchDecayScript, GridMethodsAndEntityViews)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local N, v = native, native.vec2
        local d = N.CPitchDecayState()
        assert(d:getValue(v(0, 0)) == 0 and d:getValue(v(2.83, 14.06)) == nil)
        assert(d:isContained(v(2.83, 14.06)) and not d:isContained(v(2.84, 0)))
        assert(d:impact(v(0, 0), 0.5) and not d:impact(v(3, 0), 0.5))
        assert(d:getValue(v(0, 0)) == 0.5)
        assert(math.abs(d.gridSize.x - 2.83) < 1e-6)
        d:fill(2)
        assert(d:getAverageDecay(v(-1, -1), v(1, 1), 1) == 1)
        local e = N.CPitchEntity()
        e.nextDecayState:fill(7)
        e:onWipe()
        assert(e.appliedDecayState:getValue(v(0, 0)) == 7)
        e.appliedDecayState = d
        assert(e.appliedDecayState:getValue(v(0, 0)) == 2)
    )"),
              "");
    for (const char* bad : {"native.CPitchDecayState():resize(native.vec2(0, 1))",
                            "native.CPitchDecayState():resize(native.vec2(0/0, 1))"}) {
        const std::string error = tvtest::runLua(L, bad);
        EXPECT_NE(error.find("finite and not zero"), std::string::npos) << error;
    }
}

} // namespace
