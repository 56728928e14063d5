/*
 * Keeps the live listeners in a linked list in order of construction and runs a callback over
 * them. Each node holds the address of the link pointing at it, so joining and leaving need no
 * search.
 */
#include "engine/render/paDeviceResetListener.h"

#include "platform/sys/lock.h"

namespace {

struct ListenerList {
    plat::CriticalSection lock{8000};
    paDeviceResetListener* head = nullptr;
    // The link the next listener is written to: &head while the list is empty.
    paDeviceResetListener** tail = &head;
};

ListenerList& listeners()
{
    // Made on first use, so a listener that is itself a global can join during static
    // initialisation.
    static ListenerList list;
    return list;
}

} // namespace

paDeviceResetListener::paDeviceResetListener()
{
    ListenerList& list = listeners();
    plat::ScopedLock hold(list.lock);
    m_pointedFrom = list.tail;
    *list.tail = this;
    list.tail = &m_next;
}

paDeviceResetListener::~paDeviceResetListener()
{
    ListenerList& list = listeners();
    plat::ScopedLock hold(list.lock);
    *m_pointedFrom = m_next;
    // The last listener hands its own link back as the tail; with a single one that is &head
    // again.
    if (m_next)
        m_next->m_pointedFrom = m_pointedFrom;
    else
        list.tail = m_pointedFrom;
}

// Calls the operation on each listener from the oldest, under the lock.
void paDeviceResetListener::walk(void (paDeviceResetListener::*operation)())
{
    ListenerList& list = listeners();
    plat::ScopedLock hold(list.lock);
    // The next link is taken first: a listener may destroy itself.
    for (paDeviceResetListener* at = list.head; at;) {
        paDeviceResetListener* next = at->m_next;
        (at->*operation)();
        at = next;
    }
}

void notifyDeviceLost() { paDeviceResetListener::walk(&paDeviceResetListener::onDeviceLost); }

void notifyDeviceReset() { paDeviceResetListener::walk(&paDeviceResetListener::onDeviceReset); }

int32_t deviceResetListenerCount()
{
    ListenerList& list = listeners();
    plat::ScopedLock hold(list.lock);
    int32_t count = 0;
    for (paDeviceResetListener* at = list.head; at; at = at->m_next)
        ++count;
    return count;
}
