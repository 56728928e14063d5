/*
 * Exposes the cone to scripts as a value class: registration installs one hook that reads a cone
 * argument and one that pushes a cone, and both copy fields through the same helper.
 */
#include "engine/core/math/paShapes.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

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

// A null out skips the copy; the returned pointer is the checked instance itself, not the copy.
void* checkCone(lua_State* L, const paLuaClassInfo* info, int index, void* out)
{
    void* instance = luaCheckClassArgument(L, info, index);
    if (out)
        copyCone(static_cast<cone*>(out), *static_cast<const cone*>(instance));
    return instance;
}

int pushCone(lua_State* L, const paLuaClassInfo* info, const void* value)
{
    if (!value) {
        lua_pushnil(L);
        return 1;
    }
    // Constructed in place inside the new userdata, so the script's cone is independent of the
    // caller's value.
    cone* k = ::new (newInstanceUserdata(L, info, int(sizeof(cone)), 0)) cone;
    copyCone(k, *static_cast<const cone*>(value));
    return 1;
}

} // namespace

void luaRegisterCone(paLuaTableScope& scope)
{
    paLuaClass<cone> c = luaBeginValueClass<cone>(scope, "cone", 3, luaConstructValue<cone, vec3, vec3, float>);
    g_coneClassInfo.check = checkCone;
    g_coneClassInfo.push = pushCone;
    c.field("vertex", &cone::vertex).field("axis", &cone::axis).field("cosfAngle", &cone::cosfAngle);
}
