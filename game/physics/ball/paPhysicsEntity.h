#pragma once
// CPhysicsEntity: the game-state record of the ball's physics history, the
// CPhysicsState taken at each ball disposal keyed by the disposal's CGuid, 24
// slots. Plain data, so it clones and hashes with the game state. Ids match
// by origin (every bit but the predictor bits 6-11), so a predicted disposal
// and its confirmed twin are one. A new entity is all zero bytes.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>

class alignas(16) CPhysicsEntity {
public:
    static constexpr int32_t kSlots = 24;

    CPhysicsEntity();

    // Stores a copy of the state unless its disposal is held with an earlier
    // state; every stored state at or after its time goes first. When all
    // slots are in use the earliest state gives way.
    void addPhysicsState(CGuid id, const CPhysicsState& state, CGuid secondaryId);
    bool hasDisposal(CGuid id) const;
    // The slot of the latest state at or before t (the lowest slot on equal
    // times); -1 when none.
    int32_t governingSlot(Time t) const;
    CPhysicsState* getPhysicsState(Time t);
    // The zero id when none governs.
    CGuid getPhysicsStateId(Time t) const;
    // Holds only this state, in slot 0, under id.
    void onWipe(CGuid id, const CPhysicsState& state);

    CPhysicsState states[kSlots];
    CGuid stateIds[kSlots];
    CGuid secondaryIds[kSlots];
    CGuid wipeId;
};

static_assert(offsetof(CPhysicsEntity, stateIds) == 24 * 1312 &&
                  offsetof(CPhysicsEntity, secondaryIds) == 24 * 1312 + 192 &&
                  offsetof(CPhysicsEntity, wipeId) == 24 * 1312 + 384 && sizeof(CPhysicsEntity) == 31888,
              "physics entity layout");

PA_LUA_CLASS(CPhysicsEntity, g_CPhysicsEntityClassInfo);
extern int32_t g_CPhysicsEntityRegistration;
// "CPhysicsEntity"(): a plain record (game state may hold it); the state
// getPhysicsState gives is a view into the entity, which dies with the
// game-state block that holds it.
void luaRegisterCPhysicsEntity(paLuaTableScope& scope);
