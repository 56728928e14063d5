/*
 * Reconciles a user's clubs and players with the on-disc ones. The upgrade rebuilds both local
 * managers: clubs first, then players, then the rosters are renamed through a map from old player
 * ids to new ones. The merge instead adds every on-disc club and its players beside what is there.
 * The two fixups renumber players inside one manager and carry the changes into its clubs. All of
 * them depend on player ids and rosters changing together, so a pass must run to its remapping
 * step before the clubs are used.
 */
#include "game/metagame/playermanager/paClubDataUpgrade.h"

#include "engine/core/files/paHomeFolders.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/playermanager/CPlayerManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* kUpgradeLogName = "upgrade.099a.log";
// A line's text before its "\r\n".
constexpr size_t kUpgradeLineMax = 260;

// Clubs of the default data the pass does not bring back.
constexpr const char* kUpgradeExcludedClubs[] = {"QUILLFERN", "VEXMORA"};

// Owns the log file for the length of one pass. With a null path, or a file that does not open,
// line does nothing and the pass runs the same without a log.
class UpgradeLog {
public:
    // Binary mode keeps the "\r\n" of each line as written on every platform; a log from an
    // earlier pass is replaced.
    explicit UpgradeLog(const char* path) : m_file(path ? fopen(path, "wb") : nullptr) {}
    ~UpgradeLog()
    {
        if (m_file)
            fclose(m_file);
    }
    UpgradeLog(const UpgradeLog&) = delete;
    UpgradeLog& operator=(const UpgradeLog&) = delete;

    // Each line reaches the file at once: a pass cut short leaves its log.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!m_file)
            return;
        // Longer text is cut at 260 characters. The line end is written separately, so a cut line
        // still ends properly.
        char text[kUpgradeLineMax + 1];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        fputs(text, m_file);
        fputs("\r\n", m_file);
        fflush(m_file);
    }

private:
    FILE* m_file;
};

// A text field as a terminated string: records may come from saves.
template <size_t N>
struct UpgradeText {
    char text[N + 1];
    explicit UpgradeText(const char (&field)[N])
    {
        // A field filled to its last byte has no terminator; the length is then N and the zero
        // goes into the extra byte.
        const size_t length = fixedTextLength(field, int32_t(N));
        memcpy(text, field, length);
        text[length] = 0;
    }
};

bool upgradeClubShipped(const CClub& club) { return club.getFlag(CClub::kShippedWithGame); }

// The value is written whether or not the id was already in the map, so a later mapping replaces
// an earlier one.
void upgradeMapId(CPlayerIdMap& map, int32_t from, int32_t to)
{
    bool found = false;
    map.slotAt(map.insert(from, &found)).value = to;
}

struct UpgradeExcluded {
    std::vector<int32_t> clubs;
    std::vector<int32_t> players;
    bool hasClub(int32_t id) const { return std::find(clubs.begin(), clubs.end(), id) != clubs.end(); }
    bool hasPlayer(int32_t id) const { return std::find(players.begin(), players.end(), id) != players.end(); }
};

// The excluded club of that name in the current generation, with its
// players who play for no other on-disc club.
void upgradeCollectExcludedClub(const CClubManager& onDiscClubs, const char* name, UpgradeExcluded* excluded)
{
    const int32_t id = onDiscClubs.getClubIdByName(name, ClubEra_CurrentGeneration);
    if (id < 0)
        return;
    excluded->clubs.push_back(id);
    const CClub& club = *onDiscClubs.getClub(id);
    for (int32_t p = 0; p < club.playerCount(); ++p) {
        const int32_t player = club.roster[p];
        uint8_t clubs[CClubManager::kCapacity];
        // A count of 1 means that this club alone holds the player. Anyone who also plays for
        // another on-disc club is still needed there and is kept.
        if (onDiscClubs.findClubsWithPlayer(clubs, 0, CClubManager::kCapacity, player) == 1 &&
            !excluded->hasPlayer(player))
            excluded->players.push_back(player);
    }
}

} // namespace

void upgradeClubsAndPlayersFromOnDisc(CClubManager& localClubs, CPlayerManager& localPlayers,
                                      const CClubManager& onDiscClubs, const CPlayerManager& onDiscPlayers)
{
    // When no home folder is found the pass still runs, only without a log.
    paFixedString260 path;
    const bool home = getHomeFolderPath(path, false);
    path.append("/");
    path.append(kUpgradeLogName);
    upgradeClubsAndPlayersFromOnDisc(localClubs, localPlayers, onDiscClubs, onDiscPlayers,
                                     home ? path.c_str() : nullptr);
}

