#pragma once
// The scripts' leaderboard front end: the game's seven board definitions,
// queues of score reports and score retrievals run one of each kind at a
// time through the Steam leaderboard tasks, result tables sorted by rank,
// and a cache of the newest 200 retrieved rows. The network service owns it
// and calls update every frame.
#include "engine/core/tasks/CTask.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/CLeaderboardData.h"
#include "game/online/CLeaderboardRow.h"
#include "game/online/leaderboards/paLeaderboardDefinition.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CFriendsListManager;
class CLeaderboardService;
class CSessionConnector;
class PANetSessionCallScheduler;

enum ELeaderboard : int32_t {
    LEADERBOARD_EXPERIENCE = 0,
    LEADERBOARD_ONLINET20 = 1,
    LEADERBOARD_ONLINELISTA = 2,
    LEADERBOARD_ONLINEFIRSTCLASS = 3,
    LEADERBOARD_ONLINECUSTOM = 4,
    LEADERBOARD_ONLINETOTAL = 5,
    LEADERBOARD_CAREER = 6,
    LEADERBOARD_COUNT = 7,
};

enum ELeaderboardFilter : int32_t { FILTER_TOP = 0, FILTER_USER = 1, FILTER_FRIENDS = 2, FILTER_COUNT = 3 };

// Rows a script asks a retrieval to fill, kept sorted by rank.
class CLeaderboardResultTable {
public:
    explicit CLeaderboardResultTable(int32_t capacity = 0) : m_capacity(capacity > 0 ? capacity : 0) {}
    int32_t numResults() const { return int32_t(m_rows.size()); }
    int32_t getCapacity() const { return m_capacity; }
    // Null outside 0..numResults-1.
    const CLeaderboardRow* at(int32_t index) const
    {
        return index >= 0 && index < numResults() ? &m_rows[size_t(index)] : nullptr;
    }
    void clear() { m_rows.clear(); }
    void reserve(int32_t n)
    {
        if (n > m_capacity)
            m_capacity = n;
    }
    // After the last row of lower rank: rows of equal rank already there stay first.
    void insertByRank(const CLeaderboardRow& row);

private:
    std::vector<CLeaderboardRow> m_rows;
    int32_t m_capacity;
};

// The task reportScore and retrieveScores answer: busy until the request
// completes, then its final status. Copies share one state; the queue drops
// a request whose result nobody holds any more or that was cancelled.
class CLeaderboardPendingResult final : public CTask {
public:
    struct State {
        ETaskStatus status = kTaskBusy;
        CPANetErrorInfo error;
        bool attached = true;
    };

    CLeaderboardPendingResult() = default;
    explicit CLeaderboardPendingResult(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void update(float) override {}
    ETaskStatus getStatus() override { return m_state ? m_state->status : kTaskIdle; }
    CPANetErrorInfo getLastError() override { return m_state ? m_state->error : CPANetErrorInfo(); }
    // Detaches it from its request; the status stays as it is.
    bool cancel() override
    {
        if (m_state)
            m_state->attached = false;
        return true;
    }

private:
    std::shared_ptr<State> m_state;
};

class CLeaderboards {
public:
    static constexpr int32_t kMaxReports = 28;
    static constexpr int32_t kMaxRetrievals = 21;
    static constexpr int32_t kCacheRows = 200;

    CLeaderboards(CLeaderboardService* service, CFriendsListManager* friendsList, CSessionConnector* sessions,
                  PANetSessionCallScheduler* callScheduler);
    CLeaderboards(const CLeaderboards&) = delete;
    CLeaderboards& operator=(const CLeaderboards&) = delete;
    // Ends every queued request; results keep their last status.
    ~CLeaderboards();

    // Once per frame.
    void update(float seconds);

    // Null outside the seven boards.
    const paLeaderboardDefinition* getLeaderboardDefinition(int32_t board) const;
    CLeaderboardPendingResult reportScore(int32_t sessionHandleId, const UserId& user, const CLeaderboardData& data);
    // controller: 0-based; the table is cleared now and filled on success.
    CLeaderboardPendingResult retrieveScores(int32_t board, int32_t filter, int32_t controller, int32_t offset,
                                             CLeaderboardResultTable* table, int32_t count);
    bool jobInProgress() const { return !m_reports.empty() || !m_retrievals.empty(); }
    void clearCache();

    int32_t cacheCount() const { return int32_t(m_cache.size()); }
    const CLeaderboardRow* cacheRow(int32_t index) const
    {
        return index >= 0 && index < cacheCount() ? m_cache[size_t(index)] : nullptr;
    }
    CLeaderboardService* service() const { return m_service; }
    PANetSessionCallScheduler* callScheduler() const { return m_callScheduler; }
    int32_t poolUsed() const { return m_poolUsed; }
    int32_t poolPeak() const { return m_poolPeak; }
    int32_t queuedReports() const { return int32_t(m_reports.size()); }
    int32_t queuedRetrievals() const { return int32_t(m_retrievals.size()); }

private:
    struct Report;
    struct Retrieval;

    bool updateRetrievalHead(float seconds);
    bool updateReportHead(float seconds);
    CTask* makeRetrievalTask(Retrieval& r);
    void fillTable(Retrieval& r, CTask* task);
    CLeaderboardRow* takeRow();
    void giveRow(CLeaderboardRow* row);

    CLeaderboardService* m_service;             // lifetime: the network service's, which owns this
    CFriendsListManager* m_friendsList;         // lifetime: the network service's, which owns this
    CSessionConnector* m_sessions;              // lifetime: the network service's, which owns this
    PANetSessionCallScheduler* m_callScheduler; // lifetime: the network service's; kept, not used on Steam
    std::unique_ptr<paLeaderboardDefinition> m_definitions[LEADERBOARD_COUNT];
    int32_t m_nextSequence = 1;
    std::deque<std::unique_ptr<Report>> m_reports;
    std::deque<std::unique_ptr<Retrieval>> m_retrievals;
    std::vector<CLeaderboardRow*> m_cache; // lifetime: records of m_pool, owned here
    // "LeaderboardsResultsPool": fixed records and their free list.
    std::unique_ptr<CLeaderboardRow[]> m_pool;
    std::vector<CLeaderboardRow*> m_free; // lifetime: records of m_pool, owned here
    int32_t m_poolUsed = 0;
    int32_t m_poolPeak = 0;
};

PA_LUA_VALUE_CLASS(ELeaderboard, g_ELeaderboardClassInfo);
PA_LUA_VALUE_CLASS(ELeaderboardFilter, g_ELeaderboardFilterClassInfo);
PA_LUA_CLASS(CLeaderboardResultTable, g_CLeaderboardResultTableClassInfo);
PA_LUA_CLASS(CLeaderboardPendingResult, g_CLeaderboardPendingResultClassInfo);
PA_LUA_CLASS(CLeaderboards, g_CLeaderboardsClassInfo);
extern int32_t g_CLeaderboardsRegistration;
// The enums ELeaderboard and ELeaderboardFilter; "CLeaderboardResultTable"
// (capacity): numResults, getResult (1-based), getCapacity;
// "CLeaderboardPendingResult" (base CTask); "CLeaderboards":
// getLeaderboardDefinition, reportScore, retrieveScores, jobInProgress,
// clearCache.
void luaRegisterCLeaderboards(paLuaTableScope& scope);
