#pragma once
// A solid session state and, when one was chosen, the write state it names:
// what a joining machine restores. Coded as "paSolidSessionState".
#include "engine/panet/lockstep/state/paSessionState.h"

class paSolidSessionState : public paSerialisable<paSolidSessionState> {
public:
    static constexpr const char* kRegisteredName = "paSolidSessionState";

    paSessionState first;
    paSessionState second;
    bool hasSecond = false;

    static const paString& typeName() { return registeredName(); }

    // first; hasSecond; second only when hasSecond.
    bool serialiseFields(paSerialiser& s);
};
