#include "game/metagame/clubs/CMatchClub.h"

#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstring>

bool CMatchClubIdList::contains(int32_t id) const
{
    const int32_t n = count < 0 ? 0 : (count > kCapacity ? kCapacity : count);
    for (int32_t i = 0; i < n; ++i)
        if (ids[i] == id)
            return true;
    return false;
}

bool CMatchClubIdList::append(int32_t id)
{
    if (count < 0 || count >= kCapacity)
        return false;
    ids[count++] = id;
    return true;
}

CPlayer* CMatchClub::getPlayer(int32_t playerId)
{
    return players.get(playerId);
}

const CPlayer* CMatchClub::getPlayer(int32_t playerId) const
{
    return players.get(playerId);
}

bool CMatchClub::tryAddPlayer(const CPlayer& player)
{
    const bool listed = playerIds.contains(player.id);
    if (players.wouldOverflow(player.id) || (!listed && playerIds.count >= CMatchClubIdList::kCapacity))
        return false;
    if (!listed)
        playerIds.append(player.id);
    *players.tryInsert(player.id) = player;
    return true;
}

uint32_t CMatchClub::getLineupSkillTotal() const
{
    uint32_t total = 0;
    for (int32_t slot = 0; slot < 11; ++slot)
        if (const CPlayer* player = getPlayer(lineup.players[slot]))
            total += player->skills.getTotal();
    return total;
}

void CMatchClub::scaleLineupSkills(float factor)
{
    for (int32_t slot = 0; slot < 11; ++slot)
        if (CPlayer* player = getPlayer(lineup.players[slot]))
            player->skills.scaleBy(factor);
}

// ---- Keyed record -------------------------------------------------------------

namespace {

#define TV_RAW(member, saved) PA_SAVED_FIELD_AS(CMatchClub, member, saved, Raw)
// ORDER: the record's fields before "uniform", then those after "lineup".
constexpr paSchemaField kHead[] = {
    TV_RAW(id, "id"),       TV_RAW(name, "name"), TV_RAW(hudName, "hudName"), TV_RAW(icon, "icon"),
    TV_RAW(shirtName, "shirtName"), TV_RAW(era, "era"), TV_RAW(grading, "grading"),
};
constexpr paSchemaField kTail[] = {
    TV_RAW(stringsValidForOnline, "stringsValidForOnline"),
    TV_RAW(isConsideredToBeUserCreatedContent, "isConsideredToBeUserCreatedContent"),
    TV_RAW(commentaryFirst, "commentaryFirst"),
    TV_RAW(commentarySecond, "commentarySecond"),
    TV_RAW(commentaryThird, "commentaryThird"),
    TV_RAW(homeGroundKey, "homeGroundKey"),
    TV_RAW(homeGroundName, "homeGroundName"),
    TV_RAW(homeGroundLocation, "homeGroundLocation"),
    TV_RAW(homeGroundCommentaryFirst, "homeGroundCommentaryFirst"),
    TV_RAW(homeGroundCommentarySecond, "homeGroundCommentarySecond"),
    TV_RAW(homeGroundNorthEndCommentryName, "homeGroundNorthEndCommentryName"),
    TV_RAW(homeGroundSouthEndCommentryName, "homeGroundSouthEndCommentryName"),
};
#undef TV_RAW

constexpr int32_t kKeyBytes = 4;

void keyLayout(paKeyedBlob* blob) { blob->addField("key", kKeyBytes); }
constexpr paSavedMapNames kPlayersMap{"players3Count", "players3Keys", "players3Values"};

} // namespace

