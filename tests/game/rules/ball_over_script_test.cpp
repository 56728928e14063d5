// A scripted over (ball_over.lua) through the bridge: six deliveries, each
// released, bounced, hit from a state the script makes, caught, carried and
// thrown back, with the ball entity, the physics entity and both disposal
// histories keeping up. Played again with reader jobs querying both
// prediction rings every frame, on 1, 2 and 4 workers and in a second
// process, it gives the same game-state block and ring bytes every frame.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/text/CHashDigest.h"
#include "engine/core/text/paHasher.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/rules/pitch/CPhysicsEnvironmentState.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/physics/physics_lua_fixture.h"
#include "tests/game/players/rule_reader_guard.h"
#include "tests/support/extra_names.h"
#include "tests/support/spawn_self.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- the reader jobs ----------------------------------------------------------------------

// One reader: a share of the published samples of one ring, as they stood
// when the frame's jobs were pushed (published samples never change, so the
// answers cannot depend on how far the prediction got meanwhile).
struct RingReader {
    const CBallTrajectory* ring = nullptr;
    int32_t tail = 0;
    int32_t head = 0;
    int32_t part = 0; // 0 or 1: the older or the newer half of the queries
    uint64_t answer = 0;
    std::atomic<bool> finished{false};

    void fold(const void* bytes, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < n; ++i)
            answer = (answer ^ b[i]) * 1099511628211ull;
    }
    void run()
    {
        answer = 1469598103934665603ull;
        const int32_t count = head - tail;
        fold(&count, sizeof count);
        for (int32_t k = part * 4; k < part * 4 + 4 && count > 0; ++k) {
            const int32_t i = tail + int32_t(int64_t(count - 1) * k / 7);
            CBallTrajectorySample s;
            const bool has = ring->readSample(i, &s);
            fold(&has, 1);
            if (!has)
                continue;
            fold(&s.time, sizeof s.time);
            fold(&s.position, sizeof s.position);
            fold(&s.disposalId, sizeof s.disposalId);
            fold(&s.orientation, sizeof s.orientation);
            fold(&s.flags, sizeof s.flags);
            CBallTrajectorySample next;
            if (i + 1 >= head || !ring->readSample(i + 1, &next))
                continue;
            // Between two published samples, every interpolating query.
            const Time t{s.time.microseconds + (next.time.microseconds - s.time.microseconds) / 2};
            vec3 p;
            quat q;
            vec2 v;
            uint32_t flags = 0;
            CGuid id;
            const bool answered[] = {ring->pos3At(t, &p), ring->orientationAt(t, &q), ring->groundVelocityAt(t, &v),
                                     ring->flagsAt(t, &flags), ring->disposalIdAt(t, &id)};
            fold(answered, sizeof answered);
            fold(&p, sizeof p);
            fold(&q, sizeof q);
            fold(&v, sizeof v);
            fold(&flags, sizeof flags);
            fold(&id, sizeof id);
            Time bounce;
            const bool bounced = ring->findNextBounceAfter(t, next.time, &bounce);
            fold(&bounced, 1);
        }
    }
};

void readerKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    auto* reader = reinterpret_cast<RingReader*>(job->getParam(0));
    reader->run();
    reader->finished.store(true, std::memory_order_release);
}
paJobType s_ringReaderType(&readerKernel, "paBallOverRingReader_job_");

// ---- one play of the over -----------------------------------------------------------------

// What a frame leaves: the SHA-256 of the game-state block and of both
// rings' bytes, and the readers' answers.
struct FrameDigest {
    CHashDigest block;
    CHashDigest rings;
    uint64_t answers = 0;

    std::string text() const
    {
        char answersText[17];
        snprintf(answersText, sizeof answersText, "%016llx", static_cast<unsigned long long>(answers));
        return std::string(CHashDigest::toString(block).c_str()) + " " + CHashDigest::toString(rings).c_str() + " " +
               answersText;
    }
};

