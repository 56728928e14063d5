#pragma once
// Polymorphic native objects of one family (requests, messages, request
// lists) through the serialiser's marshaller. Writing codes the object, which
// must not be null. Reading makes the object the coded type index names and
// accepts it only when it is a T: an object of another family, which a
// damaged or hostile block can name, is destroyed and fails the block.
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/codec/paSerialiser.h"

#include <type_traits>

// Reading stores the new object (unheld) into *object, or null on failure.
template <class T>
bool serialiseObjectAs(paSerialiser& s, T** object)
{
    CMarshaller* marshaller = s.marshaller();
    if (s.isWriting()) {
        paMarshalObject* written = *object;
        return marshaller->serialiseTyped(s, &written);
    }
    *object = nullptr;
    paMarshalObject* read = nullptr;
    const bool ok = marshaller->serialiseTyped(s, &read);
    T* typed = read ? dynamic_cast<T*>(read) : nullptr;
    if (!ok || !typed) {
        if (read)
            read->destroy();
        s.setFailed();
        return false;
    }
    *object = typed;
    return true;
}

// The object a counted reference holds. Reading: the reference takes the new
// object with one reference and lets go of what it held before; on failure
// it keeps what it held.
template <class T>
bool serialiseCountedObject(paSerialiser& s, paCountedRef<T>& ref)
{
    if (s.isWriting()) {
        T* object = ref.get();
        return serialiseObjectAs(s, &object);
    }
    T* object = nullptr;
    if (!serialiseObjectAs(s, &object))
        return false;
    ref.reset(object);
    return true;
}

// The Lua form of a native handle class registered with the marshaller
// (request lists, deferred requests): writing codes the T that the Lua value
// on top holds, with its type index; reading decodes one and pushes it.
template <class T>
bool serialiseLuaHeldObject(paMarshalContext& context, const paLuaClassInfo* info)
{
    lua_State* L = context.L;
    paSerialiser& s = *context.serialiser;
    if (s.isWriting()) {
        void* held = luaToClassInstance(L, info, -1);
        if (!held)
            return paMarshalFail(context, "a %s expected", info->name);
        paMarshalObject* object = static_cast<T*>(held);
        return context.marshaller->serialiseTypedCreate(s, &object);
    }
    paMarshalObject* read = nullptr;
    const bool ok = context.marshaller->serialiseTypedCreate(s, &read);
    T* typed = read ? dynamic_cast<T*>(read) : nullptr;
    if (!ok || !typed) {
        if (read)
            read->destroy();
        s.setFailed();
        return paMarshalFail(context, "the block holds no %s", info->name);
    }
    // Running out of handle slots would raise a Lua error in the middle of
    // decoding; a peer's block fails instead.
    if (luaSharedSlotsInUse() >= paLuaObjectHandle::kSlotCount) {
        read->destroy();
        s.setFailed();
        return paMarshalFail(context, "no Lua handle slot is free for a %s", info->name);
    }
    // A peer's object handed to a script is the script's, like one it made:
    // dropped, the collector ends it (a native owner that takes it over
    // makes it strong). Counted handles keep their own table.
    if constexpr (!std::is_base_of_v<paLuaRefCountedHandle, T>)
        typed->giveToScript();
    luaPushObjectHandle(L, typed);
    return true;
}
