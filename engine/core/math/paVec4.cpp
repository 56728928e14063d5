#include "engine/core/math/paVector.h"

#include "engine/core/math/detail/paMathDetail.h"
#include "engine/core/math/paMathText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>


int32_t toText(char* out, int32_t capacity, const vec4& v)
{
    return formatMathText(out, capacity, "%.3f, %.3f, %.3f, %.3f", double(v.x), double(v.y), double(v.z), double(v.w));
}

vec4 normalize4(const vec4& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    return {v.x / l, v.y / l, v.z / l, v.w / l};
}

// ---------------------------------------------------------------- Lua class "vec4"

paLuaClassInfo g_vec4ClassInfo;

void luaRegisterVec4(paLuaTableScope& scope)
{
    {
        paLuaClass<vec4> c =
            luaBeginValueClass<vec4>(scope, "vec4", 4, luaConstructValue<vec4, float, float, float, float>);
        // Constructed instances are 16-byte aligned for SIMD loads; pushed results need not be.
        g_vec4ClassInfo.newStorage = luaNewAlignedValueUserdata;
        c.readOnlyField("x", &vec4::x)
            .readOnlyField("y", &vec4::y)
            .readOnlyField("z", &vec4::z)
            .readOnlyField("w", &vec4::w)
            .remove("__eq") // two vec4 are equal only when they are the same instance
            .arithmetic()
            .scaling<float>()
            .text<191>(&toText)
            .method("tovec3", &vec4::tovec3)
            .constant("Zero", vec4::Zero())
            .constant("XAxis", vec4::XAxis())
            .constant("YAxis", vec4::YAxis())
            .constant("ZAxis", vec4::ZAxis())
            .constant("WAxis", vec4::WAxis())
            .constant("NegXAxis", vec4::NegXAxis())
            .constant("NegYAxis", vec4::NegYAxis())
            .constant("NegZAxis", vec4::NegZAxis())
            .constant("NegWAxis", vec4::NegWAxis());
    }
    luaAddFunction(scope, "lerp4", &lerp4);
    luaAddFunction(scope, "normalize4", &normalize4);
}
