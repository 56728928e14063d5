// The player animation end to end, headless: a skeleton model read from its
// XML file (one copy per player), a packed set, and a script that drives four
// players as the game does (scripts/player_run.lua: a walk played, a turn
// queued, an arm gesture executed, the listeners) for 60 steps through an
// instance group. Checked: player 1's root position and facing and every
// listener call against tables worked out from the clips; after every step
// the joints' local matrices equal a pose query (evaluateInstanceNow) of the
// same state; and the run's digest is the same on 1, 2 and 4 workers and
// pinned, so the release (gcc -O3, sim_digest_tests) and sanitizer builds
// both answer it.
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/core/text/CHashDigest.h"
#include "engine/core/text/paHasher.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/files/PFileStream.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/support/extra_names.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRunSteps = 60;
constexpr int32_t kRunPlayers = 4;
constexpr int32_t kRunJointCount = 4; // worldroot, spine, rightarm, head: the set's order

// The run's digest, fed by the script (digest) and by the joints' matrices.
paHasher* s_runHasher = nullptr;

void runFeed(const void* bytes, size_t count)
{
    if (s_runHasher)
        s_runHasher->update(bytes, int32_t(count));
}

// Hand-written: any mix of numbers (as doubles) and strings (with their end).
int runDigest(lua_State* L)
{
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (lua_type(L, i) == LUA_TNUMBER) {
            const double value = lua_tonumber(L, i);
            runFeed(&value, sizeof value);
        } else {
            size_t length = 0;
            const char* text = luaL_checklstring(L, i, &length);
            runFeed(text, length + 1);
        }
    }
    return 0;
}

// Hand-written: the native dispatch with the player at 1, its owner at 2 and
// the step's end in microseconds at 3, as the character animation calls it.
int runDispatch(lua_State* L)
{
    auto* a = static_cast<CPlayerAnimation*>(luaToClassInstance(L, &g_CPlayerAnimationClassInfo, 1));
    luaL_argcheck(L, a != nullptr, 1, "a CPlayerAnimation expected");
    a->dispatchAnimationEvents(L, 1, 2, Time::fromMicroseconds(int64_t(luaL_checknumber(L, 3))));
    return 0;
}

std::array<float, 4> runUnitQuat(float x, float y, float z, float w)
{
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return {x / n, y / n, z / n, w / n};
}

animblob::Channel runChannel(const char* node, animblob::Kind kind)
{
    animblob::Channel c;
    c.node = node;
    c.kind = kind;
    c.format = 16;
    return c;
}

animblob::Clip runClip(const char* name, float duration, uint16_t keys)
{
    animblob::Clip c;
    c.name = name;
    c.duration = duration;
    c.sampleRate = 30;
    c.keyCount = keys;
    return c;
}

