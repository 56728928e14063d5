#pragma once
// Plays the scripted over (delivery_scene.lua, ball_over.lua) in a fresh
// game state and digests every frame: the SHA-256 of the game-state block
// and of both prediction rings, with reader jobs querying the rings on the
// workers asked for. For the tests that compare plays across worker counts
// and processes; the Lua state must already hold the two scripts.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/text/CHashDigest.h"
#include "engine/core/text/paHasher.h"
#include "engine/luabind/paLuaBind.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/support/lua_run.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace overtest {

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

inline void readerKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    auto* reader = reinterpret_cast<RingReader*>(job->getParam(0));
    reader->run();
    reader->finished.store(true, std::memory_order_release);
}
inline paJobType s_ringReaderType(&readerKernel, "paBallOverRingReader_job_");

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
inline Play* s_play = nullptr;

inline CHashDigest sha256(std::initializer_list<std::pair<const void*, int32_t>> parts)
{
    std::unique_ptr<paHasher> hasher(createSha256Hasher());
    for (const auto& part : parts)
        hasher->update(part.first, part.second);
    CHashDigest digest;
    hasher->finish(&digest);
    return digest;
}

// jobsKicked(ball, now): the frame's readers start on both rings.
inline void pushReaders(CBallObject* ball)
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
inline void waitReaders(lua_State* L)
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
inline void digestFrame(CBallObject* ball)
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

inline std::string overScriptPath(const char* name) { return std::string(TV_TEST_SUPPORT_DIR "/../game/rules/") + name; }

// The over's scripts and the hooks' globals (pushRingReaders,
// waitRingReaders, digestFrame); "" or the first error.
inline std::string loadOverScripts(lua_State* L)
{
    for (const char* name : {"delivery_scene.lua", "ball_over.lua"}) {
        const std::string error = tvtest::runLuaFile(L, overScriptPath(name).c_str());
        if (!error.empty())
            return error;
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    paLuaTableScope globals(L);
    luaAddFunction(globals, "pushRingReaders", &pushReaders);
    luaAddFunction(globals, "waitRingReaders", &waitReaders);
    luaAddFunction(globals, "digestFrame", &digestFrame);
    return "";
}

// Plays that many deliveries as the global "over" in `state` (set as the
// global "state"): with reader jobs on that many workers, or none (0);
// `hooks` adds entries to the over's hooks table. Answers the frames'
// digests, or nothing when not asked to.
inline std::vector<FrameDigest> playOver(lua_State* L, CGameEntityManager* state, int32_t workers,
                                         int32_t deliveries, bool digests, const std::string& hooks = "")
{
    EXPECT_EQ(tvtest::runLua(L, "if over then over:dispose() end over = nil"), "");
    Play p;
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
    std::string all = digests ? "frameEnd = digestFrame, " : "";
    if (workers > 0)
        all += "jobsKicked = pushRingReaders, jobsWait = waitRingReaders, ";
    all += hooks;
    EXPECT_EQ(tvtest::runLua(L, "over = newOver(state, {" + all + "}, " + std::to_string(deliveries) + ")"), "");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        finished = false
        for _ = 1, 3000 do
            local ok, done = xpcall(function() return over:frame() end, debug.traceback)
            assert(ok, done)
            if done then finished = true break end
        end
        assert(finished, "the over never ended")
    )lua"),
              "");
    s_play = nullptr;
    return std::move(p.frames);
}

} // namespace overtest
