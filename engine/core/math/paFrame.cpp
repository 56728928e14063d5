/*
 * Converts placements to and from row matrices, chains and inverts them, and offers most of this
 * to Lua scripts. Results are built as new frames, so an input is never changed. Frame equality
 * compares raw bytes, so the Lua constructor and copy hook both leave the unused fourth words at
 * 0.
 */
#include "engine/core/math/paFrame.h"

#include "engine/core/math/paMathText.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>

frame frame::fromQuatPos(const quat& q, const vec3& p)
{
    frame f;
    f.q = q;
    f.t = p;
    f.s = {1.0f, 1.0f, 1.0f};
    return f;
}

frame frame::fromMatrix(const float m[16])
{
    frame f;
    vec3 rows[3];
    float lengths[3];
    for (int i = 0; i < 3; ++i) {
        const float* r = m + i * 4;
        lengths[i] = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // Dividing by the length leaves a unit row for the quaternion: (0, 2, 0) becomes (0, 1, 0)
        // with scale 2.
        rows[i] = {r[0] / lengths[i], r[1] / lengths[i], r[2] / lengths[i]};
    }
    f.q = quat::fromSuppliedMatrix3(rows[0], rows[1], rows[2]);
    f.t = {m[12], m[13], m[14]};
    f.s = {lengths[0], lengths[1], lengths[2]};
    return f;
}

void frame::toMatrix(float m[16]) const
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // These terms form a rotation only for a unit q. A quarter turn about z, z = w = 0.7071, makes
    // row 0 about (0, 1, 0).
    const float rows[3][3] = {
        {1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y},
        {2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * w * x},
        {2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y},
    };
    const float scale[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) {
        m[i * 4 + 0] = rows[i][0] * scale[i];
        m[i * 4 + 1] = rows[i][1] * scale[i];
        m[i * 4 + 2] = rows[i][2] * scale[i];
        m[i * 4 + 3] = 0.0f;
    }
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    m[15] = 1.0f;
}

frame frame::compose(const frame& a, const frame& b)
{
    frame f;
    f.q = a.q * b.q;
    // b acts first, then a: without rotation, a.t = (1, 0, 0), a.s = (2, 2, 2) and b.t = (0, 3, 0)
    // give (1, 6, 0).
    f.t = a.t + a.s * a.q.transform(b.t);
    f.s = a.s * b.s;
    return f;
}

frame frame::inverse(const frame& f)
{
    frame r;
    r.q = f.q.conj();
    // Uses the conjugate stored just above, so q must be set first.
    r.t = -r.q.transform(f.t);
    r.s = {1.0f / f.s.x, 1.0f / f.s.y, 1.0f / f.s.z};
    return r;
}

vec3 frame::transformPoint(const vec3& p) const { return t + s * q.transform(p); }

int32_t toText(char* out, int32_t capacity, const frame& f)
{
    return formatMathText(out, capacity, "[q: %.3f %.3f %.3f %.3f][t: %.3f %.3f %.3f][s: %.3f %.3f %.3f]", double(f.q.x),
                          double(f.q.y), double(f.q.z), double(f.q.w), double(f.t.x), double(f.t.y), double(f.t.z),
                          double(f.s.x), double(f.s.y), double(f.s.z));
}

paString frame::toString(const frame& f)
{
    // Ten values near the float maximum would need about 43 characters each, so long text is cut
    // here.
    char text[paFixedString260::kCapacity];
    const int32_t length = toText(text, int32_t(sizeof text), f);
    return paString::fromChars(text, length);
}

// ---------------------------------------------------------------- Lua class "frame"

paLuaClassInfo g_frameClassInfo;

namespace {

// The ten float fields; both fourth words of the copy are 0.
void copyFrameFields(frame* out, const frame& f)
{
    out->q = f.q;
    // Rebuilt from three components so that a stray fourth word in the source cannot make equal
    // frames compare unequal.
    out->t = vec3(f.t.x, f.t.y, f.t.z);
    out->s = vec3(f.s.x, f.s.y, f.s.z);
}

// Everything 0, the rotation too: scripts set q, or build the frame with
// fromQuatPos.
void constructFrame(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    // The scale is 0 as well, so a script that sets only q gets a frame that sends every finite
    // point to t.
    memset(storage, 0, sizeof(frame));
}

} // namespace

void luaRegisterFrame(paLuaTableScope& scope)
{
    // In scripts "transform" combines two frames, while "transform3" moves a point.
    luaBeginValueClass<frame>(scope, "frame", 0, constructFrame)
        .copiedBy<&copyFrameFields>()
        .field("q", &frame::q)
        .field("t", &frame::t)
        .field("s", &frame::s)
        .function("fromQuatPos", &frame::fromQuatPos)
        .function("inverse", &frame::inverse)
        .function("transform", &frame::compose)
        .function("transform3", +[](const frame& f, const vec3& p) { return f.transformPoint(p); })
        .toString(&frame::toString)
        .equality();
}
