// Field placing turns a named position into field coordinates: a wrong
// depth, scale or mirror puts a fielder in the wrong place every over.
#include "game/fielding/placing/CFielderPosition.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FielderPositionLua : public tvtest::SimLuaTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        // The base call must stay: it registers the other classes the scripts use. CEllipse is
        // added because the rope is passed as one.
        tvtest::SimLuaTest::registerClasses(scope);
        luaRegisterCEllipse(scope); // the registration root's
    }
};

// Defines the globals place and near, so each script that uses them must run this one first in the
// same state. The comparison allows 1e-4 because the coordinates pass through floats.
constexpr const char* kPlace = R"lua(
    function place(kind, distance, bowler, extra)
        local p = CFielderPosition()
        p.distanceType = kind
        p.distance = distance
        p.angle = 0
        if extra then p.offsetMap = extra end
        return p
    end
    function near(a, x, y) return math.abs(a.x - x) < 1e-4 and math.abs(a.y - y) < 1e-4 end
)lua";

TEST_F(FielderPositionLua, TheCasesOfTheDistanceTypes)
{
    ASSERT_EQ(tvtest::runLua(L, kPlace), "");
    // The three results are the position, its deep variant and whether the position counts as
    // deep. For the keeper, 10 plus the Fast offset of 2 gives 12, and a pace scale of 1.2 makes
    // it 14.4; LegSpin takes neither and stays at 10. A ratio of 1 lands on the outfield radius of
    // 60, with the deep variant 4 further out for Medium.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local p = place(CFielderDistanceType.Distance, 20)
        local a, b, deep = p:calculateFielderPosition(10, 15, 27, 60, "Fast", false, 1, true, vec2(0, -1))
        assert(near(a, 0, -10) and near(b, 0, -15) and deep, tostring(a) .. tostring(b))
        -- Left-handed mirrors x: turn the direction so that x is not zero.
        local q = place(CFielderDistanceType.Distance, 20)
        q.angle = 90
        local r1, r2 = q:calculateFielderPosition(10, 15, 27, 60, "Fast", false, 1, true, vec2(0, -1))
        local l1, l2 = q:calculateFielderPosition(10, 15, 27, 60, "Fast", false, 1, false, vec2(0, -1))
        assert(r1.x ~= 0 and near(l1, -r1.x, r1.y) and near(l2, -r2.x, r2.y))

        local k = place(CFielderDistanceType.WicketKeeperDistance, 0, "Fast", {Fast = vec2(0, 2)})
        a, b, deep = k:calculateFielderPosition(10, 15, 27, 60, "Fast", false, 1, true, vec2(0, -1), 1.2)
        assert(near(a, 0, 14.4) and near(b, 0, 14.4) and not deep, tostring(a))
        a = k:calculateFielderPosition(10, 15, 27, 60, "Fast", false, 1, true, vec2(0, -1))
        assert(near(a, 0, 12), "no pace scale: 1")
        a = k:calculateFielderPosition(10, 15, 27, 60, "LegSpin", false, 1, true, vec2(0, -1), 1.2)
        assert(near(a, 0, 10), "spin is not scaled and has no offset here")
        assert(near(k:offset(true, 2, "Unknown"), 0, 0) and near(k:offset(true, 2, "Fast"), 0, 4))
        assert(near(k:offset(true, 2, 7), 0, 0), "a type that is no string")

        -- A ratio between the infield capsule and the outfield circle.
        local i = place(CFielderDistanceType.InfieldToOutfieldRatio, 1)
        a, b, deep = i:calculateFielderPosition(10, 15, 27, 60, "Medium", false, 1, true, vec2(0, -1))
        assert(near(a, 0, -60) and near(b, 0, -64) and deep, tostring(a) .. tostring(b))
    )lua"), "");
}

