/*
 * Runs an entry function on a platform thread and reports its progress through a start record that
 * owner and thread share. The constructor fills the record, start hands it to the new thread, and
 * body moves its state forward around the entry call.
 */
#include "engine/core/threads/paThread.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "platform/sys/atomic.h"
#include "platform/sys/thread.h"

#include <new>

namespace {
paThreadListener* g_listener = nullptr;
}

void paSetThreadListener(paThreadListener* listener)
{
    g_listener = listener;
}

struct paThread::StartRecord {
    int32_t state;
    Entry entry;
    void* userData;
    paThreadListener* listener;
};

paThread::paThread(Entry entry, const char* name, int32_t stackSize) : m_stackSize(stackSize), m_name(name)
{
    // The listener is fixed here, so a later paSetThreadListener does not affect this thread.
    m_start = new (paAlloc(sizeof(StartRecord))) StartRecord{kCreated, entry, nullptr, g_listener};
}

paThread::~paThread()
{
    // The running body still uses the record, so the join must come before the free.
    join();
    paFree(m_start);
}

void paThread::setUserData(void* userData)
{
    // A plain write without synchronisation: set it before start.
    m_start->userData = userData;
}

void paThread::body(void* record)
{
    StartRecord* start = static_cast<StartRecord*>(record);
    if (start->listener)
        start->listener->onThreadStart();
    // The owner polls the state from its own thread while this one runs.
    plat::atomicStore(&start->state, int32_t(kRunning));
    start->entry(start->userData);
    // The exchange publishes everything the thread wrote to an owner that sees 2.
    plat::interlockedExchange(&start->state, kEnded);
    // The ended state is already visible while this callback runs; only join waits for it to
    // finish.
    if (start->listener)
        start->listener->onThreadEnd();
}

int32_t paThread::start()
{
    if (m_thread)
        return 0;
    m_thread = new (paAlloc(sizeof(plat::Thread))) plat::Thread();
    m_thread->setName(m_name);
    if (!m_thread->create(&paThread::body, m_start, size_t(m_stackSize < 0 ? 0 : m_stackSize)))
        paFatal("cannot create the thread \"%s\"", m_name ? m_name : "");
    return m_thread->start();
}

void paThread::join()
{
    if (!m_thread)
        return;
    m_thread->join();
    m_thread->~Thread();
    paFree(m_thread);
    m_thread = nullptr;
}

int32_t paThread::getState() const
{
    return plat::atomicLoad(&m_start->state);
}

bool paThread::setPriority(int32_t level)
{
    if (level < -2 || level > 2)
        level = 0;
    // False before start and after join, when there is no platform thread.
    return m_thread && m_thread->setPriority(level);
}

bool paThread::disablePriorityBoost()
{
    return m_thread && m_thread->disablePriorityBoost();
}