void CMatchClub::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kHead);
    blob->addField("uniform", uint32_t(nestedArraySize(CUniform::addKeyedLayout, 1)));
    blob->addField("sponsor", 1);
    blob->addField("playerIds", sizeof(CMatchClubIdList));
    blob->addField(kPlayersMap.count, 2);
    blob->addField(kPlayersMap.keys, uint32_t(nestedArraySize(keyLayout, kMaxPlayers)));
    blob->addField(kPlayersMap.values, uint32_t(nestedArraySize(CPlayer::addKeyedLayout, kMaxPlayers)));
    blob->addField("playerIdsWhoHaveNonOnDiscVisualsCount", 2);
    blob->addField("playerIdsWhoHaveNonOnDiscVisuals", 4 * CMatchClubIdList::kCapacity);
    blob->addField("lineup", uint32_t(nestedArraySize(CClubLineup::addKeyedLayout, 1)));
    addSchemaFields(*blob, kTail);
}

void CMatchClub::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kHead);

    writeArray(blob, buffer, base, "uniform", 1, CUniform::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { uniform.writeKeyed(inner, buffer, at); });
    blob.writeField(buffer, base, "sponsor", &sponsor, 1);
    blob.writeField(buffer, base, "playerIds", &playerIds, sizeof playerIds);

    paKeyedBlob keys;
    keyLayout(&keys);
    paKeyedBlob values;
    CPlayer::addKeyedLayout(&values);
    writeSavedMap(blob, buffer, base, kPlayersMap, keys, values, players, kMaxPlayers,
                  [&](const PlayerTable::Slot& slot, int32_t keyAt, int32_t valueAt) {
                      keys.writeField(buffer, keyAt, "key", &slot.key, kKeyBytes);
                      slot.value.writeKeyed(values, buffer, valueAt);
                  });

    const int32_t visuals = playerIdsWhoHaveNonOnDiscVisuals.isSound() ? playerIdsWhoHaveNonOnDiscVisuals.count : 0;
    writeSchemaFieldBe16(blob, buffer, base, "playerIdsWhoHaveNonOnDiscVisualsCount", uint16_t(visuals));
    uint8_t ids[4 * CMatchClubIdList::kCapacity] = {};
    for (int32_t i = 0; i < visuals; ++i)
        for (int32_t b = 0; b < 4; ++b)
            ids[4 * i + b] = uint8_t(uint32_t(playerIdsWhoHaveNonOnDiscVisuals.ids[i]) >> (24 - 8 * b));
    blob.writeField(buffer, base, "playerIdsWhoHaveNonOnDiscVisuals", ids, sizeof ids);

    writeArray(blob, buffer, base, "lineup", 1, CClubLineup::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { lineup.writeKeyed(inner, buffer, at); });
    writeSchemaFields(blob, buffer, base, this, kTail);
}

