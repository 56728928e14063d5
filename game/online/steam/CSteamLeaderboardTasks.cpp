/*
 * Runs the game's Steam leaderboard traffic as tasks that the Lua job classes poll: one score
 * upload, one user's entry, or a range of rows from several boards. Each Steam task works in two
 * steps, first finding the board by name and then, in the find's handler, starting the upload or
 * download. For several boards a sequence task runs one download task at a time, and their rows
 * land in a single byte block owned by the request. Request and sequence point at each other, so
 * whichever goes first unhooks itself from the other. Scripts kick a job, poll it, then read
 * regions and rows by 1-based index.
 */
#include "game/online/steam/CSteamLeaderboardTasks.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "game/online/CLeaderboardService.h"
#include "platform/steam/services.h"

#include <cstring>

namespace steam = plat::steam;

namespace {

constexpr uint32_t kApiCallFailure = NET_API_CALL_FAILURE;

// The first member is the general code that all failures of the Steam calls share; the second
// tells which step failed, finding the board or moving its data.
CPANetErrorInfo apiFailure(uint32_t native) { return {kApiCallFailure, native}; }

// Fills a definition's values from a downloaded entry: the score property
// takes the score, every other property the next detail (0 past the last).
void storeEntryValues(uint8_t* base, size_t room, const paLeaderboardDefinition& d, const steam::LeaderboardEntry& e,
                      const int32_t* details, int32_t detailCount)
{
    // Counts details, not properties, because the score uses up none. With properties Int32,
    // Score, Int16, a score of 500 and details 7 and 9, the values stored are 7, 500 and 9; with
    // only the first detail present they are 7, 500 and 0.
    int32_t next = 0;
    for (int32_t i = 0; i < d.propertyCount(); ++i) {
        const paLeaderboardProperty* p = d.propertyAt(i);
        int64_t value = 0;
        if (p->type == paLeaderboardProperty::kScore)
            value = e.score;
        else
            value = next < detailCount ? details[next++] : 0;
        // The whole width has to fit, not just the offset: a 4-byte value at offset 10 needs a
        // room of 14. A property that does not fit is left out, but its detail has already been
        // taken, so later properties still get their own.
        if (size_t(p->offset) + size_t(p->width()) <= room)
            leaderboardStoreValue(base + p->offset, p->type, value);
    }
}

// Start of a find: false when Steam is not there to ask.
template <class Task, class Handler>
bool startFind(Task* task, steam::PendingCall<Task, steam::LeaderboardFindResultPayload>& call, const char* name,
               Handler handler)
{
    steam::Leaderboards* boards = steam::leaderboards();
    if (!boards)
        return false;
    // The answer arrives later through the handler, which is a member of the task, so the task has
    // to own the pending call it passes in.
    call.set(boards->findLeaderboard(name), task, handler);
    return true;
}

} // namespace


// ---- the request ------------------------------------------------------------------

CLeaderboardRetrieveMultipleStatsRequest CLeaderboardRetrieveMultipleStatsRequest::byRank(int32_t startRank,
                                                                                          int32_t count)
{
    CLeaderboardRetrieveMultipleStatsRequest r;
    r.byUsers = false;
    r.startRank = startRank;
    // A negative count becomes 0, which keeps the later size calculation from going below zero.
    r.count = count > 0 ? count : 0;
    return r;
}

CLeaderboardRetrieveMultipleStatsRequest CLeaderboardRetrieveMultipleStatsRequest::byUserIds()
{
    // The count is not set here, since the users are added afterwards; allocateRows takes it from
    // the list when the request is started.
    CLeaderboardRetrieveMultipleStatsRequest r;
    r.byUsers = true;
    return r;
}

void CLeaderboardRetrieveMultipleStatsRequest::addLeaderboard(const paLeaderboardDefinition* definition,
                                                              int32_t dataSize)
{
    // The values of a row are copied by the definition's offsets: a row
    // smaller than the definition's block would be read past.
    if (!definition || dataSize < definition->dataSize())
        paFatal("a leaderboard request's data size %d is below its definition's %d", dataSize,
                definition ? definition->dataSize() : 0);
    // Data sizes may differ from board to board, so each is kept beside its definition and decides
    // the row size in that board's region.
    leaderboards.push_back({definition, dataSize});
}

