#pragma once
// The ball's trajectory ring: a fixed-capacity ring of time-stamped ball
// samples (position, packed orientation, disposal id, flight-event flags),
// one block of plain data that a job can read in place or copy:
//
//   0  capacity N (a power of two)   4  mask N - 1     8  vertical acceleration
//   12 tail (oldest held index)      16 head (one past the newest)
//   20..40 the offsets of the six arrays (times, disposal ids, ground
//   positions, heights, orientations, flags)           44 size S
//
// then the arrays of N slots each; S = (33 N + 63) rounded down to 16, which
// is also the fetch size. Indices grow without wrapping; sample i lives in
// slot i & mask.
//
// One writer, any number of reading jobs. A published sample never changes:
// the newest appended sample stays unpublished (in the slot at the head,
// marked in its flags byte) until a sample at least 1 ms later arrives, and
// only that pending sample is replaced by a closer one; the writer publishes
// it at the end of its update (publishPendingSample). The head moves forward
// with a release increment after a slot is complete, the tail with an
// exchange. A reader takes the tail and head, reads slot fields with atomic
// loads, and retries when the tail has passed what it read (a slot is only
// rewritten once the ring wraps past it). reset, copy and dropSamplesFrom
// run only while no job reads the ring.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>

class CBallTrajectory;

// A walk forward through a ring (the fielding jobs' cursor).
struct CBallTrajectoryCursor {
    Time time;
    bool valid = false;
    int32_t lower = 0;
    int32_t upper = 0;
    float fraction = 0.0f;
    const CBallTrajectory* ring = nullptr;
    // Kept when the cursor last moved, so that its position and velocity
    // need no second read of the ring (published samples never change):
    // the times and ground positions of the bracketing samples, and the
    // position between them. Set by the
    // ring's cursor functions only; unset until a move succeeds.
    bool cached = false;
    int64_t lowerTime = 0;
    int64_t upperTime = 0;
    vec2 lowerGround = vec2(0.0f, 0.0f);
    vec2 upperGround = vec2(0.0f, 0.0f);
    vec3 position = vec3::Zero();
};

// One whole sample as the writer appended it.
struct CBallTrajectorySample {
    Time time;
    vec3 position;
    CGuid disposalId;
    uint32_t orientation = 0; // packed
    uint32_t flags = 0;
};

// One (enter, leave) pair of findHeightWindows.
struct CHeightWindow {
    Time enter;
    Time leave;
};

class alignas(16) CBallTrajectory {
public:
    enum Flags : uint32_t {
        FLAG_HAS_HIT_CRACK = 1,
        FLAG_HAS_BOUNCED = 2,
        FLAG_HAS_SEAM_BOUNCED = 4,
        FLAG_HIT_STUMP_OR_BAIL = 8,
    };
    enum HeightClass : int32_t { kNoClass = -1, kBelow = 0, kInside = 1, kAbove = 2 };
    static constexpr int32_t kHeaderSize = 48;
    // Samples closer than this to a pending one replace it.
    static constexpr int64_t kMinSpacing = 1000;
    // The largest capacity a script may ask for (a block of about 33 MB).
    static constexpr int32_t kMaxScriptCapacity = 1 << 20;

    static constexpr int32_t sizeFor(int32_t capacity) { return int32_t((33 * int64_t(capacity) + 63) & ~int64_t(15)); }
    static bool isValidCapacity(int64_t capacity)
    {
        return capacity > 0 && capacity <= kMaxScriptCapacity && (capacity & (capacity - 1)) == 0;
    }
    // Builds an empty ring of a valid capacity in 16-byte aligned storage of
    // sizeFor(capacity) bytes (zeroed here). Native contract: a valid capacity.
    static CBallTrajectory* initialise(void* storage, int32_t capacity);
    // A ring in memory of its own, freed with destroy.
    static CBallTrajectory* create(int32_t capacity);
    static void destroy(CBallTrajectory* ring);

    CBallTrajectory(const CBallTrajectory&) = delete;
    CBallTrajectory& operator=(const CBallTrajectory&) = delete;

    int32_t capacity() const { return m_capacity; }
    int32_t getFetchSize() const { return m_size; }
    // Whether the header is what initialise writes for its capacity and its
    // size is within room, the bytes the ring really has: a kernel that took
    // the ring (or its first bytes) as an output may have written any header.
    bool fits(int64_t room) const;
    float verticalAcceleration() const { return m_ddy; }

    // ---- the writer (one thread) ----------------------------------------------------
    // tail := head := 0, the vertical acceleration := ddy; no sample is pending.
    void reset(float ddy);
    // Copies the other ring's bytes over this one; false (nothing changes)
    // unless both have the same capacity.
    bool copy(const CBallTrajectory& other);
    // Appends a sample; false when it is dropped: the ring is full, or its
    // time is not after the newest published sample. A pending sample less
    // than 1 ms older is replaced; an older one is published first.
    bool appendSample(Time t, const vec3& position, const quat& orientation, CGuid disposalId, uint32_t flags);
    // Publishes the pending sample, if any.
    void publishPendingSample();
    bool hasPendingSample() const;
    // Published samples plus the pending one equal the capacity: the next
    // append that publishes would drop its own sample.
    bool isFullForWriter() const;
    // The tail moves to the first held sample at or after t (at most the head).
    void dropSamplesBefore(Time t);
    // The head moves back to the first held sample at or after t; a pending
    // sample at or after t goes too.
    void dropSamplesFrom(Time t);

