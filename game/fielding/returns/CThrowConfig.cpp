/*
 * Works out the ground speed of a throw from its distance, target and urgency, and from that the
 * time of a return throw. The kind of throw selects four speeds from the configuration, and the
 * distance bands of the boundary configuration decide which two of them are blended.
 * getReturnThrowTime builds on getThrowGroundSpeed, so a change to the speeds also moves the
 * return estimates of the knowledge jobs. The rest binds the enums, the configuration and the
 * speed function to Lua.
 */
#include "game/fielding/returns/CThrowConfig.h"

#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/players/field/CBoundaryConfig.h"

#include <cfloat>

paLuaClassInfo g_CThrowTargetClassInfo;
paLuaClassInfo g_CThrowUrgencyClassInfo;
paLuaClassInfo g_CThrowConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCThrowConfig, g_CThrowConfigRegistration);

namespace {

// The speeds that bound the bands for one kind of throw: min applies at 1 m and closeMax at the
// close-infield edge. The braces in throwSpeedsOf fill the members by position, so their order
// must not change.
struct ThrowSpeeds {
    float min, closeMax, infieldMax, outfieldMax;
};

// The combined case is tested first, so the single tests after it need not rule out the other
// flag. What falls through is a throw to a person that is not urgent.
ThrowSpeeds throwSpeedsOf(const CThrowConfig& c, bool stumps, bool urgent)
{
    if (stumps && urgent)
        return {c.minStumpsUrgentThrowSpeed, c.closeInfieldMaxStumpsUrgentThrowSpeed,
                c.infieldMaxStumpsUrgentThrowSpeed, c.outfieldMaxStumpsUrgentThrowSpeed};
    if (urgent)
        return {c.minPersonUrgentThrowSpeed, c.closeInfieldMaxPersonUrgentThrowSpeed,
                c.infieldMaxPersonUrgentThrowSpeed, c.outfieldMaxPersonUrgentThrowSpeed};
    if (stumps)
        return {c.minStumpsNonUrgentThrowSpeed, c.closeInfieldMaxStumpsNonUrgentThrowSpeed,
                c.infieldMaxStumpsNonUrgentThrowSpeed, c.outfieldMaxStumpsNonUrgentThrowSpeed};
    return {c.minPersonNonUrgentThrowSpeed, c.closeInfieldMaxPersonNonUrgentThrowSpeed,
            c.infieldMaxPersonNonUrgentThrowSpeed, c.outfieldMaxPersonNonUrgentThrowSpeed};
}

// How far along a band the distance lies; a band of no width (or an
// inverted one) counts as its far edge.
float bandFraction(float offset, float width)
{
    return width > 0.0f ? offset / width : 1.0f;
}

} // namespace

float getThrowGroundSpeed(const CThrowConfig& config, const CBoundaryConfig& boundary, float distance,
                          int32_t target, int32_t urgency, float speedFactor)
{
    const float rc = boundary.closeInfieldDistance;
    const float ri = boundary.infieldDistance;
    const float ro = boundary.outfieldDistance;
    // The upper limit is applied before the lower, so an outfield distance under 1 still gives 1.
    // The close band measures from 1 m, and a shorter distance would give a negative fraction
    // there.
    float d = distance > ro ? ro : distance;
    if (d < 1.0f)
        d = 1.0f;
    const ThrowSpeeds s = throwSpeedsOf(config, target == kThrowTarget_Stumps, urgency == kThrowUrgency_High);
    // The edge itself belongs to this band. With min 10, closeMax 20 and rc 10, a distance of 5.5
    // gives 4.5 / 9 = 0.5 and a speed of 15.
    if (d <= rc)
        return s.min + bandFraction(d - 1.0f, rc - 1.0f) * (s.closeMax - s.min);
    if (d <= ri) {
        // With closeMax 20, infieldMax 32, rc 10 and ro 70, a distance of 25 gives 15 / 60 = 0.25
        // and 23 before the factor. A factor of 0.5 makes that 11.5, and the floor on the next
        // line lifts it to 20.
        const float speed = (s.closeMax + bandFraction(d - rc, ro - rc) * (s.infieldMax - s.closeMax)) * speedFactor;
        return speed > s.closeMax ? speed : s.closeMax;
    }
    // With ri 30, ro 70, infieldMax 32 and outfieldMax 40, a distance of 50 gives 20 / 40 = 0.5
    // and 36 times the factor.
    return (s.infieldMax + bandFraction(d - ri, ro - ri) * (s.outfieldMax - s.infieldMax)) * speedFactor;
}

