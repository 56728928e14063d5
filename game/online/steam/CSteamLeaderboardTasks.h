#pragma once
// Leaderboard work as Steam calls, each a task the owner updates every frame:
// reporting one user's values as a score with details, reading one user's
// entry back, and downloading pages of entries (by global rank or for a list
// of users) for several boards in a row into a request's row block.
#include "engine/core/tasks/CTask.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/CLeaderboardData.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/leaderboards.h"

#include <cstdint>
#include <memory>
#include <vector>

// The Steam failure codes of these tasks: the board was not found (or the
// find failed), the upload or download failed.
constexpr uint32_t kLeaderboardNotFound = uint32_t(-1);
constexpr uint32_t kLeaderboardTransferFailed = uint32_t(-2);

class CSteamLeaderboardSequenceTask;

// A leaderboard definition scripts own, watched: null once it was disposed
// or collected, so a task or request still holding it never reads it after.
// Copies watch the same definition.
class paWatchedLeaderboardDefinition {
public:
    paWatchedLeaderboardDefinition(const paLeaderboardDefinition* definition = nullptr)
    {
        m_definition.reset(definition);
    }
    paWatchedLeaderboardDefinition(const paWatchedLeaderboardDefinition& other) { m_definition.reset(other.get()); }
    paWatchedLeaderboardDefinition& operator=(const paWatchedLeaderboardDefinition& other)
    {
        m_definition.reset(other.get());
        return *this;
    }
    const paLeaderboardDefinition* get() const { return m_definition.get(); }
    operator const paLeaderboardDefinition*() const { return get(); }

private:
    paLuaWatched<const paLeaderboardDefinition> m_definition;
};

// What a multi-board download fills: per board a result region of rows.
class CLeaderboardRetrieveMultipleStatsRequest {
public:
    CLeaderboardRetrieveMultipleStatsRequest() = default;
    CLeaderboardRetrieveMultipleStatsRequest(const CLeaderboardRetrieveMultipleStatsRequest&) = default;
    CLeaderboardRetrieveMultipleStatsRequest& operator=(const CLeaderboardRetrieveMultipleStatsRequest&) = default;
    // A sequence still filling the request stops first.
    ~CLeaderboardRetrieveMultipleStatsRequest();

    // Row layout: rank (int32) at 0, the UserId's 36 bytes and valid flag at
    // 4-40, the persona name's first 16 bytes at 41-56, the values from 64.
    static constexpr int32_t kRowHeader = 64;
    static constexpr int32_t kRankOffset = 0;
    static constexpr int32_t kUserOffset = 4;
    static constexpr int32_t kNameOffset = 41;
    static constexpr int32_t kNameBytes = 16;
    // What a request may reserve, so a script's sizes never reach the heap's limits.
    static constexpr int64_t kMaxRowBytes = int64_t(16) << 20;

    struct Board {
        paWatchedLeaderboardDefinition definition;
        int32_t dataSize;
    };
    struct Region {
        paWatchedLeaderboardDefinition definition;
        int32_t dataSize;
        int32_t rowCount;
        size_t start;
        size_t end;
    };

    static CLeaderboardRetrieveMultipleStatsRequest byRank(int32_t startRank, int32_t count);
    static CLeaderboardRetrieveMultipleStatsRequest byUserIds();

    void addLeaderboard(const paLeaderboardDefinition* definition, int32_t dataSize);
    void addUserId(const UserId& user) { userIds.push_back(user); }
    // Sizes the zero-filled row block from the request as it stands; false
    // when it would exceed kMaxRowBytes.
    bool allocateRows();
    void dispose();

    int32_t rowSize(int32_t board) const { return kRowHeader + leaderboards[size_t(board)].dataSize; }
    // Row `row` of region `region`, or null outside them.
    const uint8_t* rowAt(int32_t region, int32_t row) const;
    // Copies a row's values into data (initialised for the region's definition).
    static void readRow(const uint8_t* row, UserId* user, paString* name, int64_t* rank);

