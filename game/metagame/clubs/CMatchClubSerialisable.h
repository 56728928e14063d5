#pragma once
// One match club as it travels whole in a network message: the
// "CMatchClubSerialisable" value type (type name "paMatchClubSerialisable")
// moves the club's 39,640 bytes as they lie, the player table's slots
// included. A club read from a peer is validated (CMatchClub::validate)
// before any script sees it; an invalid one fails the block.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/metagame/clubs/CMatchClub.h"

class paSerialiser;

struct CMatchClubSerialisable {
    static constexpr const char* kRegisteredName = "CMatchClubSerialisable";

    CMatchClub matchClub;

    // "paMatchClubSerialisable".
    static paString typeName();
};

// Codes the club's bytes. Reading stores into *club only a record that
// passes CMatchClub::validate; otherwise the serialiser fails and *club
// stays as it was; *why (when given) then says what was wrong.
bool serialiseMatchClubRecord(paSerialiser& s, CMatchClub* club, const char** why = nullptr);
// The registrar's coding step: writing codes the CMatchClubSerialisable on
// top of the Lua stack; reading pushes a new one that Lua owns.
bool serialiseMatchClubSerialisableValue(paMarshalContext& context);

PA_LUA_CLASS(CMatchClubSerialisable, g_CMatchClubSerialisableClassInfo);
extern int32_t g_CMatchClubSerialisableRegistration;
// "CMatchClubSerialisable" (constructible, an empty match club): matchClub
// (reading gives the wrapped CMatchClub, assigning copies one into it).
void luaRegisterCMatchClubSerialisable(paLuaTableScope& scope);
