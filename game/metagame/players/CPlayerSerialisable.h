#pragma once
// One player as it travels whole in a network message: the "CPlayerSerialisable"
// value type (type name "paPlayerSerialisable") moves the player's 972 bytes
// unchanged. A player read from a peer is validated (CPlayer::validate)
// before any script sees it; an invalid one fails the block.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/metagame/players/CPlayer.h"

class paSerialiser;

struct CPlayerSerialisable {
    static constexpr const char* kRegisteredName = "CPlayerSerialisable";

    CPlayer player;

    // "paPlayerSerialisable".
    static paString typeName();
};

// Codes the player's bytes. Reading stores into *player only a record that
// passes CPlayer::validate; otherwise the serialiser fails and *player stays
// as it was; *why (when given) then says what was wrong.
bool serialisePlayerRecord(paSerialiser& s, CPlayer* player, const char** why = nullptr);
// The registrar's coding step: writing codes the CPlayerSerialisable on top
// of the Lua stack; reading pushes a new one that Lua owns.
bool serialisePlayerSerialisableValue(paMarshalContext& context);

PA_LUA_CLASS(CPlayerSerialisable, g_CPlayerSerialisableClassInfo);
extern int32_t g_CPlayerSerialisableRegistration;
// "CPlayerSerialisable" (constructible): player (reading gives the wrapped
// CPlayer, assigning copies one into it).
void luaRegisterCPlayerSerialisable(paLuaTableScope& scope);
