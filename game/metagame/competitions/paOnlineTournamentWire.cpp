#include "game/metagame/competitions/paOnlineTournamentWire.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "game/metagame/competitions/COnlineTournament.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the tournament's wire bytes are its little-endian image");

bool serialiseOnlineTournamentValue(paMarshalContext& context)
{
    lua_State* L = context.L;
    uint8_t bytes[sizeof(COnlineTournament)] = {};
    if (context.serialiser->isWriting()) {
        const void* held = luaToClassInstance(L, &g_COnlineTournamentClassInfo, -1);
        if (!held)
            return paMarshalFail(context, "a COnlineTournament expected, got %s", luaL_typename(L, -1));
        memcpy(bytes, held, sizeof bytes);
    }
    context.serialiser->coder()->codeBytes(bytes, int32_t(sizeof bytes));
    if (!context.serialiser->isOk())
        return paMarshalFail(context, "COnlineTournament: the block ends inside it");
    if (context.serialiser->isReading()) {
        paLuaOwned<COnlineTournament> value;
        memcpy(static_cast<void*>(&value.value), bytes, sizeof bytes);
        const char* why = nullptr;
        if (!value.value.isWellFormed(&why)) {
            context.serialiser->setFailed();
            return paMarshalFail(context, "COnlineTournament refused: %s", why);
        }
        luaPushValue(L, value);
    }
    return true;
}