    std::vector<Board> leaderboards;
    std::vector<UserId> userIds;
    std::vector<Region> results;
    std::vector<uint8_t> rows;
    bool byUsers = false;
    int32_t count = 0;
    int32_t startRank = 1;

    // The sequence filling this request (not copied with it).
    struct RunnerLink {
        CSteamLeaderboardSequenceTask* task = nullptr;
        RunnerLink() = default;
        RunnerLink(const RunnerLink&) {}
        RunnerLink& operator=(const RunnerLink&) { return *this; }
    } runner;
};

// The three board tasks that talk to Steam end in error the same way.
class CSteamLeaderboardTask : public CTask {
public:
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return m_error; }

protected:
    // Ends the task in error with Steam's answer as the native code.
    void fail(uint32_t native);

    ETaskStatus m_status = kTaskBusy;
    CPANetErrorInfo m_error;
};

class CSteamLeaderboardReportTask final : public CSteamLeaderboardTask {
public:
    CSteamLeaderboardReportTask(const paLeaderboardDefinition* definition, const CLeaderboardData& data);
    void update(float) override {}
    bool cancel() override;

    int32_t score() const { return m_score; }
    const std::vector<int32_t>& details() const { return m_details; }

private:
    void onFind(const plat::steam::LeaderboardFindResultPayload& result, bool ioFailure);
    void onUpload(const plat::steam::LeaderboardScoreUploadedPayload& result, bool ioFailure);

    plat::steam::PendingCall<CSteamLeaderboardReportTask, plat::steam::LeaderboardFindResultPayload> m_find;
    plat::steam::PendingCall<CSteamLeaderboardReportTask, plat::steam::LeaderboardScoreUploadedPayload> m_upload;
    std::vector<int32_t> m_details;
    int32_t m_score = -1;
};

class CSteamLeaderboardUserTask final : public CSteamLeaderboardTask {
public:
    // data: written on success; the task stops writing once it has ended.
    CSteamLeaderboardUserTask(const UserId& user, const paLeaderboardDefinition* definition, CLeaderboardData* data);
    void update(float) override {}
    bool cancel() override;

    bool hasData() const { return m_status == kTaskSuccess && m_found; }
    int64_t rank() const { return hasData() ? m_rank : -1; }

private:
    void onFind(const plat::steam::LeaderboardFindResultPayload& result, bool ioFailure);
    void onDownload(const plat::steam::LeaderboardScoresDownloadedPayload& result, bool ioFailure);

    paLuaWatched<CLeaderboardData> m_data;
    paLuaWatched<const paLeaderboardDefinition> m_definition;
    uint64_t m_steamId;
    bool m_found = false;
    int64_t m_rank = -1;
    plat::steam::PendingCall<CSteamLeaderboardUserTask, plat::steam::LeaderboardFindResultPayload> m_find;
    plat::steam::PendingCall<CSteamLeaderboardUserTask, plat::steam::LeaderboardScoresDownloadedPayload> m_download;
};

// One board of a multi-board request.
class CSteamLeaderboardDownloadTask final : public CSteamLeaderboardTask {
public:
    CSteamLeaderboardDownloadTask(CLeaderboardRetrieveMultipleStatsRequest* request, int32_t board);
    void update(float) override {}
    bool cancel() override;
    bool hasData() const { return m_hasData; }

private:
    void onFind(const plat::steam::LeaderboardFindResultPayload& result, bool ioFailure);
    void onDownload(const plat::steam::LeaderboardScoresDownloadedPayload& result, bool ioFailure);

    CLeaderboardRetrieveMultipleStatsRequest* m_request;
    int32_t m_board;
    bool m_hasData = false;
    std::vector<uint64_t> m_steamIds;
    plat::steam::PendingCall<CSteamLeaderboardDownloadTask, plat::steam::LeaderboardFindResultPayload> m_find;
    plat::steam::PendingCall<CSteamLeaderboardDownloadTask, plat::steam::LeaderboardScoresDownloadedPayload> m_download;
};