bool CLeaderboardRetrieveMultipleStatsRequest::allocateRows()
{
    // By users, each board can return at most one row per listed user, so the list's length is the
    // row count for every board.
    if (byUsers)
        count = int32_t(userIds.size());
    // Summed in 64 bits because the product outgrows 32: 64 boards of 4096 data bytes with 10000
    // rows come to 2621440000 bytes even without the row headers.
    int64_t sum = 0;
    for (int32_t i = 0; i < int32_t(leaderboards.size()); ++i)
        sum += rowSize(i);
    const int64_t bytes = sum * int64_t(count);
    // Checked before anything is allocated; on false the results and rows are left as they were.
    if (bytes > kMaxRowBytes)
        return false;
    results.clear();
    // The zero fill matters beyond tidiness: onDownload copies names without a terminator and
    // relies on the zeros behind them.
    rows.assign(size_t(bytes), 0);
    return true;
}

CLeaderboardRetrieveMultipleStatsRequest::~CLeaderboardRetrieveMultipleStatsRequest()
{
    // The running sequence and its download task use the request through pointers, so they must be
    // stopped before the members go away.
    if (runner.task)
        runner.task->requestGone();
}

void CLeaderboardRetrieveMultipleStatsRequest::dispose()
{
    // Has to come before the lists are emptied, because a download still under way would index
    // leaderboards and write into rows when its answer arrives.
    if (runner.task)
        runner.task->requestGone();
    leaderboards = {};
    userIds = {};
    results = {};
    rows = {};
    count = 0;
}

const uint8_t* CLeaderboardRetrieveMultipleStatsRequest::rowAt(int32_t region, int32_t row) const
{
    // Region indices count the boards that returned entries, not the boards that were added, so an
    // index is checked against results.
    if (region < 0 || region >= int32_t(results.size()))
        return nullptr;
    const Region& r = results[size_t(region)];
    if (row < 0 || row >= r.rowCount)
        return nullptr;
    // The step from row to row must equal the one onDownload writes with. For a region starting at
    // 1000 with 100-byte rows, row 2 lies at 1200, and the block must hold at least 1300 bytes.
    const size_t at = r.start + size_t(row) * size_t(kRowHeader + r.dataSize);
    return at + size_t(kRowHeader + r.dataSize) <= rows.size() ? rows.data() + at : nullptr;
}

void CLeaderboardRetrieveMultipleStatsRequest::readRow(const uint8_t* row, UserId* user, paString* name, int64_t* rank)
{
    int32_t r = 0;
    // Copied rather than read through a cast pointer: data sizes are any byte count in range, so a
    // row need not start at an aligned address.
    memcpy(&r, row + kRankOffset, 4);
    *rank = r;
    uint8_t id[UserId::kIdBytes];
    memcpy(id, row + kUserOffset, sizeof id);
    *user = UserId::fromRawBytes(id);
    // The byte right after the id is the validity flag, which onDownload sets to 1 for each row it
    // fills.
    user->valid = row[kUserOffset + UserId::kIdBytes] != 0;
    // A name that fills the whole field has no terminating zero, so the scan also stops at
    // kNameBytes.
    int32_t n = 0;
    while (n < kNameBytes && row[kNameOffset + n] != 0)
        ++n;
    *name = paString::fromChars(reinterpret_cast<const char*>(row + kNameOffset), n);
}

// ---- report -----------------------------------------------------------------------

CSteamLeaderboardReportTask::CSteamLeaderboardReportTask(const paLeaderboardDefinition* definition,
                                                         const CLeaderboardData& data)
{
    // The values are read through this definition's properties, so a data object laid out by
    // another one is refused before any value is touched.
    if (!definition || data.definition() != definition) {
        fail(kLeaderboardNotFound);
        return;
    }
    for (int32_t i = 0; i < definition->propertyCount(); ++i) {
        const paLeaderboardProperty* p = definition->propertyAt(i);
        switch (p->type) {
        case paLeaderboardProperty::kInt16:
        case paLeaderboardProperty::kInt32:
            // Integer values go up as details in the definition's order, while the score travels
            // separately as the value Steam ranks by.
            m_details.push_back(int32_t(data.getProperty(*p)));
            break;
        case paLeaderboardProperty::kInt64:
            break;
        case paLeaderboardProperty::kScore:
            // Steam scores have 32 bits, so only the low half is kept: 4294967301, which is 2^32 +
            // 5, would be sent as 5.
            m_score = int32_t(uint32_t(uint64_t(data.getProperty(*p))));
            break;
        default:
            paFatal("leaderboard %s: property %s of type %d cannot be reported", definition->name().c_str(),
                    p->name.c_str(), p->type);
        }
    }
    if (!startFind(this, m_find, definition->name().c_str(), &CSteamLeaderboardReportTask::onFind))
        fail(kLeaderboardNotFound);
}

