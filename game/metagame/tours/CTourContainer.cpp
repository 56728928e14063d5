/*
 * Packs a tour into a save that stands on its own and gives it to scripts. Copying in takes the
 * clubs the tour template names out of the profile's managers and rewrites the template's ids to
 * the copies, so the tour, the title lines and the saved tables refer to the container's own
 * managers. For a save, declareSaveFields sizes the schema from the current counts; getSaveData is
 * then called again and again, with progress carrying the stage between calls, until it returns
 * true. readKeyed takes the same fields back by name.
 */
#include "game/metagame/tours/CTourContainer.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/playermanager/paClubCopy.h"
#include "game/metagame/records/paProfileTable.h"
#include "engine/core/serial/paNestedRecord.h"

#include <cstring>

namespace {

// The write's stages, in progress[0]; stage 0 is the base's time of creation.
enum WriteStage : int32_t {
    kBeginPlayers = 1,
    kPlayers = 2,
    kBeginClubs = 3,
    kClubs = 4,
    kRest = 5,
};

void addMatchStateLayout(paKeyedBlob* blob) { CMatchState::declareSaveFields(blob); }

} // namespace

CTourContainer::CTourContainer() { m_players.increaseMemoryFootprint(false); }

CTourContainer::~CTourContainer() = default;

// ---------------------------------------------------------------- copy-in

int32_t CTourContainer::copyClubFromMaster(const CClubManager& masterClubs, const CPlayerManager& masterPlayers,
                                           int32_t clubId)
{
    // An id the master does not know and a copy that fails both come back as CREATE_NEW_CLUB_ID,
    // so the caller cannot tell them apart.
    const CClub* master = masterClubs.getClub(clubId);
    const CClub* own = master ? paCopyClubWithPlayers(*master, masterPlayers, m_clubs, m_players) : nullptr;
    return own ? own->id : CClubManager::CREATE_NEW_CLUB_ID;
}

void CTourContainer::addClubsAndPlayersFromMaster(const CClubManager& masterClubs,
                                                  const CPlayerManager& masterPlayers)
{
    // Ids are replaced in place: before the call they refer to the master's clubs, afterwards to
    // this container's. Run it once per template, since a second call would look up the new ids in
    // the master.
    CTourTemplate& t = m_tour.getTemplate();
    auto copy = [&](uint8_t& id) { id = uint8_t(copyClubFromMaster(masterClubs, masterPlayers, id)); };
    copy(t.hostId);
    copy(t.touringId);
    for (int32_t i = 0; i < t.warmUpEvents.count; ++i)
        copy(t.warmUpEvents.items[i].opponentId);
    // 255 marks a competition without a third club and has to stay 255 rather than be looked up.
    for (int32_t i = 0; i < t.competitionEvents.count; ++i)
        if (t.competitionEvents.items[i].additionalOpponentId != 255)
            copy(t.competitionEvents.items[i].additionalOpponentId);
}

void CTourContainer::getSaveTitleInfo(paString (&lines)[4]) const
{
    const CTourTemplate& t = m_tour.getTemplate();
    // The lookup goes to the container's own clubs, so it relies on the copies being in. When it
    // finds no club, the name and the icon line are empty.
    const CClub* touring = m_clubs.getClub(t.touringId);
    lines[0] = paString::fromCString(Localise("TourSaveTitle"));
    lines[1] = paString::fromChars(t.name, int32_t(strnlen(t.name, sizeof t.name)));
    paFixedString260 text;
    // The precision comes from strnlen, so a name that fills its array without a terminator is not
    // read past its end. The formatted date is a temporary that lives until this call is over.
    text.format("%.*s\n\n%s:\n%s", touring ? int(strnlen(touring->name, sizeof touring->name)) : 0,
                touring ? touring->name : "", Localise("MetagameModeStartedAt"),
                formatDateTimeShort(m_timeOfCreation).c_str());
    lines[2] = paString::fromCString(text.c_str());
    lines[3] = touring ? paString::fromChars(touring->icon, int32_t(strnlen(touring->icon, sizeof touring->icon)))
                       : paString();
}

// ---------------------------------------------------------------- save

void CTourContainer::declareSaveFields(paKeyedBlob& schema)
{
    CISaveable::declareSaveFields(schema);
    // This blob serves only the size calculation. The schema field is sized for the current count,
    // so the number of players and clubs must not change between here and the last write slice.
    paKeyedBlob players;
    CPlayerManager::declareProfileFields(&players);
    schema.addField("playerManager", uint32_t(paProfileTableFieldSize(players, m_players.getCount(),
                                                                      CPlayerManager::kCountBytes)));
    paKeyedBlob clubs;
    CClubManager::declareProfileFields(&clubs);
    schema.addField("clubManager",
                    uint32_t(paProfileTableFieldSize(clubs, m_clubs.getCount(), CClubManager::kCountBytes)));
    // The tour's fields go straight into this schema, not into a nested record, so their names
    // share one namespace with the container's own fields.
    CTour::addKeyedLayout(&schema);
    schema.addField("matchInProgressSet", 1);
    schema.addField("matchInProgress", nestedRecordSize(addMatchStateLayout));
    schema.addField("matchInProgressDaysFromStartOfTour", 1);
}

