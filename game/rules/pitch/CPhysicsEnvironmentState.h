#pragma once
// The pitch as one ball flight sees it: the cracks' shape (referenced) and
// private copies of the pitch's wear and crack states, so a flight stays
// fixed while the match's pitch moves on. Whoever starts a flight builds one
// from the pitch records; the physics tasks keep a copy of their own.
//
// The shape must outlive every flight computed with it: from Lua the
// environment keeps the shape's object alive.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/flight/paPitchEnvironment.h"
#include "game/rules/pitch/CPitchCracks.h"
#include "game/rules/pitch/CPitchDecayState.h"

class CPhysicsEnvironmentState final : public paPitchEnvironment {
public:
    // The empty environment: no cracks, no wear.
    CPhysicsEnvironmentState() = default;
    CPhysicsEnvironmentState(const CPitchCracksShape* cracks, const CPitchDecayState& decay,
                             const CPitchCracksState& crackState);
    CPhysicsEnvironmentState(const CPhysicsEnvironmentState&) = default;
    CPhysicsEnvironmentState& operator=(const CPhysicsEnvironmentState&) = default;
    ~CPhysicsEnvironmentState() = default;

    bool hasCracks() const override { return pitchCracks != nullptr; }
    float pitchDecayAt(const vec2& point) const override;
    bool queryCrack(const vec2& point, paCrackHit* hit) const override;
    paPitchEnvironment* clone() const override;
    void release() override;

    const CPitchCracksShape* pitchCracks = nullptr;
    CPitchDecayState pitchDecayState;
    CPitchCracksState pitchCracksState;
};

PA_LUA_CLASS(CPhysicsEnvironmentState, g_CPhysicsEnvironmentStateClassInfo);
extern int32_t g_CPhysicsEnvironmentStateRegistration;
// "CPhysicsEnvironmentState"(cracks shape or nil, decay state, cracks state):
// pitchCracks, and views of pitchDecayState and pitchCracksState.
void luaRegisterCPhysicsEnvironmentState(paLuaTableScope& scope);

class paPitchService;
// The pitch a ball object's live flight sees (game/physics/ball/paBallServices.h).
const paPitchService& pitchService();
