/*
 * Holds m_lock across the whole base call, so a thread using these methods sees no bytes copied
 * but not yet counted; the base versions call none of these virtuals, so an operation takes the
 * lock once.
 */
#include "engine/panet/session/paLockedByteRing.h"

uint32_t paLockedByteRing::write(const void* source, uint32_t length)
{
    plat::ScopedLock hold(m_lock);
    return paByteRing::write(source, length);
}

uint32_t paLockedByteRing::read(void* destination, uint32_t length)
{
    plat::ScopedLock hold(m_lock);
    return paByteRing::read(destination, length);
}

uint32_t paLockedByteRing::peek(void* destination, uint32_t length)
{
    plat::ScopedLock hold(m_lock);
    return paByteRing::peek(destination, length);
}

void paLockedByteRing::reset()
{
    plat::ScopedLock hold(m_lock);
    paByteRing::reset();
}

uint32_t paLockedByteRing::usedBytes()
{
    plat::ScopedLock hold(m_lock);
    return paByteRing::usedBytes();
}
