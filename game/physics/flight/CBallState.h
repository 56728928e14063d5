#pragma once
// The wear of one match ball: each half on either side of the seam loses its
// shine separately, from 0 (new) to 1 (worn through), and the highest value
// each half has reached is kept beside it. The ball entity holds one per
// match ball, the match state saves both, and the ball's visual shows the one
// in play. A plain 16-byte record: it lives in game-state memory and in the
// match state's image.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;

struct CBallState {
    vec2 degradation;        // x: the left half, y: the right half
    vec2 highestDegradation; // the largest x and y since the last reset

    // Sets the wear as given; the highest values stay until the next step.
    void setDegradation(const vec2& value) { degradation = value; }
    void resetDegradation() { *this = CBallState(); }
    // One wear step: the half the direction points into (the right half
    // along the seam axis, the orientation's local x) wears by the amount
    // times how squarely the direction meets that axis; the direction is
    // taken as it is, not normalised. Both halves stay in [0, 1].
    void calculateDegradation(const quat& orientation, const vec3& direction, float amount);

    // Keyed save: "ballDegradation" 8 and "highestBallDegradation" 8, two
    // floats each, declared in that order. base is the buffer offset of the
    // data area.
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Each stored member replaces its pair (at most 8 bytes read); an absent
    // one stays. False, with the state unchanged, when a member lies outside
    // the blob or the buffer or holds a value that is not a finite number.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CBallState) == 16 && std::is_trivially_copyable_v<CBallState>,
              "a ball state is 16 bytes of the match state's image");

PA_LUA_VALUE_CLASS(CBallState, g_CBallStateClassInfo);
extern int32_t g_CBallStateRegistration;
// "CBallState()" (all zero): degradation and highestDegradation (vec2, read),
// setDegradation(vec2), resetDegradation(), calculateDegradation(quat, vec3,
// amount).
void luaRegisterCBallState(paLuaTableScope& scope);
