// Pitch cracks: tent alphas, shifted points, the vertex limit, queries,
// impacts (including data that names vertices the state lacks), animation,
// the keyed save, and the impact data's network form.
#include "engine/core/math/paVector.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "game/rules/pitch/CPitchCracks.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/marshal_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Crack = CPitchCracksShape::CrackInput;

std::vector<vec2> line(int32_t n, float x0 = 0.0f, float z = 0.0f, float step = 0.1f)
{
    std::vector<vec2> points;
    for (int32_t i = 0; i < n; ++i)
        points.push_back(vec2(x0 + step * float(i), z));
    return points;
}

struct TentRow {
    int32_t points;
    std::vector<float> alphas; // at opacity 1
};

TEST(PitchCracksShape, AlphasFormATentPeakingAtTheMiddleVertex)
{
    const TentRow rows[] = {
        {2, {0.5f, 1.0f}},
        {3, {0.5f, 1.0f, 0.5f}},
        {4, {1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 2.0f / 3.0f}},
    };
    for (const TentRow& row : rows) {
        SCOPED_TRACE(row.points);
        const std::vector<vec2> points = line(row.points);
        const Crack crack{points.data(), row.points, 1.0f};
        CPitchCracksShape shape;
        shape.rebuild(&crack, 1);
        ASSERT_EQ(shape.vertexCount(), row.points);
        ASSERT_EQ(shape.alphaCount(), row.points);
        for (int32_t k = 0; k < row.points; ++k)
            EXPECT_NEAR(shape.alpha(k), row.alphas[size_t(k)], 1e-6f) << k;
        EXPECT_TRUE(shape.rebuilt);
    }
}

TEST(PitchCracksShape, PointsCloserThanOneCentimetreAreShifted)
{
    const vec2 points[] = {vec2(1.0f, 1.0f), vec2(1.005f, 1.0f), vec2(1.5f, 1.0f)};
    const Crack crack{points, 3, 1.0f};
    CPitchCracksShape shape;
    shape.rebuild(&crack, 1);
    EXPECT_FLOAT_EQ(shape.vertex(0).x, 1.0f);
    EXPECT_FLOAT_EQ(shape.vertex(1).x, 1.105f);
    EXPECT_FLOAT_EQ(shape.vertex(1).y, 1.1f);
    EXPECT_FLOAT_EQ(shape.vertex(2).x, 1.5f);
}

struct LimitRow {
    std::vector<int32_t> sizes;
    int32_t vertices;
    std::vector<CPitchCracksShape::CrackOutcome> outcomes;
};

