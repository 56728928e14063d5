/*
 * Plays the network's part for a session connector under test. FakeSessionOperations answers a
 * host or join call with a task; updates count that task down until it builds a FakeSession in the
 * connector's pool, and getResult passes the session on. The sessions write to the FakeSessionLog
 * inside the operations object, even from their destructor, so that object has to outlive them.
 * The finders stand apart from this path: one has a status the test drives, the other has fixed
 * results. InstantSleeps has to exist before the waits it is to shorten.
 */
#pragma once
// An in-memory session and the tasks and finders around it, for driving the
// session connector without sockets: members are set by the test, sends are
// recorded (and refused on request), join requests and membership events are
// queued by the test and delivered at the end of update, as a real session
// does.
#include "engine/core/containers/PFreeList.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionSettings.h"
#include "engine/panet/connector/detail/paSessionOperations.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/session/PANetSessionMemberInfo.h"
#include "engine/panet/session/PANetSessionTask.h"
#include "engine/panet/session/paPooledSession.h"
#include "platform/sys/clock.h"

#include <cstring>
#include <new>
#include <vector>

namespace sessiontest {

// What the test reads after the session is gone.
struct FakeSessionLog {
    // The counts add up over the sessions that share this log: two sessions destroyed read as 2.
    int32_t destroyed = 0;
    int32_t updates = 0;
    int32_t typeQueries = 0;
};

// Membership and membership events are kept apart. queueJoined(3) makes the listeners hear of
// member 3, but isMember(3) stays false until setPresent(3, true), so a test that wants both has
// to set both. In the same way, accepting a request marks the member present without queuing an
// event.
class FakeSession final : public PANetSession {
public:
    // Member ids run from 0 to 7 and index the arrays directly. The constructor and setPresent
    // expect an id in that range; isMember answers false outside it.
    static constexpr int32_t kMembers = 8;

    FakeSession(int32_t role, int32_t localId, FakeSessionLog* log) : m_role(role), m_localId(localId), m_log(log)
    {
        // Slot 0 is the host's. A host with local id 0 sets the same slot twice and starts with
        // one member; a client with local id 1 starts with two.
        m_present[0] = true;
        m_present[localId] = true;
    }
    ~FakeSession() override
    {
        // Requests neither accepted nor rejected still belong to the session. The head moves on
        // before the delete because nextPending is part of the object being deleted.
        while (PANetSessionPendingMember* p = m_pendingFirst) {
            m_pendingFirst = p->nextPending;
            delete p;
        }
        if (m_log)
            ++m_log->destroyed;
    }

    // ---- What the test sets
    void setPresent(int32_t member, bool present) { m_present[member] = present; }
    void queueJoined(int32_t member) { m_events.push_back({0, member}); }
    void queueLeft(int32_t member) { m_events.push_back({1, member}); }
    void queueLost(int32_t reason) { m_events.push_back({2, reason}); }
    void addPendingRequest(uint64_t platformId)
    {
        PANetSessionPendingMember* p = new PANetSessionPendingMember;
        p->setPlatformId(platformId);
        // Walking the links rather than the nodes lets an empty list and a filled one take the
        // same path. A new request goes to the end, so getPendingMember hands out the oldest
        // first.
        PANetSessionPendingMember** at = &m_pendingFirst;
        while (*at)
            at = &(*at)->nextPending;
        *at = p;
    }
    void setStat(int32_t id, int32_t count, int32_t bytes) { m_stats.push_back({id, {count, bytes}}); }
    bool refuseSends = false;
    // What getSessionType answers (types above 9 carry voice).
    int32_t sessionType = 2;

    // ---- What the test reads
    struct Sent {
        std::vector<uint8_t> bytes;
        std::vector<int32_t> members;
        int32_t delivery;
    };
    std::vector<Sent> sent;
    bool joinable = false;
    int32_t joinIgnored = -1;
    int32_t rejectReasonSet = -1;
    int32_t lastRejectReason = -1;
    int32_t acceptedCount = 0;
    bool lagProbing[kMembers] = {};
    bool gameStarted = false;
    int32_t disconnectAllCalls = 0;
    PANetSessionListenerList& listenerList() { return listeners(); }

