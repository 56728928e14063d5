#pragma once
// A change of one player's confidence, carried through the simulation so
// that every machine applies it at the same time. The change lives on a grid
// of 0.0001 over [-1, 1] (20,001 steps, rounded up) from the moment it is
// made. Registered as "CConfidenceRequest"; its type name is
// "paConfidenceRequest".
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

struct paLuaId;
class CConfidenceRequest;
PA_LUA_CLASS(CConfidenceRequest, g_CConfidenceRequestClassInfo);

class CConfidenceRequest final : public paSerialisable<CConfidenceRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "CConfidenceRequest";
    static constexpr uint64_t kChangeSteps = 20001;

    CConfidenceRequest() = default;
    // An id outside 0 to 127 is kept as 128 (no player).
    CConfidenceRequest(uint8_t id, float change);
    CConfidenceRequest(paLuaId id, float change);

    paString typeName() const override;
    const paLuaClassInfo* getClassInfo() const override { return &g_CConfidenceRequestClassInfo; }

    uint8_t id() const { return m_id; }
    uint64_t changeStep() const { return m_changeStep; }
    float confidenceChange() const;

    // A player id of 0 to 127 whose record is in the state's
    // "confidenceInfoPool"; the same on every machine.
    bool accepts(Time time, StateRef state) override;
    // Adds the change to the player's confidence, clamped to [0, 1].
    void apply(Time time, StateRef state, bool& writeRequested) override;

    // The id in range 129, then the change's step in range 20,001.
    bool serialiseFields(paSerialiser& s);
    // The Lua form: a CConfidenceRequest value.
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

private:
    uint8_t m_id = 128;
    uint64_t m_changeStep = 10000; // no change
};

extern int32_t g_CConfidenceRequestRegistration;
void luaRegisterCConfidenceRequest(paLuaTableScope& scope);
