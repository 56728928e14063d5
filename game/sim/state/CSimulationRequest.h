#pragma once
// A request whose operations are methods of a script table: "validate",
// "apply", "validatePredicted" (else "validate") and "applyPredicted" (else
// "apply"). The table is the request's Lua value (its __cinstance); the
// native part goes with its last holder. Its type id is the table's
// "__type_id", its type name the table's "__type", both read once when it is
// made and without calling any function (through the class chain's tables),
// so coding a request never runs a script.
#include "engine/panet/lockstep/requests/CRequest.h"

#include <cstdint>
#include <typeinfo>

class CSimulationRequest;
PA_LUA_CLASS(CSimulationRequest, g_CSimulationRequestClassInfo);

class CSimulationRequest : public CRequest {
public:
    CSimulationRequest(int32_t typeId, const paString& typeName) : m_typeId(typeId), m_typeName(typeName) {}

    // Makes the table at index a request; a table without a non-negative
    // integer "__type_id" is a Lua error (the request could never be sent).
    static CSimulationRequest* init(lua_State* L, int index);

    int32_t typeId() const override { return m_typeId; }
    bool typedByScript() const override { return typeid(*this) == typeid(CSimulationRequest); }
    // The table's "__type", else "CSimulationRequest".
    paString typeName() const override { return m_typeName; }
    // self:stringFn() when the table has one, else its "__type".
    paString name();
    const paLuaClassInfo* getClassInfo() const override { return &g_CSimulationRequestClassInfo; }

    // Each calls its method with (self, time, state, outputs[, ids]); a
    // missing method, or an error the method raises, is a Lua error.
    bool accepts(Time time, StateRef state) override;
    void apply(Time time, StateRef state, bool& writeRequested) override;
    bool acceptsPredicted(Time time, StateRef state) override;
    void applyPredicted(Time time, StateRef state, bool& writeRequested) override;

private:
    bool callValidity(StateRef state, Time time, const char* method, const char* fallback);
    void callApplication(StateRef state, Time time, const char* method, const char* fallback);
    // Pushes the method (the fallback when it is missing); a Lua error when
    // neither exists.
    void pushMethod(lua_State* L, const char* method, const char* fallback);

    int32_t m_typeId;
    paString m_typeName;
};

extern int32_t g_CSimulationRequestRegistration;
void luaRegisterCSimulationRequest(paLuaTableScope& scope);
