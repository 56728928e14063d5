#pragma once
// A process-wide list of objects in the order they joined it, with its own
// lock (spin count 8000). T derives publicly from paLockedList<T>::Link.
// Joining and leaving take constant time: each object keeps the link that
// points at it. A walk holds the lock while it visits and keeps a cursor on
// the object it visits next, which a leaving object moves on: the visited
// object, or any other, may leave (or another join) from the walking thread,
// within nested walks too.
#include "platform/sys/lock.h"

#include <cstdint>

template <class T>
class paLockedList {
public:
    class Link {
    public:
        Link() = default;
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;

    private:
        friend class paLockedList;
        T* m_next = nullptr;
        T** m_pointedFrom = nullptr;
    };

    paLockedList() = default;
    paLockedList(const paLockedList&) = delete;
    paLockedList& operator=(const paLockedList&) = delete;

    // At the tail.
    void add(T* item)
    {
        plat::ScopedLock hold(m_lock);
        Link* link = item;
        link->m_pointedFrom = m_tail;
        *m_tail = item;
        m_tail = &link->m_next;
    }

    void remove(T* item)
    {
        plat::ScopedLock hold(m_lock);
        Link* link = item;
        *link->m_pointedFrom = link->m_next;
        if (link->m_next)
            static_cast<Link*>(link->m_next)->m_pointedFrom = link->m_pointedFrom;
        else
            m_tail = link->m_pointedFrom;
        for (Cursor* cursor = m_cursors; cursor; cursor = cursor->outer)
            if (cursor->next == item)
                cursor->next = link->m_next;
        link->m_next = nullptr;
        link->m_pointedFrom = nullptr;
    }

    // Visits each object from the oldest, under the lock.
    template <class Visit>
    void forEach(Visit visit)
    {
        plat::ScopedLock hold(m_lock);
        Cursor cursor{m_head, m_cursors};
        m_cursors = &cursor;
        while (T* at = cursor.next) {
            cursor.next = static_cast<Link*>(at)->m_next;
            visit(at);
        }
        m_cursors = cursor.outer;
    }

    int32_t count()
    {
        int32_t n = 0;
        forEach([&n](T*) { ++n; });
        return n;
    }

private:
    // A walk's next object, on the walking stack; the innermost walk first.
    struct Cursor {
        T* next;
        Cursor* outer;
    };

    plat::CriticalSection m_lock{8000};
    Cursor* m_cursors = nullptr;
    T* m_head = nullptr;
    T** m_tail = &m_head;
};
