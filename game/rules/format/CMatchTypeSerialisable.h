#pragma once
// The serialisable object form of a match type ("CMatchTypeSerialisable",
// type name "paMatchTypeSerialisable"), and the network coding that it and
// the bare "CMatchType" value share: the record's 108 bytes as they are. A
// match type read from a peer is validated before anything sees it; an
// invalid one fails the block.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"
#include "game/rules/format/CMatchType.h"

class CMatchTypeSerialisable;
PA_LUA_CLASS(CMatchTypeSerialisable, g_CMatchTypeSerialisableClassInfo);

// Codes the record's bytes. Reading stores into *matchType only a record
// that passes CMatchType::validate; otherwise the serialiser fails and
// *matchType stays as it was; *why (when given) then says what was wrong.
bool serialiseMatchType(paSerialiser& s, CMatchType* matchType, const char** why = nullptr);
// The "CMatchType" value type: writing codes the CMatchType on top of the Lua
// stack, reading pushes a new one.
bool serialiseMatchTypeValue(paMarshalContext& context);

class CMatchTypeSerialisable final : public paLuaRefCountedHandle,
                                     public paSerialisable<CMatchTypeSerialisable> {
public:
    static constexpr const char* kRegisteredName = "CMatchTypeSerialisable";

    CMatchTypeSerialisable() : paLuaRefCountedHandle(this) {}
    ~CMatchTypeSerialisable() override;

    // "paMatchTypeSerialisable".
    paString typeName() const;

    PA_LUA_HANDLE_CLASS_TABLE(g_CMatchTypeSerialisableClassInfo)
    void addRef() override { paLuaRefCountedHandle::addRef(); }
    bool release() override { return paLuaRefCountedHandle::release(); }
    void destroy() override { paLuaRefCountedHandle::destroy(); }

    // The match type's 108 bytes (serialiseMatchType).
    bool serialiseFields(paSerialiser& s) { return serialiseMatchType(s, &matchType); }
    // The Lua form: a CMatchTypeSerialisable value.
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

    using paLuaRefCountedHandle::operator new;
    using paLuaRefCountedHandle::operator delete;

    CMatchType matchType;
};

extern int32_t g_CMatchTypeSerialisableRegistration;
void luaRegisterCMatchTypeSerialisable(paLuaTableScope& scope);
