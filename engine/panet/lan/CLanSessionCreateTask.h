#pragma once
// The task that hands a newly made LAN host session to its caller: busy when
// made; its first update succeeds when it holds a session (queuing the
// host's member-joined event in the session, so listeners hear the host
// join like any member) and fails when it holds none.
#include "engine/panet/session/PANetSessionTask.h"

class PANetSocketSession;

class CLanSessionCreateTask final : public PANetSessionTask {
public:
    explicit CLanSessionCreateTask(PANetSocketSession* session) : m_session(session) {}

    void update(float seconds) override;
    ETaskStatus getStatus() override { return m_status; }
    // SUCCESS once succeeded, API_CALL_FAILURE otherwise (busy included).
    CPANetErrorInfo getLastError() override;
    bool cancel() override { return false; }
    PANetSession* getResult() override;

private:
    PANetSocketSession* m_session; // lifetime: the session pool block; the caller takes it with getResult
    ETaskStatus m_status = kTaskBusy;
};
