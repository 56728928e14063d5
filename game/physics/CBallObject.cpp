#include "game/physics/CBallObject.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBallObjectClassInfo;
paLuaClassInfo g_CBallVisualClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallObject, g_CBallObjectRegistration);

namespace {

vec3 position(const CBallObject& b) { return b.position(); }
quat orientation(const CBallObject& b) { return b.orientation(); }
vec2 groundPoint(const CBallObject& b) { return b.groundPoint(); }
void setTransform(CBallObject& b, const vec3& p, const quat& q) { b.setTransform(p, q); }
CBallVisual* visual(CBallObject& b) { return &b.visual(); }

vec3 visualPosition(const CBallVisual& v) { return v.position(); }
quat visualOrientation(const CBallVisual& v) { return v.orientation(); }
float visualScale(const CBallVisual& v) { return v.scale(); }
int32_t transformCount(const CBallVisual& v) { return v.transformCount(); }
void visualSetTransform(CBallVisual& v, const vec3& p, const quat& q, float s) { v.setTransform(p, q, s); }

} // namespace

void luaRegisterCBallObject(paLuaTableScope& scope)
{
    luaBeginClass<CBallVisual>(scope, "CBallVisual")
        .method("setTransform", &visualSetTransform)
        .property("position", &visualPosition)
        .property("orientation", &visualOrientation)
        .property("scale", &visualScale)
        .property("transformCount", &transformCount);
    luaBeginClass<CBallObject>(scope, "CBallObject")
        .ownedConstructor<>()
        .method("setTransform", &setTransform)
        .method("getVisual", &visual)
        .property("position", &position)
        .property("orientation", &orientation)
        .property("groundPoint", &groundPoint);
}