    // ---- queries (any thread; only published samples) -------------------------------
    int32_t tailIndex() const;
    int32_t headIndex() const;
    int32_t sampleCount() const;
    bool isFull() const { return sampleCount() == m_capacity; }
    bool isEmpty() const { return sampleCount() == 0; }
    // The time in slot index & mask (no range check), of the tail, of the
    // newest sample (no emptiness check: a slot's stale time).
    Time timeForIndex(int32_t index) const;
    Time tailTime() const;
    Time headTime() const;
    int32_t indexForTime(Time t) const;

    bool disposalIdAt(Time t, CGuid* out) const;
    bool pos2At(Time t, vec2* out) const;
    bool heightAt(Time t, float* out) const;
    bool pos3At(Time t, vec3* out) const;
    bool orientationAt(Time t, quat* out) const;
    bool flagsAt(Time t, uint32_t* out) const;
    bool groundVelocityAt(Time t, vec2* out) const;
    // The sample at an index as (x, y, z); false outside tail to head - 1.
    bool sampleAt(int32_t index, vec3* out) const;
    // Every field of the sample at an index, read as one.
    bool readSample(int32_t index, CBallTrajectorySample* out) const;

    // Next bounce after t: the Lua query scans to the head; the bounded form
    // answers only a bounce strictly before the limit.
    bool nextBounceTime(Time t, Time* out) const;
    bool nextBouncePos(Time t, vec2* out) const;
    bool findNextBounceAfter(Time t, Time limit, Time* out) const;
    bool nextBouncePositionBefore(Time t, Time limit, vec2* out) const;
    bool rollTime(Time t, Time* out) const;
    bool nextDescent(Time t, Time* out) const;
    bool closestTimeToPoint(Time t0, Time t1, const vec3& point, Time* out) const;
    // In the ground plane: the crossing of the line through point with the
    // given normal, else the time of the sample nearest it.
    bool closestTimeToLine(Time t0, Time t1, const vec2& point, const vec2& normal, Time* out) const;
    bool timeCrossedPlane(Time t0, Time t1, const vec3& point, const vec3& normal, Time* out) const;
    bool findTimeFlagsFirstSet(Time t0, Time t1, uint32_t flags, Time* out) const;
    // The windows of time in which the height lies within [lo, hi] between
    // t0 and t1; pairs beyond the capacity are dropped (count is what was
    // written). Answers the class of the last sample walked (kNoClass when
    // the ring is empty).
    int32_t findHeightWindows(Time t0, Time t1, float lo, float hi, CHeightWindow* out, int32_t capacity,
                              int32_t* count) const;

    // ---- cursors -------------------------------------------------------------------
    // A cursor at t, valid when t lies within the held samples.
    void initCursor(CBallTrajectoryCursor* cursor, Time t) const;
    static void advanceCursor(CBallTrajectoryCursor* cursor, Time t);
    static bool cursorTime(const CBallTrajectoryCursor& cursor, Time* out);
    // From the samples the cursor keeps (the arithmetic stays in the ring's
    // own file, compiled without contraction, so every caller gets the same
    // bits).
    static vec2 cursorGroundVelocity(const CBallTrajectoryCursor& cursor);
    static vec3 cursorPosition(const CBallTrajectoryCursor& cursor)
    {
        if (!cursor.ring)
            return vec3::Zero();
        return cursor.cached ? cursor.position : readCursorPosition(cursor);
    }

    // The header words, for layout checks.
    const int32_t* headerWords() const { return &m_capacity; }

private:
    friend struct paTrajectoryView;
    CBallTrajectory() = default;
    ~CBallTrajectory() = default;

    int64_t* times() { return reinterpret_cast<int64_t*>(bytes() + m_timesOffset); }
    uint64_t* ids() { return reinterpret_cast<uint64_t*>(bytes() + m_idsOffset); }
    uint64_t* ground() { return reinterpret_cast<uint64_t*>(bytes() + m_groundOffset); }
    uint32_t* heights() { return reinterpret_cast<uint32_t*>(bytes() + m_heightsOffset); }
    uint32_t* orientations() { return reinterpret_cast<uint32_t*>(bytes() + m_orientationsOffset); }
    uint8_t* flags() { return bytes() + m_flagsOffset; }
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(this); }
    // A cursor that never moved reads its samples from the ring.
    static vec2 readCursorGroundVelocity(const CBallTrajectoryCursor& cursor);
    static vec3 readCursorPosition(const CBallTrajectoryCursor& cursor);
    void writeSlot(int32_t index, Time t, const vec3& position, uint32_t orientation, CGuid id, uint8_t flags);
    Time pendingTime() const;

    int32_t m_capacity = 0;
    int32_t m_mask = 0;
    float m_ddy = 0.0f;
    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_timesOffset = 0;
    int32_t m_idsOffset = 0;
    int32_t m_groundOffset = 0;
    int32_t m_heightsOffset = 0;
    int32_t m_orientationsOffset = 0;
    int32_t m_flagsOffset = 0;
    int32_t m_size = 0;
};

static_assert(sizeof(CBallTrajectory) == CBallTrajectory::kHeaderSize && alignof(CBallTrajectory) == 16,
              "trajectory header");

PA_LUA_CLASS(CBallTrajectory, g_CBallTrajectoryClassInfo);
extern int32_t g_CBallTrajectoryRegistration;
// "CBallTrajectory"(ignored, capacity): a capacity that is not a power of two
// from 1 to 2^20 is an error.
void luaRegisterCBallTrajectory(paLuaTableScope& scope);
// The ring of the userdata at `index` once its header is checked to fit its
// room (luaInstanceRoom): a header that does not is a Lua error. Script
// calls that read or write samples, or size a job's buffer, go through it.
const CBallTrajectory& luaCheckTrajectoryRoom(lua_State* L, int index, const CBallTrajectory& ring);
// The same for a ring whose room its holder knows.
void luaCheckTrajectoryFits(lua_State* L, const CBallTrajectory& ring, int64_t room);
