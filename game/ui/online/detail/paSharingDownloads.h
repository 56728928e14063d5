#pragma once
// The sharing lists' downloads of the highlighted rows' records and the
// checks of user texts: what one update hands the rows, the checks' common
// step (six running at most per update), the censoring reports a row keeps
// until the service has them, and a downloaded player with its check (the
// team list's captain, the player list's player).
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/players/CPlayer.h"
#include "game/online/requests/CSharingPlayerRequests.h"
#include "game/online/requests/CSharingTeamRequests.h"
#include "game/online/sharing/CSharingTasks.h"
#include "game/online/CStringVerification.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAuthToken;

// A request is given back before it goes.
struct paSharingTaskDisposer {
    void operator()(CSharingTask* task) const;
};
template <class T>
using paSharingTaskPtr = std::unique_ptr<T, paSharingTaskDisposer>;
using paSharingTaskList = std::vector<paSharingTaskPtr<CSharingTask>>;

// A downloaded record's scripts' views go with it.
struct paSharedRecordDeleter {
    void operator()(CClub* club) const;
    void operator()(CPlayer* player) const;
};
using paSharedClubPtr = std::unique_ptr<CClub, paSharedRecordDeleter>;
using paSharedPlayerPtr = std::unique_ptr<CPlayer, paSharedRecordDeleter>;

// One updateGetTasks call as the rows see it.
struct paSharingCall {
    CSharingRequests* requests = nullptr; // lifetime: the list's, while set; null makes no request
    const CAuthToken* token = nullptr;
    const char* session = nullptr;
    float dt = 0.0f;
    int32_t runningChecks = 0; // shared by every row of the call

    static constexpr int32_t kMaxRunningChecks = 6;

    // Advances a check of texts while `done` is clear: starts it (given its
    // strings by `addStrings`) when none runs and fewer than six do, steps
    // it, and at a final state sets `done` and `passed` (passed with nothing
    // invalid) and deletes it. True when it finished now.
    template <class AddStrings>
    bool stepCheck(std::unique_ptr<CStringVerification>& check, uint8_t& done, uint8_t& passed,
                   const AddStrings& addStrings)
    {
        if (done)
            return false;
        if (!check) {
            if (runningChecks >= kMaxRunningChecks)
                return false;
            check = newCheck();
            addStrings(*check);
            check->beginValidation();
        }
        return advance(check, done, passed);
    }

private:
    std::unique_ptr<CStringVerification> newCheck() const;
    bool advance(std::unique_ptr<CStringVerification>& check, uint8_t& done, uint8_t& passed);
};

// Gives back the finished reports, newest first.
void pruneFinishedTasks(paSharingTaskList& tasks);

// The request that reports a record's check to the service.
using paSharingReport = CSharingTask* (CSharingRequests::*)(const CAuthToken* token, int32_t sharingId,
                                                             bool censorRan, bool censorPassed);

// A fetched record's check: a finished one marks the record, censors it
// when it failed and reports the outcome (kept in `reports` until done).
template <class Record>
void checkSharedRecord(paSharingCall& call, Record* record, std::unique_ptr<CStringVerification>& check,
                       uint8_t& censorRan, uint8_t& censorPassed, paSharingTaskList& reports, paSharingReport report)
{
    if (record && call.stepCheck(check, censorRan, censorPassed, [record](CStringVerification& strings) {
            record->addStringsToBeVerified(&strings);
        })) {
        record->setStringsValidForOnline(censorPassed != 0);
        if (!record->getStringsValidForOnline())
            record->censor();
        if (call.requests)
            if (CSharingTask* task = (call.requests->*report)(call.token, record->sharing.sharingId, censorRan != 0,
                                                              censorPassed != 0))
                reports.emplace_back(task);
    }
    pruneFinishedTasks(reports);
}

// A shared player fetched for a row: the download, the record, its check
// and the reports of that check. The row keeps the check's flags.
struct paSharedPlayerRecord {
    paSharedPlayerPtr player;
    std::unique_ptr<CStringVerification> check;
    paSharingTaskPtr<CSharingPlayerGetOne> task;
    paSharingTaskList censorTasks;

    // Takes a finished download: a new player filled (censoring on) when it
    // succeeded, which gives true. The task goes either way.
    bool takeDownload(uint8_t* censorRan, uint8_t* censorPassed);
    // Asks for the player of that id unless one is held or coming.
    void request(paSharingCall& call, int32_t playerId);
    void runCheck(paSharingCall& call, uint8_t& censorRan, uint8_t& censorPassed)
    {
        checkSharedRecord(call, player.get(), check, censorRan, censorPassed, censorTasks,
                          &CSharingRequests::updatePlayerCensoring);
    }
    bool heldOrComing() const { return player || task; }
    // A script's record: a copy of it, or none.
    void setPlayer(const CPlayer* from);
    void clear();
};

// A script's club for a row: a copy of it, or none.
void setSharedClub(paSharedClubPtr& club, const CClub* from);
