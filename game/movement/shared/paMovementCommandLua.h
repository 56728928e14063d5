#pragma once
// The Lua side the command kinds share, for their binding source files: the
// checked readers of the numbers that enter a command unquantised (a value
// that is not finite is the argument's Lua error), and accessors of grid
// fields (a value read is the grid's value; one assigned is quantised and
// marks an optional field present, nil clears it).
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/luabind/paLuaMarshal.h"
#include "game/movement/shared/paMovementGrids.h"

#include <cstdint>

struct lua_State;
template <class C>
class paLuaClass;
template <auto Read>
struct paLuaChecked;

float luaCheckFiniteNumber(lua_State* L, int index);
vec2 luaCheckFiniteVec2(lua_State* L, int index);
// nil gives the optional absent.
paLuaOptional<float> luaCheckOptionalFiniteNumber(lua_State* L, int index);
paLuaOptional<vec2> luaCheckOptionalFiniteVec2(lua_State* L, int index);

// The unit index a set gives a name and kind; -1 (absent) for an empty or
// nil name or no set.
paOptionalInt32 animUnitPolicy(const CAnimUnits* units, int32_t kind, const paLuaOptional<paString>& name);

namespace paMovementLua {

template <class C, paGridStep C::*M, const range1D* G>
float step(const C& c)
{
    return (c.*M).value(*G);
}

template <class C, paOptionalGridStep C::*M, const range1D* G>
paLuaOptional<float> optionalStep(const C& c)
{
    return {(c.*M).value(*G), (c.*M).present};
}
template <class C, paOptionalGridStep C::*M, const range1D* G>
void setOptionalStep(C& c, paLuaOptional<float> value)
{
    if (value.present)
        (c.*M).set(value.value, *G);
    else
        (c.*M).clear();
}

template <class C, paGroundPoint C::*M>
vec2 point(const C& c)
{
    return (c.*M).value();
}

template <class C, paOptionalGroundPoint C::*M>
paLuaOptional<vec2> optionalPoint(const C& c)
{
    return {(c.*M).point.value(), (c.*M).present};
}
template <class C, paOptionalGroundPoint C::*M>
void setOptionalPoint(C& c, paLuaOptional<vec2> value)
{
    (c.*M).present = value.present;
    (c.*M).point = value.present ? paGroundPoint::of(value.value) : paGroundPoint();
}

template <class C, paOptionalString C::*M>
paLuaOptional<paString> optionalString(const C& c)
{
    return {(c.*M).value, (c.*M).present};
}
template <class C, paOptionalString C::*M>
void setOptionalString(C& c, paLuaOptional<paString> value)
{
    (c.*M).setName(value.present ? value.value : paString());
}

template <class C, paOptionalInt32 C::*M>
paLuaOptional<int32_t> optionalInt(const C& c)
{
    return {(c.*M).value, (c.*M).present};
}

template <class C, paOptionalTime C::*M>
paLuaOptional<Time> optionalTime(const C& c)
{
    return {(c.*M).time, (c.*M).present};
}
template <class C, paOptionalTime C::*M>
void setOptionalTime(C& c, paLuaOptional<Time> value)
{
    (c.*M).present = value.present;
    (c.*M).time = value.present ? value.value : Time{};
}

// luaSetFlagged (a value beside its presence flag) with the value read by
// Check: its Lua error when not finite.
template <class C, auto V, auto Present, auto Check>
void setCheckedFlagged(C& c, paLuaChecked<Check> value)
{
    luaSetFlagged<C, V, Present>(c, value.value);
}

template <class C, bool C::*M>
bool flag(const C& c)
{
    return c.*M;
}
template <class C, bool C::*M>
void setFlag(C& c, bool value)
{
    c.*M = value;
}

// Animation unit policies: a CAnimUnitRef value or nil.
template <class C, paOptionalInt32 C::*M>
paLuaOptional<CAnimUnitRef> policy(const C& c)
{
    return {{(c.*M).value}, (c.*M).present};
}
template <class C, paOptionalInt32 C::*M>
void setPolicy(C& c, paLuaOptional<CAnimUnitRef> ref)
{
    c.*M = ref.present ? paOptionalInt32{ref.value.animUnitIndex, true} : paOptionalInt32{};
}
// setMovePolicy / setStrafePolicy (units, kind, name).
template <class C, paOptionalInt32 C::*M>
void setPolicyByName(C& c, CAnimUnits* units, int32_t kind, paLuaOptional<paString> name)
{
    c.*M = animUnitPolicy(units, kind, name);
}
// setIdlePolicy (name): nil or empty clears it.
template <class C, paOptionalString C::*M>
void setIdlePolicyByName(C& c, paLuaOptional<paString> name)
{
    (c.*M).setName(name.present ? name.value : paString());
}

// The policies of a command carrying paMovementPolicies.
using Policies = paMovementPolicies;
inline constexpr auto idlePolicy = &optionalString<Policies, &Policies::idlePolicy>;
inline constexpr auto setIdlePolicy = &setOptionalString<Policies, &Policies::idlePolicy>;
inline constexpr auto setIdlePolicyName = &setIdlePolicyByName<Policies, &Policies::idlePolicy>;
inline constexpr auto movePolicy = &policy<Policies, &Policies::movePolicy>;
inline constexpr auto setMovePolicy = &setPolicy<Policies, &Policies::movePolicy>;
inline constexpr auto setMovePolicyName = &setPolicyByName<Policies, &Policies::movePolicy>;
inline constexpr auto strafePolicy = &policy<Policies, &Policies::strafePolicy>;
inline constexpr auto setStrafePolicy = &setPolicy<Policies, &Policies::strafePolicy>;
inline constexpr auto setStrafePolicyName = &setPolicyByName<Policies, &Policies::strafePolicy>;

// A policy-carrying command's entries (paLuaClass::entries): its three
// policies as properties, and their setters by name (setIdlePolicy(name),
// setMovePolicy and setStrafePolicy(units, kind, name)).
template <class C>
void policyProperties(paLuaClass<C>& command)
{
    command.property("idlePolicy", idlePolicy, setIdlePolicy)
        .property("movePolicy", movePolicy, setMovePolicy)
        .property("strafePolicy", strafePolicy, setStrafePolicy);
}
template <class C>
void policySetters(paLuaClass<C>& command)
{
    command.method("setIdlePolicy", setIdlePolicyName)
        .method("setMovePolicy", setMovePolicyName)
        .method("setStrafePolicy", setStrafePolicyName);
}

} // namespace paMovementLua
