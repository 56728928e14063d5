/*
 * Queues score reports and score retrievals, and hands the caller a pending result that shares its
 * state with the queued entry. Each update() advances only the head of each queue, so at most one
 * report and one retrieval are in progress, and a task is created only when its entry reaches the
 * head. A finished retrieval copies its rows into pooled cache rows and from there into the
 * caller's table, then publishes its status. Entries whose result has been let go are dropped from
 * the queues. The Lua bindings at the end check arguments before they reach these methods.
 */
#include "game/online/leaderboards/CLeaderboards.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/tasks/CDummyTask.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "game/online/friends/CFriendsListManager.h"
#include "game/online/leaderboards/CLeaderboardRetrievalTasks.h"
#include "game/online/steam/CSteamLeaderboardTasks.h"

#include <algorithm>

// Keeps the table in ascending rank order by inserting after the last row with a smaller rank. A
// row whose rank is already present goes in front of its equals: adding another 3 to ranks 1, 3, 5
// puts it at index 1. An empty table, or a rank below all others, gives index 0.
void CLeaderboardResultTable::insertByRank(const CLeaderboardRow& row)
{
    size_t at = 0;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].rank < row.rank)
            at = i + 1;
    m_rows.insert(m_rows.begin() + std::ptrdiff_t(at), row);
}

// A queued score upload. It owns its task, and the destructor body deletes the task while the data
// it was built from still exists.
struct CLeaderboards::Report {
    UserId user;
    CLeaderboardData data;
    int32_t session = SessionHandleId::kInvalid;
    std::shared_ptr<CLeaderboardPendingResult::State> result;
    CTask* task = nullptr;
    ~Report() { delete task; }
};

// A queued fetch with the arguments it was asked for. The table belongs to the caller and is only
// watched, so fillTable() has to test it for null when the rows arrive.
struct CLeaderboards::Retrieval {
    paLuaWatched<CLeaderboardResultTable> table;
    std::shared_ptr<CLeaderboardPendingResult::State> result;
    CTask* task = nullptr;
    int32_t board = 0;
    int32_t filter = 0;
    int32_t offset = 0;
    int32_t count = 0;
    int32_t sequence = 0;
    int32_t controller = 0;
    ~Retrieval() { delete task; }
};

namespace {

struct PropertySpec {
    const char* name;
    int32_t type;
    int32_t detail;
    uint32_t id;
};
// One board's definition as plain data. The array holds five properties, so count must not exceed
// 5, and only the first count entries are used.
struct BoardLayout {
    const char* name;
    int32_t platformId;
    PropertySpec properties[5];
    int32_t count;
};

constexpr int32_t S = paLeaderboardProperty::kScore;
constexpr int32_t I = paLeaderboardProperty::kInt32;

// Indexed by board number, so the order must agree with ELeaderboard and with the names registered
// for Lua. The platformId is a separate number: index 1 has platformId 3, and index 6 has 2.
const BoardLayout kBoards[LEADERBOARD_COUNT] = {
    {"AllModesByExperience", 1, {{"exp", S, -1, 0x20000001}}, 1},
    {"OnlineT20ByPoints",
     3,
     {{"onlineT20Points", S, -1, 0x20000004},
      {"onlineT20Wins", I, 1, 0x1000001B},
      {"onlineT20Draws", I, 2, 0x1000001A},
      {"onlineT20Wickets", I, 3, 0x10000019},
      {"onlineT20Runs", I, 4, 0x10000018}},
     5},
    {"OnlineListAByPoints",
     4,
     {{"onlineListAPoints", S, -1, 0x20000005},
      {"onlineListAWins", I, 1, 0x1000001C},
      {"onlineListADraws", I, 2, 0x1000001D},
      {"onlineListAWickets", I, 3, 0x1000001E},
      {"onlineListARuns", I, 4, 0x1000001F}},
     5},
    {"OnlineFirstClassByPoints",
     5,
     {{"onlineFirstClassPoints", S, -1, 0x20000006},
      {"onlineFirstClassWins", I, 1, 0x10000020},
      {"onlineFirstClassDraws", I, 2, 0x10000021},
      {"onlineFirstClassWickets", I, 3, 0x10000022},
      {"onlineFirstClassRuns", I, 4, 0x10000023}},
     5},
    {"OnlineCustomByPoints",
     6,
     {{"onlineCustomPoints", S, -1, 0x20000024},
      {"onlineCustomWins", I, 1, 0x10000028},
      {"onlineCustomDraws", I, 2, 0x10000027},
      {"onlineCustomWickets", I, 3, 0x10000026},
      {"onlineCustomRuns", I, 4, 0x10000025}},
     5},
    {"OnlineTotalByPoints",
     7,
     {{"onlinePoints", S, -1, 0x20000002},
      {"onlineWins", I, 1, 0x10000013},
      {"onlineDraws", I, 2, 0x10000012},
      {"onlineWickets", I, 3, 0x10000011},
      {"onlineRuns", I, 4, 0x10000010}},
     5},
    {"Career", 2, {{"careerScore", S, -1, 0x20000003}}, 1},
};

// True when nobody waits for the outcome any more. It relies on the queue entry holding exactly
// one reference: another lasting copy of the shared state inside this class would keep the count
// above 1, and abandoned entries would no longer be noticed.
bool detached(const std::shared_ptr<CLeaderboardPendingResult::State>& result)
{
    // Only the queue holds it: the script let go of its result.
    return !result->attached || result.use_count() <= 1 || result->status == kTaskCancelled;
}

} // namespace