TEST(PitchCracksShape, SkippedAndOverflowingCracks)
{
    using O = CPitchCracksShape::CrackOutcome;
    const LimitRow rows[] = {
        {{40, 30, 2}, 40, {O::Accepted, O::LimitExceeded, O::LimitExceeded}},
        {{40, 23}, 63, {O::Accepted, O::Accepted}},
        {{40, 24}, 40, {O::Accepted, O::LimitExceeded}},
        {{3, 1, 4}, 7, {O::Accepted, O::LessThan2Points, O::Accepted}},
        {{70}, 0, {O::LimitExceeded}},
    };
    for (const LimitRow& row : rows) {
        std::vector<std::vector<vec2>> points;
        std::vector<Crack> cracks;
        for (size_t i = 0; i < row.sizes.size(); ++i)
            points.push_back(line(row.sizes[i], 0.0f, float(i)));
        for (size_t i = 0; i < row.sizes.size(); ++i)
            cracks.push_back(Crack{points[i].data(), row.sizes[i], 1.0f});
        std::vector<O> outcomes(row.sizes.size());
        CPitchCracksShape shape;
        shape.rebuild(cracks.data(), int32_t(cracks.size()), outcomes.data());
        EXPECT_EQ(shape.vertexCount(), row.vertices);
        EXPECT_EQ(outcomes, row.outcomes);
    }
    // The crack after a skipped one keeps its own tent.
    const std::vector<vec2> a = line(3), b = line(1, 0, 1), c = line(4, 0, 2);
    const Crack cracks[] = {{a.data(), 3, 1.0f}, {b.data(), 1, 1.0f}, {c.data(), 4, 0.5f}};
    CPitchCracksShape shape;
    shape.rebuild(cracks, 3);
    ASSERT_EQ(shape.crackCount(), 2);
    EXPECT_EQ(shape.crackStart(1), 3);
    EXPECT_NEAR(shape.alpha(3), 0.5f - 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(shape.alpha(5), 0.5f, 1e-6f);
}

TEST(PitchCracksShape, QueryFindsCracksWithinFiveCentimetres)
{
    const std::vector<vec2> points = line(3, 0.0f, 0.0f, 1.0f);
    const Crack crack{points.data(), 3, 1.0f};
    CPitchCracksShape shape;
    shape.rebuild(&crack, 1);
    CPitchCrackQuery q;
    shape.query(vec2(0.5f, 0.06f), &q);
    EXPECT_FALSE(q.found);
    EXPECT_EQ(q.index, -1);
    shape.query(vec2(0.5f, 0.04f), &q);
    ASSERT_TRUE(q.found);
    EXPECT_NEAR(q.distance, 0.04f, 1e-6f);
    EXPECT_EQ(q.index, 0);
    EXPECT_NEAR(q.contactPos.x, 0.5f, 1e-6f);
    EXPECT_NEAR(q.alpha, 0.75f, 1e-6f); // halfway from 0.5 to 1
    EXPECT_EQ(q.impactData.crackQuadCount, 2);
    EXPECT_EQ(q.impactData.crackOffset, 0);
    EXPECT_NEAR(q.impactData.closestVertex, 0.5f, 1e-6f);
    // Past the end of the last segment the position stays inside the crack.
    shape.query(vec2(2.03f, 0.0f), &q);
    ASSERT_TRUE(q.found);
    EXPECT_NEAR(q.impactData.closestVertex, 2.0f - 1.0f, 1e-5f) << "the last segment's end counts from the one before";
    EXPECT_EQ(q.from.x, 1.0f);
}

struct ImpactRow {
    const char* why;
    CPitchCrackImpactData data;
    float strength;
    bool changes;
};

TEST(PitchCracksState, ImpactOpensAroundTheHitAndIgnoresDataItDoesNotHold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const ImpactRow rows[] = {
        {"a hit on the middle vertex", {2, 0, 1.0f}, 0.5f, true},
        {"strength 0", {2, 0, 1.0f}, 0.0f, false},
        {"negative strength", {2, 0, 1.0f}, -1.0f, false},
        {"NaN strength", {2, 0, 1.0f}, nan, false},
        {"infinite strength", {2, 0, 1.0f}, inf, false},
        {"no segment", {0, 0, 0.0f}, 0.5f, false},
        {"negative offset", {2, -1, 1.0f}, 0.5f, false},
        {"past the alphas", {3, 2, 1.0f}, 0.5f, false},
        {"last vertex is the last alpha", {1, 3, 0.0f}, 0.5f, true},
        {"huge offset", {2, 0x7fffffff, 1.0f}, 0.5f, false},
        {"huge count", {0x7fffffff, 1, 1.0f}, 0.5f, false},
        {"NaN position", {2, 0, nan}, 0.5f, false},
    };
    for (const ImpactRow& row : rows) {
        SCOPED_TRACE(row.why);
        CPitchCracksState state;
        state.crackAlpha.count = 5;
        for (float& a : state.crackAlpha.values)
            a = 0.25f;
        const CPitchCracksState before = state;
        state.impact(row.data, row.strength);
        EXPECT_EQ(memcmp(&state, &before, sizeof state) != 0, row.changes);
        if (row.changes)
            EXPECT_EQ(state.changeIndex, before.changeIndex + 1);
    }
    CPitchCracksState state;
    state.crackAlpha.count = 3;
    state.impact(CPitchCrackImpactData{2, 0, 1.0f}, 0.5f);
    EXPECT_FLOAT_EQ(state.crackAlpha.values[0], 0.25f);
    EXPECT_FLOAT_EQ(state.crackAlpha.values[1], 0.5f);
    EXPECT_FLOAT_EQ(state.crackAlpha.values[2], 0.25f);
    state.impact(CPitchCrackImpactData{2, 0, 1.0f}, 5.0f);
    EXPECT_FLOAT_EQ(state.crackAlpha.values[1], 1.0f) << "capped at 1";
    // A change index from a peer may already be the largest: it wraps.
    state.changeIndex = 0x7fffffff;
    state.impact(CPitchCrackImpactData{2, 0, 1.0f}, 0.5f);
    EXPECT_EQ(state.changeIndex, -0x7fffffff - 1);
}

TEST(PitchCracksState, AnimationStepsTowardsTheState)
{
    const std::vector<vec2> points = line(2);
    const Crack crack{points.data(), 2, 1.0f};
    CPitchCracksShape shape;
    shape.rebuild(&crack, 1);
    CPitchCracksState target;
    target.crackAlpha.count = 2;
    target.crackAlpha.values[0] = 0.25f;
    target.crackAlpha.values[1] = 0.8f;
    CPitchCracksState start;
    start.crackAlpha.count = 2;
    start.crackAlpha.values[0] = start.crackAlpha.values[1] = 0.2f;
    start.applyStateToShape(&shape);
    EXPECT_EQ(shape.changeIndex, -1);
    target.animateStateToShape(&shape, 0.1f);
    EXPECT_FLOAT_EQ(shape.alpha(0), 0.25f);
    EXPECT_FLOAT_EQ(shape.alpha(1), 0.3f);
    EXPECT_EQ(shape.changeIndex, 0);
    target.animateStateToShape(&shape, 0.0f);
    EXPECT_EQ(shape.changeIndex, 0) << "no step, no change";
    for (int i = 0; i < 10; ++i)
        target.animateStateToShape(&shape, 0.1f);
    EXPECT_FLOAT_EQ(shape.alpha(1), 0.8f);
    const int32_t settled = shape.changeIndex;
    target.animateStateToShape(&shape, 0.1f);
    EXPECT_EQ(shape.changeIndex, settled);
}

TEST(PitchCracksState, CopiesCountChangesAndAnEmptyStateTakesTheShapesCount)
{
    const std::vector<vec2> points = line(4);
    const Crack crack{points.data(), 4, 1.0f};
    CPitchCracksShape shape;
    shape.rebuild(&crack, 1);
    CPitchCracksState state;
    state.initialiseFromShape(shape);
    EXPECT_EQ(state.crackAlpha.count, 4);
    EXPECT_EQ(state.changeIndex, 0);
    CPitchCracksState copy;
    copy.copyFrom(state);
    EXPECT_EQ(copy.changeIndex, 0);
    EXPECT_FLOAT_EQ(copy.crackAlpha.values[2], 1.0f);
    CPitchCracksState empty;
    shape.copyFromState(&empty);
    EXPECT_EQ(empty.crackAlpha.count, 4);
    EXPECT_FLOAT_EQ(shape.alpha(2), 0.0f);
}

TEST(PitchCracksState, SaveHolds276BytesAndLoadsBackOrRefusesABadCount)
{
    CPitchCracksState state;
    state.crackAlpha.count = 7;
    state.crackAlpha.values[6] = 0.75f;
    state.changeIndex = 12;
    const int32_t size = CPitchCracksState::getSaveSize();
    EXPECT_EQ(size, 6 + 2 * 12 + 272 + 4);
    CDataBuffer buffer(size);
    EXPECT_EQ(state.save(&buffer, 0), size);
    CPitchCracksState back;
    ASSERT_TRUE(back.load(&buffer, 0));
    EXPECT_EQ(memcmp(&back, &state, sizeof state), 0);

    int32_t bad = 65;
    memcpy(buffer.data + 30, &bad, 4);
    CPitchCracksState refused;
    EXPECT_FALSE(refused.load(&buffer, 0));
    EXPECT_EQ(refused.crackAlpha.count, 0) << "a refused load changes nothing";
}

TEST(PitchCrackImpactData, CodedAsTwoSignedWordsAndTheFloatsBits)
{
    CMarshallingRegistrar registrar;
    paPitchCrackImpactData::registerType(registrar);
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar)) << marshaller.lastError();
    const CPitchCrackImpactData rows[] = {
        {2, 5, 1.25f}, {-7, 0x7fffffff, -0.0f}, {0, 0, std::numeric_limits<float>::quiet_NaN()}};
    for (const CPitchCrackImpactData& sent : rows) {
        paPitchCrackImpactData object(sent);
        const std::vector<uint8_t> block = tvtest::writeObject(marshaller, &object);
        ASSERT_FALSE(block.empty());
        paMarshalObject* read = tvtest::readObject(marshaller, block);
        auto* got = dynamic_cast<paPitchCrackImpactData*>(read);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(memcmp(&got->data, &sent, sizeof sent), 0);
        read->destroy();
    }
    EXPECT_STREQ(paPitchCrackImpactData::typeName().c_str(), "paPitchCrackImpactData");
    marshaller.clear();
}

class PitchCracksScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterCPitchCracks(scope);
    }
};

TEST_F(PitchCracksScript, RebuildQueryImpactAndDebugAnswers)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local N = native
        local v = N.vec2
        local cracks = {
            {points = {v(0, 0), v(1, 0), v(2, 0)}},
            {points = {v(5, 5)}},
            {points = {v(0, 3), v(1, 3)}, opacity = 0.5},
        }
        local shape = N.CPitchCracksShape()
        shape:rebuildFromLua(cracks, true)
        assert(cracks[1].debug == nil and cracks[2].debug == "lessThan2Points" and cracks[3].debug == nil)
        assert(shape:query(v(0.5, 0.06)) == nil)
        local q = shape:query(v(0.5, 0.04))
        assert(q.index == 1 and math.abs(q.distance - 0.04) < 1e-6)
        assert(q.impactData.crackQuadCount == 2 and q.impactData.crackOffset == 0)
        local q3 = shape:query(v(0.5, 3.01))
        assert(q3.index == 2, q3.index)
        local state = N.CPitchCracksState()
        state:initialiseFromShape(shape)
        state:impact(q.impactData, 0.5)
        state:applyStateToShape(shape)
        state:animateStateToShape(shape, 0.1)
        shape:copyFromState(state)
    )"),
              "");
    const std::string error = tvtest::runLua(L, R"(
        native.CPitchCracksShape():rebuildFromLua({{points = {1, 2}}})
    )");
    EXPECT_NE(error.find("not a vec2"), std::string::npos) << error;
}

} // namespace