    // ---- PANetSession
    bool receive(void*, int32_t, int32_t*, int32_t*, bool*) override { return false; }
    bool sendToMembers(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                       int32_t delivery) override
    {
        // A refused send leaves no entry, so the size of sent counts accepted sends only. Null
        // data is refused even with length 0.
        if (refuseSends || !data || memberCount <= 0)
            return false;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // Bytes and ids are copied, so the test can read them after the caller's buffers have
        // changed or gone.
        sent.push_back({std::vector<uint8_t>(bytes, bytes + length),
                        std::vector<int32_t>(members, members + memberCount), delivery});
        return true;
    }
    bool sendListenerMessage(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                             int32_t delivery) override
    {
        // Listener messages land in the same list, in call order, and refuseSends stops them too.
        // A test that counts entries has to allow for both kinds.
        return sendToMembers(data, length, members, memberCount, delivery);
    }
    void flush() override {}
    void setJoinState(bool isJoinable, int32_t ignored, int32_t reason) override
    {
        joinable = isJoinable;
        joinIgnored = ignored;
        rejectReasonSet = reason;
    }
    bool isJoinable() override { return joinable; }
    void setTimeoutsEnabled(bool) override {}
    void setSessionInfo(const char*, int32_t) override {}
    void setSessionData(const void*, int32_t) override {}
    // The id is the same for every fake session, so it cannot tell two of them apart.
    uint64_t getSessionId() override { return 0x1234567890ull; }
    PANetSessionInfo* getSessionInfo() override { return nullptr; }
    void setMemberData(int32_t, const void*, int32_t) override {}
    bool isMember(int32_t member) override { return member >= 0 && member < kMembers && m_present[member]; }
    void disconnectFromAll() override { ++disconnectAllCalls; }
    PANetSessionMemberInfo* getPendingMember() override { return m_pendingFirst; }
    int32_t acceptPendingMember(PANetSessionMemberInfo* pending) override
    {
        // The request is deleted here, so the caller's pointer must not be used after the call.
        // That happens, and acceptedCount rises, even when no slot is free.
        consume(pending);
        ++acceptedCount;
        // The lowest free id is given: with 0 and 1 present the joiner becomes 2, and an id
        // released through setPresent is used again. With all eight present the answer is
        // kNoMember.
        for (int32_t id = 0; id < kMembers; ++id)
            if (!m_present[id]) {
                m_present[id] = true;
                return id;
            }
        return kNoMember;
    }
    void rejectPendingMember(PANetSessionMemberInfo* pending, int32_t reason) override
    {
        consume(pending);
        lastRejectReason = reason;
    }
    void update(float) override
    {
        if (m_log)
            ++m_log->updates;
        std::vector<Event> events;
        // The queue is emptied before the listeners run. An event that a listener queues from its
        // callback goes into the fresh m_events and waits for the next update, and the vector
        // being walked here does not change under the loop.
        events.swap(m_events);
        for (const Event& e : events)
            listeners().notify([&](PANetSessionListener* l) {
                if (e.kind == 0)
                    l->onMemberJoined(this, e.value);
                else if (e.kind == 1)
                    l->onMemberLeft(this, e.value);
                else
                    l->onSessionControlLost(this, e.value);
            });
    }
    int32_t getMemberIds(int32_t* ids, int32_t capacity, bool includeLocal) override
    {
        int32_t n = 0;
        // Ids come out in ascending order and stop at capacity. With members 0, 1 and 4 and local
        // id 1, a call that leaves out the local member and has room for 2 gets 0 and 4.
        for (int32_t id = 0; id < kMembers && n < capacity; ++id)
            if (m_present[id] && (includeLocal || id != m_localId))
                ids[n++] = id;
        return n;
    }
    int32_t getMemberCount() override
    {
        int32_t n = 0;
        for (bool p : m_present)
            n += p ? 1 : 0;
        return n;
    }
    PANetSessionMemberInfo* getMember(int32_t member) override
    {
        return isMember(member) ? &m_members[member] : nullptr;
    }
    int32_t getHostDeviceId() override { return 0; }
    int32_t getLocalDeviceId() override { return m_localId; }
    int32_t getRole() override { return m_role; }
    void setLagProbing(int32_t member, bool enabled) override
    {
        if (isMember(member))
            lagProbing[member] = enabled;
    }
    float getLastRoundtripTime(int32_t member) override { return isMember(member) ? 0.25f : 0.0f; }
    // The blend shows up in the mean: 0.5 gives 0.6 for a member. For anyone else both outputs are
    // still written, as zero.
    void getRoundtripStats(int32_t member, float blend, float* mean, float* deviation) override
    {
        *mean = isMember(member) ? 0.1f + blend : 0.0f;
        *deviation = isMember(member) ? 0.02f : 0.0f;
    }
    void resetRoundtripStats() override {}
    void dumpFullSessionStats() override {}
    bool getStat(PANetSessionStat* out, int32_t statId) override
    {
        // The first entry with the id answers, so a later setStat for the same id changes nothing.
        // For an id not set, out is left as it was.
        for (const auto& [id, stat] : m_stats)
            if (id == statId) {
                *out = stat;
                return true;
            }
        return false;
    }
    void startGame() override { gameStarted = true; }
    void endGame() override {}
    int32_t getSessionType() override
    {
        if (m_log)
            ++m_log->typeQueries;
        return sessionType;
    }

private:
    struct Event {
        int32_t kind;
        int32_t value;
    };
    void consume(PANetSessionMemberInfo* pending)
    {
        // The walk goes over the links, so taking out the first, a middle or the last request is
        // the same assignment. The next link is read before the delete, and a pointer that is not
        // in the list has no effect.
        for (PANetSessionPendingMember** at = &m_pendingFirst; *at; at = &(*at)->nextPending)
            if (*at == pending) {
                PANetSessionPendingMember* p = *at;
                *at = p->nextPending;
                delete p;
                return;
            }
    }