CLeaderboards::CLeaderboards(CLeaderboardService* service, CFriendsListManager* friendsList,
                             CSessionConnector* sessions, PANetSessionCallScheduler* callScheduler)
    : m_service(service), m_friendsList(friendsList), m_sessions(sessions), m_callScheduler(callScheduler)
{
    for (int32_t b = 0; b < LEADERBOARD_COUNT; ++b) {
        const BoardLayout& board = kBoards[b];
        m_definitions[b] = std::make_unique<paLeaderboardDefinition>(board.name, board.platformId, board.count);
        for (int32_t p = 0; p < board.count; ++p)
            m_definitions[b]->addProperty(board.properties[p].name, board.properties[p].type,
                                          board.properties[p].detail, board.properties[p].id);
    }
    m_pool = std::make_unique<CLeaderboardRow[]>(size_t(kCacheRows));
    // Filled from the last row to the first because takeRow() takes from the back, so m_pool[0] is
    // handed out first.
    for (int32_t i = kCacheRows - 1; i >= 0; --i)
        m_free.push_back(&m_pool[size_t(i)]);
    m_cache.reserve(size_t(kCacheRows));
}

CLeaderboards::~CLeaderboards()
{
    luaForgetObjectPointer(&g_CLeaderboardsClassInfo, this);
    // Clearing the queues here deletes the running tasks while the definitions they point to are
    // still alive, whatever the order of the members.
    m_retrievals.clear();
    m_reports.clear();
}

const paLeaderboardDefinition* CLeaderboards::getLeaderboardDefinition(int32_t board) const
{
    return board >= 0 && board < LEADERBOARD_COUNT ? m_definitions[board].get() : nullptr;
}

namespace {
// Makes room in a full queue by dropping its last entry, so the earlier ones, among them a head
// that may already be running, keep their place. The queue must not be empty. A status other than
// kTaskBusy is kept as it is.
template <class Entry>
void withdrawNewest(std::deque<std::unique_ptr<Entry>>& queue)
{
    // The script may still hold the result: it reads as cancelled.
    Entry& newest = *queue.back();
    if (newest.result->status == kTaskBusy) {
        newest.result->status = kTaskCancelled;
        newest.result->error = CPANetErrorInfo::FromErrorCode(NET_CANCELLED);
    }
    newest.result->attached = false;
    queue.pop_back();
}
} // namespace

// Only queues the report; the upload starts once the entry reaches the head. The data is copied,
// so the caller may change its own afterwards. The caller must keep the returned result until it
// completes, because update() removes a report whose result has been let go.
CLeaderboardPendingResult CLeaderboards::reportScore(int32_t sessionHandleId, const UserId& user,
                                                     const CLeaderboardData& data)
{
    if (int32_t(m_reports.size()) >= kMaxReports)
        withdrawNewest(m_reports);
    auto entry = std::make_unique<Report>();
    entry->user = user;
    entry->data.copyFrom(data);
    entry->session = sessionHandleId;
    entry->result = std::make_shared<CLeaderboardPendingResult::State>();
    CLeaderboardPendingResult result(entry->result);
    m_reports.push_back(std::move(entry));
    return result;
}