// The skeleton of player_skeleton.xml by its set's (lower-case) names, and
// three clips:
//   walk  1 s: the root 1.5 m along +z, the spine swaying; foot plants at
//         frames 8 and 23; it does not loop, so the queued turn follows it;
//   turn  0.5 s: the root turns a quarter about +y (driving the facing) and
//         moves 0.3 m; a pivot at frame 8; it cancels half the blend layer;
//   wave  1 s on the "arm" joint class: the right arm rises; a release at
//         frame 12, a 6-frame blend-out; fully cancelled by a cancelling body clip.
animblob::Set runPlayerSet()
{
    animblob::Clip walk = runClip("walk", 1.0f, 31);
    animblob::Channel move = runChannel("worldroot", animblob::Translation);
    animblob::Channel sway = runChannel("spine", animblob::Rotation);
    for (int32_t k = 0; k < 31; ++k) {
        move.values.push_back({0.0f, 0.0f, 0.05f * float(k), 0.0f});
        sway.values.push_back(runUnitQuat(0.0f, 0.01f * float(k < 16 ? k : 30 - k), 0.0f, 1.0f));
    }
    walk.channels = {move, sway};
    walk.metadata.events = {{"footplant_l", 8}, {"footplant_r", 23}};

    animblob::Clip turn = runClip("turn", 0.5f, 16);
    animblob::Channel spin = runChannel("worldroot", animblob::Rotation);
    animblob::Channel step = runChannel("worldroot", animblob::Translation);
    for (int32_t k = 0; k < 16; ++k) {
        spin.values.push_back(runUnitQuat(0.0f, float(k) / 15.0f, 0.0f, 1.0f));
        step.values.push_back({0.0f, 0.0f, 0.02f * float(k), 0.0f});
    }
    turn.channels = {spin, step};
    turn.metadata.driveRotation = true;
    turn.metadata.blendLayerCancellation = 0.5f;
    turn.metadata.events = {{"pivot", 8}};

    animblob::Clip wave = runClip("wave", 1.0f, 31);
    animblob::Channel raise = runChannel("rightarm", animblob::Rotation);
    for (int32_t k = 0; k < 31; ++k)
        raise.values.push_back(runUnitQuat(0.0f, 0.0f, 0.03f * float(k), 1.0f));
    wave.channels = {raise};
    wave.metadata.jointClass = "arm";
    wave.metadata.blendoutFrames = 6;
    wave.metadata.blendLayerCancellation = 1.0f;
    wave.metadata.events = {{"release", 12}};

    return animtest::set({walk, turn, wave}, {{"worldroot", 3}, {"spine", 1}, {"rightarm", 1}, {"head", 1}});
}

struct RunRow {
    float x, z, fx, fz;
    std::string body, blend;
    float armCos; // the right arm's local m[0]: the cosine of its turn about z
};

struct RunCall {
    int32_t player;
    std::string kind, name, anim;
    int64_t at;
};

struct RunResult {
    std::string digest;
    std::vector<RunRow> rows;    // player 1, one per step
    std::vector<RunCall> calls;  // every listener call
    int32_t queryMismatches = 0; // joint matrices a pose query disagreed with
    int32_t unboundJoints = 0;   // skeleton nodes without a scene node
    std::string error;
};

