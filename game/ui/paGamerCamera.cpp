#include "game/ui/paGamerCamera.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "game/sim/objects/CGamer.h"

PA_LUA_REGISTRATION(luaRegisterGamerCamera, g_GamerCameraRegistration);

namespace {

// The ground point is accepted and not read.
CCamera inputDirectionCamera(CGamer& gamer, vec2 stick, CCamera camera, vec2, float threshold)
{
    return CCamera::fromValues(gamer.getInputDirectionCamera(stick, camera.values(), threshold));
}

} // namespace

void luaRegisterGamerCamera(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGamerRegistration);
    luaRunClassRegistration(scope, g_CCameraRegistration);
    luaContinueClass<CGamer>(scope).method("getInputDirectionCamera", &inputDirectionCamera);
}