void CSteamLeaderboardReportTask::onFind(const steam::LeaderboardFindResultPayload& result, bool ioFailure)
{
    // Fetched again instead of being kept from the constructor, since the answer comes in a later
    // frame and Steam may be gone by then.
    steam::Leaderboards* boards = steam::leaderboards();
    if (ioFailure || !result.found || !boards) {
        fail(kLeaderboardNotFound);
        return;
    }
    // With the keep-best method Steam leaves a better stored score in place, so a successful
    // upload does not mean that the board changed.
    m_upload.set(boards->uploadLeaderboardScore(result.board, steam::kUploadKeepBest, m_score, m_details.data(),
                                                int(m_details.size())),
                 this, &CSteamLeaderboardReportTask::onUpload);
}

void CSteamLeaderboardReportTask::onUpload(const steam::LeaderboardScoreUploadedPayload& result, bool ioFailure)
{
    if (ioFailure || !result.success)
        fail(kLeaderboardTransferFailed);
    else
        m_status = kTaskSuccess;
}

bool CSteamLeaderboardReportTask::cancel()
{
    // Only a busy task is cancelled; a finished one keeps its status and error. Both calls are
    // cleared because either step may be the one waiting.
    if (m_status == kTaskBusy) {
        m_find.clear();
        m_upload.clear();
        m_status = kTaskCancelled;
        m_error = CPANetErrorInfo::FromErrorCode(NET_CANCELLED);
    }
    return true;
}

void CSteamLeaderboardTask::fail(uint32_t native)
{
    // Status and error are set together, so a caller that sees kTaskError also finds the step's
    // code in the error.
    m_status = kTaskError;
    m_error = apiFailure(native);
}

// ---- one user ---------------------------------------------------------------------

CSteamLeaderboardUserTask::CSteamLeaderboardUserTask(const UserId& user, const paLeaderboardDefinition* definition,
                                                     CLeaderboardData* data)
    : m_data(data), m_definition(definition), m_steamId(user.platformId())
{
    // A failure here is already visible in the status when the constructor returns; no handler
    // will run for this task.
    if (!definition || !startFind(this, m_find, definition->name().c_str(), &CSteamLeaderboardUserTask::onFind))
        fail(kLeaderboardNotFound);
}

void CSteamLeaderboardUserTask::onFind(const steam::LeaderboardFindResultPayload& result, bool ioFailure)
{
    steam::Leaderboards* boards = steam::leaderboards();
    if (ioFailure || !result.found || !boards) {
        fail(kLeaderboardNotFound);
        return;
    }
    const steam::SteamId id = m_steamId;
    m_download.set(boards->downloadLeaderboardEntriesForUsers(result.board, &id, 1), this,
                   &CSteamLeaderboardUserTask::onDownload);
}

void CSteamLeaderboardUserTask::onDownload(const steam::LeaderboardScoresDownloadedPayload& result, bool ioFailure)
{
    if (ioFailure) {
        fail(kLeaderboardTransferFailed);
        return;
    }
    // The script's definition went while the board was asked: nothing to
    // read the entry by.
    const paLeaderboardDefinition* definition = m_definition.get();
    if (!definition) {
        fail(kLeaderboardTransferFailed);
        return;
    }
    steam::Leaderboards* boards = steam::leaderboards();
    // A user without an entry is no failure: the task still ends in success, and m_found is what
    // tells the two outcomes apart.
    if (result.count > 0 && boards) {
        m_found = true;
        // One element more than there are properties, so the buffer is not empty even for a
        // definition without any.
        std::vector<int32_t> details(size_t(definition->propertyCount()) + 1, 0);
        steam::LeaderboardEntry entry{};
        if (boards->getDownloadedLeaderboardEntry(result.entries, 0, &entry, details.data(),
                                                  definition->propertyCount())) {
            m_rank = entry.globalRank;
            CLeaderboardData* data = m_data.get();
            // Clamped to what the buffer was asked to take: with 3 properties, an entry reporting
            // 5 details counts as 3 and one reporting -1 as 0.
            const int32_t detailCount = entry.detailCount < definition->propertyCount()
                                            ? (entry.detailCount > 0 ? entry.detailCount : 0)
                                            : definition->propertyCount();
            // Only into a data laid out by this definition.
            if (data && data->definition() == definition)
                storeEntryValues(data->bytes(), size_t(data->size()), *definition, entry, details.data(),
                                 detailCount);
        }
    }
    m_status = kTaskSuccess;
}