// The speed is looked up with the distance held to the outfield limit, but the flight uses the
// full distance, so a longer throw still takes longer.
float getReturnThrowTime(const CThrowConfig& config, const CBoundaryConfig& boundary, float distance,
                         float speedFactor)
{
    const float speed =
        getThrowGroundSpeed(config, boundary, distance, kThrowTarget_Person, kThrowUrgency_High, speedFactor);
    // Written as a negated test so that NaN is caught along with zero and negative speeds. A
    // configuration still at its zero defaults ends here.
    if (!(speed > 0.0f))
        return FLT_MAX;
    // 25 m at a speed of 20 gives 1.25 + 0.33 + 0.333 * 0.5, about 1.75 s.
    const float t = distance / speed + 0.33f + 0.333f * clamp1(distance * 0.02f, 0.0f, 1.0f);
    // The comparison is false for infinity and for NaN, so both become FLT_MAX.
    return t < FLT_MAX ? t : FLT_MAX;
}

namespace {

using Config = CThrowConfig;

// Takes the enum types for the Lua binding; the function it calls takes plain integers.
float throwGroundSpeed(const CThrowConfig& config, const CBoundaryConfig& boundary, float distance,
                       CThrowTarget target, CThrowUrgency urgency, float speedFactor)
{
    return getThrowGroundSpeed(config, boundary, distance, target, urgency, speedFactor);
}

} // namespace

void luaRegisterCThrowConfig(paLuaTableScope& scope)
{
    // getThrowGroundSpeed takes a CBoundaryConfig and both enums, so these are registered before
    // the function is added.
    luaRunClassRegistration(scope, g_CBoundaryConfigRegistration);
    paLuaEnumBuilder target;
    luaBeginEnum(scope.state(), target, &g_CThrowTargetClassInfo, "CThrowTarget");
    target.addValue(kThrowTarget_Person, "Target_Person").addValue(kThrowTarget_Stumps, "Target_Stumps");
    target.setCount(kThrowTargetCount).close();
    paLuaEnumBuilder urgency;
    luaBeginEnum(scope.state(), urgency, &g_CThrowUrgencyClassInfo, "CThrowUrgency");
    urgency.addValue(kThrowUrgency_Low, "Urgency_Low").addValue(kThrowUrgency_High, "Urgency_High");
    urgency.setCount(kThrowUrgencyCount).close();

    luaBeginValueClass<Config>(scope, "CThrowConfig", 0, luaConstructValue<Config>)
        .field("minStumpsUrgentThrowSpeed", &Config::minStumpsUrgentThrowSpeed)
        .field("closeInfieldMaxStumpsUrgentThrowSpeed", &Config::closeInfieldMaxStumpsUrgentThrowSpeed)
        .field("minPersonUrgentThrowSpeed", &Config::minPersonUrgentThrowSpeed)
        .field("closeInfieldMaxPersonUrgentThrowSpeed", &Config::closeInfieldMaxPersonUrgentThrowSpeed)
        .field("minStumpsNonUrgentThrowSpeed", &Config::minStumpsNonUrgentThrowSpeed)
        .field("closeInfieldMaxStumpsNonUrgentThrowSpeed", &Config::closeInfieldMaxStumpsNonUrgentThrowSpeed)
        .field("minPersonNonUrgentThrowSpeed", &Config::minPersonNonUrgentThrowSpeed)
        .field("closeInfieldMaxPersonNonUrgentThrowSpeed", &Config::closeInfieldMaxPersonNonUrgentThrowSpeed)
        .field("infieldMaxStumpsUrgentThrowSpeed", &Config::infieldMaxStumpsUrgentThrowSpeed)
        .field("infieldMaxPersonUrgentThrowSpeed", &Config::infieldMaxPersonUrgentThrowSpeed)
        .field("infieldMaxStumpsNonUrgentThrowSpeed", &Config::infieldMaxStumpsNonUrgentThrowSpeed)
        .field("infieldMaxPersonNonUrgentThrowSpeed", &Config::infieldMaxPersonNonUrgentThrowSpeed)
        .field("outfieldMaxStumpsUrgentThrowSpeed", &Config::outfieldMaxStumpsUrgentThrowSpeed)
        .field("outfieldMaxPersonUrgentThrowSpeed", &Config::outfieldMaxPersonUrgentThrowSpeed)
        .field("outfieldMaxStumpsNonUrgentThrowSpeed", &Config::outfieldMaxStumpsNonUrgentThrowSpeed)
        .field("outfieldMaxPersonNonUrgentThrowSpeed", &Config::outfieldMaxPersonNonUrgentThrowSpeed)
        .field("nonUrgentRunOutTimePenalty", &Config::nonUrgentRunOutTimePenalty)
        .assignment("copy")
        .fetchSize();
    luaAddFunction(scope, "getThrowGroundSpeed", &throwGroundSpeed);
}
