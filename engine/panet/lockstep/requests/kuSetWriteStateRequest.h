#pragma once
// The one session request: makes the stamp it carries the session state's
// write-state reference. Coded as "kuSetWriteStateRequest".
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

class kuSetWriteStateRequest : public paSerialisable<kuSetWriteStateRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "kuSetWriteStateRequest";

    kuSetWriteStateRequest() = default;
    kuSetWriteStateRequest(int32_t value, bool valid) : stampValue(value), stampValid(valid) {}

    int32_t stampValue = 0;
    bool stampValid = false;

    paString typeName() const override { return registeredName(); }
    bool accepts(Time time, StateRef state) override;
    // Sets the session state's writeStateRef; never asks for a write state itself.
    void apply(Time time, StateRef state, bool& writeRequested) override;

    // stampValid; stampValue only when valid.
    bool serialiseFields(paSerialiser& s);
};