bool CSteamLeaderboardUserTask::cancel()
{
    if (m_status == kTaskBusy) {
        m_find.clear();
        m_download.clear();
        m_status = kTaskCancelled;
        m_error = CPANetErrorInfo::FromErrorCode(NET_CANCELLED);
    }
    return true;
}

// ---- one board of a multi-board request -------------------------------------------

CSteamLeaderboardDownloadTask::CSteamLeaderboardDownloadTask(CLeaderboardRetrieveMultipleStatsRequest* request,
                                                             int32_t board)
    : m_request(request), m_board(board)
{
    // The ids are converted once here and passed to Steam as one array when the board has been
    // found.
    if (request->byUsers)
        for (const UserId& u : request->userIds)
            m_steamIds.push_back(u.platformId());
    const paLeaderboardDefinition* d = request->leaderboards[size_t(board)].definition.get();
    if (!d || !startFind(this, m_find, d->name().c_str(), &CSteamLeaderboardDownloadTask::onFind))
        fail(kLeaderboardNotFound);
}

void CSteamLeaderboardDownloadTask::onFind(const steam::LeaderboardFindResultPayload& result, bool ioFailure)
{
    steam::Leaderboards* boards = steam::leaderboards();
    if (ioFailure || !result.found || !boards) {
        fail(kLeaderboardNotFound);
        return;
    }
    uint64_t call = 0;
    if (m_request->byUsers) {
        call = boards->downloadLeaderboardEntriesForUsers(result.board, m_steamIds.data(), int(m_steamIds.size()));
    } else {
        // Steam takes an inclusive range of ranks: start 101 with count 50 asks for 101 to 150.
        // The sum is made in 64 bits because a start near INT32_MAX would overflow before it could
        // be clamped.
        const int64_t last = int64_t(m_request->startRank) + m_request->count - 1;
        call = boards->downloadLeaderboardEntries(result.board, steam::kRequestGlobal, m_request->startRank,
                                                  int(last > INT32_MAX ? INT32_MAX : last));
    }
    m_download.set(call, this, &CSteamLeaderboardDownloadTask::onDownload);
}

