#pragma once
// Moves one local gamer's control from one player to another as a
// simulation request, so a switch of the controlled fielder happens at the
// same step on every machine. It reads and writes the state's
// "gamerControlStatePool" (CGamerControlState) and "authorityInfoPool"
// (CAuthorityInfo); a state without either accepts nothing, and apply
// passes over a player without a record.
//
// Wire form, in field order: participant in range 2, gamer index in range
// 7, the taken and the released id each in range 129 (128 none), the
// manual flag; a value outside its range fails the block.
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class CGamerChangeRequest;
PA_LUA_CLASS(CGamerChangeRequest, g_CGamerChangeRequestClassInfo);

class CGamerChangeRequest final : public paSerialisable<CGamerChangeRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "paGamerChangeRequest";
    static constexpr int32_t kParticipants = 2;
    static constexpr int32_t kLocalGamers = 7;
    static constexpr uint8_t kNoId = 128;

    CGamerChangeRequest() = default;
    // 0-based participant and gamer index; ids 0 to 127 or 128. Values out
    // of range are kept as none (participant and index 0, ids 128); scripts
    // are checked first.
    CGamerChangeRequest(int32_t participant, int32_t localGamerIndex, uint8_t takeId, uint8_t releaseId,
                        bool manualSwitch);

    paString typeName() const override;
    const paLuaClassInfo* getClassInfo() const override { return &g_CGamerChangeRequestClassInfo; }

    int32_t participant() const { return m_participant; }
    int32_t localGamerIndex() const { return m_localGamerIndex; }
    uint8_t takeId() const { return m_takeId; }
    uint8_t releaseId() const { return m_releaseId; }
    bool manualSwitch() const { return m_manualSwitch; }

    // The same pair for the solid and the tentative state (the base's
    // predicted forms call these).
    bool accepts(Time time, StateRef state) override;
    void apply(Time time, StateRef state, bool& writeRequested) override;

    bool serialiseFields(paSerialiser& s);
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

private:
    int32_t m_participant = 0;
    int32_t m_localGamerIndex = 0;
    uint8_t m_takeId = kNoId;
    uint8_t m_releaseId = kNoId;
    bool m_manualSwitch = false;
};

// "CGamerChangeRequest"(participant 1 to 2, gamer index 1 to 7, take id,
// release id (each nil or 0 to 127), manual switch); anything else is a Lua
// error.
extern int32_t g_CGamerChangeRequestRegistration;
void luaRegisterCGamerChangeRequest(paLuaTableScope& scope);
