#pragma once
// The sharing requests as the sharing service answers them: each call makes
// the team or player task of that name, sent at once through the handler.
#include "game/online/sharing/CSharingTasks.h"

class CSharingServiceRequests final : public CSharingRequests {
public:
    explicit CSharingServiceRequests(CHTTPRequestHandler* handler) : m_handler(handler) {}

    CSharingTeamGetList* listTeams(const CAuthToken* token, const char* session, int32_t start, int32_t limit,
                                   const CSharingSearchCriteria& criteria, bool includeData) override;
    CSharingPlayerGetList* listPlayers(const CAuthToken* token, const char* session, int32_t start, int32_t limit,
                                       const CSharingSearchCriteria& criteria) override;
    CSharingTeamGetOne* getTeam(const CAuthToken* token, const char* session, int32_t teamId) override;
    CSharingPlayerGetOne* getPlayer(const CAuthToken* token, const char* session, int32_t playerId) override;
    CSharingTask* updateTeamCensoring(const CAuthToken* token, int32_t sharingId, bool censorRan,
                                      bool censorPassed) override;
    CSharingTask* updatePlayerCensoring(const CAuthToken* token, int32_t sharingId, bool censorRan,
                                        bool censorPassed) override;
    CStringVerification* verifyStrings(const CAuthToken* token) override;

private:
    CHTTPRequestHandler* m_handler; // lifetime: the caller's, outlives every request made here
};
