#pragma once
// A solid session state and, when one was chosen, the write state it names:
// what a joining machine restores. Coded as "paSolidSessionState".
#include "engine/panet/lockstep/paSessionState.h"

class paSolidSessionState : public paMarshalObject {
public:
    paSessionState first;
    paSessionState second;
    bool hasSecond = false;

    int32_t typeId() const override { return s_typeId; }
    static const paString& typeName();

    // first; hasSecond; second only when hasSecond.
    void serialiseFields(paSerialiser& s);
    static bool serialise(paMarshalContext& context, const CMarshallerEntry& entry, paMarshalObject** object);
    static void registerType(CMarshallingRegistrar& registrar);

private:
    static inline int32_t s_typeId = -1;
};
