#pragma once
// The LAN's three ways into a session, as the session connector starts
// them: a finder searching for hosts, a task joining a found host, and a
// task handing over a new host session. Sessions take a block of the
// caller's session pool and their records from the caller's LAN pools.
#include "engine/panet/lan/PANetSocketSession.h"

#include <cstdint>

class PANetSessionFinder;
class PANetSessionInfo;
class PANetSessionTask;
struct PFreeList;
struct UserId;

// The machine's LAN address where `port` binds (network order), or 0 (any
// address) when the probe finds none: what hosts, finders and joiners bind.
uint32_t lanBindAddress(uint16_t port);

// A LAN finder searching for hosts of gameId; a start that failed shows as
// its error status. Null only when no finder could be made.
PANetSessionFinder* startLanFinder(uint32_t gameId);

// A join task asking the host of result (a LAN finder's result) to admit a
// member with memberData and localUser. Null only when no task could be made.
PANetSessionTask* startLanJoin(const PANetSessionInfo* result, const void* memberData, int32_t memberDataLength,
                               uint32_t gameId, const UserId& localUser, PFreeList* sessionPool,
                               const paLanSessionPools& pools);

// A host session bound to the hosts' port on the machine's LAN address,
// publishing description, with memberData as member 0's data, handed over
// by a creation task. A ready-made failed task when the pool has no block
// (NO_MEMORY) or the socket cannot be bound (the socket error); null only
// when no task could be made.
PANetSessionTask* createLanHost(const void* description, int32_t descriptionLength, const void* memberData,
                                int32_t memberDataLength, uint32_t gameId, PFreeList* sessionPool,
                                const paLanSessionPools& pools);
