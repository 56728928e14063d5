#pragma once
// The sharing service's requests as the sharing lists use them: a task is
// sent when made and polled once a frame until complete; a completed list
// request answers the total that matches the search, how many entries its
// page holds, and each entry's listing. The requests that reach the service
// (HTTP and the reply's JSON) arrive with the online services; until then
// no CSharingRequests exists and a list asks for nothing but failures.
#include "engine/core/text/paString.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>

class CAuthToken;
class CSharingSearchCriteria;
class CStringVerification;
struct CClub;
struct CPlayer;

class CSharingTask {
public:
    CSharingTask() = default;
    virtual ~CSharingTask() = default;
    CSharingTask(const CSharingTask&) = delete;
    CSharingTask& operator=(const CSharingTask&) = delete;
    // Gives back the request; the task is deleted after.
    virtual void dispose() = 0;
    virtual bool isComplete() const = 0;
    virtual bool wasSuccessful() const = 0;
    // Reads the reply; false when it cannot be read.
    virtual bool parseResultBuffer() = 0;
};

// What every list entry carries: who shared it and who first made it, its
// ratings (stars; -1 none) and whether its name was checked and passed
// (both set when the service ran no check).
struct CSharingListing {
    int32_t submittedByUserId = 0;
    paString submittedByUserName;
    UserId submittedByUserNetworkId;
    int32_t originalAuthorId = 0;
    paString originalAuthorName;
    UserId originalAuthorNetworkId;
    float ratingAverage = -1.0f;
    float ratingByUser = -1.0f;
    uint8_t nameChecked = 1, nameAccepted = 1;
};

// One shared team as a list page gives it.
struct CSharingTeamListing : CSharingListing {
    int32_t teamId = 0;
    uint16_t teamOnDiscId = 0xFFFF;
    paString teamName;
    int32_t teamEra = -1;
    uint8_t clubCensorRan = 1, clubCensorPassed = 1;
};

// One shared player as a list page or a player-info reply gives it.
struct CSharingPlayerListing : CSharingListing {
    int32_t playerId = 0;
    uint16_t playerOnDiscId = 0xFFFF;
    paString playerName;
    int32_t playerAge = 21;
    uint8_t censorHasBeenRun = 1, censorWasSuccessful = 1;
};

// A request whose reply is a page of entries.
class CSharingListTask : public CSharingTask {
public:
    // The entries that match the search (list requests only).
    virtual int32_t getTotalNumberMatchingCriteria() const = 0;
    virtual int32_t getNumberGotten() const = 0;
};

class CSharingTeamGetList : public CSharingListTask {
public:
    // Entry n of the page (0-based, below getNumberGotten).
    virtual void fillItem(int32_t n, CSharingTeamListing* out) const = 0;
};

// "listPlayers", and the player-info request, whose reply is a batch.
class CSharingPlayerGetList : public CSharingListTask {
public:
    virtual void fillItem(int32_t n, CSharingPlayerListing* out) const = 0;
};

// A finished player-info request: a batch of players.
class CSharingPlayerGetInfo : public CSharingTask {
public:
    virtual int32_t getNumberGotten() const = 0;
    virtual void fillItem(int32_t n, CSharingPlayerListing* out) const = 0;
};

// "getTeam": one shared team's record.
class CSharingTeamGetOne : public CSharingTask {
public:
    // Fills the club from the reply's record and sharing fields and writes
    // the service's censorship flags (both set when it ran none); with
    // censor set a failed censorship censors the club. False when the
    // record cannot be read.
    virtual bool fillClub(CClub* club, bool censor, uint8_t* censorRan, uint8_t* censorPassed) = 0;
};

// "getPlayer": one shared player's record.
class CSharingPlayerGetOne : public CSharingTask {
public:
    // As fillClub, for a player.
    virtual bool fillPlayerInfo(CPlayer* player, bool censor, uint8_t* censorRan, uint8_t* censorPassed) = 0;
};

// Makes the requests; each is sent at once and owned by the caller.
class CSharingRequests {
public:
    virtual ~CSharingRequests() = default;
    // session may be null.
    virtual CSharingTeamGetList* listTeams(const CAuthToken* token, const char* session, int32_t start,
                                           int32_t limit, const CSharingSearchCriteria& criteria,
                                           bool includeData) = 0;
    virtual CSharingPlayerGetList* listPlayers(const CAuthToken* token, const char* session, int32_t start,
                                               int32_t limit, const CSharingSearchCriteria& criteria) = 0;
    virtual CSharingTeamGetOne* getTeam(const CAuthToken* token, const char* session, int32_t teamId) = 0;
    virtual CSharingPlayerGetOne* getPlayer(const CAuthToken* token, const char* session, int32_t playerId) = 0;
    // Reports the outcome of our own check of a shared record's texts
    // ("updateTeamCensoring" / "updatePlayerCensoring"); nothing to read back.
    virtual CSharingTask* updateTeamCensoring(const CAuthToken* token, int32_t sharingId, bool censorRan,
                                              bool censorPassed) = 0;
    virtual CSharingTask* updatePlayerCensoring(const CAuthToken* token, int32_t sharingId, bool censorRan,
                                                bool censorPassed) = 0;
    // A check of texts for online use, not yet begun.
    virtual CStringVerification* verifyStrings(const CAuthToken* token) = 0;
};
