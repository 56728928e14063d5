#pragma once
// Native requests for the simulation's tests: a probe that records which of
// its operations ran, reports "<value>" to the outputs table when applied,
// and folds its value into the state's "sum" member through the state's
// seeded generator "random"; a marshaller that codes it with the lock-step
// types; and two machines joined by loopback connections.
#include "engine/core/math/random/paRandom.h"
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/engine/panet/lockstep/request_fixture.h"

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

class ProbeRequest final : public CRequest {
public:
    static inline int32_t s_typeId = -1;
    static inline std::vector<std::string> s_calls;

    explicit ProbeRequest(int32_t value = 0, bool predictive = false) : value(value), predictive(predictive) {}

    int32_t typeId() const override { return s_typeId; }
    paString typeName() const override { return paString::fromCString("ProbeRequest"); }
    bool accepts(Time, StateRef) override
    {
        s_calls.push_back("validate");
        return value >= 0;
    }
    void apply(Time, StateRef state, bool&) override
    {
        s_calls.push_back("apply");
        applyTo(state);
    }
    bool acceptsPredicted(Time time, StateRef state) override
    {
        if (!predictive)
            return CRequest::acceptsPredicted(time, state);
        s_calls.push_back("validatePredicted");
        return value >= 0;
    }
    void applyPredicted(Time time, StateRef state, bool& writeRequested) override
    {
        if (!predictive)
            return CRequest::applyPredicted(time, state, writeRequested);
        s_calls.push_back("applyPredicted");
        applyTo(state);
    }

    void applyTo(const StateRef& state)
    {
        if (state.gameState) {
            auto* sum = static_cast<uint32_t*>(state.gameState->findNamed("sum"));
            auto* random = static_cast<Random*>(state.gameState->findNamed("random"));
            if (sum && random)
                *sum = *sum * 31u + uint32_t(random->nextInt31()) + uint32_t(value);
        }
        if (state.luaState && state.outputsIndex) {
            lua_State* L = state.luaState;
            lua_pushstring(L, std::to_string(value).c_str());
            lua_rawseti(L, state.outputsIndex, int(lua_objlen(L, state.outputsIndex)) + 1);
        }
    }

    int32_t value;
    bool predictive;

    static bool serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
    {
        paSerialiser& s = *context.serialiser;
        if (s.isReading())
            *object = new ProbeRequest();
        ProbeRequest* request = static_cast<ProbeRequest*>(*object);
        serialiseInt32(s, &request->value);
        serialiseBool(s, &request->predictive);
        return s.isOk();
    }
};

struct Types {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    // more: further types a test registers.
    explicit Types(void (*more)(CMarshallingRegistrar&) = nullptr)
    {
        requesttest::registerTypes(registrar);
        registrar.registerMessageType("ProbeRequest", ProbeRequest::serialise,
                                      [](int32_t index) { ProbeRequest::s_typeId = index; });
        if (more)
            more(registrar);
        if (!marshaller.build(nullptr, &registrar))
            paFatal("simulation fixture: %s", marshaller.lastError());
    }
};

// Two machines, 0 and 1, whose loopback connections deliver at the next
// receive step, in order.
using Pair = lockstep::BasicPair<Types>;

} // namespace simtest
