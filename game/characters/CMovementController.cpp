/*
 * Swaps and clears a player's current movement state while keeping its reference count right, and
 * gives Lua a view of that state. Each reader resolves the stored handle afresh, so a state that
 * has gone reads as not turning, an empty name or an absent value.
 */
#include "game/characters/CMovementController.h"

#include "engine/luabind/paLuaBind.h"

void CMovementController::setState(CMovementState* next)
{
    CMovementState* old = state();
    // Adding before releasing matters when next is the current state: its count goes 1, 2, 1
    // instead of reaching 0 and freeing it. The handle is also replaced before release can run a
    // destructor.
    if (next)
        next->addRef();
    current = next ? next->handle() : CMovementStateHandle();
    if (old)
        old->release();
}

void CMovementController::reset(CMovementStateContext& context)
{
    setState(nullptr);
    // context.reset() clears these three too, so they are carried across it by value.
    const vec2 start = context.animation.startPos, end = context.animation.endPos;
    const vec2 velocity = context.animation.endVelocity;
    context.reset();
    context.animation.startPos = start;
    context.animation.endPos = end;
    context.animation.endVelocity = velocity;
}

// ---------------------------------------------------------------- Lua class "CMovementController"

paLuaClassInfo g_CMovementControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementController, g_CMovementControllerRegistration);

namespace {

bool controllerIsTurning(const CMovementController& controller)
{
    const CMovementState* state = controller.state();
    return state && state->isTurning();
}
paString controllerStateName(const CMovementController& controller)
{
    const CMovementState* state = controller.state();
    return state ? state->name() : paString();
}
paLuaOptional<CMovementStateHandle> controllerState(const CMovementController& controller)
{
    paLuaOptional<CMovementStateHandle> out;
    if (const CMovementState* state = controller.state()) {
        out.value = state->handle();
        out.present = true;
    }
    return out;
}

} // namespace

void luaRegisterCMovementController(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CLocomotionRegistration);
    luaRunClassRegistration(scope, g_CMovementStateRegistration);
    luaBeginValueClass<CMovementController>(scope, "CMovementController")
        .defaultConstructed()
        .method("reset", &CMovementController::reset)
        .method("isTurning", &controllerIsTurning)
        .method("getCurrentMovementStateName", &controllerStateName)
        .property("movementState", &controllerState);
}
