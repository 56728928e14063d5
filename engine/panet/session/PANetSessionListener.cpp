/*
 * Keeps session listeners in a doubly linked list whose links live in the listeners themselves.
 * Adding and removing both go by the back pointer m_list, which tells which list, if any, a
 * listener is on, and a removal also repairs the walks that notify has under way.
 */
#include "engine/panet/session/PANetSessionListener.h"

#include "engine/core/text/paString.h"

const paString& sessionControlLostReasonText(int32_t reason)
{
    // ORDER: ESessionControlLostReason, then the text of any other reason.
    static const paString texts[] = {
        paString::makePermanent("SignOut"),       paString::makePermanent("SystemError"),
        paString::makePermanent("RoomDestroyed"), paString::makePermanent("Finalising"),
        paString::makePermanent("UnknownError"),
    };
    return texts[reason >= kSessionSignOut && reason <= kSessionFinalising ? reason : 4];
}

PANetSessionListener::~PANetSessionListener() { unlinkListener(); }

void PANetSessionListener::unlinkListener()
{
    if (m_list)
        m_list->remove(this);
}

void PANetSessionListenerList::add(PANetSessionListener* listener)
{
    if (listener->m_list == this)
        return;
    // A listener has only one pair of links, so it must leave its old list before they are
    // overwritten.
    listener->unlinkListener();
    listener->m_list = this;
    listener->m_previous = m_last;
    listener->m_next = nullptr;
    if (m_last)
        m_last->m_next = listener;
    else
        m_first = listener;
    m_last = listener;
    ++m_count;
}

void PANetSessionListenerList::remove(PANetSessionListener* listener)
{
    if (!contains(listener))
        return;
    // Nested walks may each be about to visit this listener. With A, B, C listed and B leaving
    // while A is called, next moves from B to C.
    for (Walk* walk = m_walks; walk; walk = walk->outer)
        if (walk->next == listener)
            walk->next = listener->m_next;
    if (listener->m_previous)
        listener->m_previous->m_next = listener->m_next;
    else
        m_first = listener->m_next;
    if (listener->m_next)
        listener->m_next->m_previous = listener->m_previous;
    else
        m_last = listener->m_previous;
    listener->m_previous = nullptr;
    listener->m_next = nullptr;
    listener->m_list = nullptr;
    --m_count;
}

void PANetSessionListenerList::clear()
{
    // remove moves m_first on each time, so the loop ends with the list empty.
    while (m_first)
        remove(m_first);
}
