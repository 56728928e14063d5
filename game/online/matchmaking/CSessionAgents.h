#pragma once
// The three small state machines the custom match and the matchmakers drive
// from their update: the hunter searches (and may join what it finds), the
// seeker joins one chosen search result, the gatherer hosts a session and
// waits for members. Each reports in task terms (busy, error, success,
// cancelled). A session id an agent hands over is no longer its to dispose.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/tasks/CTask.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/session/PANetSessionListener.h"

#include <cstdint>

class CSessionConnector;
class CSessionSearchResults;
class PANetSession;
class PANetSessionInfo;
class PANetSessionMemberInfo;

class CSessionHunter {
public:
    enum State : int32_t {
        kWaiting = 0, // to search again
        kSearching = 1,
        kResultsReady = 2,
        kJoining = 3,
        kJoined = 4,
        kFailed = 5,
        kCancelled = 6,
    };
    static constexpr int32_t kMaxResults = 32;
    static constexpr float kSearchInterval = 12.0f;

    // Starts the first search at once.
    CSessionHunter(CSessionConnector* connector, void* context, int32_t localUserIndex, bool lan, bool autoJoin,
                   const CSessionMatchingInfo& matchingInfo);
    CSessionHunter(const CSessionHunter&) = delete;
    CSessionHunter& operator=(const CSessionHunter&) = delete;
    // Disposes the finder and a joined session not handed over.
    ~CSessionHunter();

    void update(float seconds);
    ETaskStatus getStatus() const;
    CPANetErrorInfo getLastError() const { return m_error; }
    bool cancel();
    // Clears the list and moves the held results into it in order (those
    // beyond its capacity are destroyed); the hunter keeps none.
    void transferResults(CSessionSearchResults& results);
    int32_t retrieveJoinedSession();
    int32_t state() const { return m_state; }
    int32_t searchCount() const { return m_searchCount; }
    int32_t resultCount() const { return m_resultCount; }

private:
    void startSearch();
    void joinNext();
    void destroyResults();
    void fail(CPANetErrorInfo error);

    CSessionConnector* m_connector; // lifetime: the service's, outlives the agents
    void* m_context;
    int32_t m_localUserIndex;
    int32_t m_searchCount = 0;
    float m_waitTimer = 0;
    bool m_lan;
    bool m_autoJoin;
    CSessionMatchingInfo m_matchingInfo;
    CPANetErrorInfo m_error;
    int32_t m_state = kSearching;
    int32_t m_finderId;
    int32_t m_joinedId;
    PANetSessionInfo* m_results[kMaxResults] = {}; // lifetime: owned, oldest first
    int32_t m_resultCount = 0;
};

class CSessionGatherer final : public PANetSessionListener {
public:
    enum State : int32_t { kCreating = 0, kWaitingForMembers = 1, kFull = 2, kFailed = 3, kCancelled = 4 };

    // Starts hosting at once.
    CSessionGatherer(CSessionConnector* connector, void* context, int32_t localUserIndex, bool lan, bool privateSlots,
                     bool advertise, int32_t slotCount, const CSessionMatchingInfo& matchingInfo);
    // Leaves and disposes a session not handed over.
    ~CSessionGatherer() override;

    void update(float seconds);
    ETaskStatus getStatus() const;
    CPANetErrorInfo getLastError() const { return m_error; }
    bool cancel();
    // The first pending member while waiting for members, else null.
    PANetSessionMemberInfo* getPendingMember();
    void acceptPendingMember();
    void rejectPendingMember();
    // Leaves the session locally and hands its id over.
    int32_t retrieveSession();
    int32_t sessionId() const { return m_sessionId; }
    int32_t state() const { return m_state; }

    void onMemberJoined(PANetSession*, int32_t) override {}
    void onMemberLeft(PANetSession*, int32_t) override {}
    void onSessionControlLost(PANetSession* session, int32_t reason) override;
    void onListenerMessage(const void*, int32_t, int32_t) override {}

private:
    // The session while its call is live, else null.
    PANetSession* liveSession() const;
    // Fails when the call is missing or has ended; answers whether it may go on.
    bool checkCall();
    void fail(CPANetErrorInfo error);

    CSessionConnector* m_connector; // lifetime: the service's, outlives the agents
    CSessionMatchingInfo m_matchingInfo;
    int32_t m_localUserIndex;
    int32_t m_slotCount;
    int32_t m_state = kCreating;
    CPANetErrorInfo m_error;
    int32_t m_sessionId;
};

class CSessionSeeker {
public:
    enum State : int32_t { kNew = 0, kFinding = 1, kJoining = 2, kJoined = 3, kFailed = 4, kCancelled = 5 };

    // Joins the first result of that finder (which the connector holds).
    CSessionSeeker(CSessionConnector* connector, void* context, int32_t localUserIndex, bool lan, int32_t finderId);
    CSessionSeeker(const CSessionSeeker&) = delete;
    CSessionSeeker& operator=(const CSessionSeeker&) = delete;
    // Disposes the finder and a joined session not handed over.
    ~CSessionSeeker();

    void update(float seconds);
    ETaskStatus getStatus() const;
    CPANetErrorInfo getLastError() const { return m_error; }
    bool cancel();
    int32_t retrieveJoinedSession();
    int32_t state() const { return m_state; }

private:
    void fail(CPANetErrorInfo error);

    CSessionConnector* m_connector; // lifetime: the service's, outlives the agents
    void* m_context;
    int32_t m_localUserIndex;
    bool m_lan;
    int32_t m_state = kFinding;
    CPANetErrorInfo m_error;
    int32_t m_finderId;
    int32_t m_joinedId;
    float m_elapsed = 0;
};