CLeaderboardPendingResult CLeaderboards::retrieveScores(int32_t board, int32_t filter, int32_t controller,
                                                        int32_t offset, CLeaderboardResultTable* table,
                                                        int32_t count)
{
    if (board < 0 || board >= LEADERBOARD_COUNT || !table)
        paFatal("CLeaderboards::retrieveScores: board %d of 0-6 and a table are needed", board);
    // Emptied at once, not when the rows arrive, so the table shows no rows of an earlier fetch
    // while this one waits or if it fails.
    table->clear();
    if (int32_t(m_retrievals.size()) >= kMaxRetrievals)
        withdrawNewest(m_retrievals);
    auto entry = std::make_unique<Retrieval>();
    entry->table.reset(table);
    entry->result = std::make_shared<CLeaderboardPendingResult::State>();
    entry->board = board;
    entry->filter = filter;
    entry->offset = offset;
    entry->count = count;
    entry->controller = controller;
    // Later calls get higher numbers; fillTable() stamps them on the cached rows to tell which are
    // the oldest.
    entry->sequence = m_nextSequence++;
    CLeaderboardPendingResult result(entry->result);
    m_retrievals.push_back(std::move(entry));
    return result;
}

// The friends filter uses neither offset, count nor controller, so the number of its rows is
// bounded only by fillTable(). An unknown filter gets a task made with kTaskError, so it fails
// through the same path as a real fetch.
CTask* CLeaderboards::makeRetrievalTask(Retrieval& r)
{
    const paLeaderboardDefinition* d = m_definitions[r.board].get();
    switch (r.filter) {
    case FILTER_TOP:
        return new CLeaderboardTopTask(d, r.offset, r.count);
    case FILTER_USER:
        return new CLeaderboardAroundUserTask(d, r.controller, r.offset, r.count);
    case FILTER_FRIENDS:
        return new CLeaderboardFriendsTask(d, m_friendsList);
    default:
        return new CDummyTask(kTaskError, 0);
    }
}

// Advances the oldest retrieval and removes it once complete. False means only that its task could
// not be created; the entry then stays at the head.
bool CLeaderboards::updateRetrievalHead(float seconds)
{
    if (m_retrievals.empty())
        return true;
    Retrieval& r = *m_retrievals.front();
    if (!r.task)
        r.task = makeRetrievalTask(r);
    if (!r.task)
        return false; // no room in the heap now: try again next frame
    r.task->update(seconds);
    if (!r.task->isComplete())
        return true;
    if (!detached(r.result)) {
        // The rows are copied before the status is published, so a caller that sees success finds
        // the table filled. This must also precede pop_front(), which destroys the task that owns
        // the rows and leaves r dangling.
        if (r.task->getStatus() == kTaskSuccess)
            fillTable(r, r.task);
        r.result->status = r.task->getStatus();
        r.result->error = r.task->getLastError();
        r.result->attached = false;
    }
    m_retrievals.pop_front();
    return true;
}

bool CLeaderboards::updateReportHead(float seconds)
{
    if (m_reports.empty())
        return true;
    Report& r = *m_reports.front();
    if (!r.task) {
        // The session is looked up when the report reaches the head, not when it was queued. If it
        // has gone by then, the report ends with kTaskError and nothing is uploaded.
        const bool live = m_sessions && m_sessions->findSession(r.session) != nullptr;
        r.task = live ? static_cast<CTask*>(new CSteamLeaderboardReportTask(r.data.definition(), r.data))
                      : static_cast<CTask*>(new CDummyTask(kTaskError, 0));
    }
    if (!r.task)
        return false;
    r.task->update(seconds);
    if (!r.task->isComplete())
        return true;
    if (!detached(r.result)) {
        r.result->status = r.task->getStatus();
        r.result->error = r.task->getLastError();
        r.result->attached = false;
    }
    m_reports.pop_front();
    return true;
}

