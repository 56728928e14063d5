#pragma once
// Owns every session of the process from the task that hosts or joins it to
// its close: schedules the tasks, keeps one call record per session (named by
// a session handle id), runs the session finders, and owns the fixed pools
// that sessions and call records come from. Updated once a frame on the main
// thread (ORDER: the operations below, the destructor first).
//
// The connector folder: this connector (its calls PANetSessionCall, pools of
// PFreeList, finders, the close task PANetSessionCloseTask; the transports'
// host, join and find behind paSessionOperations, the LAN's in
// paLanSessionOperations.cpp); SessionHandleId, CPANetSessionHandle; the
// script's listener CSessionEventListener; the session records
// CSessionMember, CSessionSettings, CSessionMatchingInfo;
// PANetSessionCallScheduler; PANetConnection; the network connector
// (CINetworkConnector, CNetworkConnector).
#include "engine/core/containers/PFreeList.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/connector/detail/PANetSessionCall.h"
#include "engine/panet/connector/PANetSessionCallScheduler.h"

#include <cstddef>
#include <cstdint>

class paSessionOperations;
class PANetSession;
class PANetSessionFinder;
class PANetSessionInfo;
struct CSessionMatchingInfo;
struct paLanPoolSet;
struct paLanSessionPools;

class CSessionConnector {
public:
    static constexpr int32_t kSessionBlocks = 8;
    static constexpr int32_t kCallRecords = 32;
    // The online sessions' packet buffers and join requests.
    static constexpr int32_t kPacketBlocks = 800;
    static constexpr int32_t kPacketBlockBytes = 1292;
    static constexpr int32_t kPendingBlocks = 8;
    static constexpr int32_t kPendingBlockBytes = 96;
    // Until the owner sets the title's game id.
    static constexpr uint32_t kDefaultGameId = 747474;
    // A LAN session has a host and one client.
    static constexpr int32_t kLanMembers = 2;
    // Synchronous closes and the destructor wait between steps (tests replace
    // the platform's sleeps).
    static constexpr uint32_t kCloseStepMilliseconds = 500;
    static constexpr uint32_t kShutdownStepMilliseconds = 5;
    static constexpr float kCloseStepSeconds = 0.5f;

    // lan: the operations behind the LAN host, join and find (null: the LAN's own).
    explicit CSessionConnector(paSessionOperations* lan = nullptr);
    CSessionConnector(const CSessionConnector&) = delete;
    CSessionConnector& operator=(const CSessionConnector&) = delete;
    // Closes every session (waiting for each), destroys every finder and
    // frees the pools; handles, listeners and connections that name it find
    // nothing afterwards.
    virtual ~CSessionConnector();

    virtual int32_t callCount() const { return m_calls.getCount(); }
    virtual int32_t finderCount() const { return m_finders.getCount(); }
    // The call of that handle id, or null.
    virtual PANetSessionCall* findSession(int32_t id) const;
    // Requests the close of that call (cancelling a task that still runs).
    virtual void disposeSession(int32_t id);
    virtual PANetSessionFinder* getSessionFinder(int32_t id) const;
    // Marks the finder for disposal: it is destroyed once its search stopped.
    virtual void disposeSessionFinder(int32_t id);
    // Host and join answer the new call's id, or SessionHandleId::kInvalid
    // (nothing started) when the call pool is exhausted.
    virtual int32_t hostLanSession(void* context, int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo);
    virtual int32_t hostSteamSession(void* context, int32_t localUserIndex, int32_t slotCount, bool privateSlots,
                                     bool advertise, const CSessionMatchingInfo& matchingInfo);
    virtual int32_t joinLanSession(void* context, int32_t localUserIndex, const PANetSessionInfo* session);
    virtual int32_t joinSteamSession(void* context, int32_t localUserIndex, const PANetSessionInfo* session);
    // The finder operations answer the finder (null when none could be made)
    // and its id through finderId.
    virtual PANetSessionFinder* findLanSessions(int32_t* finderId, void* context, int32_t ignored);
    virtual PANetSessionFinder* findSteamSessions(int32_t* finderId, void* context, int32_t ignored,
                                                  const CSessionMatchingInfo& matchingInfo);
    // Registers a finder made elsewhere; the connector owns it from now on.
    virtual PANetSessionFinder* adoptFinder(int32_t* finderId, PANetSessionFinder* finder);
    virtual uint32_t getGameId() const { return m_gameId; }
    // True while a call is closing or a finder waits for disposal.
    virtual bool isBusy() const;

