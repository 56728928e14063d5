/*
 * Copies a club and its roster players into another pair of managers, adding the players first
 * under fresh ids and storing the club last, once its roster holds those ids.
 */
#include "game/metagame/playermanager/paClubCopy.h"

#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/playermanager/CPlayerManager.h"

namespace {
// Above every player id, so a renamed id is never mistaken for an old one.
constexpr int32_t kRenameOffset = 51234;
} // namespace

CClub* paCopyClubWithPlayers(const CClub& source, const CPlayerManager& masterPlayers, CClubManager& clubs,
                             CPlayerManager& players)
{
    const int32_t newId = clubs.getNextClubId();
    if (newId == CClubManager::CREATE_NEW_CLUB_ID)
        return nullptr;
    CClub copy = source;
    copy.id = uint8_t(newId);
    const int32_t count = copy.playerCount();
    for (int32_t k = 0; k < count; ++k) {
        const int32_t oldId = copy.roster[k];
        int32_t added = CPlayer::INVALID_PLAYER_ID;
        if (const CPlayer* player = masterPlayers.isValid(oldId) ? masterPlayers.getPlayer(oldId) : nullptr) {
            CPlayer p = *player;
            p.id = CPlayer::INVALID_PLAYER_ID;
            if (!player->testFlag(CPlayer::kShippedWithGame) && player->onDiscId == oldId)
                p.setFlag(CPlayer::kShippedWithGame);
            added = players.addPlayer(p);
        }
        // Old id 1805 added as 1800 reads 53034 until the second loop takes the offset off again;
        // a player that was not added goes through 51233 back to -1.
        copy.replacePlayer(oldId, added + kRenameOffset);
    }
    for (int32_t k = 0; k < count; ++k)
        copy.replacePlayer(copy.roster[k], copy.roster[k] - kRenameOffset);
    return clubs.addClub(copy);
}
