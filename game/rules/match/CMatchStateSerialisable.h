#pragma once
// The serialisable object form of a match state ("CMatchStateSerialisable",
// type name "paMatchStateSerialisable"): the other machine of an online
// match receives the record as its 236,272 raw bytes. A received record is
// checked with CMatchState::validate before the wrapper holds it; one that
// fails, fails the block.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"
#include "game/rules/match/detail/CMatchState.h"

class CMatchStateSerialisable;
PA_LUA_CLASS(CMatchStateSerialisable, g_CMatchStateSerialisableClassInfo);

// Codes the record's bytes in one block. Reading stores into *state only a
// record that passes validate; otherwise the serialiser fails, *state stays
// as it was and *why (when given) names the field at fault.
bool serialiseMatchState(paSerialiser& s, CMatchState* state, const char** why = nullptr);

class CMatchStateSerialisable final : public paLuaRefCountedHandle,
                                      public paSerialisable<CMatchStateSerialisable> {
public:
    static constexpr const char* kRegisteredName = "CMatchStateSerialisable";

    CMatchStateSerialisable() : paLuaRefCountedHandle(this) {}
    ~CMatchStateSerialisable() override;

    // "paMatchStateSerialisable".
    paString typeName() const;

    PA_LUA_HANDLE_CLASS_TABLE(g_CMatchStateSerialisableClassInfo)
    void addRef() override { paLuaRefCountedHandle::addRef(); }
    bool release() override { return paLuaRefCountedHandle::release(); }
    void destroy() override { paLuaRefCountedHandle::destroy(); }

    bool serialiseFields(paSerialiser& s) { return serialiseMatchState(s, &matchState); }
    // The Lua form: a CMatchStateSerialisable value.
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

    using paLuaRefCountedHandle::operator new;
    using paLuaRefCountedHandle::operator delete;

    CMatchState matchState;
};

extern int32_t g_CMatchStateSerialisableRegistration;
// "CMatchStateSerialisable" (constructible): the property matchState
// (reading gives the embedded record, writing copies one in).
void luaRegisterCMatchStateSerialisable(paLuaTableScope& scope);
