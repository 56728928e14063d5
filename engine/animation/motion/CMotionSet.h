#pragma once
// Motion sets: one CAnimationMotion record per clip, saying how far the clip
// moves its character, how fast it enters and leaves, where it ends up
// facing and how long it lasts. The object is the blob (little-endian):
//     +4  motion count   +8  offset of the 24-byte motion records
//     +20 offset of the motion name hashes (fnv1aHashLower, u32 each)
//     +24 fetch size: the bytes jobs receive, which hold the records
// A view comes only from fromBlob or fromFetched, which check the blob once.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CAnimationMotion {
    float endMovementX;
    float endMovementZ;
    uint16_t entrySpeed; // value / 65535 x 16
    uint8_t exitFrame;   // a non-looping motion is not cut or left before it (30 a second)
    uint8_t unused;
    float outVelocityX;
    float outVelocityZ;
    uint16_t endFacingAngle; // value / 65535 x 2 pi - pi
    uint8_t frames;          // length at 30 frames a second
    uint8_t flags;           // bits 0-1 are the callers' (a hand), bit 7 looped

    vec2 getEndMovement() const { return {endMovementX, endMovementZ}; }
    vec2 getOutVelocity() const { return {outVelocityX, outVelocityZ}; }
    // (-sin a, cos a) of the end facing angle a.
    vec2 getEndFacing() const;
    // The end facing as a signed angle in radians (-pi to pi).
    float getEndFacingAngle() const;
    float getInSpeed() const;
    float getDuration() const;
    bool isLooped() const { return (flags & 0x80) != 0; }
};
static_assert(sizeof(CAnimationMotion) == 24);

class CMotionSet {
public:
    static constexpr int32_t kHeaderSize = 28;

    // The view of a whole blob, or null with the first fault in error.
    static const CMotionSet* fromBlob(const void* bytes, uint32_t size, char* error = nullptr, int32_t capacity = 0);
    // The view of a job's fetched bytes: the records without the name hashes.
    static const CMotionSet* fromFetched(const void* bytes, uint32_t size, char* error = nullptr,
                                         int32_t capacity = 0);

    int32_t getMotionCount() const;
    uint32_t getFetchSize() const;
    const CAnimationMotion* getMotions() const;
    // The record of a motion index, null when the index is outside the set.
    const CAnimationMotion* getMotion(int32_t index) const;
    // The record of the clip of that name (whole blobs only); null when absent.
    const CAnimationMotion* findAnimationMotion(const char* name) const;
    // The index of the motion of that name hash (whole blobs only); -1 when absent.
    int32_t findMotionIndex(uint32_t nameHash) const;
    // Where a motion starts (a fraction) when it follows another, seconds
    // into that one: 0 for no new motion; the same motion goes on at the same
    // time; after no motion, fallback seconds into the new one; else at the
    // phase the old motion reached in its stride. Motions of no frames give 0.
    float transitionStartFraction(int32_t previousIndex, float secondsIntoPrevious, int32_t nextIndex,
                                  float fallbackSeconds) const;

    CMotionSet() = delete;
    CMotionSet(const CMotionSet&) = delete;
    CMotionSet& operator=(const CMotionSet&) = delete;

private:
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

PA_LUA_CLASS(CMotionSet, g_CMotionSetClassInfo);
PA_LUA_CLASS(CAnimationMotion, g_CAnimationMotionClassInfo);
extern int32_t g_CMotionSetRegistration;
// "CMotionSet", "CAnimationMotion".
void luaRegisterCMotionSet(paLuaTableScope& scope);
