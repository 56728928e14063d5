#include "engine/render/gpu/CGpuTask.h"

#include "engine/render/gpu/CAppGpuTaskService.h"

namespace {

// A task whose hook is running: script code in the hook may end the task (a
// script can call its finaliser by hand), so the caller asks afterwards
// whether it still stands. Nests when a hook runs another task's hook.
struct RunningTask {
    CGpuTask* task;
    RunningTask* outer;
};
RunningTask* s_innermostRunning = nullptr;

} // namespace

CGpuTask::~CGpuTask()
{
    for (RunningTask* running = s_innermostRunning; running; running = running->outer)
        if (running->task == this)
            running->task = nullptr;
    unlink();
}

template <class Hook>
bool CGpuTask::survives(Hook hook)
{
    RunningTask running{this, s_innermostRunning};
    s_innermostRunning = &running;
    hook();
    s_innermostRunning = running.outer;
    return running.task != nullptr;
}

bool CGpuTask::runExecute(CRenderInterface* renderer)
{
    if (!survives([&] { execute(renderer); }))
        return false;
    m_done = true;
    return true;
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
    if (survives([this] { onCancelled(); }))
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
