#include "engine/panet/connector/CSessionSettings.h"

#include <cstring>

CSessionSettings makeSessionSettings(const CSessionMember& member, const CSessionMatchingInfo& matchingInfo)
{
    // The record goes on the wire as its bytes: the matching info's tail
    // padding must be zero, not whatever the caller's copy held, so fields
    // are copied one by one into a zeroed record.
    CSessionSettings settings;
    std::memset(static_cast<void*>(&settings), 0, sizeof settings);
    std::memcpy(settings.name, member.name, sizeof settings.name);
    settings.name[sizeof settings.name - 1] = 0;
    CSessionMatchingInfo& info = settings.matchingInfo;
    std::memcpy(info.matchType, matchingInfo.matchType, sizeof info.matchType);
    info.weatherType = matchingInfo.weatherType;
    info.tournamentId = matchingInfo.tournamentId;
    info.tournamentRank = matchingInfo.tournamentRank;
    info.ranked = matchingInfo.ranked;
    info.isTournament = matchingInfo.isTournament;
    return settings;
}
