// A scripted over (ball_over.lua) through the bridge: six deliveries, each
// released, bounced, hit from a state the script makes, caught, carried and
// thrown back, with the ball entity, the physics entity and both disposal
// histories keeping up. Played again with reader jobs querying both
// prediction rings every frame, on 1, 2 and 4 workers and in a second
// process, it gives the same game-state block and ring bytes every frame.
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/rules/pitch/CPhysicsEnvironmentState.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/physics/physics_lua_fixture.h"
#include "tests/game/players/rule_reader_guard.h"
#include "tests/game/rules/ball_over_play.h"
#include "tests/support/extra_names.h"
#include "tests/support/spawn_self.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using overtest::FrameDigest;

class BallOverTest : public physicstest::PhysicsLuaTest {
protected:
    playertest::RuleReaderGuard ruleReader;
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        luaSetBallServices(L, {&ballEntityService(), &pitchService(), nullptr, nullptr});
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        ASSERT_EQ(overtest::loadOverScripts(L), "");
    }
    void TearDown() override
    {
        run("if over then over:dispose() end over, state = nil, nil collectgarbage() collectgarbage()");
        // Before the Lua state: the states' references hold its values.
        states.clear();
        PhysicsLuaTest::TearDown();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }

    // Plays the over (or its first deliveries) in a fresh game state: with
    // reader jobs on that many workers, or none (0); answers the frames'
    // digests, or nothing when not asked to.
    std::vector<FrameDigest> play(int32_t workers, int32_t deliveries = 6, bool digests = true)
    {
        states.push_back(std::make_unique<CGameEntityManager>());
        return overtest::playOver(L, states.back().get(), workers, deliveries, digests);
    }

    CPhysicsPoseDictionary positions, orientations;
    std::vector<std::unique_ptr<CGameEntityManager>> states;
};

class BallOverScript : public BallOverTest {};

