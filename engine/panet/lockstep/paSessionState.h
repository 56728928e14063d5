#pragma once
// The network session's own replicated state: four {value, valid} pairs that
// name session packages by sequence number. Coded as "paSessionState".
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"

#include <cstdint>

class CMarshallingRegistrar;
class paSerialiser;
class paString;

class paSessionState : public paMarshalObject {
public:
    struct Pair {
        int32_t value = 0;
        bool valid = false;
    };

    // The sequence number of the session package whose application made this state.
    Pair stamp;
    // The stamp of the state chosen as write state.
    Pair writeStateRef;
    // Each machine's last solid session package when the state was made.
    Pair machine0Solid;
    Pair machine1Solid;

    int32_t typeId() const override { return s_typeId; }
    static const paString& typeName();

    // Each pair: valid, then the value only when valid.
    void serialiseFields(paSerialiser& s);
    static bool serialise(paMarshalContext& context, const CMarshallerEntry& entry, paMarshalObject** object);
    static void registerType(CMarshallingRegistrar& registrar);

private:
    static inline int32_t s_typeId = -1;
};
