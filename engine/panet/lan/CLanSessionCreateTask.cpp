// The LAN host session's creation task.
#include "engine/panet/lan/CLanSessionCreateTask.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/lan/PANetSocketSession.h"
#include "engine/panet/session/paPooledSession.h"

CLanSessionCreateTask::~CLanSessionCreateTask()
{
    // Nobody took the session: it would keep its block and its bound port.
    if (m_session && !m_handedOver && m_sessionPool)
        destroyPooledSession(m_session, m_sessionPool);
}

// Finishes on its first call while busy, since the session either exists already or never will for
// this task; later calls do nothing.
void CLanSessionCreateTask::update(float)
{
    if (m_status != kTaskBusy)
        return;
    if (m_session == nullptr) {
        m_status = kTaskError;
        return;
    }
    m_status = kTaskSuccess;
    m_session->postEvent(PANetSocketSession::kEventMemberJoined, m_session->getHostDeviceId(), 0);
}

CPANetErrorInfo CLanSessionCreateTask::getLastError()
{
    // A task still busy also reports the failure code.
    return CPANetErrorInfo::FromErrorCode(m_status == kTaskSuccess ? NET_SUCCESS : NET_API_CALL_FAILURE);
}

PANetSession* CLanSessionCreateTask::getResult()
{
    // Handing out a session stops the destructor from destroying it; a null result does not count.
    m_handedOver = m_handedOver || m_session != nullptr;
    return m_session;
}
