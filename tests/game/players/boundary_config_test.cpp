#include "engine/core/math/geometry/paIntersection.h"
#include "game/players/field/CBoundaryConfig.h"
#include "tests/game/players/field_lua_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A rope of radii 64 by 32 about the origin, a fence 4 m beyond it about
// (5, -3), a 20 m pitch 3 m wide, close infield 15 m, infield 27 m.
CBoundaryConfig ground()
{
    CBoundaryConfig b;
    b.boundaryLine = CEllipse(vec2(0.0f, 0.0f), 64.0f, 32.0f);
    b.fenceLine = CEllipse(vec2(5.0f, -3.0f), 68.0f, 36.0f);
    b.pitchLength = 20.0f;
    b.pitchWidth = 3.0f;
    b.closeInfieldDistance = 15.0f;
    b.infieldDistance = 27.0f;
    b.stumpRadius = 0.02f;
    b.stumpWidth = 0.1f;
    b.stumpHeight = 0.7f;
    b.bailRadius = 0.01f;
    return b;
}

enum class Zone { InBounds, InFence, OnPitch, InInfield, InCloseInfield, StumpsArea };

struct ZoneCase {
    const char* why;
    bool fresh; // a new, all-zero record instead of ground()
    Zone test;
    vec2 p;
    bool expected;
};

