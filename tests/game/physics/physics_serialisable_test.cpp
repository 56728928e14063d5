// The compact network form of a body's state through the real serialiser:
// what each record codes as, what reads back, the pose dictionaries' limit
// and the peer's bytes that fail the block.
#include "engine/animation/blob/paPackedVec3.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Record = CPhysicsObjectStateSerialisable;
using Bytes = std::vector<uint8_t>;

// The process-wide dictionaries emptied for one test and put back after it.
struct OwnDictionaries {
    // Empty until the constructor swaps them in, after which they hold the process's poses for the
    // length of the test.
    CPhysicsPoseDictionary positions, orientations;
    OwnDictionaries()
    {
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    // Being a destructor, it also runs when a failed ASSERT returns from the test early.
    ~OwnDictionaries()
    {
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
};

// Codes whatever the callback writes and returns the bytes, so a record's output can be compared
// with a block spelled out by hand. Writing must succeed even for blocks the reader is meant to
// refuse.
Bytes code(const std::function<void(paSerialiser&)>& write)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    Bytes bytes;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        write(s);
        EXPECT_TRUE(s.isOk());
        // Finishing the stream completes the output, so the length is read only afterwards. The
        // inner scope ends the stream and serialiser before their buffer is destroyed.
        EXPECT_TRUE(stream.finish());
    }
    // Copied out because the buffer's memory goes with the buffer.
    bytes.assign(buffer->data(), buffer->data() + buffer->contentLength());
    paMessageBuffer::destroy(buffer);
    return bytes;
}

Bytes codeRecord(Record* r)
{
    return code([&](paSerialiser& s) { EXPECT_TRUE(serialiseObjectState(r, s)); });
}

// Reads a record back; false when the block failed.
bool decode(const Bytes& bytes, Record* out)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(bytes.data(), int32_t(bytes.size()));
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        // Both are needed: the record may refuse a value it has read, and the serialiser may have
        // failed on its own account.
        ok = serialiseObjectState(out, s) && s.isOk();
    }
    paMessageBuffer::destroy(buffer);
    return ok;
}

// A record is a counted handle: made in place.
#define RECORD_OF(r, state) \
    Record r;               \
    r.readFromState(state)

// The remaining fields keep their defaults, which code as gravity one and no spin, as the first
// case below shows.
CPhysicsObjectState atRest(const vec3& p, const quat& q)
{
    CPhysicsObjectState state;
    state.position = p;
    state.orientation = q;
    return state;
}

// Take the value by copy so that the expected blocks can pass constants, which the pointer-taking
// serialisers cannot.
void u8(paSerialiser& s, uint8_t v) { serialiseUInt8(s, &v); }
void u16(paSerialiser& s, uint16_t v) { serialiseUInt16(s, &v); }

TEST(PhysicsObjectStateSerialisable, RecordsCodeAsTheirFlagsSay)
{
    OwnDictionaries own;
    const vec3 stump(0.0f, 0.3f, -10.0f);
    const quat upright(0.5f, 0.5f, 0.5f, 0.5f);
    // A filler entry that pushes the stump's position to index 1, so the index byte has a non-zero
    // low nibble to check.
    addKnownPosition(vec3(9, 9, 9));
    const int32_t i = addKnownPosition(stump);
    const int32_t j = addKnownOrientation(upright);
    ASSERT_EQ(i, 1);
    ASSERT_EQ(j, 0);
    CPhysicsObjectState resting = atRest(stump, upright);
    resting.collisionMask = 0x400;
    CPhysicsObjectState moved = resting;
    moved.position = vec3(0.1f, 0.3f, -10.0f);
    CPhysicsObjectState spinning = moved;
    spinning.orientation = quat(0, 0, 0, 1);
    spinning.angularVelocity = vec3(0, 30, 0);
    spinning.gravityMult = 0.0f;

    struct Case {
        const char* name;
        CPhysicsObjectState state;
        std::function<void(paSerialiser&)> expected;
    } cases[] = {
        {"both poses known, at rest: flags, index byte and three 16-bit values", resting,
         [&](paSerialiser& s) {
             // No gravity value follows: the flag alone carries it.
             u8(s, Record::kKnownPosition | Record::kKnownOrientation | Record::kGravityOne);
             // The position index is in the low nibble and the orientation index in the high one:
             // 1 | (0 << 4) = 1.
             u8(s, uint8_t(i | (j << 4)));
             // 0.99 * 65535 = 64879.65, and 0xFD6F is 64879, the value with its fraction dropped.
             u16(s, 0xFD6F); // 0.99 as a unit value
             u16(s, 0xFD6F);
             u16(s, 0x400);
         }},
        {"a position missing from the dictionary: low nibble 0, then the position", moved,
         [&](paSerialiser& s) {
             u8(s, Record::kKnownOrientation | Record::kGravityOne);
             // The index byte is sent as long as one of the two poses is known, even though it is
             // 0 here.
             u8(s, uint8_t(j << 4));
             vec3 p = moved.position;
             serialiseVec3(s, &p);
             u16(s, 0xFD6F);
             u16(s, 0xFD6F);
             u16(s, 0x400);
         }},
        {"nothing known, spinning, no gravity: full poses and the packed spin", spinning,
         [&](paSerialiser& s) {
             // With neither pose known there is no index byte, and the position comes straight
             // after the flags.
             u8(s, Record::kHasAngularVelocity | Record::kGravityZero);
             vec3 p = moved.position;
             serialiseVec3(s, &p);
             vec4 q(0, 0, 0, 1);
             serialiseVec4(s, &q);
             // The three components share one 32-bit word, which travels as two 16-bit halves, the
             // low one first.
             const uint32_t w = packVec3(vec3(0, 30, 0), Record::kAngularVelocityScale);
             u16(s, uint16_t(w & 0xFFFF));
             u16(s, uint16_t(w >> 16));
             u16(s, 0xFD6F);
             u16(s, 0xFD6F);
             u16(s, 0x400);
         }},
    };
    for (Case& c : cases) {
        RECORD_OF(r, c.state);
        EXPECT_EQ(codeRecord(&r), code(c.expected)) << c.name;
        Record back;
        // Coding the record a second time relies on writing leaving it unchanged.
        ASSERT_TRUE(decode(codeRecord(&r), &back)) << c.name;
        CPhysicsObjectState restored;
        back.writeToState(&restored);
        EXPECT_EQ(restored.position.x, c.state.position.x) << c.name;
        EXPECT_EQ(restored.orientation.w, c.state.orientation.w) << c.name;
        EXPECT_EQ(restored.collisionMask, c.state.collisionMask) << c.name;
    }
}

