#pragma once
// Least form of the movement controller that the movement pool wipe resets:
// its current locomotion state is an index into the locomotion's states (-1
// none; no state runs yet). A plain record in a game-state pool; its state
// context is the locomotion's CMovementStateContext.
#include "game/characters/locomotion/CLocomotionAnimation.h"

#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CMovementController {
    int32_t currentState = -1;
    uint32_t reserved = 0;

    // Lets the current state go and returns its context to rest.
    void reset(CMovementStateContext& context)
    {
        currentState = -1;
        context.reset();
    }
};

static_assert(sizeof(CMovementController) == 8, "movement controller layout");

PA_LUA_VALUE_CLASS(CMovementController, g_CMovementControllerClassInfo);
// Binds CMovementController.
extern int32_t g_CMovementControllerRegistration;
void luaRegisterCMovementController(paLuaTableScope& scope);
