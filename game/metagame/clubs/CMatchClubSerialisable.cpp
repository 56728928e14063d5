#include "game/metagame/clubs/CMatchClubSerialisable.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/paMarshalMembers.h"

#include <cstring>
#include <memory>

paString CMatchClubSerialisable::typeName()
{
    static const paString name = paString::makePermanent("paMatchClubSerialisable");
    return name;
}

bool serialiseMatchClubRecord(paSerialiser& s, CMatchClub* club, const char** why)
{
    if (why)
        *why = "the block ends inside it";
    // The image is coded from and into a scratch copy off the stack, so a
    // block that fails leaves the club untouched.
    auto image = std::make_unique<CMatchClub>();
    if (s.isWriting())
        memcpy(static_cast<void*>(image.get()), static_cast<const void*>(club), sizeof(CMatchClub));
    s.coder()->codeBytes(image.get(), int32_t(sizeof(CMatchClub)));
    if (!s.isOk())
        return false;
    if (s.isReading()) {
        if (!image->validate(why)) {
            s.setFailed();
            return false;
        }
        memcpy(static_cast<void*>(club), static_cast<const void*>(image.get()), sizeof(CMatchClub));
    }
    return true;
}

bool serialiseMatchClubSerialisableValue(paMarshalContext& context)
{
    lua_State* L = context.L;
    auto value = std::make_unique<paLuaOwned<CMatchClubSerialisable>>();
    if (context.serialiser->isWriting()) {
        const void* held = luaToClassInstance(L, &g_CMatchClubSerialisableClassInfo, -1);
        if (!held)
            return paMarshalFail(context, "a CMatchClubSerialisable expected, got %s", luaL_typename(L, -1));
        value->value = *static_cast<const CMatchClubSerialisable*>(held);
    }
    const char* why = nullptr;
    if (!serialiseMatchClubRecord(*context.serialiser, &value->value.matchClub, &why))
        return paMarshalFail(context, "CMatchClubSerialisable refused: %s", why);
    if (context.serialiser->isReading())
        luaPushValue(L, *value);
    return true;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMatchClubSerialisableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchClubSerialisable, g_CMatchClubSerialisableRegistration);

void luaRegisterCMatchClubSerialisable(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMatchClubRegistration);
    luaBeginClass<CMatchClubSerialisable>(scope, "CMatchClubSerialisable")
        .ownedConstructor<>()
        .view<&CMatchClubSerialisable::matchClub>("matchClub");
}
