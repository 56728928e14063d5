// Scripts and the reflexes: a script builds the small library (six planes of
// five animations), fits it for two scales and runs steps of the reflex
// jobs; the library's limits, unknown indices and stale handles are Lua
// errors; the settings' input table merges.
#include "engine/core/ids/CIdPool.h"
#include "game/fielding/reflex/CReflexBestResult.h"
#include "tests/game/fielding/reflex_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Adds the finished library and the records of a step to the world of the base fixture, so each
// test body can call runReflexStep or use reflexService at once.
class ReflexScript : public fieldingtest::ReflexLuaTest {
protected:
    void SetUp() override
    {
        ReflexLuaTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so an error in the script
        // is reported here and not as a string of later ones.
        ASSERT_EQ(tvtest::runLua(L, fieldingtest::kReflexStageScript), "");
    }
    // Reads a fielder's result straight from the memory of the script's pool. The pointer is good
    // only while the global rBests keeps that pool alive, and the id must be one the script
    // inserted, 0 to 10.
    const CReflexBestResult* best(uint8_t id)
    {
        lua_getglobal(L, "rBests");
        auto* pool = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
        // Popping the userdata does not free the pool, because the global still refers to it.
        lua_pop(L, 1);
        return static_cast<const CReflexBestResult*>(pool->find(id));
    }
};

// The expected numbers follow from the script's formulas: the fifth attempt has event frame 6 + 2
// * 4 = 14, Reflex as the sixth plane has priority 5, and the second animation of Slide has id 4 *
// 5 + 1 = 21. After the step, a result's weights must sum to 1 unless its first animation is -1,
// the mark of a hit that got no blend.
TEST_F(ReflexScript, TheLibraryFitsAndAStepRanksTheSidesReflexes)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local data = reflexService:getReflexPlane(1.1)
        assert(math.abs(data.scale - 1.1) < 1e-6 and data.getFetchSize() % 16 == 0)
        local planes, count = data:getPlanes(), 0
        for name, p in pairs(planes) do
            count = count + 1
            assert(#p.attempts == 5, name)
            local n = p.normal
            assert(p.radius >= 0.5 and math.abs(n.x * n.x + n.y * n.y + n.z * n.z - 1) < 1e-5, name)
            assert(p.attempts[1].animName == name .. "0" and p.attempts[5].eventFrame == 14, name)
        end
        assert(count == 6)
        assert(planes.DiveForward.disallowIfNotCaughtOnFull and not planes.Slide.disallowIfNotCaughtOnFull)
        assert(planes.Reflex.priority == 5 and planes.Slide.attempts[2].animationId == 21)
        local blenders = reflexService:getReflexPlaneDelaunay(1):getPlanes()
        local triangles = {}
        blenders.DiveLeft:getTriangles(triangles)
        assert(#triangles > 0)

        runReflexStep()
        local hits, named = 0, 0
        for id = 0, 10 do
            for name, w in pairs(rQueries[id]:getResults()) do
                hits = hits + 1
                assert(rQueries[id]:getHits()[name] ~= nil, "a result per hit")
                local sum = 0
                for k = 1, 3 do sum = sum + w.weights[k] end
                assert(math.abs(sum - 1) < 1e-4 or w.anims[1] == -1, sum)
            end
            if rBests:get(id).name then named = named + 1 end
        end
        assert(hits > 10, hits)
        assert(named > 3, named)
    )lua"),
              "");
    // Counted in C++ because the rank is read from the record itself. The name is checked too, so
    // that a fielder without a reflex does not count whatever his rank is.
    int32_t first = 0;
    for (uint8_t id = 0; id <= 10; ++id)
        if (best(id)->name != 0 && best(id)->rank == 0)
            ++first;
    EXPECT_EQ(first, 1) << "one fielder goes for a reflex";
}

