#pragma once
// The part every native serialisable class shares (CRTP): its type key, its
// type id, the coder handed to the registrar (reading makes a Derived, then
// the fields are coded in either direction) and the registration.
//
// Derived provides
//     static constexpr const char* kRegisteredName = "...";  (its type's name)
//     bool serialiseFields(paSerialiser& s);  (false when the block failed)
// and, to register as a class with a Lua form instead of a message type,
//     static bool serialiseLua(paMarshalContext&, const CMarshallerEntry&);
// A class that makes its objects differently declares its own static
// serialise with the registrar's signature, which registerType then uses.
#include "engine/core/text/paString.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/codec/paSerialiser.h"

#include <cstdint>

template <class Derived, class Base = paMarshalObject>
class paSerialisable : public Base {
public:
    using Base::Base;

    int32_t typeId() const override { return s_typeKey.lastIndex; }
    const paMarshalTypeKey* typeKey() const override { return &s_typeKey; }

    // kRegisteredName as an interned string.
    static const paString& registeredName()
    {
        static const paString name = paString::makePermanent(Derived::kRegisteredName);
        return name;
    }

    static bool serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
    {
        paSerialiser& s = *context.serialiser;
        if (s.isReading())
            *object = new Derived();
        return static_cast<Derived*>(*object)->serialiseFields(s) && s.isOk();
    }

    static void registerType(CMarshallingRegistrar& registrar)
    {
        const paSetTypeIdFn setTypeId = [](int32_t index) { s_typeKey.lastIndex = index; };
        if constexpr (requires(paMarshalContext& context, const CMarshallerEntry& entry) {
                          Derived::serialiseLua(context, entry);
                      })
            registrar.registerClass(Derived::kRegisteredName, Derived::serialise, nullptr, Derived::serialiseLua,
                                    setTypeId, &s_typeKey);
        else
            registrar.registerMessageType(Derived::kRegisteredName, Derived::serialise, setTypeId, &s_typeKey);
    }

private:
    static inline paMarshalTypeKey s_typeKey;
};
