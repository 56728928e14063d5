#pragma once
// The LAN's three ways into a session, as the session connector starts
// them: a finder searching for hosts, a task joining a found host, and a
// task handing over a new host session. Sessions take a block of the
// caller's session pool and their records from the caller's LAN pools.
//
// The lan folder: the wire format (paLanProtocol.h: packet header, packet and
// control writers and checked readers, kind payloads, sequence arithmetic,
// walkLanDatagram over a paLanPacketSink); the session PANetSocketSession
// (initialiseHost/initialiseClient; sending, rate control and the packer in
// PANetSocketSessionSend.cpp, dispatch and the receive queue in
// PANetSocketSessionReceive.cpp; its pools paLanSessionPools/paLanPoolSet);
// member, pending member and session info records (PANetSocketMemberInfo.h);
// paRoundtripStats; the host's creation task CLanSessionCreateTask
// (destroying it before getResult destroys the session it holds); the finder
// PANetSocketSessionFinder (one broadcast FindRequest, a 4-second window, one
// result per host address, at most 32); the join task PANetSocketJoinRequest
// (a JoinRequest at once and every 2.5 s of update time, CONNECT_TIMEOUT
// after 20 s; the client session made in a session pool block). The
// connector's LAN operations call these with its session pool and its LAN
// pools (CSessionConnector::lanPools, made at the first LAN use).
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