TEST_F(BallOverScript, SixDeliveriesAreBowledHitCaughtAndThrownBack)
{
    play(0, 6, false);
    run(R"lua(
        local d = over.deliveries
        assert(#d == 6)
        local ball, entity = over.ball, over:ballEntity()
        local function T(us) return Time.FromMicroseconds(us) end
        for n, x in ipairs(d) do
            local where = "delivery " .. n .. ": "
            assert(x.phase == "done", where .. x.phase)
            -- released, flown and bounced before the bat
            assert(x.bouncesBeforeHit >= 1, where .. "no bounce before the hit")
            -- caught: the frame flew the ball only up to the catch, which
            -- fell between two frames
            assert(x.reachedAtCatch == x.catchTime, where .. x.reachedAtCatch .. " for a catch at " .. x.catchTime)
            assert((x.catchTime - 1000000) % 16667 ~= 0, where .. "a catch on a frame proves nothing")
            -- carried: driven to the hand, one sample in each ring
            assert(x.carried >= 10, where .. x.carried)
            assert(x.carriedSingleSample, where .. "a carried ball's rings hold one sample")
            assert(x.handGap < 0.02, where .. "the simulated ball missed the hand by " .. x.handGap)
            assert(x.throwTime - x.catchTime >= 300000 and x.receiveTime > x.throwTime)
        end
        -- The ball entity's newest events: the last throw and the bowler's take.
        local last = d[6]
        assert(entity:getOwnerId(T(last.receiveTime)) == 1)
        assert(entity:getLastOwnerId(T(last.receiveTime)) == nil, "before the take the ball was in the air")
        assert(entity:getDisposalId(T(last.receiveTime - 1)) == last.throwId)
        assert(entity:getDisposedBy(T(last.receiveTime - 1)) == 8, "thrown by the catcher")
        assert(entity:getDisposedBy(T(last.release)) == 1 and entity:getDisposalId(T(last.release)) == last.releaseId)
        assert(entity:getOwnerId(T(last.throwTime - 1)) == 8)
        assert(entity:getOwnerIdChangeTime(T(last.throwTime - 1)) == T(last.catchTime))
        assert(entity:getDisposalInfo(state, T(last.hitTime)).objectId == 11)
        -- The histories: every release, every hit and every throw.
        assert(over.bowling.count == 6 and over.batting.count == 12)
        for n, x in ipairs(d) do
            local bowled = over.bowling:getEntry(n - 1)
            assert(bowled.id == n and bowled.time == T(x.release))
            assert(bowled.pitchDecayState:getValue(vec2(0, 5)) == 0.5, "the pitch as it was")
            local hit, thrown = over.batting:getEntryById(100 * n + 1), over.batting:getEntryById(100 * n + 2)
            assert(hit.time == T(x.hitTime) and thrown.time == T(x.throwTime))
            assert(hit.ballParams.disposalType == over.batting:getEntry(2 * n - 2).ballParams.disposalType)
        end
        -- Each landing wore the ball.
        local wear = d[6].degradation
        assert(wear.x + wear.y > d[1].degradation.x + d[1].degradation.y, tostring(wear))
    )lua");
}

// The over's digests on several worker counts, in this process and in a
// second one.
class BallOverDeterminism : public BallOverTest {
protected:
    // Plays that many deliveries here on each worker count while a child
    // process (this program running DISABLED_WritesItsDigests) plays them on
    // childWorkers; every frame's digests must agree with the first run's.
    void expectTheSame(int32_t deliveries, std::initializer_list<int32_t> workers, int32_t childWorkers)
    {
        tvtest::TempDir dir("tv_ball_over");
        const std::string out = dir / "digests.txt";
        const std::string log = dir / "child.log";
        const pid_t child = startChild(out, log, deliveries, childWorkers);
        ASSERT_GT(child, 0) << "the second process did not start";
        std::vector<FrameDigest> first;
        for (int32_t w : workers) {
            std::vector<FrameDigest> frames = play(w, deliveries);
            if (first.empty()) {
                first = std::move(frames);
                continue;
            }
            EXPECT_EQ(frames.size(), first.size()) << w << " workers";
            for (size_t f = 0; f < std::min(first.size(), frames.size()); ++f)
                if (frames[f].text() != first[f].text()) {
                    ADD_FAILURE() << "frame " << f << " differs on " << w << " workers";
                    break;
                }
        }
        int status = 0;
        ASSERT_TRUE(tvtest::waitChild(child, status)) << "the second process did not end";
        std::ifstream childLog(log);
        std::stringstream childText;
        childText << childLog.rdbuf();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second process failed:\n" << childText.str();
        EXPECT_GT(first.size(), 100u);
        std::ifstream file(out);
        std::string line;
        size_t f = 0;
        for (; std::getline(file, line); ++f) {
            ASSERT_LT(f, first.size());
            ASSERT_EQ(line, first[f].text()) << "frame " << f << " in the second process";
        }
        EXPECT_EQ(f, first.size());
    }

    // The child's id, or -1 when it did not start. Its output goes to `log`.
    // The child is this program, or TV_BALL_OVER_PEER: another build of the
    // same tests (another compiler or target), whose over must match this one.
    // It interns unrelated names first, as a joiner whose menus ran would.
    static pid_t startChild(const std::string& out, const std::string& log, int32_t deliveries, int32_t workers)
    {
        const std::string play = std::to_string(deliveries) + " " + std::to_string(workers);
        return tvtest::spawnSelf("BallOverDeterminism.DISABLED_WritesItsDigests", "TV_BALL_OVER_",
                                 {"TV_BALL_OVER_DIGESTS=" + out, "TV_BALL_OVER_PLAY=" + play, tvtest::extraNamesForSecondProcess()}, log,
                                 "TV_BALL_OVER_PEER");
    }
};

// The first delivery (release, bounce, hit, catch, carry, throw and take) on
// one worker here and on four in the second process.
TEST_F(BallOverDeterminism, ADeliveryGivesTheSameBytesOnOneAndFourWorkersInTwoProcesses)
{
    expectTheSame(1, {1}, 4);
}

// Slow (about half a minute under the sanitizers): the whole over on 1, 2
// and 4 workers here and on 2 in the second process.
TEST_F(BallOverDeterminism, DISABLED_TheOverGivesTheSameBytesOnOneTwoAndFourWorkersInTwoProcesses)
{
    expectTheSame(6, {1, 2, 4}, 2);
}

// Run only by expectTheSame, in its own process.
TEST_F(BallOverDeterminism, DISABLED_WritesItsDigests)
{
    const char* out = std::getenv("TV_BALL_OVER_DIGESTS");
    const char* how = std::getenv("TV_BALL_OVER_PLAY");
    if (!out || !how)
        GTEST_SKIP() << "run by the determinism tests";
    int deliveries = 0;
    int workers = 0;
    ASSERT_EQ(sscanf(how, "%d %d", &deliveries, &workers), 2);
    const std::vector<FrameDigest> frames = play(workers, deliveries);
    std::ofstream file(out);
    for (const FrameDigest& d : frames)
        file << d.text() << "\n";
    ASSERT_TRUE(file.good());
}

} // namespace