void CSteamLeaderboardDownloadTask::onDownload(const steam::LeaderboardScoresDownloadedPayload& result, bool ioFailure)
{
    if (ioFailure) {
        fail(kLeaderboardTransferFailed);
        return;
    }
    steam::Leaderboards* boards = steam::leaderboards();
    steam::Friends* friends = steam::friends();
    CLeaderboardRetrieveMultipleStatsRequest& r = *m_request;
    const CLeaderboardRetrieveMultipleStatsRequest::Board& board = r.leaderboards[size_t(m_board)];
    // The script's definition went while the board was asked: its rows
    // have no layout to be read by.
    if (!board.definition.get()) {
        fail(kLeaderboardTransferFailed);
        return;
    }
    // A board without entries adds no region but still succeeds. If the second of three boards is
    // empty, the third board becomes result 2, so scripts must ask each result for its
    // leaderboard.
    if (result.count > 0 && boards) {
        m_hasData = true;
        const size_t rowBytes = size_t(r.rowSize(m_board));
        // Regions follow one another, each reserving the full count even when fewer rows arrive.
        // With 50 rows of 100 bytes the first spans 0 to 5000 and the second starts at 5000,
        // though the first may hold only 3 rows.
        const size_t start = r.results.empty() ? 0 : r.results.back().end;
        const size_t end = start + size_t(r.count) * rowBytes;
        if (end > r.rows.size()) {
            // The block was sized for every board: a request changed since.
            m_status = kTaskSuccess;
            return;
        }
        // Starts with no rows; rowCount grows as entries are read. The reference taken next stays
        // valid because nothing else is added to results inside the loop.
        r.results.push_back({board.definition, board.dataSize, 0, start, end});
        CLeaderboardRetrieveMultipleStatsRequest::Region& region = r.results.back();
        const paLeaderboardDefinition& d = *board.definition.get();
        std::vector<int32_t> details(size_t(d.propertyCount()) + 1, 0);
        // Bounded by the reserved rows as well as by Steam's count, so more entries than the
        // request allows for cannot run into the next region.
        for (int32_t i = 0; i < result.count && region.rowCount < r.count; ++i) {
            steam::LeaderboardEntry entry{};
            // An entry that cannot be read takes up no row. Rows are placed by rowCount and not by
            // i, so the region stays without gaps.
            if (!boards->getDownloadedLeaderboardEntry(result.entries, i, &entry, details.data(), d.propertyCount()))
                continue;
            uint8_t* row = r.rows.data() + start + size_t(region.rowCount) * rowBytes;
            ++region.rowCount;
            memcpy(row + CLeaderboardRetrieveMultipleStatsRequest::kRankOffset, &entry.globalRank, 4);
            const UserId user = UserId::fromPlatformId(entry.user);
            memcpy(row + CLeaderboardRetrieveMultipleStatsRequest::kUserOffset, user.id, UserId::kIdBytes);
            row[CLeaderboardRetrieveMultipleStatsRequest::kUserOffset + UserId::kIdBytes] = 1;
            const char* persona = friends ? friends->friendPersonaName(entry.user) : "";
            // Cut at the field size without regard to character boundaries; shorter names end at
            // the zeros from allocateRows.
            const size_t n = strnlen(persona ? persona : "", CLeaderboardRetrieveMultipleStatsRequest::kNameBytes);
            if (n > 0)
                memcpy(row + CLeaderboardRetrieveMultipleStatsRequest::kNameOffset, persona, n);
            const int32_t detailCount =
                entry.detailCount < d.propertyCount() ? (entry.detailCount > 0 ? entry.detailCount : 0)
                                                      : d.propertyCount();
            // The room is the data part alone, without the header, since the definition's offsets
            // count from the start of that part.
            storeEntryValues(row + CLeaderboardRetrieveMultipleStatsRequest::kRowHeader, size_t(board.dataSize), d,
                             entry, details.data(), detailCount);
        }
    }
    m_status = kTaskSuccess;
}

bool CSteamLeaderboardDownloadTask::cancel()
{
    if (m_status == kTaskBusy) {
        m_find.clear();
        m_download.clear();
        m_status = kTaskCancelled;
        m_error = CPANetErrorInfo::FromErrorCode(NET_CANCELLED);
    }
    return true;
}

// ---- the sequence ----------------------------------------------------------------

CSteamLeaderboardSequenceTask::CSteamLeaderboardSequenceTask(CLeaderboardRetrieveMultipleStatsRequest* request)
    : m_request(request)
{
    // Set before the rows are allocated, so that the request can reach this task from the start
    // and a second kick sees it as taken.
    if (request)
        request->runner.task = this;
    // Covers both a null request and one whose rows would exceed the size limit; either way no
    // board is asked.
    if (!request || !request->allocateRows()) {
        m_status = kTaskError;
        m_error = CPANetErrorInfo::FromErrorCode(NET_API_CALL_INVALID);
        return;
    }
    advance();
}

CSteamLeaderboardSequenceTask::~CSteamLeaderboardSequenceTask()
{
    delete m_current;
    // The request may already have been given another task, so the link is cleared only if it
    // still points here.
    if (m_request && m_request->runner.task == this)
        m_request->runner.task = nullptr;
}

void CSteamLeaderboardSequenceTask::requestGone()
{
    // The download task goes first because its handlers use the request without checking it.
    delete m_current;
    m_current = nullptr;
    if (m_request)
        m_request->runner.task = nullptr;
    m_request = nullptr;
    // A sequence that had already finished keeps its outcome; one still running can no longer
    // deliver its rows and ends in error.
    if (m_status == kTaskBusy) {
        m_status = kTaskError;
        m_error = CPANetErrorInfo::FromErrorCode(NET_API_CALL_INVALID);
    }
}

