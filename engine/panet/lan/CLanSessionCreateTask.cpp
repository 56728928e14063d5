// The LAN host session's creation task.
#include "engine/panet/lan/CLanSessionCreateTask.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/lan/PANetSocketSession.h"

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
    return CPANetErrorInfo::FromErrorCode(m_status == kTaskSuccess ? NET_SUCCESS : NET_API_CALL_FAILURE);
}

PANetSession* CLanSessionCreateTask::getResult()
{
    return m_session;
}
