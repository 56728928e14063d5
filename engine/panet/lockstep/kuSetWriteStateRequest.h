#pragma once
// The one session request: makes the stamp it carries the session state's
// write-state reference. Coded as "kuSetWriteStateRequest".
#include "engine/panet/lockstep/CRequest.h"
#include "engine/panet/marshal/paMarshalTypes.h"

class CMarshallingRegistrar;

class kuSetWriteStateRequest : public CRequest {
public:
    kuSetWriteStateRequest() = default;
    kuSetWriteStateRequest(int32_t value, bool valid) : stampValue(value), stampValid(valid) {}

    int32_t stampValue = 0;
    bool stampValid = false;

    int32_t typeId() const override { return s_typeId; }
    paString typeName() const override;
    bool accepts(Time time, StateRef state) override;
    // Sets the session state's writeStateRef; never asks for a write state itself.
    void apply(Time time, StateRef state, bool& writeRequested) override;

    // stampValid; stampValue only when valid.
    static bool serialise(paMarshalContext& context, const CMarshallerEntry& entry, paMarshalObject** object);
    static void registerType(CMarshallingRegistrar& registrar);

private:
    static inline int32_t s_typeId = -1;
};