void CSteamLeaderboardSequenceTask::advance()
{
    // The finished task is deleted before the next is made, so one board is asked at a time and
    // regions are added in board order. Each region's start depends on that.
    delete m_current;
    m_current = nullptr;
    ++m_index;
    // Also reached at once for a request without boards, which therefore succeeds without asking
    // Steam.
    if (m_index >= int32_t(m_request->leaderboards.size())) {
        m_status = kTaskSuccess;
        return;
    }
    m_current = new CSteamLeaderboardDownloadTask(m_request, m_index);
    if (!m_current) {
        m_status = kTaskError;
        m_error = CPANetErrorInfo::FromErrorCode(NET_API_CALL_INVALID);
        return;
    }
    m_status = kTaskBusy;
}

void CSteamLeaderboardSequenceTask::update(float seconds)
{
    if (!m_current || m_status != kTaskBusy)
        return;
    // The child is updated first and its status read after, so a board that finishes in this call
    // leads to the next one in the same frame.
    m_current->update(seconds);
    switch (m_current->getStatus()) {
    case kTaskError:
        // The first failing board ends the whole sequence with that board's error. Regions of
        // earlier boards stay in the request.
        m_error = m_current->getLastError();
        m_status = kTaskError;
        break;
    case kTaskSuccess:
        advance();
        break;
    case kTaskCancelled:
        m_status = kTaskCancelled;
        break;
    default:
        break;
    }
}

bool CSteamLeaderboardSequenceTask::cancel()
{
    // Only the child is cancelled here; the sequence itself stays busy until its next update sees
    // the child's status and takes it over.
    if (m_status == kTaskBusy && m_current)
        m_current->cancel();
    return true;
}

// ---- job classes -------------------------------------------------------------------

void CLeaderboardRetrieveStatsJob::update(float seconds)
{
    if (m_task)
        m_task->update(seconds);
}
// Without a task this job counts as idle, unlike the job for several boards below, which reports
// an error.
ETaskStatus CLeaderboardRetrieveStatsJob::getStatus() { return m_task ? m_task->getStatus() : kTaskIdle; }
CPANetErrorInfo CLeaderboardRetrieveStatsJob::getLastError() { return m_task ? m_task->getLastError() : CPANetErrorInfo(); }
bool CLeaderboardRetrieveStatsJob::cancel() { return m_task ? m_task->cancel() : true; }

void CLeaderboardRetrieveMultipleStatsJob::update(float seconds)
{
    if (!m_task)
        return;
    // The script let go of its request: stop before the next answer lands.
    if (!m_request && m_task->getStatus() == kTaskBusy) {
        // From here on the job has no task, so getStatus reports kTaskError and getLastError the
        // general call failure.
        m_task.reset();
        return;
    }
    m_task->update(seconds);
}
// A missing task is an error here because update drops the task when the request is gone, and a
// script polling the job must see it end.
ETaskStatus CLeaderboardRetrieveMultipleStatsJob::getStatus() { return m_task ? m_task->getStatus() : kTaskError; }
CPANetErrorInfo CLeaderboardRetrieveMultipleStatsJob::getLastError()
{
    return m_task ? m_task->getLastError() : CPANetErrorInfo::FromErrorCode(kApiCallFailure);
}
bool CLeaderboardRetrieveMultipleStatsJob::cancel() { return m_task ? m_task->cancel() : true; }

// ---- Lua ---------------------------------------------------------------------------

paLuaClassInfo g_CLeaderboardRetrieveMultipleStatsRequestClassInfo;
paLuaClassInfo g_CLeaderboardReportStatsJobClassInfo;
paLuaClassInfo g_CLeaderboardRetrieveStatsJobClassInfo;
paLuaClassInfo g_CLeaderboardRetrieveMultipleStatsJobClassInfo;
paLuaClassInfo g_CLeaderboardFlushStatsJobClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSteamLeaderboardTasks, g_CSteamLeaderboardTasksRegistration);

