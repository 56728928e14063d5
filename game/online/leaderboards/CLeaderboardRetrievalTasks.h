#pragma once
// The three ways the leaderboards fetch rows of one board, each a task that
// ends with a multi-board request holding (at most) one region of rows:
// the top of the board, a page around the local user's own rank, and the
// entries of the user's friends and the user.
#include "engine/core/tasks/CTask.h"
#include "game/online/CLeaderboardData.h"
#include "game/online/steam/CSteamLeaderboardTasks.h"

#include <cstdint>
#include <memory>

class CFriendsListManager;
class CFriendsListQuery;

class CLeaderboardRetrievalTask : public CTask {
public:
    ~CLeaderboardRetrievalTask() override;
    void update(float seconds) override;
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return m_error; }
    bool cancel() override;
    // What the fetch filled; null before the fetch started.
    const CLeaderboardRetrieveMultipleStatsRequest* request() const { return m_request.get(); }

protected:
    explicit CLeaderboardRetrievalTask(const paLeaderboardDefinition* definition) : m_definition(definition) {}
    // Starts a by-rank fetch of one board.
    void fetchByRank(int64_t startRank, int32_t count);
    // Starts a fetch of the listed users' entries.
    void fetchByUsers(const UserId* users, int32_t count);
    void finish(ETaskStatus status, CPANetErrorInfo error)
    {
        m_status = status;
        m_error = error;
    }
    // The step before the fetch, for tasks that have one.
    virtual void updateFirstStep(float) {}
    bool fetching() const { return m_sequence != nullptr; }

    const paLeaderboardDefinition* m_definition;
    ETaskStatus m_status = kTaskBusy;
    CPANetErrorInfo m_error;

private:
    void startSequence();

    std::unique_ptr<CLeaderboardRetrieveMultipleStatsRequest> m_request;
    CSteamLeaderboardSequenceTask* m_sequence = nullptr;
};

class CLeaderboardTopTask final : public CLeaderboardRetrievalTask {
public:
    // Ranks offset + 1 (at least 1) onwards.
    CLeaderboardTopTask(const paLeaderboardDefinition* definition, int32_t offset, int32_t count);
};

class CLeaderboardAroundUserTask final : public CLeaderboardRetrievalTask {
public:
    CLeaderboardAroundUserTask(const paLeaderboardDefinition* definition, int32_t controller, int32_t offset,
                               int32_t count);
    ~CLeaderboardAroundUserTask() override;
    bool cancel() override;

    // The first rank of the page around a user (rank -1: no entry).
    static int64_t pageStart(int64_t userRank, int32_t offset, int32_t count);

private:
    void updateFirstStep(float seconds) override;

    int32_t m_offset;
    int32_t m_count;
    CLeaderboardData m_own;
    CSteamLeaderboardUserTask* m_user = nullptr;
};

class CLeaderboardFriendsTask final : public CLeaderboardRetrievalTask {
public:
    CLeaderboardFriendsTask(const paLeaderboardDefinition* definition, CFriendsListManager* friends);
    ~CLeaderboardFriendsTask() override;
    bool cancel() override;

private:
    void updateFirstStep(float seconds) override;

    CFriendsListQuery* m_query = nullptr;
};