class BoundaryZones : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(BoundaryZones, AnswerAsTheFieldIsLaidOut)
{
    const ZoneCase& c = GetParam();
    const CBoundaryConfig b = c.fresh ? CBoundaryConfig() : ground();
    bool result = false;
    switch (c.test) {
    case Zone::InBounds: result = b.isInBounds(c.p); break;
    case Zone::InFence: result = b.isInFence(c.p); break;
    case Zone::OnPitch: result = b.isOnPitch(c.p); break;
    case Zone::InInfield: result = b.isInInfield(c.p); break;
    case Zone::InCloseInfield: result = b.isInCloseInfield(c.p); break;
    case Zone::StumpsArea: result = b.isWithinStumpsArea(c.p); break;
    }
    EXPECT_EQ(result, c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoundaryZones,
    ::testing::Values(
        ZoneCase{"a new record's rope holds every point", true, Zone::InBounds, {1e4f, -1e4f}, true},
        ZoneCase{"a new record's fence holds every point", true, Zone::InFence, {-3e3f, 7e3f}, true},
        ZoneCase{"on the rope is in bounds", false, Zone::InBounds, {64.0f, 0.0f}, true},
        ZoneCase{"on the rope along z", false, Zone::InBounds, {0.0f, -32.0f}, true},
        ZoneCase{"just past the rope", false, Zone::InBounds, {64.01f, 0.0f}, false},
        ZoneCase{"the fence is about its own centre", false, Zone::InFence, {72.0f, -3.0f}, true},
        ZoneCase{"past the fence", false, Zone::InFence, {-64.0f, -3.0f}, false},
        ZoneCase{"the pitch test takes the full length", false, Zone::OnPitch, {0.0f, 15.0f}, true},
        ZoneCase{"and the full width", false, Zone::OnPitch, {2.9f, -19.9f}, true},
        ZoneCase{"the pitch's edge is off it", false, Zone::OnPitch, {3.0f, 0.0f}, false},
        ZoneCase{"beyond the stumps, within the infield radius", false, Zone::InInfield, {0.0f, 36.0f}, true},
        ZoneCase{"beyond the infield's end circle", false, Zone::InInfield, {0.0f, 38.0f}, false},
        ZoneCase{"square, inside the capsule's side", false, Zone::InInfield, {26.5f, 0.0f}, true},
        ZoneCase{"square, outside it", false, Zone::InInfield, {27.5f, 3.0f}, false},
        ZoneCase{"exactly the close-infield distance is outside", false, Zone::InCloseInfield, {15.0f, 10.0f}, false},
        ZoneCase{"just inside it", false, Zone::InCloseInfield, {0.0f, -24.99f}, true},
        ZoneCase{"between the circles", false, Zone::InCloseInfield, {14.0f, 0.0f}, false},
        ZoneCase{"ball in front of the stumps", false, Zone::StumpsArea, {0.11f, 0.70f}, true},
        ZoneCase{"ball wide of them", false, Zone::StumpsArea, {-0.13f, 0.2f}, false},
        ZoneCase{"ball over the bails", false, Zone::StumpsArea, {0.0f, 0.72f}, false}));

TEST(BoundaryDistances, RunAlongTheRayFromTheCentre)
{
    const CBoundaryConfig b = ground();
    EXPECT_FLOAT_EQ(b.distanceFromBoundaryLine({67.0f, 0.0f}), 3.0f);   // outside
    EXPECT_FLOAT_EQ(b.distanceFromBoundaryLine({60.0f, 0.0f}), 4.0f);   // inside
    EXPECT_FLOAT_EQ(b.distanceFromBoundaryLine({0.0f, 0.0f}), 32.0f);   // the centre: the smaller radius
    EXPECT_NEAR(b.distanceFromBoundaryLine({0.0f, 0.0f}) - b.distanceFromBoundaryLine({0.0f, 2.0f}), 2.0f, 1e-4f);
    // A diagonal ray: 3 m past the rope along it.
    const vec2 u = normalize2({3.0f, 1.0f});
    vec2 rope[2];
    ASSERT_EQ(lineSegmentVsEllipse(vec2::Zero(), u * 1000.0f, b.boundaryLine, rope), 1);
    EXPECT_NEAR(b.distanceFromBoundaryLine(rope[0] + u * 3.0f), 3.0f, 1e-4f);
    EXPECT_NEAR(b.distanceFromFenceLine({5.0f, 37.0f}), 4.0f, 1e-4f);
    // No rope set: as far as its radii.
    EXPECT_TRUE(std::isinf(CBoundaryConfig().distanceFromBoundaryLine({3.0f, 4.0f})));
}

TEST(BoundaryClamps, KeepAPointTheMarginInside)
{
    const CBoundaryConfig b = ground();
    const vec2 centre = b.clampWithinFenceLine({5.0f, -3.0f}, 2.0f);
    EXPECT_EQ(centre.x, 5.0f);
    EXPECT_EQ(centre.y, -3.0f);
    const vec2 outside = b.clampWithinBoundaryLine({100.0f, 0.0f}, 2.0f);
    EXPECT_FLOAT_EQ(outside.x, 62.0f);
    EXPECT_FLOAT_EQ(outside.y, 0.0f);
    const vec2 withinMargin = b.clampWithinBoundaryLine({0.0f, -31.0f}, 2.0f);
    EXPECT_FLOAT_EQ(withinMargin.y, -30.0f);
    const vec2 wellInside = b.clampWithinBoundaryLine({10.0f, 5.0f}, 2.0f);
    EXPECT_EQ(wellInside.x, 10.0f);
    EXPECT_EQ(wellInside.y, 5.0f);
}

using BoundaryLua = playertest::FieldLuaTest;

TEST_F(BoundaryLua, ScriptsFillTheRecordAndAskIt)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local b = CBoundaryConfig()
        assert(CBoundaryConfig.getFetchSize() == 80)
        assert(b.pitchLength == 0 and b:isInBounds(vec2(1e5, 1e5)))
        b.boundaryLine = CEllipse(vec2(0, 0), 64, 32)
        b.fenceLine = CEllipse(vec2(0, 0), 70, 40)
        b.pitchLength, b.pitchWidth, b.closeInfieldDistance = 20.12, 3.05, 15
        assert(b:isOnPitch(vec2(0, 15)) and not b:isOnPitch(vec2(0, 21)))
        assert(b:isInBounds(vec2(64, 0)) and not b:isInBounds(vec2(65, 0)))
        assert(near(b:distanceFromBoundaryLine(vec2(67, 0)), 3))
        local c = b:clampWithinFenceLine(vec2(80, 0), 1)
        assert(near(c.x, 69) and c.y == 0)
        assert(b:isInCloseInfield(vec2(0, 20)) and not b:isInCloseInfield(vec2(15, 0)))
        local radius = b.boundaryLine.radius
        assert(near(radius.x, 64) and near(radius.y, 32))
    )lua"),
              "");
}

} // namespace