class CSteamLeaderboardSequenceTask final : public CTask {
public:
    // The request must outlive the task; its row block is sized now.
    explicit CSteamLeaderboardSequenceTask(CLeaderboardRetrieveMultipleStatsRequest* request);
    ~CSteamLeaderboardSequenceTask() override;
    void update(float seconds) override;
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return m_error; }
    bool cancel() override;
    // The request is going: what still runs stops and the task ends with an error.
    void requestGone();

private:
    void advance();

    int32_t m_index = -1;
    CSteamLeaderboardDownloadTask* m_current = nullptr;
    CLeaderboardRetrieveMultipleStatsRequest* m_request;
    ETaskStatus m_status = kTaskBusy;
    CPANetErrorInfo m_error;
};

// ---- The scripts' job classes: each holds the task it started.

class CLeaderboardReportStatsJob : public CTask {
public:
    void update(float) override {}
    ETaskStatus getStatus() override { return kTaskIdle; }
    CPANetErrorInfo getLastError() override { return {}; }
};

class CLeaderboardRetrieveStatsJob final : public CTask {
public:
    CLeaderboardRetrieveStatsJob() = default;
    explicit CLeaderboardRetrieveStatsJob(std::shared_ptr<CSteamLeaderboardUserTask> task) : m_task(std::move(task)) {}
    void update(float seconds) override;
    ETaskStatus getStatus() override;
    CPANetErrorInfo getLastError() override;
    bool cancel() override;
    bool hasData() const { return m_task && m_task->hasData(); }

private:
    std::shared_ptr<CSteamLeaderboardUserTask> m_task;
};

class CLeaderboardRetrieveMultipleStatsJob final : public CTask {
public:
    CLeaderboardRetrieveMultipleStatsJob() = default;
    CLeaderboardRetrieveMultipleStatsJob(std::shared_ptr<CSteamLeaderboardSequenceTask> task,
                                         CLeaderboardRetrieveMultipleStatsRequest* request)
        : m_task(std::move(task)), m_request(request)
    {
    }
    CLeaderboardRetrieveMultipleStatsJob(const CLeaderboardRetrieveMultipleStatsJob& other)
        : CTask(), m_task(other.m_task), m_request(other.m_request.get())
    {
    }
    CLeaderboardRetrieveMultipleStatsJob& operator=(const CLeaderboardRetrieveMultipleStatsJob&) = delete;
    void update(float seconds) override;
    ETaskStatus getStatus() override;
    CPANetErrorInfo getLastError() override;
    bool cancel() override;

private:
    std::shared_ptr<CSteamLeaderboardSequenceTask> m_task;
    // The script's request: a task whose request was disposed or collected
    // ends with an error instead of writing into it.
    paLuaWatched<CLeaderboardRetrieveMultipleStatsRequest> m_request;
};

class CLeaderboardFlushStatsJob final : public CTask {
public:
    void update(float) override {}
    ETaskStatus getStatus() override { return kTaskSuccess; }
    CPANetErrorInfo getLastError() override { return {}; }
    bool cancel() override { return true; }
};

PA_LUA_CLASS(CLeaderboardRetrieveMultipleStatsRequest, g_CLeaderboardRetrieveMultipleStatsRequestClassInfo);
PA_LUA_CLASS(CLeaderboardReportStatsJob, g_CLeaderboardReportStatsJobClassInfo);
PA_LUA_CLASS(CLeaderboardRetrieveStatsJob, g_CLeaderboardRetrieveStatsJobClassInfo);
PA_LUA_CLASS(CLeaderboardRetrieveMultipleStatsJob, g_CLeaderboardRetrieveMultipleStatsJobClassInfo);
PA_LUA_CLASS(CLeaderboardFlushStatsJob, g_CLeaderboardFlushStatsJobClassInfo);
extern int32_t g_CSteamLeaderboardTasksRegistration;
// The request (createByRank, createByUserIds, addLeaderboard, addUserId,
// resultLeaderboardCount, getResultLeaderboardByIndex,
// getResultUserCountForLeaderboardIndex, getResultUser, dispose) and the job
// classes (kick; hasData).
void luaRegisterCSteamLeaderboardTasks(paLuaTableScope& scope);
