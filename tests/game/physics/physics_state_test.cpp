// The physics state records: a new state's defaults and keys, the three ways
// of copying, and the dump's lines.
#include "engine/core/text/paString.h"
#include "engine/physics/paTextSink.h"
#include "game/physics/scene/CPhysicsState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct StateLines final : paTextSink {
    std::vector<std::string> lines;
    void writeLine(const char* text) override { lines.emplace_back(text); }
};

TEST(PhysicsState, ANewStateHasItsDefaultsAndTheSlotKeysInOrder)
{
    CPhysicsState state;
    EXPECT_EQ(state.time.microseconds, 0);
    EXPECT_EQ(state.timeScale, 1.0f);
    EXPECT_EQ(state.targetTimeScale, 1.0f);
    EXPECT_EQ(state.targetTimeScaleChangeRate, 0.0f);
    EXPECT_EQ(state.ballState.restitution, 0.5f);
    EXPECT_EQ(state.ballState.bounceCount, 0);
    EXPECT_EQ(state.ownerId, 128);
    EXPECT_EQ(state.jointNameHash, 0u);
    const char* const names[] = {"ball",    "stump00", "stump01", "stump02", "stump10", "stump11",
                                 "stump12", "bail00",  "bail01",  "bail10",  "bail11"};
    for (int i = 0; i < 11; ++i) {
        // The interned record's own hash is the key.
        EXPECT_EQ(state.objectKeys[i], paString::fromCString(names[i]).hash()) << names[i];
        EXPECT_EQ(state.findObjectState(names[i]), &state.objectStates[i]);
    }
    EXPECT_EQ(state.objectKeys[11], 0u);
    EXPECT_EQ(state.findObjectState("stump20"), nullptr);
    const CPhysicsObjectState& ball = state.objectStates[0];
    EXPECT_EQ(ball.orientation.w, 1.0f);
    EXPECT_EQ(ball.linearDamping, 0.99f);
    EXPECT_EQ(ball.gravityMult, 1.0f);
}

TEST(PhysicsState, EveryByteOfANewStateIsSetSoEqualStatesCompareEqual)
{
    alignas(16) unsigned char a[sizeof(CPhysicsState)];
    alignas(16) unsigned char b[sizeof(CPhysicsState)];
    std::memset(a, 0xAB, sizeof a);
    std::memset(b, 0x5C, sizeof b);
    new (a) CPhysicsState();
    new (b) CPhysicsState();
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

TEST(PhysicsState, CloneZeroesTheFourthComponentsAndMemberwiseCopyLeavesThem)
{
    CPhysicsState source;
    source.time = Time{42};
    source.objectStates[3].position = vec3(1, 2, 3);
    source.objectStates[3].position.pad = 0x3F800000u; // 1.0f in the unused word
    source.objectStates[3].linearVelocity.pad = 7;
    source.ballState.disposalType = 4;

    CPhysicsState copy;
    copy.objectStates[3].position.pad = 99;
    copy = source;
    EXPECT_EQ(copy.objectStates[3].position.x, 1.0f);
    EXPECT_EQ(copy.objectStates[3].position.pad, 99u) << "member-wise copy keeps the destination's word";
    EXPECT_EQ(copy.objectStates[3].linearVelocity.pad, 0u);
    EXPECT_EQ(copy.time.microseconds, 42);
    EXPECT_EQ(copy.ballState.disposalType, 4);

    CPhysicsState clone;
    clone.objectStates[3].position.pad = 99;
    clone.cloneFrom(source);
    EXPECT_EQ(clone.objectStates[3].position.pad, 0u);
    EXPECT_EQ(clone.objectStates[3].linearVelocity.pad, 0u);
    EXPECT_EQ(clone.objectStates[3].position.z, 3.0f);

    CPhysicsState bytes;
    bytes.copyBytes(source);
    EXPECT_EQ(std::memcmp(&bytes, &source, sizeof bytes), 0);
}

TEST(PhysicsState, TheDumpWritesEveryByteAndEachSlotWithASixteenDigitAddress)
{
    CPhysicsState state;
    state.time = Time{1500000};
    state.stumpConstraintsEnabled = 0x3F;
    state.stumpTopConstraintAllowableDisplacement[1][2] = 0.25f;
    StateLines sink;
    state.dump(&sink);
    ASSERT_EQ(sink.lines.size(), size_t(3 + 12 * 9 + 5 + 6 + 1));
    EXPECT_EQ(sink.lines[0], "----------------------------------------------");
    EXPECT_EQ(sink.lines[1], "paPhysicsState at 1500000 us") << "the state's time, never its address";
    EXPECT_EQ(sink.lines[2].size(), size_t(2 * CPhysicsState::kFetchSize));
    EXPECT_EQ(sink.lines[2].substr(2 * 1208, 8), "0000803F") << "timeScale 1.0 at 1208, little-endian";
    char key[32];
    std::snprintf(key, sizeof key, "state 0: hash 0x%08X", state.objectKeys[0]);
    EXPECT_EQ(sink.lines[3], key);
    EXPECT_EQ(sink.lines[4], "  m_position: 0, 0, 0, 0");
    EXPECT_EQ(sink.lines[5], "  m_orientation: 0, 0, 0, 1");
    EXPECT_EQ(sink.lines[11], "  m_collisionMask: 00000000");
    const size_t tail = 3 + 12 * 9;
    EXPECT_EQ(sink.lines[tail], "m_time: 1.5");
    EXPECT_EQ(sink.lines[tail + 4], "m_stumpConstraintsEnabled: 0x3F");
    EXPECT_EQ(sink.lines[tail + 10], "m_stumpTopConstraintAllowableDisplacement: 0.25");
    EXPECT_EQ(sink.lines.back(), sink.lines[0]);
}

} // namespace
