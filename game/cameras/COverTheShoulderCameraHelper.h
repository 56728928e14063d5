#pragma once
// A camera over a player's shoulder, looking past the player at a target,
// kept from drifting far outside the ground's elliptical boundary. The
// player's height comes from six joints of the actor model's skeleton, kept
// as the skeleton's serial and joint indices and found again on every call:
// the actor model is a record copied as bytes, and its skeleton may go.
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CActorModel;

class COverTheShoulderCameraHelper {
public:
    static constexpr int32_t kJointCount = 6;
    // ORDER: the joints' names in the helper's .cpp.
    enum Joint : int32_t { kHead, kNeck, kLeftArm, kLeftFoot, kRightArm, kRightFoot };

    // Looks up the six joints in the model's skeleton; a joint it lacks, or
    // a model without a skeleton, leaves that joint unset.
    void getJoints(const CActorModel& model);
    void setBoundary(const CEllipse& boundary, const CEllipse& second);
    // The camera position for the ground point p (x, z) of the player and
    // the target q, moved by side (to the right of the line from the player
    // to the target), up and back, at least at minimumHeight. Without any
    // joint found, or when the line to the target misses the boundary, the
    // last result unchanged.
    vec3 calculateCameraPosition(const vec2& p, const vec3& q, float side, float up, float back,
                                 float minimumHeight);

    const vec3& lastResult() const { return m_last; }
    int32_t jointIndex(int32_t joint) const { return m_joints[joint]; }

private:
    uint32_t m_skeletonSerial = 0;
    int32_t m_joints[kJointCount] = {-1, -1, -1, -1, -1, -1};
    CEllipse m_boundary;
    // Stored for the scripts' sake; nothing reads it.
    CEllipse m_secondBoundary;
    vec3 m_last = vec3(0.0f, 0.0f, 0.0f);
};

PA_LUA_CLASS(COverTheShoulderCameraHelper, g_COverTheShoulderCameraHelperClassInfo);
extern int32_t g_COverTheShoulderCameraHelperRegistration;
void luaRegisterCOverTheShoulderCameraHelper(paLuaTableScope& scope);
