/*
 * Builds squad rotation between two keys: each inner key gets a control point from its neighbours,
 * and three slerps combine keys and control points.
 */
#include "engine/animation/clips/paClipInterpolation.h"

#include "engine/core/math/paElementary.h"

#include <cmath>

namespace {

// log(conj(q1) q): the rotation vector of half the turn from q1 to q.
vec3 relativeLog(const quat& q1, const quat& q)
{
    const quat p = q1.conj() * q;
    float cw = p.w;
    // Written as a negated test so that a NaN also becomes 0.
    if (!(cw > 0.0f))
        cw = 0.0f;
    else if (cw > 1.0f)
        cw = 1.0f;
    // sin(acos c) as sqrt(1 - c^2): the same quantity without a second series.
    const float theta = paAcos(cw);
    const float s = std::sqrt(1.0f - cw * cw);
    // Near no turn theta / s approaches 0 / 0, so the result is set to zero.
    if (std::fabs(s) < 0.001f)
        return vec3(0.0f, 0.0f, 0.0f);
    const float k = theta / s;
    return vec3(p.x * k, p.y * k, p.z * k);
}

} // namespace

quat squadControlPoint(const quat& q0, const quat& q1, const quat& q2)
{
    const vec3 l2 = relativeLog(q1, q2);
    const vec3 l0 = relativeLog(q1, q0);
    const vec3 v(-0.25f * (l2.x + l0.x), -0.25f * (l2.y + l0.y), -0.25f * (l2.z + l0.z));
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    float s, c;
    paSinCos(length, &s, &c);
    // For a tiny length this stays close to the identity, which avoids dividing by it.
    quat e{0.0f, 0.0f, 0.0f, c};
    if (std::fabs(length) >= 0.001f) {
        const float k = s / length;
        e = {v.x * k, v.y * k, v.z * k, c};
    }
    return q1 * e;
}

quat squadKeys(float u, const quat& key0, const quat& key1, const quat& key2, const quat& key3)
{
    const quat s1 = squadControlPoint(key0, key1, key2);
    const quat s2 = squadControlPoint(key1, key2, key3);
    const quat a = slerpQ(u, key1, key2);
    const quat b = slerpQ(u, s1, s2);
    // The weight is 0 at u = 0 and u = 1, so the curve meets both keys, and peaks at 0.5 halfway.
    return slerpQ(2.0f * u * (1.0f - u), a, b);
}