TEST_F(ReflexScript, TheLibrarysLimitsAreLuaErrors)
{
    // A case passes when `message` occurs anywhere in the error text, so it can leave out whatever
    // Lua puts around it. The limits are hit by one: ids 0 to 34 give 35 different scales, 2 to
    // 2.34, and index 30 is the first past the 6 * 5 animations of the library.
    struct Case {
        const char* label;
        const char* script;
        const char* message;
    };
    // Each case on a service of its own unless it changes nothing.
    const Case cases[] = {
        {"a 10th animation of a plane",
         "local s = CReflexService(manager) s:createReflexPlane('Slide') "
         "for k = 1, 10 do local _, a = s:createReflexAnimation() a.animUName = 'Slide' end "
         "s:createPlaneData(rScales, 1)",
         "reflex plane 'Slide' has more than 9 animations"},
        {"a 13th attempt",
         "local s = CReflexService(manager) s:createReflexPlane('Big') "
         "for k = 1, 13 do local _, a = s:createReflexAnimation() a.animUName = 'Big' end "
         "s:createPlaneData(rScales, 1)",
         "reflex plane 'Big' has more than"},
        {"an animation of no plane",
         "local s = CReflexService(manager) local _, a = s:createReflexAnimation() "
         "a.animUName = 'Nowhere' a.animName = 'lost' s:createPlaneData(rScales, 1)",
         "reflex animation 0 (lost) names the plane 'Nowhere', never created"},
        {"a 35th scale",
         "local many = CIdPool[CScaleInfo](64) for id = 0, 34 do local s = CScaleInfo() s.scale = 2 + id / 100 "
         "many:insert(id, s, rm) end CReflexService(manager):createPlaneData(many, 1)",
         "more than 34 reflex scales"},
        {"a pool of something else", "reflexService:createPlaneData(rBests, 1)", "a pool of CScaleInfo expected"},
        {"an animation never made", "reflexService:getReflexAnimation(30)",
         "getReflexAnimation(30): the service holds reflex animations 0 to 29"},
        {"a negative index", "reflexService:getReflexAnimation(-1)", "getReflexAnimation(-1)"},
        {"a handle's bytes copied into a pool",
         "InitIdPoolType(CReflexAnimationJobData) local p = CIdPool[CReflexAnimationJobData](4) "
         "p:insert(1, reflexService:getReflexAnimation(3), rm) local x = p:get(1).eventFrame",
         "this CReflexAnimationJobData holds no live CReflexService"},
        {"a frame beyond a byte", "reflexService:getReflexAnimation(3).eventFrame = 256", "a frame is 0 to 255"},
        {"inputs that are no table", "reflexService:createReflexPlane('Slide').requiredInputs = 3", "table expected"},
        {"a 31st plane", "for k = 1, 25 do reflexService:createReflexPlane('extra' .. k) end",
         "createReflexPlane('extra25'): the service holds 30 reflex planes already"},
    };
    // The order matters for the last case: it works on the shared service, whose six planes plus
    // extra1 to extra24 make 30, so extra25 is refused. A later case that creates a new plane
    // there would fail for the same reason.
    for (const Case& c : cases) {
        // A Lua error comes back as text instead of ending the test, so the remaining cases still
        // run.
        const std::string result = tvtest::runLua(L, c.script);
        EXPECT_NE(result.find(c.message), std::string::npos) << c.label << ": " << result;
    }
    // Scales and indices never made answer nil.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(reflexService:getReflexPlane(2.5) == nil and reflexService:getReflexPlaneDelaunay(2.5) == nil)
    )lua"),
              "");
}

// Creating 201 animations makes the service's storage grow after the handle `a` was taken. The
// values are written through that old handle and read back through a new one for the same index,
// so both must reach the same record. The settings reference likewise stays on its record when the
// plane is created again and sees the reset values. At the end only `kept` holds on to the
// service; the collection runs twice because Lua frees an object with a finalizer no earlier than
// the cycle after the finalizer ran.
TEST_F(ReflexScript, HandlesFollowTheAnimationsAndTheSettingsMerge)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        -- an animation's handle outlives the array's moves
        local s = CReflexService(manager)
        s:createReflexPlane('P')
        local first, a = s:createReflexAnimation()
        for k = 1, 200 do s:createReflexAnimation() end
        a.eventFrame = 7
        a.animName = 'first'
        a.jointPosition = vec3(1, 2, 3)
        local again = s:getReflexAnimation(first)
        assert(again.eventFrame == 7 and again.animName == 'first' and again.jointPosition.z == 3)
        assert(again.animUName == 'Uninitialised')

        -- requiredInputs: true adds, false clears nothing, other keys are ignored
        local settings = s:createReflexPlane('P')
        settings.requiredInputs = {Slide = true}
        settings.requiredInputs = {DiveLeft = true, Slide = false, Sprint = true}
        local inputs = settings.requiredInputs
        assert(inputs.Slide and inputs.DiveLeft and not inputs.DiveRight and inputs.Sprint == nil)
        settings.priority = 4
        settings.isDive = true
        -- creating it again resets it, through the reference held
        s:createReflexPlane('P')
        assert(settings.priority == -1 and not settings.isDive and not settings.requiredInputs.Slide)

        -- the service lives while a reference to its records does
        local kept = reflexService:getReflexPlane(1)
        reflexService = nil
        collectgarbage()
        collectgarbage()
        assert(kept.scale == 1 and #kept:getPlanes().Slide.attempts == 5)
    )lua"),
              "");
}

} // namespace
