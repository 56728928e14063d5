#include "engine/core/math/paVector.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/detail/paMathDetail.h"
#include "engine/core/math/paMathText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>


int32_t toText(char* out, int32_t capacity, const vec3& v)
{
    return formatMathText(out, capacity, "%.3f, %.3f, %.3f", double(v.x), double(v.y), double(v.z));
}

vec2 vec3::tovec2norm() const
{
    const float l = std::sqrt(x * x + z * z);
    if (!(l > 0.0f))
        return vec2::Zero();
    return {x / l, z / l};
}

float length3(const vec3& v) { return std::sqrt(lengthSqr3(v)); }

float distance3(const vec3& a, const vec3& b) { return length3(a - b); }

vec3 normalize3(const vec3& v) { return v * (1.0f / length3(v)); }

vec3 safenormalize3(const vec3& v, const vec3& d)
{
    if (lengthSqr3(v) > 0.0f)
        return normalize3(v);
    return d;
}

bool validate3(const vec3& v) { return !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z); }

float angle3(const vec3& a, const vec3& b) { return paAcos(paMathDetail::clampUnit(dot3(a, b))) * kRadiansToDegrees; }

float angle_signed3(const vec3& a, const vec3& b, const vec3& n)
{
    const float angle = angle3(a, b);
    return dot3(b, cross3(a, n)) >= 0.0f ? angle : -angle;
}

vec3 slerpUnitVec3(const vec3& a, const vec3& b, float t)
{
    const float d = dot3(a, b);
    float wa, wb;
    paMathDetail::slerpWeights(d, t, &wa, &wb);
    return a * wa + b * wb;
}

vec3 slerp3(float t, const vec3& a, const vec3& b)
{
    if (t == 1.0f)
        return b;
    if (t == 0.0f)
        return a;
    const vec3 r = slerpUnitVec3(a, b, t);
    if (!paMathDetail::finiteComponent(r.x) || !paMathDetail::finiteComponent(r.y) || !paMathDetail::finiteComponent(r.z))
        return b;
    return r;
}

vec3 turnSlerp3(float t, const vec3& a, const vec3& b, const vec3& axis)
{
    const float d = dot3(a, b);
    if (d >= 0.999f)
        return a * (1.0f - t) + b * t;
    if (d < -0.999f) {
        const vec3 m = cross3(a, axis);
        if (t < 0.5f)
            return slerpUnitVec3(a, m, t * 2.0f);
        return slerpUnitVec3(m, b, (t - 0.5f) * 2.0f);
    }
    const float theta = paAcos(d);
    const float s = paSin(theta);
    return a * (paSin((1.0f - t) * theta) / s) + b * (paSin(t * theta) / s);
}

vec3 clamp3(const vec3& v, const vec3& lo, const vec3& hi)
{
    return {paMathDetail::minf(hi.x, paMathDetail::maxf(v.x, lo.x)), paMathDetail::minf(hi.y, paMathDetail::maxf(v.y, lo.y)), paMathDetail::minf(hi.z, paMathDetail::maxf(v.z, lo.z))};
}

vec3 constrainlength3(const vec3& v, float min, float max)
{
    const float l = length3(v);
    if (l < kGeometryEpsilon)
        return v;
    return v * (1.0f / l) * paMathDetail::constrainedLength(l, min, max);
}

vec3 projectToGround(const vec3& p, const vec3& d)
{
    const float k = (-1.0f / d.y) * p.y;
    return p + d * k;
}

vec3 rotateAroundYByAngle(const vec3& v, float degrees)
{
    const float r = degrees * kDegreesToRadians;
    const float c = paCos(r);
    const float s = paSin(r);
    return {v.x * c - v.z * s, v.y, v.z * c + v.x * s};
}

vec3 rampUpDegrees2to3(const vec2& g, float degrees)
{
    return {g.x, std::sqrt(g.x * g.x + g.y * g.y) * paTan(degrees * kDegreesToRadians), g.y};
}

vec3 dirlen3(const vec3& a, const vec3& b, float* length)
{
    const vec3 d = a - b;
    const float l = length3(d);
    if (length)
        *length = l;
    if (!(l > 0.0f))
        return d;
    return {d.x / l, d.y / l, d.z / l};
}