TEST(PhysicsObjectStateSerialisable, ValuesReadBackOnTheirGrids)
{
    OwnDictionaries own;
    CPhysicsObjectState state;
    state.linearVelocity = vec3(80.0f, -60.0f, 10.0f); // beyond 50 m/s saturates
    state.localCenterOfMass = vec3(0.0f, -0.25f, 0.0f);
    RECORD_OF(r, state);
    EXPECT_EQ(r.gravityMult, 0x7FFF);
    Record back;
    ASSERT_TRUE(decode(codeRecord(&r), &back));
    EXPECT_EQ(back.gravityMult, 0x7FFF);
    CPhysicsObjectState restored;
    // A marker that writeToState must leave alone, since the records carry three components of a
    // position.
    restored.position.pad = 5;
    back.writeToState(&restored);
    // 32767 * 131074 / 2^32 is about 0.999985, so a multiplier of one comes back slightly below 1.
    EXPECT_EQ(restored.gravityMult, float(32767.0 * 2.0 * 65537.0 / 4294967296.0));
    EXPECT_LT(restored.gravityMult, 1.0f);
    // Each component is clamped by itself: (80, -60, 10) becomes about (50, -50, 10), so the
    // direction changes as well as the speed.
    EXPECT_EQ(restored.linearVelocity.x, 50.0f);
    EXPECT_EQ(restored.linearVelocity.y, -50.0f);
    EXPECT_NEAR(restored.linearVelocity.z, 10.0f, 50.0f / 1023.0f);
    EXPECT_NEAR(restored.localCenterOfMass.y, -0.25f, 2.0f / 1023.0f);
    EXPECT_EQ(restored.position.pad, 5u) << "the fourth components stay";
}

TEST(PhysicsObjectStateSerialisable, ADictionaryRefusesItsSeventeenthPoseWhichThenTravelsInFull)
{
    OwnDictionaries own;
    // Indices are handed out in order from 0 to 15, which is just what a nibble of the index byte
    // can hold.
    for (int32_t k = 0; k < CPhysicsPoseDictionary::kCapacity; ++k)
        ASSERT_EQ(addKnownPosition(vec3(float(k), 0, 0)), k);
    EXPECT_EQ(addKnownPosition(vec3(3, 0, 0)), 3) << "a known pose keeps its index";
    // A full dictionary answers -1 and keeps its sixteen entries.
    EXPECT_EQ(addKnownPosition(vec3(99, 0, 0)), -1);
    EXPECT_EQ(knownPositions().count(), 16);
    RECORD_OF(r, atRest(vec3(99, 0, 0), quat(0, 0, 0, 1)));
    Record back;
    ASSERT_TRUE(decode(codeRecord(&r), &back));
    EXPECT_EQ(back.position.x, 99.0f);
}

TEST(PhysicsObjectStateSerialisable, APeersBlockFailsOnAnUnknownIndexOrAPoseThatIsNotFinite)
{
    OwnDictionaries own;
    // Gives the dictionary one entry, so index 0 is valid and any other is not.
    addKnownPosition(vec3(1, 2, 3));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(paSerialiser&)> block;
    } cases[] = {
        {"a position index beyond our one entry",
         [](paSerialiser& s) {
             u8(s, Record::kKnownPosition | Record::kGravityOne);
             u8(s, 5);
             vec4 q(0, 0, 0, 1);
             serialiseVec4(s, &q);
             // The block is otherwise complete, so the failure comes from the index and not from
             // running out of data.
             u16(s, 1), u16(s, 1), u16(s, 1);
         }},
        {"an orientation index into an empty dictionary",
         [](paSerialiser& s) {
             u8(s, Record::kKnownPosition | Record::kKnownOrientation | Record::kGravityOne);
             // Low nibble 0 is a valid position; high nibble 1 asks for an orientation when there
             // are none.
             u8(s, 0x10);
             u16(s, 1), u16(s, 1), u16(s, 1);
         }},
        {"a NaN position",
         [&](paSerialiser& s) {
             u8(s, Record::kGravityOne);
             vec3 p(nan, 0, 0);
             serialiseVec3(s, &p);
             vec4 q(0, 0, 0, 1);
             serialiseVec4(s, &q);
             u16(s, 1), u16(s, 1), u16(s, 1);
         }},
        {"an infinite orientation",
         [&](paSerialiser& s) {
             u8(s, Record::kKnownPosition | Record::kGravityOne);
             // Index 0 exists here, which leaves the infinite component as the sole reason to
             // fail.
             u8(s, 0);
             vec4 q(0, inf, 0, 1);
             serialiseVec4(s, &q);
             u16(s, 1), u16(s, 1), u16(s, 1);
         }},
    };
    for (Case& c : cases) {
        Record back;
        EXPECT_FALSE(decode(code(c.block), &back)) << c.name;
    }
}

} // namespace

// The files after this one in its unity batch see its macros.
#undef RECORD_OF