    void setGameId(uint32_t gameId) { m_gameId = gameId; }
    // The session of that call while the call is live, else null.
    PANetSession* liveSession(int32_t id) const;
    // The silence time-out of the LAN sessions: the live ones take it now,
    // the others as they go live.
    void setLanKeepAliveTime(float seconds);
    float lanKeepAliveTime() const { return m_lanKeepAliveTime; }
    // One frame: every call advances (a closed call, or a failed one whose
    // close was requested, leaves), then every finder updates (a finder
    // marked for disposal goes once its search stopped). A call made from
    // inside (a listener's script) does nothing and answers false.
    bool update(float seconds);
    // Requests the close of every call.
    void shutDownAllSessions();
    // Requests the close and waits (sleeping) until the call is closed or failed.
    void closeSessionSynchronously(int32_t id);

    // What host and join tasks take their blocks from.
    PFreeList& sessionPool() { return m_sessionPool; }
    PFreeList& pendingPool() { return m_pendingPool; }
    PFreeList& packetPool() { return m_packetPool; }
    // The LAN sessions' datagram buffers, records and join requests, made at
    // the first use (a process that never plays on a LAN does not pay for
    // them) and freed with the connector, after its sessions.
    paLanSessionPools lanPools();
    const PFreeList& callPool() const { return m_callPool; }
    PANetSessionCallScheduler* getSessionCallScheduler() { return &m_scheduler; }
    PANetSessionCall* callAt(int32_t index) const { return m_calls[index]; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    struct FinderEntry {
        PANetSessionFinder* finder;
        int32_t id;
        bool disposeRequested;
    };

    PANetSessionCall* takeCall();
    int32_t beginCall(PANetSessionCall* call, PANetSessionTask* task);
    void requestClose(PANetSessionCall* call);
    void advance(PANetSessionCall* call, float seconds);
    void finishTask(PANetSessionCall* call);
    void applyLanKeepAliveTime(PANetSession* session) const;
    void closeSynchronously(PANetSessionCall* call);
    void updateCalls(float seconds);
    void updateFinders(float seconds);
    void releaseCall(PANetSessionCall* call);
    PANetSessionFinder* registerFinder(int32_t* finderId, PANetSessionFinder* finder);
    int32_t findFinderIndex(int32_t id) const;

    paSessionOperations* m_lan;           // lifetime: the LAN's static operations, or a test's that outlive it
    paGrowArray<PANetSessionCall*> m_calls{4, 8}; // lifetime: records of its own call pool, released only here
    paGrowArray<FinderEntry> m_finders{4, 8};
    PFreeList m_sessionPool;
    PFreeList m_callPool;
    PFreeList m_packetPool;
    PFreeList m_pendingPool;
    paLanPoolSet* m_lanPools = nullptr; // lifetime: owned, deleted after every session closed
    uint32_t m_gameId = kDefaultGameId;
    float m_lanKeepAliveTime;
    PANetSessionCallScheduler m_scheduler;
    bool m_updating = false;
};

// The filters of an online search for matches like matchingInfo: ranked at
// least as asked, the same tournament flag and, in a tournament, the same
// tournament at a rank no higher than ours. Answers how many it wrote.
struct PANetSteamAttribute;
constexpr int32_t kSteamSearchFilters = 4;
int32_t steamSearchFilters(const CSessionMatchingInfo& matchingInfo, PANetSteamAttribute* filters);

PA_LUA_CLASS(CSessionConnector, g_CSessionConnectorClassInfo);
extern int32_t g_CSessionConnectorRegistration;
// "CSessionConnector": shutDownAllSessions, setGameId, update,
// disposeSession (a SessionHandleId), getSessionFinder, disposeSessionFinder,
// getSessionCallScheduler.
void luaRegisterCSessionConnector(paLuaTableScope& scope);
