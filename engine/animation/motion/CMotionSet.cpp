/*
 * Reads clip motions in place from a motion-set blob and works out where in a motion playback
 * should begin. The blob is checked once, after which a motion is reached by its index, or by a
 * name whose hash is searched for in a table parallel to the records. Records store several values
 * as small integers, and the getters turn these into radians, speeds and seconds. Records and
 * names point into or depend on the blob, so it must outlive them.
 */
#include "engine/animation/motion/CMotionSet.h"

#include "engine/animation/blob/paBlobBytes.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

// Spreads 0 to 65535 over a full turn: 0 gives -pi, 65535 gives pi, and 32768 is just above 0.
float CAnimationMotion::getEndFacingAngle() const { return float(endFacingAngle) / 65535.0f * 6.2831855f - 3.1415927f; }

// An angle of 0 gives (0, 1), and a quarter turn of pi/2 gives (-1, 0).
vec2 CAnimationMotion::getEndFacing() const
{
    float s, c;
    paSinCos(getEndFacingAngle(), &s, &c);
    return {-s, c};
}

// The full range of the field is 0 to 16, so 16384 gives about 4.
float CAnimationMotion::getInSpeed() const { return float(entrySpeed) / 65535.0f * 16.0f; }

// The factor is 1/30 of a second per frame: 45 frames last 1.5 seconds, and the longest possible
// motion, 255 frames, lasts 8.5.
float CAnimationMotion::getDuration() const { return float(frames) * 0.033333335f; }

namespace {

bool checkMotionSet(const void* block, uint32_t size, bool withNames, char* error, int32_t capacity)
{
    if (!paBlobCheckStart(block, size, CMotionSet::kHeaderSize, error, capacity))
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    const int32_t count = paReadBlob<int32_t>(bytes, 4);
    const int64_t records = paReadBlob<uint32_t>(bytes, 8);
    const int64_t hashes = paReadBlob<uint32_t>(bytes, 20);
    const int64_t fetch = paReadBlob<uint32_t>(bytes, 24);
    // The fetched part must at least hold the 28-byte header and cannot be longer than the blob.
    if (fetch < CMotionSet::kHeaderSize || fetch > int64_t(size))
        return paBlobFail(error, capacity, "fetch size %lld outside the blob's %u bytes", static_cast<long long>(fetch),
                          size);
    if (count < 0)
        return paBlobFail(error, capacity, "motion count %d", count);
    // The records are measured against the fetched part because jobs read them. The size is
    // computed in 64 bits so that a huge count cannot wrap to a small one.
    if ((records & 3) || !paBlobRangeInside(records, int64_t(count) * int64_t(sizeof(CAnimationMotion)), fetch))
        return paBlobFail(error, capacity, "the %d motion records at %lld lie outside the fetched bytes", count,
                          static_cast<long long>(records));
    // The name hashes may lie past the fetched part, so they are measured against the full size,
    // and only for a whole blob.
    if (withNames && !paBlobRangeInside(hashes, int64_t(count) * 4, size))
        return paBlobFail(error, capacity, "the %d motion name hashes at %lld lie outside the blob", count,
                          static_cast<long long>(hashes));
    // Every reader divides by a motion's length and steps along its vectors.
    for (int32_t i = 0; i < count; ++i) {
        CAnimationMotion m;
        // The record is copied out before it is looked at, which asks nothing of the alignment of
        // block.
        std::memcpy(&m, bytes + records + int64_t(i) * int64_t(sizeof m), sizeof m);
        if (m.frames == 0)
            return paBlobFail(error, capacity, "motion %d has 0 frames", i);
        const float values[4] = {m.endMovementX, m.endMovementZ, m.outVelocityX, m.outVelocityZ};
        // For a finite v the difference is 0; for an infinity or a NaN it is NaN, which equals
        // nothing, so the negated test catches both. This depends on strict floating-point rules:
        // a build that assumes finite values could drop the test.
        for (const float v : values)
            if (!(v - v == 0.0f))
                return paBlobFail(error, capacity, "motion %d holds a value that is not finite", i);
    }
    return true;
}

} // namespace

const CMotionSet* CMotionSet::fromBlob(const void* bytes, uint32_t size, char* error, int32_t capacity)
{
    return checkMotionSet(bytes, size, true, error, capacity) ? static_cast<const CMotionSet*>(bytes) : nullptr;
}