class PlayerAnimation : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        loadSet(runPlayerSet());
    }

    // A copy of the skeleton model in a database of its own: its root node.
    PNode* loadModel()
    {
        const std::string name = "player_model_" + std::to_string(databases.size());
        databases.push_back(PDatabase::create(name.c_str(), nullptr));
        PDatabase* db = PDatabase::find(databases.back());
        PFileStream stream(TV_TEST_SUPPORT_DIR "/../engine/animation/fixture/player_skeleton.xml");
        EXPECT_EQ(db->load(stream), kPOk);
        return asNode(db->firstRootNode());
    }

    // The script's run on a job manager with that many workers.
    RunResult run(int32_t workers)
    {
        RunResult result;
        const auto fail = [&](const std::string& what) {
            if (result.error.empty())
                result.error = what;
        };
        std::unique_ptr<CJobManager> manager = animtest::makeJobManager(workers);
        lua_State* L = tvtest::openLuaState(luaRegisterCJobManager, [](paLuaTableScope& scope) {
            animtest::registerAnimationScripting(scope);
        });
        s_runHasher = createSha256Hasher();
        fail(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end sceneNodes = {}"));
        lua_register(L, "digest", &runDigest);
        lua_register(L, "dispatch", &runDispatch);
        luaPushObjectPointer(L, &g_CJobManagerClassInfo, manager.get());
        lua_setglobal(L, "jobs");
        luaPushObjectPointer(L, &g_CAnimationSetClassInfo, set);
        lua_setglobal(L, "skeleton");
        lua_getglobal(L, "sceneNodes");
        for (int32_t i = 0; i < kRunPlayers; ++i) {
            luaPushValue(L, CNode::of(loadModel()));
            lua_rawseti(L, -2, i + 1);
        }
        lua_pop(L, 1);
        fail(tvtest::runLuaFile(L, TV_TEST_SUPPORT_DIR "/../engine/animation/scripts/player_run.lua"));
        fail(tvtest::runLua(L, "setup()"));

        // Each player's network and its joints' matrices as the model has them.
        CAnimationNetworkInstance* networks[kRunPlayers] = {};
        float bind[kRunPlayers][kRunJointCount][16] = {};
        lua_getglobal(L, "players");
        for (int32_t i = 0; i < kRunPlayers && result.error.empty(); ++i) {
            lua_rawgeti(L, -1, i + 1);
            auto* a = static_cast<CPlayerAnimation*>(luaToClassInstance(L, &g_CPlayerAnimationClassInfo, -1));
            lua_pop(L, 1);
            if (!a || !a->getInstance()) {
                fail("player " + std::to_string(i + 1) + " is not initialised");
                break;
            }
            networks[i] = a->getInstance()->getNetworkInstance();
            for (int32_t j = 0; j < kRunJointCount; ++j) {
                if (PNode* joint = networks[i]->getSceneNode(j))
                    std::memcpy(bind[i][j], joint->getLocalMatrix(), sizeof bind[i][j]);
                else
                    ++result.unboundJoints;
            }
        }
        lua_pop(L, 1);

        for (int32_t s = 0; s < kRunSteps && result.error.empty(); ++s) {
            lua_getglobal(L, "step");
            lua_pushnumber(L, s);
            if (lua_pcall(L, 1, 6, 0) != 0) {
                fail("step " + std::to_string(s) + ": " + lua_tostring(L, -1));
                lua_pop(L, 1);
                break;
            }
            result.rows.push_back({float(lua_tonumber(L, -6)), float(lua_tonumber(L, -5)), float(lua_tonumber(L, -4)),
                                   float(lua_tonumber(L, -3)), lua_tostring(L, -2), lua_tostring(L, -1), 0.0f});
            lua_pop(L, 6);
            if (PNode* arm = networks[0]->getSceneNode(2))
                result.rows.back().armCos = arm->getLocalMatrix()[0];
            for (int32_t i = 0; i < kRunPlayers; ++i) {
                // What the group wrote; then the model's matrices again, and
                // a pose query of the same state must write the same bits.
                float grouped[kRunJointCount][16];
                for (int32_t j = 0; j < kRunJointCount; ++j) {
                    if (PNode* joint = networks[i]->getSceneNode(j)) {
                        std::memcpy(grouped[j], joint->getLocalMatrix(), sizeof grouped[j]);
                        runFeed(grouped[j], sizeof grouped[j]);
                        joint->setLocalMatrix(bind[i][j]);
                    }
                }
                CAnimationNetworkInstanceGroup::evaluateInstanceNow(networks[i], manager.get());
                for (int32_t j = 0; j < kRunJointCount; ++j)
                    if (PNode* joint = networks[i]->getSceneNode(j))
                        result.queryMismatches +=
                            std::memcmp(grouped[j], joint->getLocalMatrix(), sizeof grouped[j]) != 0 ? 1 : 0;
            }
        }

        const int32_t callCount = std::atoi(tvtest::evalLua(L, "#calls").c_str());
        for (int32_t c = 1; c <= callCount; ++c) {
            const std::string at = "calls[" + std::to_string(c) + "].";
            result.calls.push_back({std::atoi(tvtest::evalLua(L, at + "player").c_str()),
                                    tvtest::evalLua(L, at + "kind"), tvtest::evalLua(L, at + "name"),
                                    tvtest::evalLua(L, at + "anim"),
                                    std::atoll(tvtest::evalLua(L, at + "at").c_str())});
        }
        fail(tvtest::runLua(L, "finish()"));
        tvtest::closeLuaState(L);
        CHashDigest digest;
        s_runHasher->finish(&digest);
        delete s_runHasher;
        s_runHasher = nullptr;
        result.digest = CHashDigest::toString(digest).c_str();
        return result;
    }
};

