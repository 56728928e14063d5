#include "game/physics/CBallObject.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBallObjectClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallObject, g_CBallObjectRegistration);

namespace {

vec3 position(const CBallObject& b) { return b.position(); }
quat orientation(const CBallObject& b) { return b.orientation(); }
vec2 groundPoint(const CBallObject& b) { return b.groundPoint(); }
void setTransform(CBallObject& b, const vec3& p, const quat& q) { b.setTransform(p, q); }
CBallVisual* visual(CBallObject& b) { return &b.visual(); }

} // namespace

void luaRegisterCBallObject(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBallVisualRegistration);
    luaBeginClass<CBallObject>(scope, "CBallObject")
        .ownedConstructor<>()
        .method("setTransform", &setTransform)
        .method("getVisual", &visual)
        .property("position", &position)
        .property("orientation", &orientation)
        .property("groundPoint", &groundPoint);
}
