#pragma once
// Rebases one player's stamina function record: the function's name and the
// stamina it starts from, applied at the same simulation time on every
// machine. Three values live on a grid of 0.0001 over [0, 1] (10,001 steps,
// rounded up): the base, then the player's aerobic and anaerobic fitness when
// the process made it (carried, not read when applied). Registered as
// "CStaminaRequest"; its type name is "paStaminaRequest".
#include "engine/core/text/paString.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

struct paLuaId;
class CStaminaRequest;
PA_LUA_CLASS(CStaminaRequest, g_CStaminaRequestClassInfo);

class CStaminaRequest final : public paSerialisable<CStaminaRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "CStaminaRequest";
    static constexpr uint64_t kValueSteps = 10001;
    static constexpr int32_t kValueCount = 3;

    CStaminaRequest() = default;
    // An id outside 0 to 127 is kept as 128 (no player).
    CStaminaRequest(uint8_t id, const paString& fn, float base, float second, float third);
    CStaminaRequest(paLuaId id, paString fn, float base, float second, float third);

    paString typeName() const override;
    const paLuaClassInfo* getClassInfo() const override { return &g_CStaminaRequestClassInfo; }

    uint8_t id() const { return m_id; }
    const paString& fn() const { return m_fn; }
    uint64_t valueStep(int32_t index) const { return m_steps[index]; }
    float value(int32_t index) const;
    float baseValue() const { return value(0); }

    // A player id of 0 to 127, a registered function name of at most 15
    // characters, and the state's "staminaFunctionPool" holding the player's
    // record or room for it; the same on every machine.
    bool accepts(Time time, StateRef state) override;
    // The record (made with max 1 when absent) takes the name, the base and
    // the time; its max stays.
    void apply(Time time, StateRef state, bool& writeRequested) override;

    // The id in range 129, the name as a string, the three steps each in
    // range 10,001.
    bool serialiseFields(paSerialiser& s);
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

private:
    uint8_t m_id = 128;
    paString m_fn;
    uint64_t m_steps[kValueCount] = {};
};

extern int32_t g_CStaminaRequestRegistration;
void luaRegisterCStaminaRequest(paLuaTableScope& scope);