namespace {

using Request = CLeaderboardRetrieveMultipleStatsRequest;

// Rows per board a script may ask for.
constexpr lua_Integer kMaxScriptRows = 10000;

paLuaOwned<Request> requestByRank(int64_t startRank,
                                  paLuaRange<0, kMaxScriptRows, "the count is 0 to 10000 rows"> count)
{
    // Ranks start at 1, and the value must fit 32 bits: 0 or -5 becomes 1, and 3000000000 becomes
    // 2147483647.
    const int64_t start = startRank < 1 ? 1 : startRank > INT32_MAX ? INT32_MAX : startRank;
    return paLuaOwned<Request>{Request::byRank(int32_t(start), int32_t(count.value))};
}
paLuaOwned<Request> requestByUserIds() { return paLuaOwned<Request>{Request::byUserIds()}; }

void requestAddLeaderboard(Request& r, lua_State* L, paLeaderboardDefinition* definition, paLuaInteger dataSize)
{
    // A wrong size from a script is raised as a Lua error here, before the request's own check
    // would stop the program with paFatal. The upper limit also keeps the later cast to 32 bits
    // exact.
    if (dataSize.value < definition->dataSize() || dataSize.value > 4096)
        luaL_error(L, "CLeaderboardRetrieveMultipleStatsRequest.addLeaderboard: data size %d is not the %d bytes of "
                      "a CLeaderboardData of %s",
                   int(dataSize.value), int(definition->dataSize()), definition->name().c_str());
    if (r.leaderboards.size() >= 64)
        luaL_error(L, "CLeaderboardRetrieveMultipleStatsRequest.addLeaderboard: at most 64 leaderboards");
    r.addLeaderboard(definition, int32_t(dataSize.value));
}

void requestAddUserId(Request& r, lua_State* L, const UserId& user)
{
    // The same limit as for rows by rank, since the number of users becomes the number of rows per
    // board.
    if (r.userIds.size() >= size_t(kMaxScriptRows))
        luaL_error(L, "CLeaderboardRetrieveMultipleStatsRequest.addUserId: at most %d users", int(kMaxScriptRows));
    r.addUserId(user);
}

int32_t requestResultCount(const Request& r) { return int32_t(r.results.size()); }

int32_t checkRegion(const Request& r, lua_State* L, lua_Integer index, const char* function)
{
    // Compared as lua_Integer before narrowing, so a huge index cannot wrap into the valid range.
    // luaL_error does not return, so callers get a checked 0-based index.
    if (index < 1 || index > lua_Integer(r.results.size()))
        luaL_error(L, "CLeaderboardRetrieveMultipleStatsRequest.%s: leaderboard %d is outside 1 to %d", function,
                   int(index), int(r.results.size()));
    return int32_t(index - 1);
}

paLeaderboardDefinition* requestResultLeaderboard(const Request& r, lua_State* L, paLuaInteger index)
{
    const int32_t i = checkRegion(r, L, index.value, "getResultLeaderboardByIndex");
    // The definition is null if it was disposed after the download. The cast is needed because
    // results is reached through a const request.
    return const_cast<paLeaderboardDefinition*>(r.results[size_t(i)].definition.get());
}

int32_t requestResultUserCount(const Request& r, lua_State* L, paLuaInteger index)
{
    return r.results[size_t(checkRegion(r, L, index.value, "getResultUserCountForLeaderboardIndex"))].rowCount;
}

std::tuple<UserId, paString, int64_t> requestResultUser(const Request& r, lua_State* L, paLuaInteger board,
                                                        paLuaInteger row, CLeaderboardData& data)
{
    const int32_t region = checkRegion(r, L, board.value, "getResultUser");
    const Request::Region& g = r.results[size_t(region)];
    if (row.value < 1 || row.value > g.rowCount)
        luaL_error(L, "CLeaderboardRetrieveMultipleStatsRequest.getResultUser: row %d is outside 1 to %d",
                   int(row.value), int(g.rowCount));
    // Tested before the comparison below, whose error message uses the definition's name.
    if (!g.definition.get())
        luaL_error(L, "CLeaderboardRetrieveMultipleStatsRequest.getResultUser: leaderboard %d's definition was "
                      "disposed",
                   int(board.value));
    // Values are copied by the definition's offsets, so the data object must be laid out by the
    // very definition that the row was stored with.
    if (data.definition() != g.definition.get())
        luaL_error(L, "CLeaderboardRetrieveMultipleStatsRequest.getResultUser: the data is not initialised for %s",
                   g.definition.get()->name().c_str());
    const uint8_t* at = r.rowAt(region, int32_t(row.value) - 1);
    UserId user;
    paString name;
    int64_t rank = -1;
    Request::readRow(at, &user, &name, &rank);
    // Fills the caller's data object in place, while user, name and rank go back to the script as
    // three return values.
    data.copyValuesFrom(at + Request::kRowHeader);
    return {user, name, rank};
}

void requestDispose(Request& r) { r.dispose(); }

// The service object is not used by the Steam calls.
paLuaOptional<paLuaOwned<CLeaderboardRetrieveStatsJob>> retrieveStatsKick(paLuaAny, const UserId& user,
                                                                          paLeaderboardDefinition* definition,
                                                                          CLeaderboardData& data)
{
    CSteamLeaderboardUserTask* task = new CSteamLeaderboardUserTask(user, definition, &data);
    if (!task)
        return {};
    // The job shares ownership of the task; the true marks the optional as holding a value.
    return {paLuaOwned<CLeaderboardRetrieveStatsJob>{
                CLeaderboardRetrieveStatsJob(std::shared_ptr<CSteamLeaderboardUserTask>(task))},
            true};
}
bool retrieveStatsHasData(const CLeaderboardRetrieveStatsJob& job) { return job.hasData(); }

paLuaOptional<paLuaOwned<CLeaderboardRetrieveMultipleStatsJob>> retrieveMultipleKick(lua_State* L, paLuaAny,
                                                                                    Request& request)
{
    // A request serves one run. The rows are checked too, because a finished run whose boards were
    // all empty leaves no task and no results but still has its allocated block.
    if (request.runner.task || !request.results.empty() || !request.rows.empty())
        luaL_error(L, "CLeaderboardRetrieveMultipleStatsJob.kick: the request has already been used");
    CSteamLeaderboardSequenceTask* task = new CSteamLeaderboardSequenceTask(&request);
    if (!task)
        return {};
    // The job also gets the request itself, so that its update can notice when the script lets go
    // of it.
    return {paLuaOwned<CLeaderboardRetrieveMultipleStatsJob>{CLeaderboardRetrieveMultipleStatsJob(
                std::shared_ptr<CSteamLeaderboardSequenceTask>(task), &request)},
            true};
}
// Means that the sequence succeeded, not that there are rows: if all boards were empty this is
// true while resultLeaderboardCount is 0.
bool retrieveMultipleHasData(CLeaderboardRetrieveMultipleStatsJob& job) { return job.getStatus() == kTaskSuccess; }

// Asks nothing of Steam; the script just receives a default job to poll like the others.
paLuaOwned<CLeaderboardFlushStatsJob> flushKick(paLuaAny) { return paLuaOwned<CLeaderboardFlushStatsJob>{{}}; }

} // namespace

