#include "game/metagame/clubs/detail/CClubLineup.h"

#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

bool CClubLineup::containsPlayer(int32_t id) const
{
    for (int32_t player : players)
        if (player == id)
            return true;
    return false;
}

void CClubLineup::replacePlayer(int32_t oldId, int32_t newId)
{
    for (int32_t& player : players)
        if (player == oldId) {
            player = newId;
            break;
        }
    if (captainId == oldId)
        captainId = newId;
    if (wicketKeeperId == oldId)
        wicketKeeperId = newId;
}

namespace {

// ORDER: the save schema. The players' ids are big-endian (older records
// hold them in 16 bits, 65535 for none).
constexpr paSchemaField kLineupFields[] = {
    PA_SAVED_FIELD_AS(CClubLineup, name, "m_name", Raw),
    paCustomField("m_players", 4 * CClubLineup::LINEUP_SIZE),
    PA_SAVED_FIELD_AS(CClubLineup, captainId, "m_captainId", Be32, -1),
    PA_SAVED_FIELD_AS(CClubLineup, wicketKeeperId, "m_wicketKeeperId", Be32, -1),
};

} // namespace

void CClubLineup::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kLineupFields);
}

void CClubLineup::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kLineupFields);
    uint8_t ids[4 * LINEUP_SIZE];
    for (int32_t i = 0; i < LINEUP_SIZE; ++i)
        for (int32_t b = 0; b < 4; ++b)
            ids[4 * i + b] = uint8_t(uint32_t(players[i]) >> (24 - 8 * b));
    blob.writeField(buffer, base, "m_players", ids, sizeof ids);
}

bool CClubLineup::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kLineupFields);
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

// A new table {1 = id, ..., 12 = id}: the scripts keep it apart from the lineup.
paLuaPushed luaBattingOrder(const CClubLineup& lineup, lua_State* L)
{
    lua_createtable(L, CClubLineup::LINEUP_SIZE, 0);
    for (int32_t place = 0; place < CClubLineup::LINEUP_SIZE; ++place) {
        lua_pushinteger(L, lineup.players[place]);
        lua_rawseti(L, -2, place + 1);
    }
    return {1};
}
// Places 1 to 12.
int32_t luaNextPlace(const CClubLineup&, int32_t previous)
{
    const int32_t next = previous < 0 ? 1 : previous + 1;
    return next <= CClubLineup::LINEUP_SIZE ? next : -1;
}
int32_t luaIdAtPlace(const CClubLineup& lineup, int32_t place) { return lineup.players[place - 1]; }

} // namespace

void luaRegisterCClubLineup(paLuaTableScope& scope)
{
    luaBeginClass<CClubLineup>(scope, "CClubLineup")
        .ownedConstructor<>()
        .method("getPlayerIdAt", luaPlayerAt)
        .method("setPlayer", luaSetPlayer)
        .method("replacePlayer", &CClubLineup::replacePlayer)
        .method("getBattingOrder", luaBattingOrder)
        .iterator("iterBattingOrder", luaNextPlace, luaIdAtPlace)
        .property("name", luaName, luaSetName)
        .field("captainId", &CClubLineup::captainId)
        .field("wicketKeeperId", &CClubLineup::wicketKeeperId)
        .assignment("set")
        .constant("LINEUP_SIZE", CClubLineup::LINEUP_SIZE);
}