    int32_t m_role;
    int32_t m_localId;
    FakeSessionLog* m_log;
    bool m_present[kMembers] = {};
    PANetSessionMemberInfo m_members[kMembers];
    PANetSessionPendingMember* m_pendingFirst = nullptr;
    std::vector<Event> m_events;
    std::vector<std::pair<int32_t, PANetSessionStat>> m_stats;
};

// A host or join task: busy until the test lets it finish (finishAfter
// updates), then it builds its session in a block of the connector's pool
// (none left: NO_MEMORY). A join can be cancelled; cancelToIdle makes its
// cancel go back to idle, as the LAN join task does.
class FakeSessionTask final : public PANetSessionTask {
public:
    FakeSessionTask(PFreeList* pool, int32_t role, int32_t updatesToFinish, FakeSessionLog* log)
        : m_pool(pool), m_role(role), m_left(updatesToFinish), m_log(log)
    {
    }
    ~FakeSessionTask() override
    {
        // A session built but not fetched is still the task's, and its block has to go back to the
        // pool it came from.
        if (m_session && !m_handedOver)
            destroyPooledSession(m_session, m_pool);
    }
    bool cancelToIdle = false;
    CPANetErrorInfo failWith{};

    void update(float) override
    {
        // A finished or failed task ignores further updates, so it cannot build a second session
        // over the first.
        if (m_status != kTaskIdle && m_status != kTaskBusy)
            return;
        // After a cancel with cancelToIdle the status is idle again and would pass the check
        // above; this flag keeps the task from starting over.
        if (m_cancelled)
            return;
        m_status = kTaskBusy;
        // The count drops before it is tested: 1 finishes in the first update, 2 in the second
        // with one busy update between them.
        if (--m_left > 0)
            return;
        // The failure arrives at the update where success would have, and before a pool block is
        // taken.
        if (failWith.isError()) {
            m_error = failWith;
            m_status = kTaskError;
            return;
        }
        // The host gets local id 0 and a joiner gets 1, so a joined session starts with both
        // members present.
        m_session = makePooledSession<FakeSession>(*m_pool, m_role, m_role == PANetSession::kRoleHost ? 0 : 1, m_log);
        if (!m_session) {
            m_error = CPANetErrorInfo::FromErrorCode(NET_NO_MEMORY);
            m_status = kTaskError;
            return;
        }
        m_status = kTaskSuccess;
    }
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return m_error; }
    bool cancel() override
    {
        m_cancelled = true;
        m_status = cancelToIdle ? kTaskIdle : kTaskCancelled;
        return true;
    }
    PANetSession* getResult() override
    {
        // Fetching the result hands the session to the caller, who then has to return its block;
        // the destructor leaves it alone from here on. Before success the answer is null and
        // nothing changes hands.
        m_handedOver = m_session != nullptr;
        return m_session;
    }

private:
    PFreeList* m_pool;
    int32_t m_role;
    int32_t m_left;
    FakeSessionLog* m_log;
    FakeSession* m_session = nullptr;
    bool m_handedOver = false;
    bool m_cancelled = false;
    ETaskStatus m_status = kTaskIdle;
    CPANetErrorInfo m_error{};
};

