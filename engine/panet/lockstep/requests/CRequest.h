#pragma once
// One unit of input that every machine of a session applies, in the same
// order, to a replicated state. Requests travel in request lists, which hold
// them by count (hold/drop); the last holder to let go destroys the request,
// and a script that still has it then holds a dead value. Until a holder
// takes it, a request's Lua value is weak: one a script made and dropped
// unlisted is collected with it.
//
// Request families that are applied to a state override accepts and apply;
// whoever applies a request asks accepts first and calls apply only when it
// answered true.
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/lockstep/requests/StateRef.h"
#include "engine/panet/marshal/paMarshalObject.h"

#include <cstdint>

class CRequest;
PA_LUA_CLASS(CRequest, g_CRequestClassInfo);

class CRequest : public paLuaObjectHandle, public paMarshalObject {
public:
    CRequest() : paLuaObjectHandle(this, kWeakTable) {}
    ~CRequest() override;

    // The bound class scripts see the request as.
    virtual const paLuaClassInfo* getClassInfo() const { return &g_CRequestClassInfo; }
    // The registered type name (also the name bandwidth reports use).
    virtual paString typeName() const = 0;
    virtual bool accepts(Time time, StateRef state);
    // writeRequested: set by a session request that asks for a new write state.
    virtual void apply(Time time, StateRef state, bool& writeRequested);
    // The pair a predicted package's requests use on the machine that made
    // it; kinds without a predicted behaviour use accepts and apply.
    virtual bool acceptsPredicted(Time time, StateRef state) { return accepts(time, state); }
    virtual void applyPredicted(Time time, StateRef state, bool& writeRequested) { apply(time, state, writeRequested); }

    const paLuaClassInfo* pushClassTable(lua_State* L) override
    {
        return luaPushHandleClassTable(L, getClassInfo());
    }

    // Holders' count: hold calls addRef going from 0 (the Lua value becomes
    // strong), drop destroys the request at 0 (release always agrees).
    void addRef() override { setTable(kStrongTable); }
    void hold();
    void drop();
    // Lets a reference go without destroying the request at 0: whoever took
    // it over (a script, from relinquish) owns it as a new request is owned,
    // its Lua value weak again.
    void handOver();
    int32_t useCount() const { return m_useCount; }

    // Deletes through the most derived class, from the start of the object.
    void destroy() override { delete this; }

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

private:
    int32_t m_useCount = 0;
};

extern int32_t g_CRequestRegistration;
void luaRegisterCRequest(paLuaTableScope& scope);
