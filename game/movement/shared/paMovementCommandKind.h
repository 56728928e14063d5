#pragma once
// What every movement command kind shares (CRTP over CMovementCommand): its
// Lua class, its instance and factory names, its marshalling identity and
// the coder the registry runs (reading makes a default Derived, then the
// kind's one serialise function reads or writes the same fields in the
// same order). Beside it the player's motion as computeIntent reads it and
// the idle variation byte each kind draws when made.
//
// Derived provides
//     static constexpr const char* kInstanceName = "...";
//     static constexpr const char* kFactoryName = "...";
//     bool serialiseFields(paSerialiser& s);
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/sim/movement/CMovementCommand.h"

#include <cstdint>

struct paLuaAny;
struct paMovementPolicies;
struct paLuaId;
template <class T>
struct paLuaOptional;

template <class Derived>
class paMovementCommandKind : public CMovementCommand {
public:
    const paLuaClassInfo* getClassInfo() const override { return paLuaClassOf<Derived>::info(); }
    paString instanceName() const override
    {
        static const paString name = paString::makePermanent(Derived::kInstanceName);
        return name;
    }
    paString factoryName() const override
    {
        static const paString name = paString::makePermanent(Derived::kFactoryName);
        return name;
    }
    int32_t typeId() const override { return s_typeKey.lastIndex; }
    const paMarshalTypeKey* typeKey() const override { return &s_typeKey; }

    static bool serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
    {
        paSerialiser& s = *context.serialiser;
        if (s.isReading())
            *object = new Derived();
        return static_cast<Derived*>(*object)->serialiseFields(s) && s.isOk();
    }
    static void registerType(CMarshallingRegistrar& registrar)
    {
        registrar.registerClass(
            Derived::kFactoryName, serialise, nullptr, serialiseCommandLua,
            [](int32_t index) { s_typeKey.lastIndex = index; }, &s_typeKey);
    }

private:
    static bool serialiseCommandLua(paMarshalContext& context, const CMarshallerEntry&);
    static inline paMarshalTypeKey s_typeKey;
};

// A command a script holds, as a field of a script's message: the Lua
// value's command with its type; reading pushes the new command.
bool serialiseLuaMovementCommand(paMarshalContext& context, const paLuaClassInfo* info);

template <class Derived>
bool paMovementCommandKind<Derived>::serialiseCommandLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaMovementCommand(context, paLuaClassOf<Derived>::info());
}

// The player's ground position, facing and velocity from the step's pools;
// zero for a pool that is missing or lacks the player.
struct paPlayerMotion {
    vec2 position{};
    vec2 facing{};
    vec2 velocity{};
};
paPlayerMotion readPlayerMotion(const CMovementCommandStep& step);
// The player's top speed (the last of its movement attributes), 0 without them.
float playerTopSpeed(const CMovementCommandStep& step);
// The command's policies onto the intent, each marked present or absent.
void applyPolicies(const paMovementPolicies& policies, CMovementIntent* intent);

// A fresh byte for a new command's idle variation. The byte travels with the
// command, so machines need not draw alike; one seeded generator serves.
uint8_t drawIdleVariation();

// later - earlier in seconds, in double precision (no 64-bit overflow).
double secondsBetween(Time later, Time earlier);

// v / |v|, or fallback when v is zero (dot2 and length2 of paVector.h are
// the kinds' other ground vector helpers).
vec2 unitOr(vec2 v, vec2 fallback);