void luaRegisterCSteamLeaderboardTasks(paLuaTableScope& scope)
{
    // The job classes below name CTask as their base and the methods pass user ids and leaderboard
    // data, so those classes are registered first.
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_LargeIntRegistration);
    luaRunClassRegistration(scope, g_CLeaderboardDataRegistration);
    luaRunClassRegistration(scope, g_CLeaderboardServiceRegistration);
    luaBeginClass<Request>(scope, "CLeaderboardRetrieveMultipleStatsRequest")
        .ownedCopies()
        .function("createByRank", &requestByRank)
        .function("createByUserIds", &requestByUserIds)
        .method("addLeaderboard", &requestAddLeaderboard)
        .method("addUserId", &requestAddUserId)
        .property("resultLeaderboardCount", &requestResultCount)
        .method("getResultLeaderboardByIndex", &requestResultLeaderboard)
        .method("getResultUserCountForLeaderboardIndex", &requestResultUserCount)
        .method("getResultUser", &requestResultUser)
        .method("dispose", &requestDispose);
    luaBeginClass<CLeaderboardReportStatsJob, CTask>(scope, "CLeaderboardReportStatsJob")
        .registerVtable(CLeaderboardReportStatsJob());
    luaBeginClass<CLeaderboardRetrieveStatsJob, CTask>(scope, "CLeaderboardRetrieveStatsJob")
        .ownedCopies()
        .function("kick", &retrieveStatsKick)
        .property("hasData", &retrieveStatsHasData)
        .registerVtable(CLeaderboardRetrieveStatsJob());
    luaBeginClass<CLeaderboardRetrieveMultipleStatsJob, CTask>(scope, "CLeaderboardRetrieveMultipleStatsJob")
        .ownedCopies()
        .function("kick", &retrieveMultipleKick)
        .property("hasData", &retrieveMultipleHasData)
        .registerVtable(CLeaderboardRetrieveMultipleStatsJob());
    luaBeginClass<CLeaderboardFlushStatsJob, CTask>(scope, "CLeaderboardFlushStatsJob")
        .ownedCopies()
        .function("kick", &flushKick)
        .registerVtable(CLeaderboardFlushStatsJob());
}
