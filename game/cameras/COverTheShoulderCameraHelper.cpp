/*
 * Places a camera behind and beside a player, looking towards a target, and limits how far it may
 * stand outside an ellipse. getJoints and setBoundary supply the state that
 * calculateCameraPosition needs, so both come first. The calculation averages joint heights,
 * offsets the camera from the player, then intersects the camera-to-target line with the ellipse
 * and pulls the camera in along it. Each completed result is stored, and the early exits return
 * that stored value, which is the zero vector until a calculation completes.
 */
#include "game/cameras/COverTheShoulderCameraHelper.h"

#include "engine/luabind/paLuaBind.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"

#include <cmath>

namespace {

// ORDER: COverTheShoulderCameraHelper::Joint.
const char* const kJointNames[COverTheShoulderCameraHelper::kJointCount] = {
    "Head", "Neck", "LeftArm", "LeftFoot", "RightArm", "RightFoot",
};

constexpr float kClampRadius = 30.0f;
constexpr float kSmallestDiscriminant = 1.1920929e-7f;
// The clamp's factor 0.2857143 is 1 / 3.5, the reciprocal of this distance, so the two must change
// together.
constexpr float kMostOutside = 3.5f;

} // namespace

void COverTheShoulderCameraHelper::getJoints(const CActorModel& model)
{
    const CCharacterSkeleton* skeleton = model.skeleton();
    // The serial is stored instead of the pointer, so a later call can find out that the skeleton
    // no longer exists.
    m_skeletonSerial = skeleton ? skeleton->serial() : 0;
    for (int32_t j = 0; j < kJointCount; ++j)
        m_joints[j] = skeleton ? skeleton->getJoint(kJointNames[j]) : -1;
}

void COverTheShoulderCameraHelper::setBoundary(const CEllipse& boundary, const CEllipse& second)
{
    m_boundary = boundary;
    m_secondBoundary = second;
}

vec3 COverTheShoulderCameraHelper::calculateCameraPosition(const vec2& p, const vec3& q, float side, float up,
                                                           float back, float minimumHeight)
{
    // The mean height of the joints found; a skeleton gone finds none.
    const CCharacterSkeleton* skeleton = CCharacterSkeleton::findBySerial(m_skeletonSerial);
    float sum = 0.0f;
    int32_t found = 0;
    for (int32_t j = 0; skeleton && j < kJointCount; ++j) {
        // The index is tested against the joint count of the skeleton found now, before it is used
        // to fetch a matrix.
        if (m_joints[j] >= 0 && m_joints[j] < skeleton->jointCount()) {
            sum += skeleton->worldMatrix(m_joints[j])[13];
            ++found;
        }
    }
    if (found == 0)
        return m_last;
    // The constant is 1/6 and fits only a full set of six joints; with four found, the sum is
    // divided by 4.
    const float m = found == kJointCount ? sum * 0.16666667f : sum / float(found);

    const vec3 n = safenormalize3(q - vec3(p.x, m, p.y), vec3(0.0f, 0.0f, 0.0f));
    // The sideways step is n turned a quarter on the ground: for n = (1, 0, 0) and side 2, the
    // camera moves by +2 in z. Since n is a unit vector in three dimensions, a steep line to the
    // target shortens this step.
    vec3 K(p.x - n.z * side, m + up, p.y + n.x * side);
    K = K - safenormalize3(q - K, vec3(0.0f, 0.0f, 0.0f)) * back;

    const vec2 ground(q.x - K.x, q.z - K.z);
    const float groundLength = vec2Length(ground);
    // Straight above the target there is no line to the boundary to clamp along.
    if (std::sqrt(K.x * K.x + K.z * K.z) > kClampRadius && groundLength > 0.0f) {
        const vec2 dg = ground / groundLength;
        const vec2 qg(q.x, q.z);
        const float ix2 = m_boundary.invRadiusX * m_boundary.invRadiusX;
        const float iz2 = m_boundary.invRadiusY * m_boundary.invRadiusY;
        const float cx = m_boundary.pos.x;
        const float cz = m_boundary.pos.y;
        // Putting the point qg + dg * s into the ellipse equation gives Hq*s² + Gq*s + Kq = 0. For
        // a circle of radius 50 around a target at its centre, Hq is 0.0004, Gq 0 and Kq -1, so s
        // is -50 or 50.
        const float Hq = dg.x * dg.x * ix2 + dg.y * dg.y * iz2;
        const float Gq = 2.0f * (q.x - cx) * dg.x * ix2 + 2.0f * (q.z - cz) * dg.y * iz2;
        const float Kq = (q.x - cx) * (q.x - cx) * ix2 + (q.z - cz) * (q.z - cz) * iz2 - 1.0f;
        const float disc = Gq * Gq - 4.0f * Hq * Kq;
        // Written as a negated comparison so that a NaN discriminant also leaves here, as does a
        // line that misses or barely touches the ellipse.
        if (!(disc > kSmallestDiscriminant))
            return m_last;
        const float root = std::sqrt(disc);
        const float s1 = (-Gq - root) / (2.0f * Hq);
        const float s2 = (root - Gq) / (2.0f * Hq);
        const vec2 X1 = qg + dg * s1;
        const vec2 X2 = qg + dg * s2;
        const vec2 Kg(K.x, K.z);
        // N is the crossing nearer the camera and O the far one, so e points from N into the
        // ellipse and a negative S means the camera is beyond N, outside.
        const bool nearFirst = distance2(Kg, X2) > distance2(Kg, X1);
        const vec2 N = nearFirst ? X1 : X2;
        const vec2 O = nearFirst ? X2 : X1;
        const vec2 e = normalize2(O - N);
        const float S = dot2(Kg - N, e);
        if (S < 0.0f) {
            // The fraction f grows from 0 on the boundary to 1 at 3.5 outside. At S = -1.75, f is
            // 0.5: the ground point stays 1.75 beyond N and the height is halved. At S = -7, f is
            // capped at 1, which brings the point back to 3.5 and the height to 0.
            float f = S * -0.2857143f;
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            const vec2 g = N + e * (f * -kMostOutside);
            K.x = g.x;
            K.z = g.y;
            K.y = (1.0f - f) * K.y;
        }
    }
    // This has to follow the clamp, which can lower the height as far as 0.
    if (K.y < minimumHeight)
        K.y = minimumHeight;
    m_last = K;
    return K;
}

// ---------------------------------------------------------------- Lua class "COverTheShoulderCameraHelper"

paLuaClassInfo g_COverTheShoulderCameraHelperClassInfo;
PA_LUA_REGISTRATION(luaRegisterCOverTheShoulderCameraHelper, g_COverTheShoulderCameraHelperRegistration);

void luaRegisterCOverTheShoulderCameraHelper(paLuaTableScope& scope)
{
    using H = COverTheShoulderCameraHelper;
    luaRunClassRegistration(scope, g_CActorModelRegistration);
    luaBeginClass<H>(scope, "COverTheShoulderCameraHelper")
        .ownedConstructor<>()
        .method("getJoints", &H::getJoints)
        .method("setBoundary", &H::setBoundary)
        .method("calculateCameraPosition", &H::calculateCameraPosition);
}
