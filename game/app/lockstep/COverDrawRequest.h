#pragma once
// One draw of the headless over's decisions: a whole number below 2^24 that
// the over reads as a fraction of it. The machine that owns a side draws for
// that side's decisions and sends the draws in its packages; every machine
// takes them, in order, from its solid packages (COverLockstepMachine).
// Registered as "COverDrawRequest" after the simulation's types.
#include "engine/core/text/paString.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class COverDrawRequest final : public paSerialisable<COverDrawRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "COverDrawRequest";
    // Draws lie in 0 to kDrawLimit - 1.
    static constexpr int32_t kDrawLimit = 1 << 24;

    COverDrawRequest() = default;
    explicit COverDrawRequest(int32_t draw) : m_draw(draw) {}

    paString typeName() const override { return registeredName(); }
    int32_t draw() const { return m_draw; }

    // The draw in range 2^24, so a peer's block cannot carry another.
    bool serialiseFields(paSerialiser& s);

private:
    int32_t m_draw = 0;
};