// The same in every build: the clang sanitizer tree and sim_digest_tests
// (gcc -O3, x86-64-v3) both compare with it.
constexpr const char* kRunGolden = "B2C3EA8BC75F01B0E2E97DEF410C73855DD20247F962CC454FA3948E1B591A0E";

constexpr int64_t kRunStart = 100000000; // the script's first step, microseconds
constexpr int64_t kRunStep = 25000;      // a step of 1/40 s

// Where a clip of n + 1 keys 0, 1, ..., n stands at key position u (0 to n),
// in keys: the clips interpolate by Catmull-Rom with the end keys repeated,
// which keeps the inner segments straight and bends the two end ones.
float runLinearKeysAt(float u, int32_t n)
{
    const auto bent = [](float v) { return 0.5f * (v + 2.0f * v * v - v * v * v); };
    u = u < 0.0f ? 0.0f : u > float(n) ? float(n) : u;
    if (u < 1.0f)
        return bent(u);
    if (u > float(n - 1))
        return float(n) - bent(float(n) - u);
    return u;
}

float runSmoothstep(float f)
{
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    return f * f * (3.0f - 2.0f * f);
}

// The facing a quarter turn's key k gives: the key's quaternion is
// (0, k/15, 0, 1) normalised, turning +z by 2 atan(k/15) about +y.
std::array<float, 2> runTurnFacing(int32_t k)
{
    const float a = float(k) / 15.0f;
    return {2.0f * a / (1.0f + a * a), (1.0f - a * a) / (1.0f + a * a)};
}

