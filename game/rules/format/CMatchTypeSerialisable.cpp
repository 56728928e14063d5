#include "game/rules/format/CMatchTypeSerialisable.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "engine/panet/codec/paSerialiser.h"

#include <cstring>

bool serialiseMatchType(paSerialiser& s, CMatchType* matchType, const char** why)
{
    if (why)
        *why = "the block ends inside it";
    uint8_t bytes[sizeof(CMatchType)];
    if (s.isWriting())
        memcpy(bytes, matchType, sizeof bytes);
    s.coder()->codeBytes(bytes, int32_t(sizeof bytes));
    if (!s.isOk())
        return false;
    if (s.isReading()) {
        CMatchType read;
        memcpy(static_cast<void*>(&read), bytes, sizeof bytes);
        if (!read.validate(why)) {
            s.setFailed();
            return false;
        }
        *matchType = read;
    }
    return true;
}

bool serialiseMatchTypeValue(paMarshalContext& context)
{
    lua_State* L = context.L;
    CMatchType matchType;
    if (context.serialiser->isWriting()) {
        const void* value = luaToClassInstance(L, &g_CMatchTypeClassInfo, -1);
        if (!value)
            return paMarshalFail(context, "a CMatchType expected, got %s", luaL_typename(L, -1));
        matchType = *static_cast<const CMatchType*>(value);
    }
    const char* why = nullptr;
    if (!serialiseMatchType(*context.serialiser, &matchType, &why))
        return paMarshalFail(context, "CMatchType refused: %s", why);
    if (context.serialiser->isReading())
        luaPushValue(L, matchType);
    return true;
}

CMatchTypeSerialisable::~CMatchTypeSerialisable() = default;

paString CMatchTypeSerialisable::typeName() const
{
    static const paString name = paString::makePermanent("paMatchTypeSerialisable");
    return name;
}

bool CMatchTypeSerialisable::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CMatchTypeSerialisable>(context, &g_CMatchTypeSerialisableClassInfo);
}

// ---------------------------------------------------------------- Lua class "CMatchTypeSerialisable"

paLuaClassInfo g_CMatchTypeSerialisableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchTypeSerialisable, g_CMatchTypeSerialisableRegistration);

namespace {

CMatchType getMatchType(const CMatchTypeSerialisable* object) { return object->matchType; }
void setMatchType(CMatchTypeSerialisable* object, CMatchType matchType) { object->matchType = matchType; }

} // namespace

void luaRegisterCMatchTypeSerialisable(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    luaBeginClass<CMatchTypeSerialisable>(scope, "CMatchTypeSerialisable")
        .handleConstructor<>()
        .property("matchType", &getMatchType, &setMatchType);
}
