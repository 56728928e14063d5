/*
 * Destroys the task's session once; the cleared pointer then marks the task successful.
 */
#include "engine/panet/connector/detail/PANetSessionCloseTask.h"

#include "engine/panet/session/paPooledSession.h"

void PANetSessionCloseTask::close()
{
    if (!m_session)
        return;
    destroyPooledSession(m_session, m_sessionPool);
    m_session = nullptr;
}
