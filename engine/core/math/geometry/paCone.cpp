#include "engine/core/math/geometry/paCone.h"
#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "cone"

paLuaClassInfo g_coneClassInfo;

namespace {

// The whole record; the fourth words of the two vectors stay 0.
void copyCone(cone* out, const cone& k)
{
    out->vertex = vec3(k.vertex.x, k.vertex.y, k.vertex.z);
    out->axis = vec3(k.axis.x, k.axis.y, k.axis.z);
    out->cosfAngle = k.cosfAngle;
}

} // namespace

void luaRegisterCone(paLuaTableScope& scope)
{
    luaBeginValueClass<cone>(scope, "cone", 3, luaConstructValue<cone, vec3, vec3, float>)
        .copiedBy<&copyCone>()
        .field("vertex", &cone::vertex)
        .field("axis", &cone::axis)
        .field("cosfAngle", &cone::cosfAngle);
}
