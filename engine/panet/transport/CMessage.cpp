/*
 * Gives messages defined in Lua their identity and ties them to script tables. A script's
 * constructor calls init, which binds a new CMessage to the table; later typeId and typeName push
 * that table and read its class fields without running script functions. luaCheckMessageTypeId
 * turns a missing type index into a Lua error before a script's message is queued.
 */
#include "engine/panet/transport/CMessage.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/paMarshalMembers.h"

CMessage::~CMessage() = default;

int32_t CMessage::typeId() const
{
    lua_State* L = currentLuaState;
    // With no current state, no Lua value or no stack room the answer is -1, which
    // luaCheckMessageTypeId reports to the script.
    if (!L || slot() == kNoSlot || !lua_checkstack(L, 4))
        return -1;
    const int top = lua_gettop(L);
    const_cast<CMessage*>(this)->push(L);
    const int32_t index = CMarshaller::typeIndexOfTable(L, -1);
    lua_settop(L, top);
    return index;
}

paString CMessage::typeName() const
{
    lua_State* L = currentLuaState;
    if (!L || slot() == kNoSlot || !lua_checkstack(L, 4))
        return paString();
    const int top = lua_gettop(L);
    const_cast<CMessage*>(this)->push(L);
    paMarshalRawLookup(L, -1, "__type");
    paString name;
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // Copied before lua_settop pops the value: Lua's text pointer is not guaranteed once the
        // string is off the stack.
        name = paString::fromChars(text, int32_t(length));
    }
    lua_settop(L, top);
    return name;
}

CMessage* CMessage::init(const paLuaTable& table)
{
    CMessage* message = new CMessage();
    message->bindToTable(table, &g_CMessageClassInfo);
    return message;
}

int32_t luaCheckMessageTypeId(lua_State* L, const CMessage& message)
{
    // typeId reads currentLuaState, so L is made the current state for this check.
    const paLuaCurrentState current(L);
    const int32_t index = message.typeId();
    if (index >= 0)
        return index;
    // The name is read as Lua text: the error below skips destructors.
    const char* name = "";
    if (message.slot() != paLuaObjectHandle::kNoSlot) {
        const_cast<CMessage&>(message).push(L);
        paMarshalRawLookup(L, -1, "__type");
        if (lua_type(L, -1) == LUA_TSTRING)
            name = lua_tostring(L, -1);
    }
    return luaL_error(L, "CMessage: a message of type \"%s\" has no integer \"__type_id\" (its type is not bound, "
                         "or the marshaller was not built)",
                      name);
}

// ---------------------------------------------------------------- Lua class "CMessage"

paLuaClassInfo g_CMessageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMessage, g_CMessageRegistration);

void luaRegisterCMessage(paLuaTableScope& scope)
{
    // CMessage.init(self) from a message class's constructor.
    luaBeginClass<CMessage>(scope, "CMessage").function("init", +[](paLuaTable table) { CMessage::init(table); });
}
