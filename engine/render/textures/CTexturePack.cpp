#include "engine/render/textures/CTexturePack.h"

#include "engine/core/malloc/paMemory.h"
#include "platform/sys/clock.h"

#include <climits>

CTexturePack::CTexturePack(CBlobManager* source, const char* name) : m_name(paString::fromCString(name))
{
    uint32_t sizes[2];
    if (!source || !source->getSizes(name, sizes))
        return;
    const uint64_t total = uint64_t(sizes[0]) + sizes[1];
    if (total == 0 || total > uint64_t(INT32_MAX))
        return;
    m_buffer = static_cast<uint8_t*>(paAlloc(int32_t(total)));
    m_request = source->requestRead(name, m_buffer, m_buffer + sizes[0], false);
    m_state = State::Loading;
}

CTexturePack::~CTexturePack()
{
    while (getState() == State::Loading)
        plat::sleepMilliseconds(1);
    paFree(m_buffer);
}

CTexturePack::State CTexturePack::getState()
{
    if (m_state == State::Loading) {
        const int32_t status = m_request.source->getStatus(m_request.token);
        if (status != kBlobInProgress)
            finish(status);
    }
    return m_state;
}

void CTexturePack::finish(int32_t status)
{
    // Nothing decodes textures yet: the bytes only tell that the pack arrived.
    paFree(m_buffer);
    m_buffer = nullptr;
    m_state = status == kBlobDone ? State::Loaded : State::Failed;
}