TEST_F(FielderPositionLua, ADeepPositionBeyondTheRopeIsPulledIn)
{
    ASSERT_EQ(tvtest::runLua(L, kPlace), "");
    // Without a rope the results are (0, -60) and (0, -65). The rope at 62 pulls the deep spot in
    // by 3, and the position moves by the same 3 to -57, which keeps the 5 m between them. The nil
    // stands for the pace scale, which then counts as 1.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local i = place(CFielderDistanceType.InfieldToOutfieldRatio, 1)
        local rope = CEllipse(vec2(0, 0), 62, 62)
        local a, b = i:calculateFielderPosition(10, 15, 27, 60, "Fast", false, 1, true, vec2(0, -1), nil, rope)
        -- Deep at (0, -65) is outside: it moves to the rope, the position with it.
        assert(near(b, 0, -62) and near(a, 0, -57), tostring(a) .. tostring(b))
        a, b = i:calculateFielderPosition(10, 15, 27, 60, "Fast", false, 1, true, vec2(0, -1), nil,
            CEllipse(vec2(0, 0), 80, 80))
        assert(near(b, 0, -65), "inside: unchanged")
    )lua"), "");
}

TEST_F(FielderPositionLua, OffsetMapsHoldTenNames)
{
    ASSERT_EQ(tvtest::runLua(L, kPlace), "");
    // Assigning the map runs a native setter, so the failures arrive as Lua errors that pcall can
    // catch. Ten names fit and come back unchanged; an eleventh or a key that isn't a name is
    // refused. The job control's copy must carry both the flag and the time.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local p = CFielderPosition()
        local t = {}
        for i = 1, 10 do t["Type" .. i] = vec2(i, 0) end
        p.offsetMap = t
        local back = p.offsetMap
        for i = 1, 10 do assert(back["Type" .. i].x == i) end
        t.Type11 = vec2(11, 0)
        local ok, err = pcall(function() p.offsetMap = t end)
        assert(not ok and err:find("at most 10"), err)
        ok, err = pcall(function() p.offsetMap = {[1] = vec2(0, 0)} end)
        assert(not ok and err:find("names"), err)

        local c = CInfluenceMapJobControl()
        assert(not c.update and CInfluenceMapJobControl.getFetchSize() == 16)
        c.update = true
        c.lastUpdate = Time.FromMicroseconds(5)
        local d = CInfluenceMapJobControl()
        d:copy(c)
        assert(d.update and Time.ToMicroseconds(d.lastUpdate) == 5)
    )lua"), "");
}

TEST(FielderPosition, ProbingFindsEveryNameAndRefusesAnEleventh)
{
    CFielderPosition a, b;
    const uint32_t x = 13, y = 26, z = 39; // one home slot
    // The two maps get the same names in opposite order, so each name is once the first and once
    // the second to want the shared slot. Finding the second means searching past the first.
    a.setOffset(x, vec2(1.0f, 0.0f));
    a.setOffset(y, vec2(2.0f, 0.0f));
    b.setOffset(y, vec2(2.0f, 0.0f));
    b.setOffset(x, vec2(1.0f, 0.0f));
    EXPECT_EQ(a.offset(y, 1.0f).x, 2.0f);
    EXPECT_EQ(b.offset(x, 1.0f).x, 1.0f);
    // A missing name that shares the slot must pass both held names and end with a zero offset.
    EXPECT_EQ(a.offset(z, 1.0f).x, 0.0f);
    // Eight more names bring the map from 2 to its limit of 10.
    for (uint32_t n = 100; n < 108; ++n)
        EXPECT_TRUE(a.setOffset(n, vec2(0.0f, 0.0f)));
    EXPECT_FALSE(a.setOffset(200, vec2(0.0f, 0.0f))) << "an 11th name";
    // A full map still accepts a name it holds, since this changes an entry and needs no new slot.
    EXPECT_TRUE(a.setOffset(x, vec2(5.0f, 0.0f))) << "a name held changes in place";
}

} // namespace
