#pragma once
// A piece of rendering work too heavy for one frame, queued on the GPU task
// service and run on the main thread inside a frame's scene. Its cost counts
// against the service's per-frame budget (the pressure). Tasks live in an
// intrusive, doubly linked list: a task is in at most one list, and queuing
// or removing it allocates nothing. The service does not own its tasks.
class CAppGpuTaskService;
class CRenderInterface;

class CGpuTask {
public:
    explicit CGpuTask(float cost) : m_cost(cost) {}
    // Takes the task out of its list; no hook runs.
    virtual ~CGpuTask();
    CGpuTask(const CGpuTask&) = delete;
    CGpuTask& operator=(const CGpuTask&) = delete;

    virtual void execute(CRenderInterface* renderer) = 0;
    virtual void onCancelled() = 0;
    virtual void onQueued(CAppGpuTaskService* service) = 0;
    virtual void onDequeued(CAppGpuTaskService* service) = 0;

    // Out of the queue with onDequeued when queued; then, unless the task
    // has both run and been cancelled, onCancelled and the cancelled flag.
    // A hook may destroy the task (script code ending it): nothing of it is
    // touched afterwards then.
    void cancel(CAppGpuTaskService* service);
    // Out of the queue with onDequeued when queued; no cancel hook.
    void removeFromQueue(CAppGpuTaskService* service);

    float getCost() const { return m_cost; }
    bool isDone() const { return m_done; }
    bool isCancelled() const { return m_cancelled; }
    bool isQueued() const { return m_link != nullptr; }

private:
    friend class CAppGpuTaskService;

    // Unlinks the task; only its neighbours change.
    void unlink();
    // onCancelled and the flag, unless run and cancelled already.
    void runCancel();
    // execute, then done; false when the task ended inside (nothing of it
    // may be touched then).
    bool runExecute(CRenderInterface* renderer);
    // Runs the hook; false when the task was destroyed meanwhile.
    template <class Hook>
    bool survives(Hook hook);

    CGpuTask* m_next = nullptr;
    CGpuTask** m_link = nullptr; // the link that points here; null when in no list
    float m_cost;
    bool m_done = false;
    bool m_cancelled = false;
};
