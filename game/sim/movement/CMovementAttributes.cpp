#include "game/sim/movement/CMovementAttributes.h"

#include "engine/luabind/paLuaBind.h"

#include <utility>

const char* const paMovementQuantities::kNames[kCount] = {
    "acceleration", "acceleration_lowspeed", "deceleration", "deceleration_lowspeed", "start_face_playrate",
    "stop_playrate", "strafe_acceleration", "strafe_acceleration_lowspeed", "strafe_deceleration",
    "strafe_deceleration_lowspeed", "strafe_speed", "strafe_start_playrate", "strafe_turnrate", "idle_turnrate",
    "walk_turnrate", "jog_turnrate", "run_turnrate", "sprint_turnrate", "idle_turn_playrate", "walk_turn_playrate",
    "jog_turn_playrate", "run_turn_playrate", "sprint_turn_playrate", "idle_turnrange", "walk_turnrange",
    "jog_turnrange", "run_turnrange", "sprint_turnrange", "max_turn_outspeed", "lowspeed_acceleration_threshold",
    "strafe_lowspeed_acceleration_threshold",
};

// Of the first ten only stop_playrate follows the second factor; from
// strafe_speed on, all do.
const bool paMovementQuantities::kSecondFactor[kCount] = {
    false, false, false, false, false, true, false, false, false, false, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
};

void updateMovementAttributes(float first, float second, float maxSpeed, const CMovementRangesConfig* ranges,
                              CMovementAttributes* attributes)
{
    for (int32_t k = 0; k < paMovementQuantities::kCount; ++k) {
        const vec2 range = ranges->ranges[k];
        const float f = paMovementQuantities::kSecondFactor[k] ? second : first;
        attributes->values[k] = range.x + (range.y - range.x) * f;
    }
    attributes->maxSpeed = maxSpeed;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CMovementAttributesClassInfo;
paLuaClassInfo g_CMovementRangesConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementAttributes, g_CMovementAttributesRegistration);
PA_LUA_REGISTRATION(luaRegisterCMovementRangesConfig, g_CMovementRangesConfigRegistration);

namespace {

// Quantity K of the record's array A, one property entry per quantity under
// its name.
template <class C, class T, T (C::*A)[paMovementQuantities::kCount], int K>
T quantity(const C& c)
{
    return (c.*A)[K];
}
template <class C, class T, T (C::*A)[paMovementQuantities::kCount], int K>
void setQuantity(C& c, T value)
{
    (c.*A)[K] = value;
}
template <class C, class T, T (C::*A)[paMovementQuantities::kCount], int... K>
void addQuantities(paLuaClass<C>& builder, std::integer_sequence<int, K...>)
{
    (builder.property(paMovementQuantities::kNames[K], &quantity<C, T, A, K>, &setQuantity<C, T, A, K>), ...);
}
constexpr auto kQuantities = std::make_integer_sequence<int, paMovementQuantities::kCount>();

void update(float first, float second, float maxSpeed, CMovementRangesConfig* ranges, CMovementAttributes* attributes)
{
    updateMovementAttributes(first, second, maxSpeed, ranges, attributes);
}

} // namespace

void luaRegisterCMovementAttributes(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementRangesConfigRegistration);
    {
        auto builder = luaBeginValueClass<CMovementAttributes>(scope, "CMovementAttributes");
        builder.fetchSize();
        addQuantities<CMovementAttributes, float, &CMovementAttributes::values>(builder, kQuantities);
    }
    luaAddFunction(scope, "updateMovementAttributes", &update);
}

void luaRegisterCMovementRangesConfig(paLuaTableScope& scope)
{
    auto builder = luaBeginValueClass<CMovementRangesConfig>(scope, "CMovementRangesConfig");
    builder.fetchSize();
    addQuantities<CMovementRangesConfig, vec2, &CMovementRangesConfig::ranges>(builder, kQuantities);
}