bool CTourContainer::getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float budgetSeconds,
                                 int32_t progress[4])
{
    CISaveable::getSaveData(buffer, dataStart, schema, budgetSeconds, progress);
    switch (progress[0]) {
    case kBeginPlayers:
        // progress[1] keeps what beginProfileWrite returns, for the slices to use; progress[2] and
        // progress[3] are the slices' cursors and start at zero. The field lookup relies on a
        // schema filled by declareSaveFields.
        progress[1] =
            m_players.beginProfileWrite(buffer, dataStart + int32_t(schema->findField("playerManager")->offset));
        progress[2] = progress[3] = 0;
        progress[0] = kPlayers;
        return false;
    case kPlayers:
        if (m_players.writeProfileSlice(buffer, progress[1], &progress[2], &progress[3], budgetSeconds))
            progress[0] = kBeginClubs;
        return false;
    case kBeginClubs:
        progress[1] = m_clubs.beginProfileWrite(buffer, dataStart + int32_t(schema->findField("clubManager")->offset));
        // The cursors still hold the end state of the player table, so they are cleared before the
        // clubs reuse them.
        progress[2] = progress[3] = 0;
        progress[0] = kClubs;
        return false;
    case kClubs:
        if (m_clubs.writeProfileSlice(buffer, progress[1], &progress[2], &progress[3], budgetSeconds))
            progress[0] = kRest;
        return false;
    default: break;
    }
    // The remaining parts are written together in one call, whatever the budget, and true ends the
    // save.
    m_tour.writeKeyed(*schema, buffer, dataStart);
    const uint8_t set = m_matchInProgressSet ? 1 : 0;
    schema->writeField(buffer, dataStart, "matchInProgressSet", &set, 1);
    writeNestedRecord(*schema, buffer, dataStart, "matchInProgress", addMatchStateLayout,
                      [&](const paKeyedBlob& inner, int32_t at) {
                          m_matchInProgress.writeSaveData(inner, buffer, at);
                      });
    schema->writeField(buffer, dataStart, "matchInProgressDaysFromStartOfTour", &m_matchInProgressDay, 1);
    return true;
}

bool CTourContainer::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    // The results are joined with &=, which does not short-circuit: an unsound part makes the
    // answer false, but the later parts are still read.
    bool sound = CISaveable::readKeyed(blob, buffer, base);
    sound &= paReadSavedTable(m_players, blob, buffer, base, "playerManager");
    sound &= paReadSavedTable(m_clubs, blob, buffer, base, "clubManager");
    sound &= m_tour.readKeyed(blob, buffer, base);
    sound &= blob.readFieldBool(buffer, base, "matchInProgressSet", &m_matchInProgressSet, false) !=
             paKeyedBlob::kError;
    sound &= readNestedRecord(blob, buffer, base, "matchInProgress", [&](const paKeyedBlob& stored, int32_t at) {
        return m_matchInProgress.readSaveData(stored, buffer, at);
    });
    sound &= blob.readFieldInt8(buffer, base, "matchInProgressDaysFromStartOfTour", &m_matchInProgressDay, 255) !=
             paKeyedBlob::kError;
    return sound;
}

// ---------------------------------------------------------------- Lua

paLuaClassInfo g_CTourContainerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTourContainer, g_CTourContainerRegistration);

namespace {

paLuaView<CTour> luaTour(CTourContainer& c) { return {&c.getTour()}; }
paLuaView<CClubManager> luaClubs(CTourContainer& c) { return {&c.getClubManager()}; }
paLuaView<CPlayerManager> luaPlayers(CTourContainer& c) { return {&c.getPlayerManager()}; }
paLuaView<CMatchState> luaMatch(CTourContainer& c) { return {&c.getMatchInProgress()}; }
void luaSetMatch(CTourContainer& c, const CMatchState& state)
{
    // A script may assign the view it has just read back to the property; source and target are
    // then one object and the copy is skipped.
    if (&state != &c.getMatchInProgress())
        c.getMatchInProgress() = state;
}
int32_t luaMatchDay(const CTourContainer& c) { return c.getMatchInProgressDaysFromStartOfTour(); }
void luaSetMatchDay(CTourContainer& c, paLuaInteger day)
{
    c.setMatchInProgressDaysFromStartOfTour(int32_t(day.value));
}
void luaCopyIn(CTourContainer& c, lua_State* L, const CClubManager& clubs, CPlayerManager& players)
{
    // luaL_error does not return, so testing first leaves the template's ids and the container's
    // tables untouched when the player table is not there.
    if (!players.hasTable())
        luaL_error(L, "CTourContainer.addClubsAndPlayersFromMaster: the player manager's table is compressed");
    c.addClubsAndPlayersFromMaster(clubs, players);
}
std::tuple<paString, paString, paString, paString> luaTitle(const CTourContainer& c)
{
    paString lines[4];
    c.getSaveTitleInfo(lines);
    return {lines[0], lines[1], lines[2], lines[3]};
}

} // namespace

void luaRegisterCTourContainer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CISaveableRegistration);
    luaRunClassRegistration(scope, g_CTourRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    luaRunClassRegistration(scope, g_CMatchStateRegistration);
    luaBeginClass<CTourContainer, CISaveable>(scope, "CTourContainer")
        .ownedConstructor<>()
        .property("tour", &luaTour)
        .property("clubManager", &luaClubs)
        .property("playerManager", &luaPlayers)
        .property("matchInProgressSet", &CTourContainer::getMatchInProgressSet, &CTourContainer::setMatchInProgressSet)
        .property("matchInProgress", &luaMatch, &luaSetMatch)
        .property("matchInProgressDaysFromStartOfTour", &luaMatchDay, &luaSetMatchDay)
        .method("addClubsAndPlayersFromMaster", &luaCopyIn)
        .method("getSaveTitleInfo", &luaTitle);
}
