/*
 * Takes a checked buffer into a 16-byte aligned copy that the object owns, and ends the object by
 * reference count. A buffer that fails the check, or a second fill, leaves the object as it was.
 * The last release goes from Lua's pointers to the bytes, then the destructor, then the object's
 * own block.
 */
#include "engine/animation/paAnimationBlob.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaClass.h"

#include <cstring>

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
    m_destroyed = true;
    release();
}

void paAnimationBlob::release()
{
    if (--m_references > 0)
        return;
    // Lua may still name this object or addresses inside its bytes, so both are forgotten before
    // the memory can be reused.
    if (g_luaBridgeState) {
        luaForgetObjectPointer(m_info, this);
        if (m_data)
            luaForgetObjectPointersIn(m_data, m_size);
    }
    paFree(m_data);
    this->~paAnimationBlob();
    paFree(this);
}
