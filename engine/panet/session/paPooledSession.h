#pragma once
// Sessions live in blocks of the session connector's session pool: the task
// that creates one builds it in a block, and the call's close destroys it in
// place and gives the block back.
#include "engine/core/containers/PFreeList.h"
#include "engine/panet/session/PANetSession.h"

#include <new>
#include <utility>

// A session of type T built in a block of the pool; null when none is free.
template <class T, class... A>
T* makePooledSession(PFreeList& pool, A&&... arguments)
{
    static_assert(sizeof(T) <= PANetSession::kPoolBlockBytes, "a session must fit one block of the session pool");
    void* block = pool.take();
    return block ? ::new (block) T(std::forward<A>(arguments)...) : nullptr;
}

// Destroys the session in place and gives its block back; a block outside
// the pool's allocation goes back to the heap.
void destroyPooledSession(PANetSession* session, PFreeList* sessionPool);