void upgradeClubsAndPlayersFromOnDisc(CClubManager& localClubs, CPlayerManager& localPlayers,
                                      const CClubManager& onDiscClubs, const CPlayerManager& onDiscPlayers,
                                      const char* logPath)
{
    // A player table whose memory is given up has no records to reconcile.
    if (!localPlayers.hasTable() || !onDiscPlayers.hasTable())
        return;
    // Gathered before anything is changed, because both the club loop and the player loop below
    // skip what it lists.
    UpgradeExcluded excluded;
    for (const char* name : kUpgradeExcludedClubs)
        upgradeCollectExcludedClub(onDiscClubs, name, &excluded);

    UpgradeLog log(logPath);
    log.line("processing clubs...");
    std::vector<CClub> restoredClubs, userClubs;
    // On-disc ids of the clubs taken over unchanged. They keep these ids in the rebuilt manager,
    // so the last loop can recognise them by id.
    std::vector<int32_t> restoredFromDefault;
    for (int32_t i = 0; i < onDiscClubs.getCapacity(); ++i) {
        if (!onDiscClubs.isValid(i) || excluded.hasClub(i))
            continue;
        const CClub& onDisc = *onDiscClubs.getClub(i);
        const UpgradeText<sizeof onDisc.name> name(onDisc.name);
        uint8_t versions[CClubManager::kCapacity];
        const int32_t count =
            localClubs.findClubsByNameAndEra(versions, 0, CClubManager::kCapacity, name.text, onDisc.era);
        const CClub* chosen = nullptr;
        // First choice is an unshipped club linked to its own id. The loop does not stop at a
        // match, so the last such version wins; the second loop, for shipped versions with a link,
        // stops at its first.
        for (int32_t v = 0; v < count; ++v) {
            const CClub& local = *localClubs.getClub(versions[v]);
            if (!upgradeClubShipped(local) && local.onDiscId == local.id)
                chosen = &local;
        }
        for (int32_t v = 0; !chosen && v < count; ++v) {
            const CClub& local = *localClubs.getClub(versions[v]);
            if (upgradeClubShipped(local) && local.onDiscId != CClub::NOT_SHIPPED_ON_DISC)
                chosen = &local;
        }
        if (chosen) {
            log.line("found [%02d] versions of [%24s:%02d] in local club manager, using one with id of [%02d] and a "
                     "link of [%02d]",
                     int(count), name.text, int(onDisc.era), int(chosen->id), int(chosen->onDiscId));
            // Copied before the delete, since chosen points into the local manager. Deleting it
            // keeps it from being gathered below as a user club or matched again. The copy keeps
            // the local contents but takes the on-disc id as both id and link.
            CClub copy = *chosen;
            copy.id = uint8_t(i);
            copy.onDiscId = uint16_t(i);
            restoredClubs.push_back(copy);
            localClubs.deleteClub(chosen->id);
        } else {
            log.line("found [%02d] versions of [%24s:%02d] in local club manager, restoring default version",
                     int(count), name.text, int(onDisc.era));
            restoredClubs.push_back(onDisc);
            restoredFromDefault.push_back(i);
        }
    }
    // Whatever the loop above did not claim is left here: shipped clubs are dropped by not being
    // collected, the others are kept as the user's own.
    for (int32_t id = 0; id < localClubs.getCapacity(); ++id) {
        const CClub* club = localClubs.getClub(id);
        if (!club)
            continue;
        if (upgradeClubShipped(*club)) {
            const UpgradeText<sizeof club->name> name(club->name);
            log.line("identified unwanted restored club [%24s:%02d] in local club manager, deleting it.", name.text,
                     int(club->era));
        } else {
            userClubs.push_back(*club);
        }
    }
    // The restored clubs go in first, at their fixed on-disc ids; the user's clubs then take ids
    // that are still free. The other way round, a user club could sit on an id that a restored
    // club needs.
    localClubs.clear();
    for (const CClub& club : restoredClubs)
        localClubs.addClub(club);
    for (CClub& club : userClubs) {
        const int32_t id = localClubs.getNextClubId();
        // No free id: the club cannot be kept (an id of 255 is no club).
        if (id == CClubManager::CREATE_NEW_CLUB_ID)
            break;
        club.id = uint8_t(id);
        club.onDiscId = CClub::NOT_SHIPPED_ON_DISC;
        club.setFlag(CClub::kShippedWithGame, false);
        localClubs.addClub(club);
        const UpgradeText<sizeof club.name> name(club.name);
        log.line("adding user created club [%24s:%02d] to local club manager with id of [%02d] and no link id.",
                 name.text, int(club.era), id);
    }

    log.line("processing players...");
    // Maps old local player ids to new ones. Players restored from the on-disc records get no
    // entry, as no local id stood for them.
    auto map = std::make_unique<CPlayerIdMap>();
    std::vector<CPlayer> restoredPlayers, userPlayers;
    paFixedString260 fullName;
    // Running to kCapacity is fine for a smaller table too, because isValid is false from idBound
    // up.
    for (int32_t j = 0; j < CPlayerManager::kCapacity; ++j) {
        if (!onDiscPlayers.isValid(j) || excluded.hasPlayer(j))
            continue;
        const CPlayer& onDisc = *onDiscPlayers.getPlayer(j);
        onDisc.getFullName(&fullName);
        const UpgradeText<sizeof onDisc.identity.firstname> first(onDisc.identity.firstname);
        const UpgradeText<sizeof onDisc.identity.surname> last(onDisc.identity.surname);
        // Matches by name alone and gives the lowest valid id. As each match is deleted below, a
        // second on-disc player of the same name finds the next local one and not the same record
        // again.
        const int32_t k = localPlayers.tryToFindPlayerIdByNameOnly(first.text, last.text);
        if (k >= 0) {
            const CPlayer& local = *localPlayers.getPlayer(k);
            log.line("found [%32s] in local player manager with id of [%04d] and link of [%04d].", fullName.c_str(),
                     int(k), int(local.onDiscId));
            // The local record survives with its edits and only moves to the on-disc id. A local
            // player 1803 matching on-disc player 12 is stored as 12, and the map sends 1803 to
            // 12.
            CPlayer copy = local;
            copy.id = j;
            copy.onDiscId = uint16_t(j);
            restoredPlayers.push_back(copy);
            upgradeMapId(*map, k, j);
            localPlayers.deletePlayer(k);
        } else {
            log.line("missing [%32s] in local player manager, restoring default version.", fullName.c_str());
            restoredPlayers.push_back(onDisc);
        }
    }
    // Must come before the clear: the players still valid here matched no on-disc name, and once
    // the bits are cleared they could not be told from empty records.
    for (int32_t k = 0; k < CPlayerManager::kCapacity; ++k)
        if (localPlayers.isValid(k))
            userPlayers.push_back(*localPlayers.getPlayer(k));
    localPlayers.clear();
    // Restored players carry their ids and addPlayer overwrites whatever is at that id, so they go
    // in before the user's players, who are given the lowest free ids.
    for (const CPlayer& player : restoredPlayers)
        localPlayers.addPlayer(player);
    for (CPlayer& player : userPlayers) {
        // The old id is kept because the map needs it as its key, while an id of -1 is what makes
        // addPlayer choose a free one.
        const int32_t k = player.id;
        player.id = CPlayer::INVALID_PLAYER_ID;
        player.onDiscId = CPlayer::NOT_SHIPPED_ON_DISC;
        player.clearFlag(CPlayer::kShippedWithGame);
        const int32_t added = localPlayers.addPlayer(player);
        // A player without room leaves the rosters (as an invalid id, dropped below).
        upgradeMapId(*map, k, added);
        if (added < 0)
            continue;
        player.getFullName(&fullName);
        log.line("added [%32s] to local player manager with id of [%d] and no link", fullName.c_str(), int(added));
    }
    for (int32_t id = 0; id < localClubs.getCapacity(); ++id) {
        CClub* club = localClubs.getClub(id);
        // Clubs taken over unchanged already list on-disc player ids. Remapping them would misread
        // those as old local ids: with 12 mapped to 1800, on-disc player 12 would turn into a
        // user's player.
        if (!club || std::find(restoredFromDefault.begin(), restoredFromDefault.end(), id) != restoredFromDefault.end())
            continue;
        // The order matters: ids are renamed first, then the invalid ones that the renaming
        // brought in leave the roster, and only then can lineups be checked for players who are
        // gone.
        club->remapPlayerIds(*map);
        club->removeDuplicateAndInvalidIdsFromRoster();
        club->deleteLineupsWithMissingPlayers();
    }
    log.line("upgrade complete");
}

