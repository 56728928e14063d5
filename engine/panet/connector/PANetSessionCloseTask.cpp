/*
 * Ends a session in place and gives its memory back to where it came from.
 */
#include "engine/panet/connector/PANetSessionCloseTask.h"

#include "engine/core/containers/PFreeList.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/panet/session/PANetSession.h"

void destroyPooledSession(PANetSession* session, PFreeList* sessionPool)
{
    void* block = session;
    session->~PANetSession();
    // A block from outside the pool, or one without a pool, goes to the heap.
    if (sessionPool && sessionPool->contains(block))
        sessionPool->give(block);
    else
        paFree(block);
}

void PANetSessionCloseTask::close()
{
    if (!m_session)
        return;
    destroyPooledSession(m_session, m_sessionPool);
    m_session = nullptr;
}
