#pragma once
// Types for marshaller tests and the marshal fuzz target: a native class, a
// native message type, a base class for "__ctype" types, a value type and an
// object type, and Lua descriptions that use every member code.
#include "engine/core/text/paString.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include <lua.hpp>

#include <cstdint>

namespace marshaltest {

// A native class with a Lua form: the point's x as a number.
class TestPoint final : public paMarshalObject {
public:
    static inline int32_t s_typeId = -1;
    static inline paMarshalTypeKey s_typeKey;
    int32_t typeId() const override { return s_typeId; }
    const paMarshalTypeKey* typeKey() const override { return &s_typeKey; }
    int32_t x = 0;
    int32_t y = 0;
    bool completed = false;
};

// A native message type: a counter and a text.
class TestPing final : public paMarshalObject {
public:
    static inline int32_t s_typeId = -1;
    static inline paMarshalTypeKey s_typeKey;
    int32_t typeId() const override { return s_typeId; }
    const paMarshalTypeKey* typeKey() const override { return &s_typeKey; }
    uint8_t counter = 0;
    paString text;
};

template <class T>
T* objectFor(paMarshalContext& context, paMarshalObject** object)
{
    if (context.serialiser->isReading())
        *object = new T();
    return static_cast<T*>(*object);
}

inline bool codePoint(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    TestPoint* point = objectFor<TestPoint>(context, object);
    serialiseInt32(*context.serialiser, &point->x);
    serialiseInt32(*context.serialiser, &point->y);
    return context.serialiser->isOk();
}

inline void completePoint(paMarshalContext&, paMarshalObject* object)
{
    static_cast<TestPoint*>(object)->completed = true;
}

inline bool codePing(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    TestPing* ping = objectFor<TestPing>(context, object);
    serialiseUInt8(*context.serialiser, &ping->counter);
    serialiseStringRaw(*context.serialiser, &ping->text);
    return context.serialiser->isOk();
}

// A number in range 256, for the Lua forms below.
inline bool codeByte(paMarshalContext& context)
{
    lua_State* L = context.L;
    uint8_t value = 0;
    if (context.serialiser->isWriting()) {
        const lua_Number n = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
        if (!(n >= 0 && n <= 255))
            return paMarshalFail(context, "a byte expected");
        value = uint8_t(n);
    }
    serialiseUInt8(*context.serialiser, &value);
    if (!context.serialiser->isOk())
        return false;
    if (context.serialiser->isReading())
        lua_pushinteger(L, value);
    return true;
}

inline bool pointLua(paMarshalContext& context, const CMarshallerEntry&) { return codeByte(context); }

// The "CMessage" base of "__ctype" types: a sequence byte in the table's "seq".
inline bool messageLua(paMarshalContext& context, const CMarshallerEntry&)
{
    lua_State* L = context.L;
    if (context.serialiser->isWriting()) {
        if (!lua_istable(L, -1))
            return paMarshalFail(context, "a message table expected");
        lua_getfield(L, -1, "seq");
        const bool ok = codeByte(context);
        lua_settop(L, -2);
        return ok;
    }
    if (!codeByte(context))
        return false;
    lua_createtable(L, 0, 2);
    lua_insert(L, -2);
    lua_setfield(L, -2, "seq");
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "viaBase");
    return true;
}

inline void registerNatives(CMarshallingRegistrar& registrar)
{
    registrar.registerValueType("Byte", codeByte);
    registrar.registerObjectType("TestCommand", codeByte);
    registrar.registerBaseClass("CMessage", messageLua, nullptr);
    registrar.registerClass("TestPoint", codePoint, completePoint, pointLua,
                            [](int32_t index) { TestPoint::s_typeId = index; }, &TestPoint::s_typeKey);
    registrar.registerMessageType("TestPing", codePing, [](int32_t index) { TestPing::s_typeId = index; },
                                  &TestPing::s_typeKey);
}

// Binds, through the registrar in the global `registrar`: "AllMembers" (one
// member of every code), "Leaf" (a small struct), "Hello" (a CMessage type)
// and "Immutable" (read back with its class's "__immutableMT").
inline const char* kDescriptions = R"(
    local function m(name, code, extra)
        local d = extra or {}
        d.name, d.__marshalling_type = name, code
        return d
    end
    Leaf = {Members = {ByIndex = {m("n", 1), m("flag", 7)}}}
    AllMembers = {Members = {ByIndex = {
        m("number", 0), m("integer", 1), m("text", 2), m("interned", 3, {string_category = "names"}),
        m("maybe", 4, {encapsulated_type = m("value", 1)}),
        m("point", 5, {instance_type = "TestPoint"}),
        m("command", 5, {instance_type = "TestCommand"}),
        m("child", 5, {instance_type = "Anything"}),
        m("byte", 6, {instance_type = "Byte"}),
        m("leafValue", 6, {instance_type = "TestPoint"}),
        m("flag", 7),
        m("list", 8, {encapsulated_type = m("element", 2)}),
        m("scores", 9, {encapsulated_type = m("score", 1)}),
        m("skipped", 10),
        m("nested", 4, {encapsulated_type = m("inner", 5, {instance_type = "Anything"})}),
    }}}
    Hello = {__ctype = "CMessage", Members = {ByIndex = {m("ignored", 1)}}}
    Immutable = {Members = {ByIndex = {m("n", 1)}}}
    -- Classes lead back to their descriptions, so decoded tables can be sent again.
    _CLASSES = {
        Immutable = {__immutable = true, __immutableMT = {frozen = true, __index = Immutable}},
        Leaf = {isLeaf = true, __index = Leaf},
        AllMembers = {__index = AllMembers},
    }
    registrar:bind("AllMembers", AllMembers)
    registrar:bind("Leaf", Leaf)
    registrar:bind("Hello", Hello)
    registrar:bind("Immutable", Immutable)
)";

} // namespace marshaltest