// A finder whose status the test sets; it counts its updates and reports
// its destruction.
class FakeFinder final : public PANetSessionFinder {
public:
    explicit FakeFinder(int32_t* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~FakeFinder() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    int32_t status = kSearching;
    int32_t updates = 0;
    void update(float) override { ++updates; }
    int32_t sessionCount() override { return 0; }
    PANetSessionInfo* getSessionInfo(int32_t) override { return nullptr; }
    int32_t getStatus() override { return status; }
    CPANetErrorInfo getError() override { return CPANetErrorInfo::FromErrorCode(status == kError ? NET_SOCKET_API_ERROR : 0); }
    int32_t searchCycleCount() override { return 0; }

private:
    int32_t* m_destroyed;
};

// A result as a finder reports it: session id, a host id of twice that.
class FakeSessionInfo final : public PANetSessionInfo {
public:
    explicit FakeSessionInfo(uint64_t id) : m_id(id) {}
    uint64_t getSessionId() const override { return m_id; }
    const uint8_t* getData() const override { return m_data; }
    int32_t getDataSize() const override { return int32_t(sizeof m_data); }
    UserId getHostId() const override { return UserId::fromPlatformId(m_id * 2); }
    // The copy is a new object for the caller to delete, and it does not depend on this one.
    PANetSessionInfo* copy() const override { return new FakeSessionInfo(m_id); }

private:
    uint64_t m_id;
    uint8_t m_data[255] = {};
};

// A search that has found two sessions (ids 100 and 101), in its third
// cycle; its status the test sets. Each result asked for is a new info,
// the caller's.
class FakeResultFinder final : public PANetSessionFinder {
public:
    int32_t status = kSearching;
    void update(float) override {}
    int32_t sessionCount() override { return 2; }
    PANetSessionInfo* getSessionInfo(int32_t index) override
    {
        // The index starts at 0: 0 gives id 100, 1 gives 101, and -1 or 2 gives null.
        return index >= 0 && index < 2 ? new FakeSessionInfo(uint64_t(100 + index)) : nullptr;
    }
    int32_t getStatus() override { return status; }
    CPANetErrorInfo getError() override
    {
        return CPANetErrorInfo::FromErrorCode(status == kError ? NET_SOCKET_API_ERROR : NET_SUCCESS);
    }
    int32_t searchCycleCount() override { return 3; }
};

// The connector's LAN operations in memory: hosts finish at their first
// update, joins after joinUpdates updates.
class FakeSessionOperations final : public paSessionOperations {
public:
    FakeSessionLog log;
    // Read when the join is started, so it has to be set before the call; the same goes for
    // joinCancelToIdle, and for hostFailure when hosting.
    int32_t joinUpdates = 2;
    bool joinCancelToIdle = false;
    CPANetErrorInfo hostFailure{};
    // Only a view of the newest task, host or join. This object never deletes it, so the pointer
    // is good only while the task's receiver keeps it.
    FakeSessionTask* lastTask = nullptr;
    FakeFinder* lastFinder = nullptr;
    int32_t findersDestroyed = 0;
    int32_t lastMaxMembers = 0;
    CSessionSettings lastSettings;

    PANetSessionTask* hostSession(CSessionConnector& connector, const CSessionSettings& settings,
                                  const CSessionMember&, int32_t maxMembers) override
    {
        lastMaxMembers = maxMembers;
        lastSettings = settings;
        lastTask = new FakeSessionTask(&connector.sessionPool(), PANetSession::kRoleHost, 1, &log);
        lastTask->failWith = hostFailure;
        return lastTask;
    }
    PANetSessionTask* joinSession(CSessionConnector& connector, const PANetSessionInfo*, const CSessionMember&,
                                  int32_t) override
    {
        lastTask = new FakeSessionTask(&connector.sessionPool(), PANetSession::kRoleClient, joinUpdates, &log);
        lastTask->cancelToIdle = joinCancelToIdle;
        return lastTask;
    }
    PANetSessionFinder* findSessions(CSessionConnector&) override
    {
        return lastFinder = new FakeFinder(&findersDestroyed);
    }
};

// The platform's sleeps answer at once while it lives, so that synchronous
// closes and the connector's destructor take no wall time.
class InstantSleeps {
public:
    InstantSleeps() { plat::setThreadSleepFunction(&InstantSleeps::record); }
    ~InstantSleeps() { plat::setThreadSleepFunction(nullptr); }
    // The sum in microseconds runs on across instances and nothing here resets it, so a test that
    // measures one wait has to take the difference.
    static inline uint64_t slept = 0;

private:
    static void record(uint64_t microseconds) { slept += microseconds; }
};

} // namespace sessiontest
