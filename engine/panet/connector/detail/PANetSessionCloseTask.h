#pragma once
// The task that ends a session: at its first update it destroys the session
// in place and returns the session's block to its pool, and succeeds.
#include "engine/panet/session/PANetSessionTask.h"

struct PFreeList;

class PANetSessionCloseTask final : public PANetSessionTask {
public:
    PANetSessionCloseTask(PANetSession* session, PFreeList* sessionPool)
        : m_session(session), m_sessionPool(sessionPool)
    {
    }
    // Destroys a session it has not closed yet.
    ~PANetSessionCloseTask() override { close(); }

    void update(float) override { close(); }
    ETaskStatus getStatus() override { return m_session ? kTaskBusy : kTaskSuccess; }
    CPANetErrorInfo getLastError() override { return {}; }
    PANetSession* getResult() override { return nullptr; }

private:
    void close();

    PANetSession* m_session;
    PFreeList* m_sessionPool;
};
