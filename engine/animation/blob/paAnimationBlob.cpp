/*
 * Loaded blobs sit on one global linked list, which the constructor joins and the destructor
 * leaves, and lookups by address or serial walk it. Bytes must pass check before they are copied
 * in, and onBytes then tells the derived class. The reference count starts at one; destroy gives
 * up that one, and whichever release brings the count to zero frees the bytes and the object.
 */
#include "engine/animation/blob/paAnimationBlob.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaClass.h"

#include <cstring>

namespace {

paAnimationBlob* g_liveAnimationBlobs = nullptr;
uint32_t g_nextAnimationBlobSerial = 1;

} // namespace

paAnimationBlob::paAnimationBlob(const paString& name, const char* kind, const paLuaClassInfo* info)
    : m_name(name), m_kind(kind), m_info(info), m_serial(g_nextAnimationBlobSerial++)
{
    m_next = g_liveAnimationBlobs;
    if (m_next)
        m_next->m_previous = this;
    g_liveAnimationBlobs = this;
}

paAnimationBlob::~paAnimationBlob()
{
    if (m_previous)
        m_previous->m_next = m_next;
    else
        g_liveAnimationBlobs = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
}

paAnimationBlob* paAnimationBlob::findHolding(const void* address)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    // The lower bound is tested first so the unsigned subtraction cannot wrap. With 16 bytes at
    // 0x1000, 0x100F matches and 0x1010 does not.
    for (paAnimationBlob* b = g_liveAnimationBlobs; b; b = b->m_next)
        if (b->m_data && at >= reinterpret_cast<uintptr_t>(b->m_data) &&
            at - reinterpret_cast<uintptr_t>(b->m_data) < b->m_size)
            return b;
    return nullptr;
}

paAnimationBlob* paAnimationBlob::findBySerial(uint32_t serial)
{
    for (paAnimationBlob* b = g_liveAnimationBlobs; b; b = b->m_next)
        if (b->m_serial == serial)
            return b;
    return nullptr;
}

bool paAnimationBlob::acceptBlob(const void* buffer, uint32_t size)
{
    char error[256];
    if (check(buffer, size, error, int32_t(sizeof error)))
        return true;
    paLogLine("%s blob \"%s\" refused: %s", m_kind, m_name.c_str(), error);
    return false;
}

void paAnimationBlob::initialiseFromBlob(void* buffer, uint32_t size)
{
    // A second load is ignored, so pointers already handed out by getData stay valid.
    if (m_data || !check(buffer, size, nullptr, 0))
        return;
    // The copy outlives the manager's buffer while other holders keep the object.
    m_data = static_cast<uint8_t*>(paAllocAligned(int32_t(size > 0 ? size : 1), 16));
    std::memcpy(m_data, buffer, size);
    m_size = size;
    onBytes();
}

void paAnimationBlob::destroy()
{
    if (m_destroyed)
        paFatal("%s blob \"%s\" destroyed twice", m_kind, m_name.c_str());
    // Set before release, which may free this object.
    m_destroyed = true;
    release();
}

void paAnimationBlob::release()
{
    if (--m_references > 0)
        return;
    // Lua lets go first, while m_data and m_size still describe the range to forget.
    if (g_luaBridgeState) {
        luaForgetObjectPointer(m_info, this);
        if (m_data)
            luaForgetObjectPointersIn(m_data, m_size);
    }
    paFree(m_data);
    // The virtual destructor runs by hand because paFree only returns the memory.
    this->~paAnimationBlob();
    paFree(this);
}
