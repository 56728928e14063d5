#include "engine/render/CGpuTask.h"

#include "engine/render/CAppGpuTaskService.h"

CGpuTask::~CGpuTask()
{
    unlink();
}

void CGpuTask::unlink()
{
    if (!m_link)
        return;
    *m_link = m_next;
    if (m_next)
        m_next->m_link = m_link;
    m_next = nullptr;
    m_link = nullptr;
}

void CGpuTask::runCancel()
{
    if (m_done && m_cancelled)
        return;
    onCancelled();
    m_cancelled = true;
}

void CGpuTask::cancel(CAppGpuTaskService* service)
{
    removeFromQueue(service);
    runCancel();
}

void CGpuTask::removeFromQueue(CAppGpuTaskService* service)
{
    if (!isQueued())
        return;
    unlink();
    onDequeued(service);
}