// The play the hooks serve; one at a time.
struct Play {
    CGameEntityManager* state = nullptr;
    CJobManager* jobs = nullptr;
    CJobList* list = nullptr;
    RingReader readers[4];
    std::vector<FrameDigest> frames;
};
Play* s_play = nullptr;

CHashDigest sha256(std::initializer_list<std::pair<const void*, int32_t>> parts)
{
    std::unique_ptr<paHasher> hasher(createSha256Hasher());
    for (const auto& part : parts)
        hasher->update(part.first, part.second);
    CHashDigest digest;
    hasher->finish(&digest);
    return digest;
}

// jobsKicked(ball, now): the frame's readers start on both rings.
void pushReaders(CBallObject* ball)
{
    Play& play = *s_play;
    const CBallTrajectory* rings[2] = {ball->trajectory(), ball->lowResTrajectory()};
    play.list = play.jobs->createJobList(4, "ball over ring readers");
    for (int32_t r = 0; r < 4; ++r) {
        RingReader& reader = play.readers[r];
        reader.ring = rings[r / 2];
        reader.tail = reader.ring->tailIndex();
        reader.head = reader.ring->headIndex();
        reader.part = r % 2;
        reader.finished.store(false, std::memory_order_relaxed);
        play.list->getJob(r)->setTypeWithParam(&s_ringReaderType, reinterpret_cast<paJobWord>(&reader));
    }
    play.jobs->getDefaultJobQueue(0)->pushJobList(play.list, 0);
}

// jobsWait(): the frame's readers are waited for; a reader that never
// finishes ends the play.
void waitReaders(lua_State* L)
{
    Play& play = *s_play;
    const bool done = tvtest::waitUntil([&] {
        for (const RingReader& r : play.readers)
            if (!r.finished.load(std::memory_order_acquire))
                return false;
        return true;
    });
    if (!done)
        luaL_error(L, "a reader job never finished");
    play.jobs->deleteJobList(play.list);
    play.list = nullptr;
}

// frameEnd(ball, now): the frame's digest.
void digestFrame(CBallObject* ball)
{
    Play& play = *s_play;
    FrameDigest d;
    d.block = sha256({{play.state->data(), int32_t(play.state->size())}});
    const CBallTrajectory* fine = ball->trajectory();
    const CBallTrajectory* cheap = ball->lowResTrajectory();
    d.rings = sha256({{fine, fine->getFetchSize()}, {cheap, cheap->getFetchSize()}});
    if (play.jobs)
        for (const RingReader& r : play.readers)
            d.answers = d.answers * 31u + r.answer;
    play.frames.push_back(d);
}

std::string scriptPath(const char* name) { return std::string(TV_TEST_SUPPORT_DIR "/../game/rules/") + name; }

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
        for (const char* name : {"delivery_scene.lua", "ball_over.lua"})
            ASSERT_EQ(tvtest::runLuaFile(L, scriptPath(name).c_str()), "");
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        paLuaTableScope globals(L);
        luaAddFunction(globals, "pushRingReaders", &pushReaders);
        luaAddFunction(globals, "waitRingReaders", &waitReaders);
        luaAddFunction(globals, "digestFrame", &digestFrame);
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
        run("if over then over:dispose() end over = nil");
        Play p;
        states.push_back(std::make_unique<CGameEntityManager>());
        CGameEntityManager* state = states.back().get();
        p.state = state;
        std::unique_ptr<CJobManager> jobs;
        if (workers > 0) {
            const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
            jobs.reset(new CJobManager(configs, 64, 16));
            p.jobs = jobs.get();
        }
        s_play = &p;
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
        std::string hooks = digests ? "frameEnd = digestFrame, " : "";
        if (workers > 0)
            hooks += "jobsKicked = pushRingReaders, jobsWait = waitRingReaders";
        run("over = newOver(state, {" + hooks + "}, " + std::to_string(deliveries) + ")");
        run(R"lua(
            finished = false
            for _ = 1, 3000 do
                if over:frame() then finished = true break end
            end
            assert(finished, "the over never ended")
        )lua");
        s_play = nullptr;
        return std::move(p.frames);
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