void CLeaderboards::update(float seconds)
{
    updateRetrievalHead(seconds);
    updateReportHead(seconds);
    // A completed entry's result is detached too, but completed entries
    // have already left the queue.
    for (size_t i = m_reports.size(); i-- > 0;)
        if (detached(m_reports[i]->result))
            m_reports.erase(m_reports.begin() + std::ptrdiff_t(i));
    // Walking backwards keeps the indices still to be visited valid after an erase. Erasing the
    // head also deletes its running task.
    for (size_t i = m_retrievals.size(); i-- > 0;)
        if (detached(m_retrievals[i]->result))
            m_retrievals.erase(m_retrievals.begin() + std::ptrdiff_t(i));
}

// Null when the pool is used up. A row taken here has to go into m_cache, since eviction and
// clearCache() return only the rows found there.
CLeaderboardRow* CLeaderboards::takeRow()
{
    if (m_free.empty())
        return nullptr;
    CLeaderboardRow* row = m_free.back();
    m_free.pop_back();
    ++m_poolUsed;
    m_poolPeak = std::max(m_poolPeak, m_poolUsed);
    return row;
}

// The row is reset before it goes back, so the next user starts from a default row and not from
// old values.
void CLeaderboards::giveRow(CLeaderboardRow* row)
{
    *row = CLeaderboardRow();
    m_free.push_back(row);
    --m_poolUsed;
}

void CLeaderboards::fillTable(Retrieval& r, CTask* task)
{
    CLeaderboardResultTable* table = r.table.get();
    // The cast holds because this is called only after success, and the one other task type a
    // retrieval can have is created with kTaskError.
    const auto* request = static_cast<CLeaderboardRetrievalTask*>(task)->request();
    if (!table || !request || request->results.empty())
        return;
    int32_t n = request->results.front().rowCount;
    if (n > kCacheRows)
        n = kCacheRows;
    // Evicts the rows of the oldest requests first: sorting puts the highest sequence in front,
    // and rows are given back from the end. With 150 rows cached and 100 arriving, 50 go and 100
    // stay, which makes exactly 200. Tables filled earlier keep their rows, as they hold their
    // own.
    if (int32_t(m_cache.size()) + n > kCacheRows) {
        std::stable_sort(m_cache.begin(), m_cache.end(),
                         [](const CLeaderboardRow* a, const CLeaderboardRow* b) { return a->sequence > b->sequence; });
        while (!m_cache.empty() && int32_t(m_cache.size()) + n > kCacheRows) {
            giveRow(m_cache.back());
            m_cache.pop_back();
        }
    }
    table->reserve(n);
    const paLeaderboardDefinition* d = m_definitions[r.board].get();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* at = request->rowAt(0, i);
        // Stops at the first missing row; the rows added before it stay in the table.
        CLeaderboardRow* row = at ? takeRow() : nullptr;
        if (!row)
            break;
        CLeaderboardRetrieveMultipleStatsRequest::readRow(at, &row->userId, &row->name, &row->rank);
        row->data.init(d);
        // The values follow the fixed header that readRow() has just read, hence the offset. The
        // data must be initialised for the board first, so that it has the layout to copy into.
        row->data.copyValuesFrom(at + CLeaderboardRetrieveMultipleStatsRequest::kRowHeader);
        row->sequence = r.sequence;
        m_cache.push_back(row);
        table->insertByRank(*row);
    }
}

// Returns every cached row to the pool and restarts the numbering. Result tables and queued
// retrievals are left as they are.
void CLeaderboards::clearCache()
{
    for (CLeaderboardRow* row : m_cache)
        giveRow(row);
    m_cache.clear();
    m_nextSequence = 1;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_ELeaderboardClassInfo;
paLuaClassInfo g_ELeaderboardFilterClassInfo;
paLuaClassInfo g_CLeaderboardResultTableClassInfo;
paLuaClassInfo g_CLeaderboardPendingResultClassInfo;
paLuaClassInfo g_CLeaderboardsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLeaderboards, g_CLeaderboardsRegistration);