void mergeClubsAndPlayersFromOnDisc(CClubManager& localClubs, CPlayerManager& localPlayers,
                                    const CClubManager& onDiscClubs, const CPlayerManager& onDiscPlayers)
{
    if (!localPlayers.hasTable() || !onDiscPlayers.hasTable())
        return;
    // One map serves all clubs, so a player on two rosters is added once and both copies point to
    // the same new id.
    auto map = std::make_unique<CPlayerIdMap>();
    for (int32_t i = 0; i < onDiscClubs.getCapacity(); ++i) {
        if (!onDiscClubs.isValid(i))
            continue;
        const int32_t id = localClubs.getNextClubId();
        // Clubs merged so far stay. Stopping before the roster is read means no players are added
        // for a club that has no place.
        if (id == CClubManager::CREATE_NEW_CLUB_ID)
            return;
        CClub copy = *onDiscClubs.getClub(i);
        copy.id = uint8_t(id);
        // Every roster id gets its new id first, then the roster follows the
        // map at once: replacing one id at a time could meet a new id that
        // equals an on-disc id still to come.
        for (int32_t p = 0; p < copy.playerCount(); ++p) {
            const int32_t player = copy.roster[p];
            if (map->find(player))
                continue;
            int32_t newId = CPlayer::INVALID_PLAYER_ID;
            if (onDiscPlayers.isValid(player)) {
                // Only the id is reset, so that a free one is chosen; the copy keeps its link and
                // flags. On-disc players on no roster are not brought over.
                CPlayer added = *onDiscPlayers.getPlayer(player);
                added.id = CPlayer::INVALID_PLAYER_ID;
                newId = localPlayers.addPlayer(added);
            }
            upgradeMapId(*map, player, newId);
        }
        copy.remapPlayerIds(*map);
        // Players that found no room (or no record) leave the roster.
        copy.removeDuplicateAndInvalidIdsFromRoster();
        copy.deleteLineupsWithMissingPlayers();
        localClubs.addClub(copy);
    }
}

