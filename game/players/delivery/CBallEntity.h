#pragma once
// Who has the ball and what has been done with it: a short, time-stamped
// history of ownership changes (a player takes the ball or lets it go) and
// disposals (an act that sends the ball on its way, named by a CGuid), asked
// about a moment in time; beside it the wear of the match's two balls and
// which of them is in play. The game state holds one as "ballEntity": a
// plain fetch record, cloned and hashed with the state and copied into job
// buffers. Each disposal entry keeps its description (a script table) in the
// state's reference map under its id.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/flight/CBallState.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CGameEntityManager;

// One history slot. An ownership entry has the zero disposal id and names the
// new owner in disposedBy (128: nobody).
struct CDisposalData {
    CGuid disposalId;
    Time disposalTime;
    uint8_t disposedBy = 128;
    uint8_t valid = 0;
    uint8_t reserved[6] = {};
};
static_assert(sizeof(CDisposalData) == 24 && std::is_trivially_copyable_v<CDisposalData>, "a history slot is 24 bytes");

struct CBallEntity {
    static constexpr int32_t kSlots = 24;
    static constexpr int32_t kBalls = 2;
    static constexpr int32_t kNone = -1;
    static constexpr uint8_t kNoId = 128;
    static constexpr const char* kGameStateName = "ballEntity";

    CDisposalData history[kSlots]; // in no time order
    CBallState ballStates[kBalls];
    int32_t activeBall = 0; // 0 or 1
    int32_t reserved = 0;

    // The slot of the event current at t (the latest not after t, the lowest
    // slot among equal times), or kNone.
    int32_t findCurrent(Time t) const;

    // Removes every event at or after t, releasing their references in the
    // state (when given). With a non-zero id, a slot holding the same
    // disposal (equal but for the predictor bits) before t stops the scan
    // with false: slots cleared until then stay cleared.
    bool truncate(Time t, const CGuid& disposalId, CGameEntityManager* state);
    // Truncates, then writes the event into the first free slot, or over the
    // oldest (lowest slot among equal times) when all are used; false when
    // the truncation refused.
    bool record(const CGuid& disposalId, Time t, uint8_t player, CGameEntityManager* state);
    bool setOwnerId(uint8_t player, Time t, CGameEntityManager* state) { return record(CGuid(), t, player, state); }
    bool clearOwnerId(Time t, CGameEntityManager* state) { return record(CGuid(), t, kNoId, state); }
    // Releases the reference of every disposal entry and zeroes all slots.
    void onWipe(CGameEntityManager* state);

    uint8_t getOwnerId(Time t) const;
    uint8_t getLastOwnerId(Time t) const;
    Time getOwnerIdChangeTime(Time t) const;
    CGuid getDisposalId(Time t) const;
    CGuid getLastDisposalId(Time t) const;
    uint8_t getDisposedBy(Time t) const;
    Time getDisposalTime(Time t) const;
    // Exact ids (predictor bits included): the current event's, or that of
    // any later event; false when no event is current.
    bool hasCurrentOrUpcomingDisposal(const CGuid& disposalId, Time t) const;
    // The id of the newest event when it is not zero and differs from the
    // id current at t; else the zero id.
    CGuid getNewestDisposalId(Time t) const;

    // Whether the 0-based machine simulates the ball: without the rule
    // "rulesBallAuthority" only machine 0 does; otherwise the machine's bit
    // in the authority of the player the rule names. A negative or
    // non-finite rule, a player without an authority record and a machine
    // outside 0 to 7 answer false.
    bool hasAuthority(int32_t machine, const CGameEntityManager& state) const;

    void resetBallStates();
    // The match state's copy of the balls' wear, out and in.
    void readBallStates(int32_t* active, CBallState states[kBalls]) const;
    void writeBallStates(int32_t active, const CBallState states[kBalls]);
};
static_assert(sizeof(CBallEntity) == 616 && offsetof(CBallEntity, ballStates) == 576 &&
                  offsetof(CBallEntity, activeBall) == 608 && std::is_trivially_copyable_v<CBallEntity>,
              "the ball entity is a 616-byte fetch record");

PA_LUA_VALUE_CLASS(CDisposalData, g_CDisposalDataClassInfo);
PA_LUA_VALUE_CLASS(CBallEntity, g_CBallEntityClassInfo);
extern int32_t g_CBallEntityRegistration;
// "CDisposalData" (read-only disposalId, disposalTime, disposedBy, valid) and
// "CBallEntity()" with the history's methods, activeBall, the views
// activeBallState and disposal0 to disposal3, getFetchSize.
void luaRegisterCBallEntity(paLuaTableScope& scope);

class paBallEntityService;
// What a ball object asks of the ball entity (game/physics/ball/paBallServices.h).
const paBallEntityService& ballEntityService();
