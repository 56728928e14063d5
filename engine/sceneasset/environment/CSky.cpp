/*
 * Sends the stored colours and cloud values as eight named shader parameters and gives Lua its
 * access to the class. The Lua table has init, update and dispose but none of the value setters,
 * so the numbers must be stored from C++ before update sends them.
 */
#include "engine/sceneasset/environment/CSky.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"

namespace {

const char kSkyGroup[] = "environment";

vec4 skyColourOf(const vec3& c) { return vec4(c.x, c.y, c.z, 1.0f); }

} // namespace

CSky::~CSky() { luaForgetObjectPointer(&g_CSkyClassInfo, this); }

void CSky::update()
{
    // The link is read again on each call, so after init(null) the next update returns here and
    // sends nothing.
    CMaterialGroups* groups = m_materialGroups.get();
    if (!groups)
        return;
    groups->setParameterv4(kSkyGroup, "sky_sun", skyColourOf(m_sunColour));
    groups->setParameterv4(kSkyGroup, "sky_skyColour", skyColourOf(m_skyColour));
    groups->setParameterv4(kSkyGroup, "sky_horizonColour", skyColourOf(m_horizonColour));
    groups->setParameterf(kSkyGroup, "cloud_offset", m_cloudOffset);
    groups->setParameterf(kSkyGroup, "cloud_mul", m_cloudMultiplier);
    groups->setParameterf(kSkyGroup, "cloud_sunBounce", m_cloudSunBounce);
    groups->setParameterf(kSkyGroup, "cloud_absorbtion", m_cloudAbsorption);
    groups->setParameterf(kSkyGroup, "cloud_strength", m_cloudStrength);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSkyClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSky, g_CSkyRegistration);

namespace {

void luaInitSky(CSky& self, CMaterialGroups* groups) { self.init(groups); }
// The frame time scripts pass is not used; true tells them it ran.
bool luaUpdateSky(CSky& self, float)
{
    self.update();
    return true;
}
// Nothing to do here: the sky holds plain numbers and a watched link, and the Lua side is told in
// the destructor.
void luaDisposeSky(CSky&) {}

} // namespace

void luaRegisterCSky(paLuaTableScope& scope)
{
    luaBeginClass<CSky>(scope, "CSky")
        .ownedConstructor<>()
        .method("init", &luaInitSky)
        .method("update", &luaUpdateSky)
        .method("dispose", &luaDisposeSky);
}