namespace {

// Puts the whole list of changes into one map before any club is touched, so each roster is
// renamed in a single step and not once per change.
void upgradeRemapAllClubs(CClubManager& clubs, const std::vector<CPlayerManager::IdChange>& changes)
{
    auto map = std::make_unique<CPlayerIdMap>();
    for (const CPlayerManager::IdChange& change : changes)
        upgradeMapId(*map, change.from, change.to);
    for (int32_t id = 0; id < clubs.getCapacity(); ++id)
        if (CClub* club = clubs.getClub(id))
            club->remapPlayerIds(*map);
}

} // namespace

void fixupUserCreatedPlayerIdsInClubs(CClubManager& clubs, CPlayerManager& players)
{
    std::vector<CPlayerManager::IdChange> changes;
    // The players are renumbered here and the clubs only follow in the next call; in between,
    // rosters still hold the old ids.
    players.moveUnshippedPlayersOutOfReservedIds(&changes);
    upgradeRemapAllClubs(clubs, changes);
}

void fixupDefaultPlayerIdsInClubs(CClubManager& clubs, CPlayerManager& players)
{
    std::vector<CPlayerManager::IdChange> changes;
    // The same pairing as above: the list filled here is the only record of which ids moved, so it
    // has to reach the clubs before they are read again.
    players.compactLinkablePlayers(&changes);
    upgradeRemapAllClubs(clubs, changes);
}

// ---- Lua --------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterClubDataUpgrade, g_ClubDataUpgradeRegistration);

namespace {

// The reconciliation reads and writes player records: a table whose memory
// is given up has none.
void upgradeCheckPlayerTables(lua_State* L, const char* method, const CPlayerManager& a, const CPlayerManager& b)
{
    // The passes themselves return quietly when a table is absent. A script gets an error instead,
    // and as luaL_error does not return, the pass is not started.
    if (!a.hasTable() || !b.hasTable())
        luaL_error(L, "CClubManager.%s: a player manager's memory footprint is reduced", method);
}

void upgradeLuaFixup(CClubManager& clubs, lua_State* L, CPlayerManager& players, const CClubManager& onDiscClubs,
                     const CPlayerManager& onDiscPlayers)
{
    upgradeCheckPlayerTables(L, "fixupClubsAndPlayersFromOnDiscClubAndPlayerManagers", players, onDiscPlayers);
    // Takes the overload without a path, so a pass started from a script logs to the home folder.
    upgradeClubsAndPlayersFromOnDisc(clubs, players, onDiscClubs, onDiscPlayers);
}

void upgradeLuaMerge(CClubManager& clubs, lua_State* L, CPlayerManager& players, const CClubManager& onDiscClubs,
                     const CPlayerManager& onDiscPlayers)
{
    upgradeCheckPlayerTables(L, "addClubsAndPlayersFromOnDiscClubAndPlayerManagers", players, onDiscPlayers);
    mergeClubsAndPlayersFromOnDisc(clubs, players, onDiscClubs, onDiscPlayers);
}

void upgradeLuaUserIds(CClubManager& clubs, CPlayerManager& players) { fixupUserCreatedPlayerIdsInClubs(clubs, players); }
void upgradeLuaDefaultIds(CClubManager& clubs, CPlayerManager& players) { fixupDefaultPlayerIdsInClubs(clubs, players); }

} // namespace

void luaRegisterClubDataUpgrade(paLuaTableScope& scope)
{
    // Both classes are registered first: the block below adds to CClubManager, and its methods
    // take CPlayerManager arguments.
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    luaContinueClass<CClubManager>(scope)
        .method("fixupClubsAndPlayersFromOnDiscClubAndPlayerManagers", &upgradeLuaFixup)
        .method("addClubsAndPlayersFromOnDiscClubAndPlayerManagers", &upgradeLuaMerge)
        .method("fixupUserCreatedPlayerIds", &upgradeLuaUserIds)
        .method("fixupDefaultPlayerIds", &upgradeLuaDefaultIds);
}
