/*
 * Runs an entry function on a POSIX thread that parks on a condition variable until its owner
 * releases it. create makes the shared Start block and the pthread, whose body waits while the
 * state is Waiting; start moves the state to Running, and the destructor moves a thread still
 * waiting to Cancelled. Once the pthread exists, the Start block is freed only after the join,
 * because the thread reads its state and entry from there.
 */
#include "platform/sys/thread.h"

#include <sched.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>

namespace plat {

// Shared by owner and thread until the owner joins.
struct Thread::Start {
    enum State { Waiting, Running, Cancelled };
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    State state = Waiting;
    bool joined = false;
    Entry entry = nullptr;
    void* arg = nullptr;
};

void* Thread::body(void* arg)
{
    Start* s = static_cast<Start*>(arg);
    pthread_mutex_lock(&s->mutex);
    // The state is tested before the first wait, so a start that comes before this thread runs is
    // not lost; the loop covers spurious returns.
    while (s->state == Start::Waiting)
        pthread_cond_wait(&s->cond, &s->mutex);
    const bool run = s->state == Start::Running;
    pthread_mutex_unlock(&s->mutex);
    if (run)
        s->entry(s->arg);
    return nullptr;
}

Thread::~Thread()
{
    if (m_start) {
        pthread_mutex_lock(&m_start->mutex);
        if (m_start->state == Start::Waiting) {
            m_start->state = Start::Cancelled;
            pthread_cond_signal(&m_start->cond);
        }
        pthread_mutex_unlock(&m_start->mutex);
        // Also joins a cancelled thread: it may still hold the mutex destroyed below.
        if (!m_start->joined)
            pthread_join(m_handle, nullptr);
        pthread_cond_destroy(&m_start->cond);
        pthread_mutex_destroy(&m_start->mutex);
        delete m_start;
    }
    free(m_name);
}

bool Thread::create(Entry entry, void* arg, size_t stackSize)
{
    if (m_start || !entry)
        return false;
    Start* s = new Start;
    s->entry = entry;
    s->arg = arg;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete s;
        return false;
    }
    bool ok = true;
    if (stackSize != 0) {
        if (stackSize < kMinStackSize)
            stackSize = kMinStackSize;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Rounded up to whole pages, since the system may refuse other sizes: with 4096-byte
        // pages, 70000 becomes 18 pages, 73728.
        stackSize = (stackSize + page - 1) / page * page;
        ok = pthread_attr_setstacksize(&attr, stackSize) == 0;
    }
    ok = ok && pthread_create(&m_handle, &attr, body, s) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) {
        delete s;
        return false;
    }
    // Set only once the pthread exists, so a non-null m_start means that m_handle is valid.
    m_start = s;
    applyName();
    return true;
}

int Thread::start()
{
    if (!m_start)
        return -1;
    pthread_mutex_lock(&m_start->mutex);
    const bool wasWaiting = m_start->state == Start::Waiting;
    if (wasWaiting) {
        m_start->state = Start::Running;
        pthread_cond_signal(&m_start->cond);
    }
    pthread_mutex_unlock(&m_start->mutex);
    return wasWaiting ? 1 : 0;
}

bool Thread::join()
{
    if (!m_start || m_start->joined)
        return false;
    pthread_mutex_lock(&m_start->mutex);
    const bool started = m_start->state == Start::Running;
    pthread_mutex_unlock(&m_start->mutex);
    // Joining a thread that waits to be started would wait for ever.
    if (!started)
        return false;
    pthread_join(m_handle, nullptr);
    m_start->joined = true;
    return true;
}

bool Thread::setPriority(int level)
{
    m_priority = level;
    return true;
}

void Thread::setName(const char* name)
{
    free(m_name);
    m_name = name ? strdup(name) : nullptr;
    if (m_start)
        applyName();
}

void Thread::applyName()
{
    if (!m_name)
        return;
    char shortName[16];
    strncpy(shortName, m_name, 15);
    // strncpy writes no terminator when the name has 15 characters or more.
    shortName[15] = '\0';
    pthread_setname_np(m_handle, shortName); // best effort
}

void yieldThread()
{
    sched_yield();
}

} // namespace plat
