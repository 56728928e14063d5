/*
 * Turns each call of the request interface into a newly allocated task for teams, players or text
 * checks. The sharing tasks receive the caller's token and the one handler kept by this object,
 * and their constructors start the request. Nothing is stored here, so calls do not affect one
 * another and the returned pointer is the only hold on the task.
 */
#include "game/online/requests/CSharingServiceRequests.h"

#include "game/online/CStringVerification.h"
#include "game/online/requests/CSharingPlayerRequests.h"
#include "game/online/requests/CSharingTeamRequests.h"

// The caller receives a plain pointer from new and has to see to its deletion; the same holds for
// every call below.
CSharingTeamGetList* CSharingServiceRequests::listTeams(const CAuthToken* token, const char* session, int32_t start,
                                                        int32_t limit, const CSharingSearchCriteria& criteria,
                                                        bool includeData)
{
    return new CSharingTeamGetList(token, m_handler, session, start, limit, criteria, includeData);
}

CSharingPlayerGetList* CSharingServiceRequests::listPlayers(const CAuthToken* token, const char* session,
                                                            int32_t start, int32_t limit,
                                                            const CSharingSearchCriteria& criteria)
{
    return new CSharingPlayerGetList(token, m_handler, session, start, limit, criteria);
}

CSharingTeamGetOne* CSharingServiceRequests::getTeam(const CAuthToken* token, const char* session, int32_t teamId)
{
    return new CSharingTeamGetOne(token, m_handler, session, teamId);
}

// The session may be null, in which case the request goes out without one.
CSharingPlayerGetOne* CSharingServiceRequests::getPlayer(const CAuthToken* token, const char* session,
                                                         int32_t playerId)
{
    return new CSharingPlayerGetOne(token, m_handler, session, playerId);
}

CSharingTask* CSharingServiceRequests::updateTeamCensoring(const CAuthToken* token, int32_t sharingId,
                                                           bool censorRan, bool censorPassed)
{
    return new CSharingTeamUpdateCensoring(token, m_handler, sharingId, censorRan, censorPassed);
}

// Returned as the base type, so a caller can follow the request but has no reader special to it.
// The sharing id is sent as the player's id.
CSharingTask* CSharingServiceRequests::updatePlayerCensoring(const CAuthToken* token, int32_t sharingId,
                                                             bool censorRan, bool censorPassed)
{
    return new CSharingPlayerUpdateCensoring(token, m_handler, sharingId, censorRan, censorPassed);
}

// The one call that does not pass the handler on: the verification is built from the token alone.
CStringVerification* CSharingServiceRequests::verifyStrings(const CAuthToken* token)
{
    return new CStringVerification(token);
}
