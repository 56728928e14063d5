#pragma once
// Decodes arbitrary bytes as a peer's block of polymorphic objects against the
// fixture's types (marshal_fixture.h) and the lock-step layer's
// (request_fixture.h): Lua and native objects in turn until the block fails.
// Every object that decodes is written again, decoded and written once more;
// both writings must give the same bytes. Shared by
// the fuzz target and the replay of its corpus; false when a round trip is
// not stable (a crash or a sanitizer report is the other failure).
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "tests/support/marshal_blocks.h"
#include "tests/engine/panet/marshal/marshal_fixture.h"
#include "tests/engine/panet/lockstep/request_fixture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace marshaltest {

struct MarshalWorld {
    lua_State* L = nullptr;
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    int32_t inputs = 0;
};

// One state for every input, made on first use and kept to the end.
inline MarshalWorld& marshalWorld()
{
    static MarshalWorld* world = [] {
        MarshalWorld* w = new MarshalWorld();
        w->L = luaL_newstate();
        luaL_openlibs(w->L);
        luaCreateBridgeRegistries(w->L);
        luaCreateBoundTypeRegistry(w->L);
        currentLuaState = w->L;
        lua_newtable(w->L);
        {
            paLuaTableScope scope(w->L);
            luaRegisterCMarshallingRegistrar(scope);
            luaRegisterCRequestList(scope);
            luaRegisterCDeferredRequest(scope);
        }
        luaPushValue<CMarshallingRegistrar*>(w->L, &w->registrar);
        lua_setglobal(w->L, "registrar");
        registerNatives(w->registrar);
        paPacketFragment::registerType(w->registrar); // beside the fixture's types
        requesttest::registerTypes(w->registrar);
        if (luaL_dostring(w->L, kDescriptions) != 0 || !w->marshaller.build(w->L, &w->registrar))
            __builtin_trap();
        return w;
    }();
    return *world;
}

using tvtest::readLuaObject;
using tvtest::writeLuaObject;

// A decoded native object written, read back and written again gives one
// block (it is destroyed).
inline bool stableNativeRoundTrip(MarshalWorld& w, paMarshalObject* object)
{
    const std::vector<uint8_t> first = requesttest::writeObject(w.marshaller, object);
    object->destroy();
    if (first.empty())
        return false;
    paMarshalObject* again = requesttest::readObject(w.marshaller, first);
    if (!again)
        return false;
    const std::vector<uint8_t> second = requesttest::writeObject(w.marshaller, again);
    again->destroy();
    return first == second;
}

// A decoded object written, read back and written again gives one block.
inline bool stableRoundTrip(MarshalWorld& w)
{
    if (CMarshaller::typeIndexOfTable(w.L, -1) < 0)
        return true; // a "__ctype" message: its base makes a plain table
    const std::vector<uint8_t> first = writeLuaObject(w.marshaller);
    if (first.empty())
        return false;
    if (!readLuaObject(w.marshaller, first))
        return false;
    const std::vector<uint8_t> second = writeLuaObject(w.marshaller);
    lua_settop(w.L, -2);
    return first == second;
}

inline bool feedMarshalInput(const uint8_t* data, size_t size)
{
    MarshalWorld& w = marshalWorld();
    const bool sound = tvtest::decodePeerBlock(
        w.marshaller, w.L, data, size, [&](paMarshalObject* object) { return stableNativeRoundTrip(w, object); },
        [&] {
            // A request list decoded into Lua is the script's to dispose.
            if (void* list = luaToClassInstance(w.L, &g_CRequestListClassInfo, -1))
                delete static_cast<CRequestList*>(list);
            return stableRoundTrip(w);
        });
    if (++w.inputs % 256 == 0)
        lua_gc(w.L, LUA_GCCOLLECT, 0);
    return sound;
}

} // namespace marshaltest
