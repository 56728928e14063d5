#pragma once
// The task that hands a newly made LAN host session to its caller: busy when
// made; its first update succeeds when it holds a session (queuing the
// host's member-joined event in the session, so listeners hear the host
// join like any member) and fails when it holds none. A task destroyed
// before getResult handed the session over destroys the session with it.
#include "engine/panet/session/PANetSessionTask.h"

class PANetSocketSession;
struct PFreeList;

class CLanSessionCreateTask final : public PANetSessionTask {
public:
    // sessionPool: the pool whose block holds session; null when the caller
    // keeps the session's memory itself.
    CLanSessionCreateTask(PANetSocketSession* session, PFreeList* sessionPool)
        : m_session(session), m_sessionPool(sessionPool)
    {
    }
    ~CLanSessionCreateTask() override;

    void update(float seconds) override;
    ETaskStatus getStatus() override { return m_status; }
    // SUCCESS once succeeded, API_CALL_FAILURE otherwise (busy included).
    CPANetErrorInfo getLastError() override;
    bool cancel() override { return false; }
    PANetSession* getResult() override;

private:
    PANetSocketSession* m_session; // lifetime: the session pool block; the caller takes it with getResult
    PFreeList* m_sessionPool;      // lifetime: the caller's, outlives the task
    bool m_handedOver = false;
    ETaskStatus m_status = kTaskBusy;
};
