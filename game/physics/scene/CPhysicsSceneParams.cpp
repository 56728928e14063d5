#include "game/physics/scene/CPhysicsSceneParams.h"

#include "engine/luabind/paLuaBind.h"
#include "game/world/CGroundInfo.h"
#include "game/world/CWeather.h"
#include "game/world/CTimeOfDay.h"

namespace {

// A key of the table at index as a number; a missing key reads 0.
float readKey(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    float value = 0.0f;
    if (lua_type(L, -1) == LUA_TNUMBER)
        value = float(lua_tonumber(L, -1));
    else if (!lua_isnil(L, -1))
        luaL_error(L, "CPhysicsSceneParams.initialise: \"%s\" must be a number, not %s", key, luaL_typename(L, -1));
    lua_settop(L, -2);
    return value;
}

} // namespace

void CPhysicsSceneParams::initialise(lua_State* L, int conditions, int ball, int dimensions, int surface,
                                     const CWeatherState& weather, const vec2& windDirection, int32_t pitchHardness)
{
    pitchWidth = readKey(L, dimensions, "pitchWidth");
    pitchLength = readKey(L, dimensions, "pitchLength");
    airMassDensity = weather.getAirMassDensity();
    minimumStumpDislodgementImpactSpeed = readKey(L, dimensions, "minimumStumpDislodgementImpactSpeed");
    maximumStumpDislodgementImpactAngle = readKey(L, dimensions, "maximumStumpDislodgementImpactAngle");

    // km/h to m/s, then the 15 percent of it that reaches the ball.
    const float k = weather.windSpeed * 0.27777776f * 0.15f;
    wind = vec3(windDirection.x * k, 0.0f, windDirection.y * k);

    ballDragCoefficient = readKey(L, ball, "ballDragCoefficient");
    ballLinearDampingInAir = readKey(L, ball, "linearDampingInAir");
    ballLinearDampingOnGround = readKey(L, ball, "linearDampingOnGround");
    ballLinearDampingAtLowSpeedThreshold = readKey(L, ball, "linearDampingAtLowSpeedThreshold");
    ballLinearDampingAtLowSpeedOnGround = readKey(L, ball, "linearDampingAtLowSpeedOnGround");
    ballAngularDampingBowling = readKey(L, ball, "angularDampingBowling");
    ballAngularDampingDefault = readKey(L, ball, "angularDampingDefault");
    ballMaxAngularSpeed = readKey(L, ball, "maxAngularSpeed");
    magnusEffectScale = readKey(L, ball, "magnusEffectScale");
    swingStartSpeed = readKey(L, ball, "swingStartSpeed");
    swingEndSpeed = readKey(L, ball, "swingEndSpeed");
    swingAmount = readKey(L, ball, "swingAmount");
    pitchCrackImpactForceScale = readKey(L, ball, "pitchCrackImpactForceScale");
    seamBounceBumpScale = readKey(L, ball, "seamBounceBumpScale");
    seamBounceFrictionScale = readKey(L, ball, "seamBounceFrictionScale");

    pitchFrictionPristine = readKey(L, surface, "pitch_friction_pristine");
    pitchRestitutionPristine = readKey(L, surface, "pitch_restitution_pristine");
    pitchFrictionDegraded = readKey(L, surface, "pitch_friction_degraded");
    pitchRestitutionDegraded = readKey(L, surface, "pitch_restitution_degraded");
    if (pitchHardness == PitchHardness_Soft) {
        const float fs = readKey(L, surface, "soft_pitch_friction_scale");
        const float rs = readKey(L, surface, "soft_pitch_restitution_scale");
        pitchFrictionPristine *= fs;
        pitchFrictionDegraded *= fs;
        pitchRestitutionPristine *= rs;
        pitchRestitutionDegraded *= rs;
    }

    pitchMaxDegradation = readKey(L, conditions, "pitch_max_degradation");
    pitchCrackDegradationRate = readKey(L, conditions, "pitch_crack_degradation_rate");

    const float w = weather.wetness;
    const float wf = readKey(L, conditions, "wet_pitch_friction_scale");
    const float wr = readKey(L, conditions, "wet_pitch_restitution_scale");
    const float frictionScale = (wf - 1.0f) * w + 1.0f;
    const float restitutionScale = (wr - 1.0f) * w + 1.0f;
    pitchFrictionPristine *= frictionScale;
    pitchFrictionDegraded *= frictionScale;
    pitchRestitutionPristine *= restitutionScale;
    pitchRestitutionDegraded *= restitutionScale;

    const float fd = readKey(L, conditions, "ground_friction_dry");
    const float fw = readKey(L, conditions, "ground_friction_wet");
    groundFriction = fd + (fw - fd) * w;
    const float rd = readKey(L, conditions, "ground_restitution_dry");
    const float rw = readKey(L, conditions, "ground_restitution_wet");
    groundRestitution = rd + (rw - rd) * w;

    groundSmoothness = readKey(L, conditions, "ground_smoothness");
}

