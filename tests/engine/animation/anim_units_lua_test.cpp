// Scripts load units and motion sets through their blob managers and read
// them; a refused blob never reports loaded, and views die with the blob.
#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tools/blobpack/animblob.h"

#include <gtest/gtest.h>

namespace {

// Lets Lua scripts load units and motion blobs through the two managers and read them as objects.
// SetUp packs the blobs into a fake source and publishes the managers as Lua globals. The test
// then alternates between script and C++: a script asks for the blobs, C++ runs the loaders'
// updates, a second script reads the data and keeps views in globals, and C++ unloads the blobs
// and expects those views to raise errors.
class AnimUnitsLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        // Scripts read a motion's endMovement and endFacing as two-component vectors.
        luaRegisterVec2(scope);
        luaRunAllClassRegistrations(scope);
    }
    void SetUp() override
    {
        tvtest::LuaStateTest::SetUp();
        unitLoader.setObjectFactory(&CAnimUnitsContainer::create);
        motionLoader.setObjectFactory(&CMotionSetContainer::create);
        animblob::UnitEntry turn;
        turn.clip = "Turn_90";
        turn.keyValue = 90;
        turn.motionIndex = 0;
        animblob::Motion motion;
        motion.clip = "turn_90";
        motion.endMovementZ = 2.0f;
        motion.frames = 15;
        source.add("units", {animblob::writeUnits({{"turn", {turn}}, {"walk", {turn}}}), {}});
        source.add("motions", {animblob::writeMotionSet({motion}), {}});
        std::vector<uint8_t> bad = animblob::writeMotionSet({motion});
        // Byte 4 starts the record count, and the blob holds one motion.
        bad[4] = 99; // 99 records do not fit
        source.add("bad", {bad, {}});
        luaPushObjectPointer(L, &g_CAnimUnitManagerClassInfo, &unitLoader);
        lua_setglobal(L, "unitManager");
        luaPushObjectPointer(L, &g_CMotionSetManagerClassInfo, &motionLoader);
        lua_setglobal(L, "motionManager");
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }

    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"anim units lua test"};
    // Declared after the source and the notifier they point to, so the managers are destroyed
    // first.
    CAnimUnitManager unitLoader{&source, &notifier};
    CMotionSetManager motionLoader{&source, &notifier};
};

TEST_F(AnimUnitsLua, ScriptsQueryLoadedBlobsAndLoseTheirViewsWithThem)
{
    // units, motions and bad are globals because later scripts and the unload calls look them up
    // by name.
    ASSERT_EQ(run(R"lua(
        units = unitManager:load("units")
        motions = motionManager:load("motions")
        bad = motionManager:load("bad")
        assert(units.data == nil, "no data before the load")
    )lua"),
              "");
    unitLoader.update();
    motionLoader.update();
    // 15 frames at 30 a second give the duration of 0.5, and endMovementZ appears as the vector's
    // y. "walk" is the second unit, hence index 1, and an empty name sets the reference back to
    // -1. The last two lines keep views alive past this script for the checks after the unload.
    ASSERT_EQ(run(R"lua(
        assert(units:isLoaded() and motions:isLoaded(), "loaded")
        assert(not bad:isLoaded() and bad.data == nil, "a refused blob never loads")
        local data = units.data
        assert(data:getFetchSize() > 0)
        assert(data:findAnimUnitByName("WALK", -1) ~= nil, "names are case-blind")
        assert(data:findAnimUnitByName("run", -1) == nil)
        assert(data:findAnimationNameFromHash(12345) == "(UNKNOWN)")
        local ref = native.CAnimUnitRef()
        assert(ref.animUnitIndex == -1)
        ref:set(data, -1, "walk")
        assert(ref.animUnitIndex == 1, ref.animUnitIndex)
        ref:set(data, -1, "")
        assert(ref.animUnitIndex == -1)
        local m = motions.data:findAnimationMotion("TURN_90")
        assert(math.abs(m.duration - 0.5) < 1e-6 and m.endMovement.y == 2)
        assert(math.abs(m.endFacing.y - 1) < 1e-3)
        assert(motions.data:findAnimationMotion("none") == nil)
        heldMotion = m
        heldUnits = data
    )lua"),
              "");
    // Lua still holds the container and the view of its data while the blob goes.
    EXPECT_TRUE(unitLoader.unload(tvtest::globalObject<CAnimUnitsContainer>(L, "units")));
    EXPECT_TRUE(motionLoader.unload(tvtest::globalObject<CMotionSetContainer>(L, "motions")));
    // Reading a view of an unloaded blob is the argument error, not freed memory.
    EXPECT_NE(run("return heldMotion.duration").find("CAnimationMotion"), std::string::npos) << run("return heldMotion.duration");
    EXPECT_NE(run("return heldUnits:getFetchSize()").find("CAnimUnits"), std::string::npos) << run("return heldUnits:getFetchSize()");
    // A refused blob still has a container in the manager, and that has to be unloaded like the
    // others.
    EXPECT_TRUE(motionLoader.unload(tvtest::globalObject<CMotionSetContainer>(L, "bad")));
}

} // namespace
