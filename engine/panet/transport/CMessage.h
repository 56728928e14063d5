#pragma once
// The base of every network message. A message is a reference-counted Lua
// handle (holders keep it with hold and drop; its Lua value is strong while
// held) and a polymorphic object the marshaller codes by its type index.
//
// Native message classes override typeId and typeName. A message defined in
// Lua is a plain CMessage bound to the script's table (CMessage.init): its
// type index is the table's integer "__type_id", which the marshaller writes
// into the type's description when it is built, and its type name the
// table's "__type".
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/marshal/paMarshalObject.h"

#include <cstddef>
#include <cstdint>
#include <typeinfo>

class CMessage;
class paLuaTable;
PA_LUA_CLASS(CMessage, g_CMessageClassInfo);

class CMessage : public paLuaRefCountedHandle, public paMarshalObject {
public:
    CMessage() : paLuaRefCountedHandle(this) {}
    ~CMessage() override;

    // A Lua-defined message: the "__type_id" of its table (looked up through
    // the class chain without calling any function), or -1 when the table
    // has none, it is not a whole number in the marshaller's range, or no
    // Lua state is current. Bindings that take a script's message for
    // sending check it first with luaCheckMessageTypeId.
    int32_t typeId() const override;
    // A script's message is a plain CMessage; native messages derive from it
    // and answer their own type.
    bool typedByScript() const override { return typeid(*this) == typeid(CMessage); }
    // A Lua-defined message: its table's "__type", or the empty string.
    virtual paString typeName() const;
    // The bound class scripts see the message as.
    virtual const paLuaClassInfo* getClassInfo() const { return &g_CMessageClassInfo; }

    const paLuaClassInfo* pushClassTable(lua_State* L) override
    {
        return luaPushHandleClassTable(L, getClassInfo());
    }

    // One reference-count interface for both bases.
    void addRef() override { paLuaRefCountedHandle::addRef(); }
    bool release() override { return paLuaRefCountedHandle::release(); }
    void destroy() override { paLuaRefCountedHandle::destroy(); }

    // Attaches a new message to the script's table, which becomes its Lua
    // value (CMessage.init in scripts).
    static CMessage* init(const paLuaTable& table);

    using paLuaRefCountedHandle::operator new;
    using paLuaRefCountedHandle::operator delete;
};

// The message's type index; raises a Lua error naming the message's type
// when it has none (its type was never bound, or the marshaller not built),
// so that a script's mistake never reaches the marshaller's fatal stop.
int32_t luaCheckMessageTypeId(lua_State* L, const CMessage& message);

extern int32_t g_CMessageRegistration;
void luaRegisterCMessage(paLuaTableScope& scope);
