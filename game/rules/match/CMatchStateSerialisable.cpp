#include "game/rules/match/CMatchStateSerialisable.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/marshal/paSerialiseObject.h"

#include <cstring>
#include <memory>

bool serialiseMatchState(paSerialiser& s, CMatchState* state, const char** why)
{
    if (s.isWriting()) {
        s.coder()->codeBytes(state, int32_t(sizeof(CMatchState)));
        return s.isOk();
    }
    // Decoded aside: a record that fails its check never reaches *state.
    std::unique_ptr<CMatchState> read(new CMatchState(*state));
    s.coder()->codeBytes(read.get(), int32_t(sizeof(CMatchState)));
    if (!s.isOk()) {
        if (why)
            *why = "the block ends inside it";
        return false;
    }
    const CMatchStateCheck check = read->validate();
    if (!check.ok()) {
        if (why)
            *why = check.field;
        paLogLine("CMatchStateSerialisable: a received match state is refused at \"%s\"", check.field);
        s.setFailed();
        return false;
    }
    memcpy(static_cast<void*>(state), read.get(), sizeof(CMatchState));
    return true;
}

CMatchStateSerialisable::~CMatchStateSerialisable() = default;

paString CMatchStateSerialisable::typeName() const
{
    static const paString name = paString::makePermanent("paMatchStateSerialisable");
    return name;
}

bool CMatchStateSerialisable::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CMatchStateSerialisable>(context, &g_CMatchStateSerialisableClassInfo);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMatchStateSerialisableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchStateSerialisable, g_CMatchStateSerialisableRegistration);

namespace {

paLuaView<CMatchState> matchStateSerialisableLuaMatchState(CMatchStateSerialisable* object, lua_State*)
{
    return paLuaView<CMatchState>{&object->matchState};
}
void matchStateSerialisableLuaSetMatchState(CMatchStateSerialisable* object, const CMatchState& state)
{
    if (&object->matchState != &state)
        object->matchState = state;
}

} // namespace

void luaRegisterCMatchStateSerialisable(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMatchStateRegistration);
    luaBeginClass<CMatchStateSerialisable>(scope, "CMatchStateSerialisable")
        .handleConstructor<>()
        .property("matchState", &matchStateSerialisableLuaMatchState, &matchStateSerialisableLuaSetMatchState);
}