bool CMatchClub::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kHead);

    sound &= readArray(blob, buffer, base, "uniform", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                 return uniform.readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;
    sound &= blob.readField(buffer, base, "sponsor", &sponsor, 1) != paKeyedBlob::kError;
    CMatchClubIdList storedIds = playerIds;
    sound &= blob.readField(buffer, base, "playerIds", &storedIds, sizeof storedIds) != paKeyedBlob::kError;
    if (storedIds.isSound())
        playerIds = storedIds;
    else
        sound = false;

    sound &= readSavedMap(blob, buffer, base, kPlayersMap, kMaxPlayers,
                          [&](const paKeyedBlob& keys, int32_t keyAt, const paKeyedBlob& values, int32_t valueAt) {
                              int32_t key = PlayerTable::kEmptyKey;
                              bool entrySound = keys.readField(buffer, keyAt, "key", &key, kKeyBytes) != paKeyedBlob::kError;
                              CPlayer player;
                              entrySound &= player.readKeyed(values, buffer, valueAt);
                              player.id = key; // the record's form has no id: the table's key is it
                              CPlayer* held = players.tryInsert(key);
                              if (!held)
                                  return false; // the empty key, or more players than the table holds
                              *held = player;
                              return entrySound;
                          });

    uint16_t visuals = 0;
    sound &= readSchemaCount(blob, buffer, base, "playerIdsWhoHaveNonOnDiscVisualsCount", &visuals);
    uint8_t ids[4 * CMatchClubIdList::kCapacity];
    const int32_t stored = blob.readField(buffer, base, "playerIdsWhoHaveNonOnDiscVisuals", ids, sizeof ids);
    if (stored == paKeyedBlob::kError)
        sound = false;
    else if (stored > 0 || blob.findField("playerIdsWhoHaveNonOnDiscVisuals")) {
        playerIdsWhoHaveNonOnDiscVisuals.count = 0;
        const int32_t wanted = visuals < CMatchClubIdList::kCapacity ? visuals : CMatchClubIdList::kCapacity;
        const int32_t readable = wanted < stored / 4 ? wanted : stored / 4;
        for (int32_t i = 0; i < readable; ++i)
            playerIdsWhoHaveNonOnDiscVisuals.append(int32_t(uint32_t(ids[4 * i]) << 24 | uint32_t(ids[4 * i + 1]) << 16 |
                                                            uint32_t(ids[4 * i + 2]) << 8 | ids[4 * i + 3]));
    }

    sound &= readArray(blob, buffer, base, "lineup", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                 return lineup.readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;
    sound &= readSchemaFields(blob, buffer, base, this, kTail);
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMatchClubClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchClub, g_CMatchClubRegistration);

namespace {

void luaAddPlayer(CMatchClub& club, lua_State* L, const CPlayer& player)
{
    if (club.tryAddPlayer(player))
        return;
    if (player.id == CPlayer::INVALID_PLAYER_ID)
        luaL_error(L, "addPlayer: the player id -1 cannot be stored");
    luaL_error(L, "addPlayer: player %d would be the 31st; a match club holds %d players", int(player.id),
               CMatchClub::kMaxPlayers);
}
// Records inside the club cross as views whose userdata keep it alive.
paLuaOptional<paLuaView<CPlayer>> luaGetPlayer(CMatchClub& club, int32_t playerId)
{
    CPlayer* player = club.getPlayer(playerId);
    return {{player}, player != nullptr};
}
int32_t luaPlayerIdByIndex(const CMatchClub& club, lua_State* L, paLuaInteger index)
{
    const int32_t count = club.playerIds.isSound() ? club.playerIds.count : 0;
    if (index.value < 1 || index.value > count)
        luaL_error(L, "getPlayerIdByIndex: index %d is outside 1-%d", int(index.value), int(count));
    return club.playerIds.ids[index.value - 1];
}

#define TV_CLUB_TEXT(member) .fixedText<&CMatchClub::member>(#member)

} // namespace

void luaRegisterCMatchClub(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CClubLineupRegistration);
    luaRunClassRegistration(scope, g_CUniformRegistration);
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    luaRunClassRegistration(scope, g_ClubGradingRegistration);

    luaBeginClass<CMatchClub>(scope, "CMatchClub")
        .ownedConstructor<>()
        .assignment("set")
        .method("addPlayer", luaAddPlayer)
        .method("getPlayer", luaGetPlayer)
        .method("containsPlayer", &CMatchClub::containsPlayer)
        .method("getPlayerIdByIndex", luaPlayerIdByIndex)
        .method("getLineupSkillTotal", &CMatchClub::getLineupSkillTotal)
        .method("scaleLineupSkills", &CMatchClub::scaleLineupSkills)
        TV_CLUB_TEXT(name) TV_CLUB_TEXT(hudName) TV_CLUB_TEXT(icon) TV_CLUB_TEXT(shirtName)
        TV_CLUB_TEXT(homeGroundKey) TV_CLUB_TEXT(homeGroundName) TV_CLUB_TEXT(homeGroundLocation)
        .field("id", &CMatchClub::id)
        .field("sponsor", &CMatchClub::sponsor)
        .enumField<ClubGrading, &CMatchClub::grading>("grading")
        .view<&CMatchClub::lineup>("lineup")
        .view<&CMatchClub::uniform>("uniform");
}

// Unity builds compile this file with others: its macros end here.
#undef TV_CLUB_TEXT
