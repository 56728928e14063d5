/*
 * Starts LAN searches, joins and hosts, handing each back as an object the caller polls or owns.
 * Searching and joining create their object and start it at once, leaving the work to it. Hosting
 * does its work here: it takes a session from the pool, binds a socket, initialises the session
 * with that socket and passes it to a creation task. Until that task exists the session belongs to
 * this code, so the failure paths destroy it themselves.
 */
#include "engine/panet/lan/paLanSessions.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/panet/lan/CLanSessionCreateTask.h"
#include "engine/panet/lan/PANetSocketJoinRequest.h"
#include "engine/panet/lan/PANetSocketSessionFinder.h"
#include "engine/panet/session/PANetFailedSessionTask.h"
#include "engine/panet/session/paPooledSession.h"
#include "engine/panet/socket/paLocalAddress.h"
#include "engine/panet/socket/paWinsockError.h"


uint32_t lanBindAddress(uint16_t port)
{
    char text[16] = {};
    return findLocalAddress(port, text, sizeof(text)) ? parseIPv4Address(text) : 0;
}

PANetSessionFinder* startLanFinder(uint32_t gameId)
{
    auto* finder = new PANetSocketSessionFinder();
    if (finder)
        finder->start(gameId);
    return finder;
}

PANetSessionTask* startLanJoin(const PANetSessionInfo* result, const void* memberData, int32_t memberDataLength,
                               uint32_t gameId, const UserId& localUser, PFreeList* sessionPool,
                               const paLanSessionPools& pools)
{
    auto* task = new PANetSocketJoinRequest(sessionPool, pools);
    if (task)
        task->start(result, memberData, memberDataLength, gameId, localUser);
    return task;
}

PANetSessionTask* createLanHost(const void* description, int32_t descriptionLength, const void* memberData,
                                int32_t memberDataLength, uint32_t gameId, PFreeList* sessionPool,
                                const paLanSessionPools& pools)
{
    // A null pool is treated like a full one and ends in the NET_NO_MEMORY task.
    PANetSocketSession* session = sessionPool ? makePooledSession<PANetSocketSession>(*sessionPool, pools) : nullptr;
    if (!session)
        return new PANetFailedSessionTask(CPANetErrorInfo::FromErrorCode(NET_NO_MEMORY));
    const uint32_t bindAddress = lanBindAddress(paLan::kHostPort);
    PANetSocket socket;
    if (!socket.Initialise(false, bindAddress, paLan::kHostPort, false, false)) {
        // The error is read before the session is destroyed, because a later socket call could
        // replace the last error.
        const CPANetErrorInfo error = lastSocketErrorInfo();
        destroyPooledSession(session, sessionPool);
        return new PANetFailedSessionTask(error);
    }
    session->initialiseHost(socket, paLan::kProtocolVersion, gameId, description, descriptionLength, memberData,
                            memberDataLength);
    auto* task = new CLanSessionCreateTask(session, sessionPool);
    // With no task to take it over, the session goes back to its pool here and the caller gets
    // null.
    if (!task)
        destroyPooledSession(session, sessionPool);
    return task;
}
