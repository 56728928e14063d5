#include "game/metagame/players/CPlayerSerialisable.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/paMarshalMembers.h"

#include <cstring>

paString CPlayerSerialisable::typeName()
{
    static const paString name = paString::makePermanent("paPlayerSerialisable");
    return name;
}

bool serialisePlayerRecord(paSerialiser& s, CPlayer* player, const char** why)
{
    if (why)
        *why = "the block ends inside it";
    uint8_t bytes[sizeof(CPlayer)];
    if (s.isWriting())
        memcpy(bytes, static_cast<const void*>(player), sizeof bytes);
    s.coder()->codeBytes(bytes, int32_t(sizeof bytes));
    if (!s.isOk())
        return false;
    if (s.isReading()) {
        CPlayer read;
        memcpy(static_cast<void*>(&read), bytes, sizeof bytes);
        if (!read.validate(why)) {
            s.setFailed();
            return false;
        }
        *player = read;
    }
    return true;
}

bool serialisePlayerSerialisableValue(paMarshalContext& context)
{
    lua_State* L = context.L;
    paLuaOwned<CPlayerSerialisable> value;
    if (context.serialiser->isWriting()) {
        const void* held = luaToClassInstance(L, &g_CPlayerSerialisableClassInfo, -1);
        if (!held)
            return paMarshalFail(context, "a CPlayerSerialisable expected, got %s", luaL_typename(L, -1));
        value.value = *static_cast<const CPlayerSerialisable*>(held);
    }
    const char* why = nullptr;
    if (!serialisePlayerRecord(*context.serialiser, &value.value.player, &why))
        return paMarshalFail(context, "CPlayerSerialisable refused: %s", why);
    if (context.serialiser->isReading())
        luaPushValue(L, value);
    return true;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerSerialisableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerSerialisable, g_CPlayerSerialisableRegistration);

void luaRegisterCPlayerSerialisable(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    luaBeginClass<CPlayerSerialisable>(scope, "CPlayerSerialisable")
        .ownedConstructor<>()
        .view<&CPlayerSerialisable::player>("player");
}
