#pragma once
// The per-player record of the movement command being executed, one per
// player id in the game-state pool "movementCommandContextPool". A plain
// record: the name is the 32-bit id of a permanent name
// (paPermanentNames), held without a count, since the block is copied as
// bytes.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

struct CMovementCommandContext {
    // The command this context belongs to.
    CGuid guid;
    // Instance name of the command last executed (a permanent name id).
    uint32_t lastMovementCommandName = 0;
    uint32_t reserved = 0;
    // When selectionState last changed; a time long past to begin with.
    Time timeLastSelectionStateSwitch{Time::kLargeNegativeTime};
    // The locomotion's selection state (1, 2 or 3 in use); 0 to begin with.
    int32_t selectionState = 0;
    // The command's isContextInheritable answer.
    bool inheritable = false;
    // The commands' per-player latches (bits 1, 2 and 4), apart from the
    // locomotion's selection state.
    uint8_t latches = 0;
    uint8_t spare[2] = {};

    CMovementCommandContext() = default;
    explicit CMovementCommandContext(CGuid command) : guid(command) {}

    // guid 0, no name, the switch time long past, state 0, not inheritable,
    // latches 0.
    void clear() { *this = CMovementCommandContext(); }
    // Nothing when the state is unchanged; otherwise stores it and the time.
    void setSelectionState(int32_t state, Time now)
    {
        if (state == selectionState)
            return;
        selectionState = state;
        timeLastSelectionStateSwitch = now;
    }
};

static_assert(sizeof(CMovementCommandContext) == 32, "CMovementCommandContext is 32 bytes");

PA_LUA_VALUE_CLASS(CMovementCommandContext, g_CMovementCommandContextClassInfo);
extern int32_t g_CMovementCommandContextRegistration;
void luaRegisterCMovementCommandContext(paLuaTableScope& scope);
