/*
 * Runs the session's destructor explicitly, then returns the raw block to the pool if it lies
 * there, else to the heap.
 */
#include "engine/panet/session/paPooledSession.h"

#include "engine/core/malloc/paMemory.h"

void destroyPooledSession(PANetSession* session, PFreeList* sessionPool)
{
    void* block = session;
    session->~PANetSession();
    if (sessionPool && sessionPool->contains(block))
        sessionPool->give(block);
    else
        paFree(block);
}