namespace {

using Rows = paLuaRange<0, CLeaderboards::kCacheRows, "the count is 0 to 200 rows">;

// Removes the const only to give the binding the pointer type it returns; a board outside the
// range gives null.
paLeaderboardDefinition* leaderboardsDefinition(const CLeaderboards& l, ELeaderboard board)
{
    return const_cast<paLeaderboardDefinition*>(l.getLeaderboardDefinition(board));
}

paLuaOwned<CLeaderboardPendingResult> leaderboardsReport(CLeaderboards& l, lua_State* L, SessionHandleId session,
                                                         const UserId& user, const CLeaderboardData& data)
{
    // Checked here because the report task is built from this definition only later, when the
    // script's call has long returned. luaL_error does not return.
    if (!data.definition())
        luaL_error(L, "CLeaderboards.reportScore: the data is not initialised for a leaderboard");
    return paLuaOwned<CLeaderboardPendingResult>{l.reportScore(session.id, user, data)};
}

// The argument types do the range checks, so both narrowing casts keep their value: the offset
// fits 32 bits and the count is 0 to 200.
paLuaOwned<CLeaderboardPendingResult> leaderboardsRetrieve(
    CLeaderboards& l, ELeaderboard board, ELeaderboardFilter filter, paLuaIndex controller,
    paLuaRange<INT32_MIN, INT32_MAX, "the offset is a 32-bit integer"> offset, CLeaderboardResultTable& table,
    Rows count)
{
    return paLuaOwned<CLeaderboardPendingResult>{
        l.retrieveScores(board, filter, controller.value, int32_t(offset.value), &table, int32_t(count.value))};
}

int32_t tableNumResults(const CLeaderboardResultTable& t) { return t.numResults(); }
int32_t tableCapacity(const CLeaderboardResultTable& t) { return t.getCapacity(); }
paLuaOwned<CLeaderboardRow> tableResult(const CLeaderboardResultTable& t, lua_State* L, paLuaInteger index)
{
    // Lua counts rows from 1, so index 1 reads at(0). The test comes before the cast to 32 bits,
    // so a large index cannot wrap into the valid range, and an empty table rejects every index.
    if (index.value < 1 || index.value > t.numResults())
        luaL_error(L, "CLeaderboardResultTable.getResult: row %d is outside 1 to %d", int(index.value),
                   int(t.numResults()));
    return paLuaOwned<CLeaderboardRow>{*t.at(int32_t(index.value) - 1)};
}

} // namespace

void luaRegisterCLeaderboards(paLuaTableScope& scope)
{
    // The classes that the methods below take, return or derive from are registered first.
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_SessionHandleIdRegistration);
    luaRunClassRegistration(scope, g_CLeaderboardDataRegistration);
    luaRunClassRegistration(scope, g_CLeaderboardRowRegistration);
    // Listed in the order of kBoards: the seventh name, LEADERBOARD_CAREER, belongs to index 6.
    // LEADERBOARD_COUNT is passed as the length, so a new board needs an entry in both arrays.
    static const char* const kBoardNames[] = {"LEADERBOARD_EXPERIENCE", "LEADERBOARD_ONLINET20",
                                              "LEADERBOARD_ONLINELISTA", "LEADERBOARD_ONLINEFIRSTCLASS",
                                              "LEADERBOARD_ONLINECUSTOM", "LEADERBOARD_ONLINETOTAL",
                                              "LEADERBOARD_CAREER"};
    luaAddEnum(scope.state(), &g_ELeaderboardClassInfo, "ELeaderboard", kBoardNames, LEADERBOARD_COUNT);
    static const char* const kFilterNames[] = {"FILTER_TOP", "FILTER_USER", "FILTER_FRIENDS"};
    luaAddEnum(scope.state(), &g_ELeaderboardFilterClassInfo, "ELeaderboardFilter", kFilterNames, FILTER_COUNT);
    luaBeginClass<CLeaderboardResultTable>(scope, "CLeaderboardResultTable")
        .ownedConstructor<paLuaSize<int32_t(sizeof(CLeaderboardRow))>>()
        .method("numResults", &tableNumResults)
        .method("getResult", &tableResult)
        .method("getCapacity", &tableCapacity);
    // Registered with CTask as its base, so scripts can use a pending result like any other task.
    luaBeginClass<CLeaderboardPendingResult, CTask>(scope, "CLeaderboardPendingResult")
        .ownedCopies()
        .registerVtable(CLeaderboardPendingResult());
    luaBeginClass<CLeaderboards>(scope, "CLeaderboards")
        .method("getLeaderboardDefinition", &leaderboardsDefinition)
        .method("reportScore", &leaderboardsReport)
        .method("retrieveScores", &leaderboardsRetrieve)
        .method("jobInProgress", &CLeaderboards::jobInProgress)
        .method("clearCache", &CLeaderboards::clearCache);
}
