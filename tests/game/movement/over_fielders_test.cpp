// The scripted over of tests/game/rules with its fielders moved by the
// movement controller's process on every simulation step
// (scripts/over_fielders.lua): each fielder is sent after his delivery's
// shot, catches it where he got to, and throws from his hand as he runs on.
// Played on 1, 2 and 4 workers, a delivery gives the same game-state block
// (fielders' records and commands included) and ring bytes every frame.
#include "tests/game/movement/movement_controller_fixture.h"

#include "engine/luabind/paLuaBridgeState.h"
#include "engine/physics/paCollisionShape.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/rules/pitch/CPhysicsEnvironmentState.h"
#include "tests/game/players/rule_reader_guard.h"
#include "tests/game/rules/ball_over_play.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using overtest::FrameDigest;

// A scene that can play the scripted over several times in one test. Set-up order matters: shapes
// before the scene, the Lua globals before the scripts. Tear-down lets go of what Lua and the
// states hold before the scene and the shapes disappear.
class OverFielders : public movetest::RunningScene {
protected:
    void SetUp() override
    {
        // The shape store is opened before the scene starts and closed after it ends, so shapes
        // made by the scene always have somewhere to live.
        collisionShapesInitialise(256);
        RunningScene::SetUp();
        // Copies the entries of the native table, if there is one, into the globals, so scripts
        // can name them without a prefix.
        ASSERT_EQ(tvtest::runLua(L, "if native then for k, v in pairs(native) do _G[k] = v end end"), "");
        currentLuaState = L;
        luaSetBallServices(L, {&ballEntityService(), &pitchService(), nullptr, nullptr});
        // Swaps the fixture's own fresh dictionaries in and keeps the previous contents aside. The
        // same two swaps in TearDown put them back, so poses from this test don't leak into the
        // next one.
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        // A fielder runs at up to 7 m/s.
        attributes.maxSpeed = 7.0f;
        luaPushValue(L, config);
        lua_setglobal(L, "config");
        luaPushValue(L, attributes);
        lua_setglobal(L, "attributes");
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        ASSERT_EQ(tvtest::runLuaFile(L, movetest::fieldersScript().c_str()), "");
        ASSERT_EQ(overtest::loadOverScripts(L), "");
    }
    void TearDown() override
    {
        // Disposes of the over and clears the globals that refer to it. Two collections are run
        // because an object with a finaliser is finalised in one and its memory is freed only in a
        // later one.
        EXPECT_EQ(tvtest::runLua(L, "if over then over:dispose() end over, state = nil, nil "
                                    "collectgarbage() collectgarbage()"),
                  "");
        // Before the Lua state: the states' references hold its values.
        states.clear();
        RunningScene::TearDown();
        g_luaBridgeState = nullptr;
        // Counted after the scene is gone and before the store closes, the one point where a shape
        // still in use means somebody failed to release it.
        EXPECT_EQ(collisionShapesInUse(), 0) << "shapes left alive";
        collisionShapesFinalise();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }

    // Plays the over on a new entity manager each time, so runs don't inherit state from each
    // other. Earlier managers stay in states until TearDown, as Lua may still refer to them.
    std::vector<FrameDigest> play(int32_t workers, int32_t deliveries, bool digests)
    {
        states.push_back(std::make_unique<CGameEntityManager>());
        return overtest::playOver(L, states.back().get(), workers, deliveries, digests,
                                  "fielding = newFielding(state, fieldingPlaces())");
    }

    playertest::RuleReaderGuard ruleReader;
    CPhysicsPoseDictionary positions, orientations;
    std::vector<std::unique_ptr<CGameEntityManager>> states;
};

TEST_F(OverFielders, FieldersRunToTheBallCatchItAndThrowFromTheirHands)
{
    play(0, 6, false);
    // Times are in microseconds. A ball in the air for 900000 must come down within 0.5 m of the
    // fielder. With a flight of 500000 and a start 3 m away, the gap only has to be below 2.9 m,
    // which shows he moved towards it.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local fielding = over.hooks.fielding
        for n, x in ipairs(over.deliveries) do
            local where = "delivery " .. n .. ": "
            assert(x.phase == "done", where .. x.phase)
            assert(x.sent >= 1, where .. "never sent after the ball")
            -- He got to the ball. One in the air half a second leaves no
            -- time for the start (half a second turning on the spot): he
            -- only closes in.
            local reach = x.catchTime - x.hitTime >= 700000 and 0.5 or x.fielderStartGap - 0.1
            assert(x.fielderGap < reach, where .. "the ball came down " .. x.fielderGap .. " m from him, "
                                         .. x.fielderStartGap .. " m from where he stood")
            -- The ball left from his hand, and he ran on with it.
            assert(x.handGap < 0.02, where .. "the simulated ball missed the hand by " .. x.handGap)
            assert(distance2(fielding:position(x.fielder), fielding.places[x.fielder]) > 2, where .. "he stood still")
        end
        for _, name in ipairs({"Idling", "StartFace", "Moving", "Stopping"}) do
            assert(fielding.seen[name], name .. " never played")
        end
        assert(over:ballEntity():getDisposedBy(Time.FromMicroseconds(over.deliveries[6].receiveTime - 1)) == 8,
               "the last throw was the fielder's")
    )lua"),
              "");
}

TEST_F(OverFielders, ADeliveryGivesTheSameBytesOnOneTwoAndFourWorkers)
{
    // The run on one worker is the reference for the other two.
    const std::vector<FrameDigest> first = play(1, 1, true);
    // Guards against an over that ends early, since a few equal frames would prove little.
    ASSERT_GT(first.size(), 100u);
    for (int32_t workers : {2, 4}) {
        const std::vector<FrameDigest> frames = play(workers, 1, true);
        ASSERT_EQ(frames.size(), first.size()) << workers << " workers";
        // Stops at the first frame that differs, because the frames after it would most likely
        // differ as a consequence.
        for (size_t f = 0; f < first.size(); ++f)
            ASSERT_EQ(frames[f].text(), first[f].text()) << "frame " << f << " on " << workers << " workers";
    }
}

} // namespace