// The name hashes are not checked here, so findMotionIndex and findAnimationMotion must not be
// called on this view.
const CMotionSet* CMotionSet::fromFetched(const void* bytes, uint32_t size, char* error, int32_t capacity)
{
    return checkMotionSet(bytes, size, false, error, capacity) ? static_cast<const CMotionSet*>(bytes) : nullptr;
}

int32_t CMotionSet::getMotionCount() const { return paReadBlob<int32_t>(bytes(), 4); }

uint32_t CMotionSet::getFetchSize() const { return paReadBlob<uint32_t>(bytes(), 24); }

const CAnimationMotion* CMotionSet::getMotions() const
{
    return reinterpret_cast<const CAnimationMotion*>(bytes() + paReadBlob<uint32_t>(bytes(), 8));
}

// Both ends are tested, so callers may pass -1 for no motion and get null back.
const CAnimationMotion* CMotionSet::getMotion(int32_t index) const
{
    return (index >= 0 && index < getMotionCount()) ? getMotions() + index : nullptr;
}

// Hash i belongs to record i, so the position found is the motion index. The first match wins when
// a hash occurs twice.
int32_t CMotionSet::findMotionIndex(uint32_t nameHash) const
{
    const uint32_t hashes = paReadBlob<uint32_t>(bytes(), 20);
    const int32_t count = getMotionCount();
    for (int32_t i = 0; i < count; ++i)
        if (paReadBlob<uint32_t>(bytes(), hashes + int64_t(i) * 4) == nameHash)
            return i;
    return -1;
}

// A name that is not found becomes -1, which getMotion turns into null.
const CAnimationMotion* CMotionSet::findAnimationMotion(const char* name) const
{
    return getMotion(findMotionIndex(fnv1aHashLower(name)));
}

float CMotionSet::transitionStartFraction(int32_t previousIndex, float secondsIntoPrevious, int32_t nextIndex,
                                          float fallbackSeconds) const
{
    const CAnimationMotion* next = getMotion(nextIndex);
    // An index outside the set ends here. The frame test keeps the divisions below from dividing
    // by 0.
    if (!next || next->frames == 0)
        return 0.0f;
    const float duration = next->getDuration();
    // The quotient is not wrapped: 1.2 seconds into a motion of 1 second gives 1.2.
    if (previousIndex == nextIndex)
        return secondsIntoPrevious / duration;
    const CAnimationMotion* previous = getMotion(previousIndex);
    // Without a previous motion there is no phase to carry over, so the fallback time is used: 0.5
    // seconds into a motion of 2 seconds gives 0.25. This is not wrapped either.
    if (!previous)
        return fallbackSeconds / duration;
    // The previous length is the divisor in the last step, so it needs its own test for 0.
    if (previous->frames == 0)
        return 0.0f;
    // The same share of the stride: both motions start their strides on the
    // same foot, so the new one picks up at the phase the old one reached.
    return wrap1(secondsIntoPrevious / previous->getDuration(), 0.0f, 1.0f);
}

// ---------------------------------------------------------------- Lua classes "CMotionSet", "CAnimationMotion"

paLuaClassInfo g_CMotionSetClassInfo;
paLuaClassInfo g_CAnimationMotionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMotionSet, g_CMotionSetRegistration);

namespace {

// A motion is a record inside the motion-set blob: its view keeps the blob's holder alive.
paLuaOptional<paLuaView<CAnimationMotion>> motionSetFind(const CMotionSet& set, const char* name)
{
    const CAnimationMotion* motion = set.findAnimationMotion(name);
    // The view type takes a non-const pointer, hence the cast. What is registered for motions
    // below only reads them.
    return {{const_cast<CAnimationMotion*>(motion)}, motion != nullptr};
}

} // namespace

void luaRegisterCMotionSet(paLuaTableScope& scope)
{
    luaBeginClass<CMotionSet>(scope, "CMotionSet")
        .method("findAnimationMotion", &motionSetFind)
        .method("getFetchSize", &CMotionSet::getFetchSize);
    // Scripts get the converted values as read-only style properties through the getters;
    // exitFrame, frames and flags are not registered.
    luaBeginClass<CAnimationMotion>(scope, "CAnimationMotion")
        .property("endMovement", &CAnimationMotion::getEndMovement)
        .property("endFacing", &CAnimationMotion::getEndFacing)
        .property("inSpeed", &CAnimationMotion::getInSpeed)
        .property("outVelocity", &CAnimationMotion::getOutVelocity)
        .property("duration", &CAnimationMotion::getDuration);
}
