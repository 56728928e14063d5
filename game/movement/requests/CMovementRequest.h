#pragma once
// Queues one movement command for one player on every machine: applied to
// the tentative state and again to the solid state, it is accepted only
// while the command's guid is not queued, so the second application changes
// nothing twice. The queue keeps the guid; the state's reference map holds
// the command under it.
//
// Every machine asks the same questions of the same state before applying,
// so a request that names no player's queue, carries no command or a guid
// the state already holds is refused alike everywhere.
//
// Wire form: the id in range 129, the guid in range 2^64 - 1, a presence
// flag, then (when present) the command as a polymorphic object.
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/marshal/paSerialisable.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/movement/CMovementCommand.h"

#include <cstdint>

struct paLuaId;
template <class T>
struct paLuaOptional;
class CMovementRequest;
PA_LUA_CLASS(CMovementRequest, g_CMovementRequestClassInfo);

class CMovementRequest final : public paSerialisable<CMovementRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "kuMovementRequest";
    static constexpr uint8_t kNoPlayer = 128;

    CMovementRequest() = default;
    // An id outside 0 to 127 is kept as 128 (no player).
    CMovementRequest(uint8_t playerId, CGuid guid, CMovementCommand* command);
    // The scripts' constructor: nil id, guid or command give 128, the zero
    // guid and none.
    CMovementRequest(paLuaId playerId, paLuaOptional<CGuid> guid, paLuaOptional<CMovementCommand*> command);

    paString typeName() const override;
    const paLuaClassInfo* getClassInfo() const override { return &g_CMovementRequestClassInfo; }

    uint8_t playerId() const { return m_id; }
    CGuid guid() const { return m_guid; }
    CMovementCommand* command() const { return m_command.get(); }

    // A player id of 0 to 127 whose queue is in "movementCommandQueuePool",
    // the "movementCommandQueueConfig", a command, and a non-zero guid that
    // the state holds nothing under (so not queued).
    bool accepts(Time time, StateRef state) override;
    // Pushes {time, guid} into the player's queue, enters the command under
    // the guid and releases the guids the push dropped.
    void apply(Time time, StateRef state, bool& writeRequested) override;

    // "kuMovementRequest - <instance name>" ("kuMovementRequest - none"
    // without a command).
    void debugName(char* text, int32_t capacity) const;

    bool serialiseFields(paSerialiser& s);
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

private:
    CGuid m_guid;
    paCountedRef<CMovementCommand> m_command;
    uint8_t m_id = kNoPlayer;
};

extern int32_t g_CMovementRequestRegistration;
void luaRegisterCMovementRequest(paLuaTableScope& scope);
