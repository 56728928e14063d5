#pragma once
// The network session's own replicated state: four {value, valid} pairs that
// name session packages by sequence number. Coded as "paSessionState".
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class paSessionState : public paSerialisable<paSessionState> {
public:
    static constexpr const char* kRegisteredName = "paSessionState";

    struct Pair {
        int32_t value = 0;
        bool valid = false;

        // Both invalid, or both valid with equal values.
        bool matches(const Pair& other) const
        {
            return valid == other.valid && (!valid || value == other.value);
        }
    };

    // The sequence number of the session package whose application made this state.
    Pair stamp;
    // The stamp of the state chosen as write state.
    Pair writeStateRef;
    // Each machine's last solid session package when the state was made.
    Pair machine0Solid;
    Pair machine1Solid;

    static const paString& typeName() { return registeredName(); }

    // Every pair invalid.
    void invalidate() { stamp = writeStateRef = machine0Solid = machine1Solid = Pair{}; }
    void copyPairs(const paSessionState& other)
    {
        stamp = other.stamp;
        writeStateRef = other.writeStateRef;
        machine0Solid = other.machine0Solid;
        machine1Solid = other.machine1Solid;
    }

    // Each pair: valid, then the value only when valid.
    bool serialiseFields(paSerialiser& s);
};
