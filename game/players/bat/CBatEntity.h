#pragma once
// Who holds the bat. The bat passes between players like the ball, so it
// keeps an owner, the last owner and when the owner last changed, but no
// history. Authority over the bat follows its holder, or the last one while
// nobody holds it. A game-state record.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CIdPool;

struct CBatEntity {
    static constexpr uint8_t kNone = 128;

    Time ownerChangeTime{0};
    uint8_t ownerId = kNone;
    uint8_t lastOwnerId = kNone; // kNone until someone has held it
    uint8_t reserved[6] = {};

    // The holder is id (kNone: nobody) from time on; the last owner is kept
    // when nobody takes it.
    void setOwnerId(uint8_t id, Time time);
    // Nobody holds the bat; the time and the last owner stay.
    void clearOwnerId() { ownerId = kNone; }
    // Nobody holds it and nobody has: every machine may move it.
    void onWipe(Time time);
    // Whether machine (0-based) may act for the bat: always when the holder,
    // or else the last one, is kNone; otherwise bit machine of that player's
    // record in authorityPool (a pool of CAuthorityInfo). A player without a
    // record, or no pool, gives no authority.
    bool hasAuthority(int32_t machine, const CIdPool* authorityPool) const;
};
static_assert(sizeof(CBatEntity) == 16 && offsetof(CBatEntity, ownerId) == 8 &&
                  offsetof(CBatEntity, lastOwnerId) == 9 && std::is_trivially_copyable_v<CBatEntity>,
              "bat entity layout");

PA_LUA_VALUE_CLASS(CBatEntity, g_CBatEntityClassInfo);
extern int32_t g_CBatEntityRegistration;
// "CBatEntity": the operations above with the machine counted from 1
// (`hasAuthority(machine, state)` reads the state's "authorityInfoPool"),
// `onWipe(state, time)`, `setOwnerId(id, time, state)`, `reset()` (nothing),
// `getOwnerId`, `getLastOwnerId` (nil for none), `getOwnerIdChangeTime`, and
// the read-only `ownerId`, `lastOwnerId`.
void luaRegisterCBatEntity(paLuaTableScope& scope);
