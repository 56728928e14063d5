#include "game/physics/flight/paBallLaunch.h"

#include "engine/luabind/paLuaBind.h"

vec3 ballLaunchVelocity(const vec3& from, const vec3& to, float seconds)
{
    if (!(seconds > 0.0f))
        return vec3(0.0f, 0.0f, 0.0f);
    const float inverse = 1.0f / seconds;
    const vec3 straight = (to - from) * inverse;
    const float rise = 0.5f * kBallLaunchGravity * seconds;
    return vec3(straight.x, straight.y + rise, straight.z);
}

PA_LUA_REGISTRATION(luaRegisterBallLaunch, g_BallLaunchRegistration);

void luaRegisterBallLaunch(paLuaTableScope& scope)
{
    luaAddFunction(scope, "ballLaunchVelocity", &ballLaunchVelocity);
}