TEST_F(PlayerAnimation, EndToEnd)
{
    const RunResult r = run(4);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.unboundJoints, 0) << "the model's mixed-case nicknames name the set's joints";
    EXPECT_EQ(r.queryMismatches, 0) << "a pose query of the same state gives the group's matrices";
    ASSERT_EQ(r.rows.size(), size_t(kRunSteps));

    // Player 1's root, worked out from the clips. The walk moves it 1.5 m/s
    // along +z. The queued turn starts 6 frames (0.2 s, 8 steps) before the
    // walk's end, at 0.8 s, from where the root was, and blends in by a
    // smoothstep until 1.0 s: its own root takes the two motions weighted by
    // the blend (the turn moves 0.6 m/s), and the player's root mixes the
    // walk's and the turn's by it. Then the turn alone moves the root and
    // turns the facing by its keys until it ends at 1.3 s, facing +x.
    float turned = 1.2f;
    for (int32_t s = 0; s < kRunSteps; ++s) {
        const RunRow& row = r.rows[size_t(s)];
        const float from = float(s * kRunStep) * 1e-6f, to = float((s + 1) * kRunStep) * 1e-6f;
        const auto walk = [](float t) { return 0.05f * runLinearKeysAt(30.0f * t, 30); };
        const auto turn = [](float t) { return 0.02f * runLinearKeysAt(30.0f * (t - 0.8f), 15); };
        float z = 0.0f, fx = 0.0f, fz = 1.0f;
        bool facingKnown = true;
        if (s < 32) {
            z = walk(to);
        } else if (s < 40) {
            const float w = runSmoothstep(float(s - 31) / 8.0f);
            turned += (walk(to) - walk(from)) * (1.0f - w) + (turn(to) - turn(from)) * w;
            z = walk(to) * (1.0f - w) + turned * w;
            facingKnown = s == 39; // blended until then
        } else {
            if (s < 52)
                turned += turn(to) - turn(from);
            z = turned;
        }
        // The turn's keys fall on every fourth step from its start (0.75 of
        // a key a step); the facing is checked there and after the turn.
        if (s >= 32) {
            const int32_t quarters = 3 * (s - 31);
            facingKnown = facingKnown && (s >= 51 || quarters % 4 == 0) && s >= 39;
            const int32_t key = s >= 51 ? 15 : quarters / 4;
            fx = runTurnFacing(key)[0];
            fz = runTurnFacing(key)[1];
        }
        SCOPED_TRACE("step " + std::to_string(s));
        EXPECT_NEAR(row.x, 0.0f, 1e-6f) << "the pose direction keeps the motion on +z";
        EXPECT_NEAR(row.z, z, 1e-4f);
        if (facingKnown) {
            EXPECT_NEAR(row.fx, fx, 1e-4f);
            EXPECT_NEAR(row.fz, fz, 1e-4f);
        } else {
            EXPECT_NEAR(row.fx * row.fx + row.fz * row.fz, 1.0f, 1e-5f) << "a unit facing";
            EXPECT_GE(row.fx, r.rows[size_t(s) - 1].fx) << "turning toward +x";
        }
        EXPECT_EQ(row.body, s < 32 ? "walk" : "turn");
        // The wave starts at step 10 (0.25 s); it blends out over its last 6
        // frames, from 1.05 s, when it stops being the active primary.
        EXPECT_EQ(row.blend, s >= 10 && s < 42 ? "wave" : "");
    }

    // The arm layer's weight, 1 - S x B: with the walk (B = 0) the right arm
    // has the wave's key (key 9 at step 21); under the turn (B = 0.5, S = 1)
    // half of it (key 24 at step 41). The wave turns it by 2 atan(0.03 k).
    const float a9 = 0.03f * 9.0f, a24 = 0.03f * 24.0f;
    EXPECT_NEAR(r.rows[21].armCos, (1.0f - a9 * a9) / (1.0f + a9 * a9), 1e-4f);
    EXPECT_NEAR(r.rows[41].armCos, 1.0f / std::sqrt(1.0f + a24 * a24), 1e-4f);

    // Every listener call: the foot plants (frames 8 and 23) and the turn's
    // pivot (frame 8, a once-off listener) from the body channel, the 0.5 s
    // time listener once (by the walk), and the wave's release (frame 12)
    // from the blend channel, each at its clip time after its command's start.
    std::vector<RunCall> expected;
    for (int32_t p = 1; p <= kRunPlayers; ++p) {
        const int64_t wave = kRunStart + (10 + 3 * (p - 1)) * kRunStep;
        expected.push_back({p, "event", "footplant_l", "walk", kRunStart + 266667});
        expected.push_back({p, "time", "", "walk", kRunStart + 500000});
        expected.push_back({p, "event", "release", "wave", wave + 400000});
        expected.push_back({p, "event", "footplant_r", "walk", kRunStart + 766667});
        expected.push_back({p, "once", "pivot", "turn", kRunStart + 800000 + 266667});
    }
    std::vector<RunCall> calls = r.calls;
    const auto order = [](const RunCall& a, const RunCall& b) {
        return a.player != b.player ? a.player < b.player : a.at < b.at;
    };
    std::stable_sort(calls.begin(), calls.end(), order);
    std::stable_sort(expected.begin(), expected.end(), order);
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t c = 0; c < calls.size(); ++c) {
        SCOPED_TRACE("call " + std::to_string(c));
        EXPECT_EQ(calls[c].player, expected[c].player);
        EXPECT_EQ(calls[c].kind, expected[c].kind);
        EXPECT_EQ(calls[c].name, expected[c].name);
        EXPECT_EQ(calls[c].anim, expected[c].anim);
        EXPECT_NEAR(double(calls[c].at), double(expected[c].at), 2.0) << "microseconds";
    }
    EXPECT_EQ(r.digest, kRunGolden);
}

TEST_F(PlayerAnimation, TheRunHashesTheSameOnOneTwoAndFourWorkers)
{
    for (int32_t workers : {1, 2, 4}) {
        const RunResult r = run(workers);
        ASSERT_EQ(r.error, "") << workers << " workers";
        EXPECT_EQ(r.digest, kRunGolden) << workers << " workers";
    }
}

} // namespace
