#pragma once
// A player's movement controller, one per player in the game-state pool
// "movementControllerPool": the handle of its current movement state (none
// before the first step with a command, and after a reset). The record is
// plain bytes in a block copied byte for byte, so it names the state by slot
// and generation rather than holding it; the controller's reference is
// counted on the state. The step itself is the movement's
// (updateMovementController); the state context is the locomotion's
// CMovementStateContext.
#include "game/characters/CMovementState.h"
#include "game/characters/locomotion/CLocomotionAnimation.h"

#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CMovementController {
    CMovementStateHandle current;

    // The current state, or null (none, or a handle whose state has gone).
    CMovementState* state() const { return CMovementStateTable::resolve(current); }
    // Holds next (null: none) as the current state; the new one gains its
    // reference before the old one loses its own.
    void setState(CMovementState* next);
    // Lets the current state go; the context's animation returns to rest
    // but for its positions and end velocity, and its state readings to
    // none with no time remaining.
    void reset(CMovementStateContext& context);
};

static_assert(sizeof(CMovementController) == 8, "movement controller layout");

PA_LUA_VALUE_CLASS(CMovementController, g_CMovementControllerClassInfo);
// Binds CMovementController (reset, isTurning, getCurrentMovementStateName,
// movementState) and CMovementState.
extern int32_t g_CMovementControllerRegistration;
void luaRegisterCMovementController(paLuaTableScope& scope);
