/*
 * Owns one platform event built in paAlloc memory; create must come before wait or signal, which
 * use the cell directly.
 */
#include "engine/core/threads/paEvent.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "platform/sys/event.h"

#include <new>

void paEvent::create()
{
    // Creating again replaces the old event, so no thread may still be waiting on it.
    destroy();
    m_cell = new (paAlloc(sizeof(plat::Event))) plat::Event();
    if (!m_cell->create(plat::Event::Reset::Auto, false))
        paFatal("cannot create an event");
}

void paEvent::wait()
{
    m_cell->wait(plat::kWaitInfinite);
}

void paEvent::signal()
{
    m_cell->signal();
}

void paEvent::destroy()
{
    if (!m_cell)
        return;
    m_cell->~Event();
    paFree(m_cell);
    m_cell = nullptr;
}
