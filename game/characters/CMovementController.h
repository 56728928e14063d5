#pragma once
// Least forms of the locomotion's per-player records that the movement pool
// wipe resets: the controller, whose current locomotion state is an index
// into the locomotion's states (-1 none; no state runs yet), and its state
// context. Plain records in game-state pools.
#include "engine/core/time/paTime.h"

#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CMovementStateContext {
    static constexpr int32_t kFetchSize = 16; // jobs take one player's context as an input
    // The locomotion state's permanent name id (0 none) and when it began.
    uint32_t stateName = 0;
    int32_t selection = 0;
    Time stateStartTime{Time::kLargeNegativeTime};

    void reset() { *this = CMovementStateContext(); }
};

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

static_assert(sizeof(CMovementStateContext) == 16 && sizeof(CMovementController) == 8,
              "locomotion record layouts");

PA_LUA_VALUE_CLASS(CMovementController, g_CMovementControllerClassInfo);
PA_LUA_VALUE_CLASS(CMovementStateContext, g_CMovementStateContextClassInfo);
// Binds CMovementController, CMovementStateContext (with getFetchSize).
extern int32_t g_CMovementControllerRegistration;
void luaRegisterCMovementController(paLuaTableScope& scope);