vec3 normlen3(const vec3& v, float* length)
{
    const float l = length3(v);
    if (length)
        *length = l;
    if (!(l > 0.0f))
        return v;
    return {v.x / l, v.y / l, v.z / l};
}

vec3 rotateByDir2(const vec2& d, const vec3& v) { return {v.x * d.y + v.z * d.x, v.y, v.z * d.y - v.x * d.x}; }


// ---------------------------------------------------------------- Lua class "vec3"

paLuaClassInfo g_vec3ClassInfo;
PA_LUA_REGISTRATION(luaRegisterVec3, g_vec3Registration);

namespace {

// Copies are the three components; the fourth word of every instance and of
// every copy taken from one is 0, so that bitwise equality sees only x, y, z.
void copyVec3(vec3* out, const vec3& v) { *out = vec3(v.x, v.y, v.z); }

// A number (or a numeric string) scales; a vec3 works per component.
struct ScaleOrVec3 {
    bool scalar;
    float scale;
    vec3 v;
};
ScaleOrVec3 scaleOrVec3(lua_State* L, int index)
{
    if (lua_isnumber(L, index))
        return ScaleOrVec3{true, float(lua_tonumber(L, index)), vec3()};
    return ScaleOrVec3{false, 0.0f, luaCheckArgument<vec3>(L, index)};
}

vec3 vec3Mul(const vec3& v, paLuaChecked<scaleOrVec3> by)
{
    return by.value.scalar ? v * by.value.scale : v * by.value.v;
}

vec3 vec3Div(const vec3& v, paLuaChecked<scaleOrVec3> by)
{
    return by.value.scalar ? v / by.value.scale : v / by.value.v;
}

} // namespace

void luaRegisterVec3(paLuaTableScope& scope)
{
    luaBeginValueClass<vec3>(scope, "vec3", 3, luaConstructValue<vec3, float, float, float>)
        .copiedBy<&copyVec3>()
        .readOnlyField("x", &vec3::x)
        .readOnlyField("y", &vec3::y)
        .readOnlyField("z", &vec3::z)
        .method("getXZ", +[](const vec3& v) { return std::tuple{v.x, v.z}; })
        .arithmetic()
        .function("__mul", &vec3Mul)
        .function("__div", &vec3Div)
        .negation()
        .equality()
        .text<159>(&toText)
        .method("tovec2", &vec3::tovec2)
        .method("tovec2norm", &vec3::tovec2norm)
        .method("todir2", &vec3::todir2)
        .function("rotateByDir2", static_cast<vec3 (*)(const vec2&, const vec3&)>(&rotateByDir2))
        .constant("Zero", vec3::Zero())
        .constant("XAxis", vec3::XAxis())
        .constant("YAxis", vec3::YAxis())
        .constant("ZAxis", vec3::ZAxis())
        .constant("NegXAxis", vec3::NegXAxis())
        .constant("NegYAxis", vec3::NegYAxis())
        .constant("NegZAxis", vec3::NegZAxis());

    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(normalize3), PA_LUA_FUNCTION(safenormalize3), PA_LUA_FUNCTION(cross3),
        PA_LUA_FUNCTION(dot3), PA_LUA_FUNCTION(length3), PA_LUA_FUNCTION(lengthSqr3), PA_LUA_FUNCTION(distance3),
        PA_LUA_FUNCTION(validate3), PA_LUA_FUNCTION(angle3), PA_LUA_FUNCTION(angle_signed3), PA_LUA_FUNCTION(lerp3),
        PA_LUA_FUNCTION(slerp3), PA_LUA_FUNCTION(turnSlerp3), PA_LUA_FUNCTION(targetv3), PA_LUA_FUNCTION(clamp3),
        PA_LUA_FUNCTION(constrainlength3), PA_LUA_FUNCTION(projectToGround), PA_LUA_FUNCTION(rotateAroundYByAngle),
        PA_LUA_FUNCTION(rampUpDegrees2to3), luaFunctionEntry("dirlen3", paLuaWithOut<&dirlen3>),
        luaFunctionEntry("normlen3", paLuaWithOut<&normlen3>),
    };
    luaAddFunctions(scope, functions);
}
