#include "game/metagame/CClubLineup.h"

#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/paKeyedFields.h"

bool CClubLineup::containsPlayer(int32_t id) const
{
    for (int32_t player : players)
        if (player == id)
            return true;
    return false;
}

void CClubLineup::addKeyedLayout(paKeyedBlob* blob)
{
    blob->addField("m_name", sizeof name);
    blob->addField("m_players", 4 * LINEUP_SIZE);
    blob->addField("m_captainId", 4);
    blob->addField("m_wicketKeeperId", 4);
}

void CClubLineup::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    blob.writeField(buffer, base, "m_name", name, sizeof name);
    uint8_t ids[4 * LINEUP_SIZE];
    for (int32_t i = 0; i < LINEUP_SIZE; ++i)
        for (int32_t b = 0; b < 4; ++b)
            ids[4 * i + b] = uint8_t(uint32_t(players[i]) >> (24 - 8 * b));
    blob.writeField(buffer, base, "m_players", ids, sizeof ids);
    writeKeyedBe(blob, buffer, base, "m_captainId", uint32_t(captainId), 4);
    writeKeyedBe(blob, buffer, base, "m_wicketKeeperId", uint32_t(wicketKeeperId), 4);
}

bool CClubLineup::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readKeyedRaw(blob, buffer, base, "m_name", name, sizeof name);
    const paKeyedBlobField* stored = blob.findField("m_players");
    uint8_t ids[4 * LINEUP_SIZE] = {};
    const bool narrow = stored && stored->size == 2 * LINEUP_SIZE;
    const int32_t read = blob.readField(buffer, base, "m_players", ids, sizeof ids);
    if (read == paKeyedBlob::kError)
        sound = false;
    for (int32_t i = 0; i < LINEUP_SIZE; ++i) {
        if (!stored || read == paKeyedBlob::kError) {
            players[i] = -1;
        } else if (narrow) {
            const uint16_t id = uint16_t(ids[2 * i] << 8 | ids[2 * i + 1]);
            players[i] = id == 65535 ? -1 : int32_t(id);
        } else {
            players[i] = int32_t(uint32_t(ids[4 * i]) << 24 | uint32_t(ids[4 * i + 1]) << 16 |
                                 uint32_t(ids[4 * i + 2]) << 8 | ids[4 * i + 3]);
        }
    }
    sound &= readKeyedI32(blob, buffer, base, "m_captainId", &captainId, -1);
    sound &= readKeyedI32(blob, buffer, base, "m_wicketKeeperId", &wicketKeeperId, -1);
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CClubLineupClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClubLineup, g_CClubLineupRegistration);

namespace {

using Place = paLuaRange<1, CClubLineup::LINEUP_SIZE, "a lineup place is 1 to 12">;

int32_t luaPlayerAt(const CClubLineup& lineup, Place place)
{
    return lineup.players[place.value - 1];
}
void luaSetPlayer(CClubLineup& lineup, Place place, int32_t id)
{
    lineup.players[place.value - 1] = id;
}
paString luaName(const CClubLineup& lineup)
{
    return readFixedText(lineup.name);
}
void luaSetName(CClubLineup& lineup, const char* text)
{
    writeFixedText(lineup.name, text, paFixedTextEnd::MayFill);
}
void luaSetLineup(CClubLineup& lineup, const CClubLineup& other)
{
    lineup = other;
}

} // namespace

void luaRegisterCClubLineup(paLuaTableScope& scope)
{
    luaBeginClass<CClubLineup>(scope, "CClubLineup")
        .ownedConstructor<>()
        .method("getPlayerIdAt", luaPlayerAt)
        .method("setPlayer", luaSetPlayer)
        .property("name", luaName, luaSetName)
        .field("captainId", &CClubLineup::captainId)
        .field("wicketKeeperId", &CClubLineup::wicketKeeperId)
        .method("set", luaSetLineup)
        .constant("LINEUP_SIZE", CClubLineup::LINEUP_SIZE);
}