namespace paDisposalTypes {

namespace {
const paString* names()
{
    // ORDER: the index of each name is stored in ball states and histories.
    static const paString* table = [] {
        static const char* const kTexts[kCount + 1] = {"None",  "spill",     "collision",   "bowl",
                                                       "hitbat", "hitbatter", "throw",       "celebrate",
                                                       "stumporbail", "tap", "ground", "Unknown Disposal Type"};
        static paString interned[kCount + 1];
        for (int32_t i = 0; i <= kCount; ++i)
            interned[i] = paString::makePermanent(kTexts[i]);
        return interned;
    }();
    return table;
}
} // namespace

const paString& name(int32_t index) { return names()[index >= 0 && index < kCount ? index : kUnknown]; }

int32_t indexOf(const paString& name)
{
    const paString* table = names();
    for (int32_t i = 0; i < kCount; ++i)
        if (table[i] == name)
            return i;
    return kUnknown;
}

} // namespace paDisposalTypes

// ---------------------------------------------------------------- Lua class "CPhysicsSceneParams"

paLuaClassInfo g_CPhysicsSceneParamsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsSceneParams, g_CPhysicsSceneParamsRegistration);

namespace {

vec3 getWind(const CPhysicsSceneParams& p) { return p.wind; }
void setWind(CPhysicsSceneParams& p, vec3 v) { p.wind = vec3(v.x, v.y, v.z); }

// initialise(conditions, ball, dimensions, surface, weather, timeOfDay, ground)
void physicsSceneParamsInitialise(CPhysicsSceneParams& p, lua_State* L, paLuaTable conditions, paLuaTable ball, paLuaTable dimensions,
                                  paLuaTable surface, CWeather& weather, CTimeOfDay& timeOfDay, CGroundInfo& ground)
{
    p.initialise(L, conditions.index(), ball.index(), dimensions.index(), surface.index(), weather.current(),
                 weather.windVector(timeOfDay), ground.pitchHardness);
}

// Indices 0 to 11; others have no name.
paString disposalTypeName(lua_State* L, int32_t index)
{
    if (index < 0 || index > paDisposalTypes::kUnknown)
        luaL_argerror(L, 1, "a disposal type index from 0 to 11 expected");
    return paDisposalTypes::name(index);
}
int32_t disposalTypeIndex(paString name) { return paDisposalTypes::indexOf(name); }

} // namespace

#define TV_PARAM(name) .field(#name, &CPhysicsSceneParams::name)

void luaRegisterCPhysicsSceneParams(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CWeatherRegistration);
    luaRunClassRegistration(scope, g_CGroundInfoRegistration);
    luaBeginClass<CPhysicsSceneParams>(scope, "CPhysicsSceneParams")
        .ownedConstructor<>()
        .method("initialise", &physicsSceneParamsInitialise)
        .property("wind", &getWind, &setWind)
        TV_PARAM(pitchWidth) TV_PARAM(pitchLength) TV_PARAM(pitchFrictionPristine) TV_PARAM(pitchRestitutionPristine)
        TV_PARAM(pitchFrictionDegraded) TV_PARAM(pitchRestitutionDegraded) TV_PARAM(pitchMaxDegradation)
        TV_PARAM(pitchCrackDegradationRate) TV_PARAM(groundFriction) TV_PARAM(groundRestitution)
        TV_PARAM(groundSmoothness) TV_PARAM(ballLinearDampingInAir) TV_PARAM(ballLinearDampingOnGround)
        TV_PARAM(ballLinearDampingAtLowSpeedThreshold) TV_PARAM(ballLinearDampingAtLowSpeedOnGround)
        TV_PARAM(ballAngularDampingBowling) TV_PARAM(ballAngularDampingDefault) TV_PARAM(ballMaxAngularSpeed)
        TV_PARAM(airMassDensity) TV_PARAM(ballDragCoefficient) TV_PARAM(magnusEffectScale) TV_PARAM(swingStartSpeed)
        TV_PARAM(swingEndSpeed) TV_PARAM(swingAmount) TV_PARAM(minimumStumpDislodgementImpactSpeed)
        TV_PARAM(maximumStumpDislodgementImpactAngle);
    luaAddFunction(scope, "disposalTypeName", &disposalTypeName);
    luaAddFunction(scope, "disposalTypeIndex", &disposalTypeIndex);
}

#undef TV_PARAM
