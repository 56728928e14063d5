#include "engine/panet/lockstep/paWelcomeMessage.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paStreamCoder.h"
#include "engine/panet/codec/paValueCoders.h"

#include <cstring>

namespace {

// Replaces *block with a copy of size bytes (none for 0); false when the
// size is outside 0 to most or the copy cannot be made.
bool replaceBlock(uint8_t** block, int32_t* blockSize, const void* bytes, int32_t size, int32_t most)
{
    if (size < 0 || size > most)
        return false;
    uint8_t* fresh = nullptr;
    if (size > 0) {
        fresh = static_cast<uint8_t*>(paAlloc(size));
        if (!fresh)
            return false;
        if (bytes)
            memcpy(fresh, bytes, size_t(size));
        else
            memset(fresh, 0, size_t(size));
    }
    paFree(*block);
    *block = fresh;
    *blockSize = size;
    return true;
}

} // namespace

paWelcomeMessage::~paWelcomeMessage()
{
    paFree(m_hostData);
    paFree(m_stringTable);
}

bool paWelcomeMessage::setHostData(const void* bytes, int32_t size)
{
    return replaceBlock(&m_hostData, &m_hostDataSize, bytes, size, kMaxHostDataBytes);
}

bool paWelcomeMessage::setStringTable(const void* bytes, int32_t size)
{
    return replaceBlock(&m_stringTable, &m_stringTableSize, bytes, size, kMaxStringTableBytes);
}

bool paWelcomeMessage::serialiseFields(paSerialiser& s)
{
    serialiseInt32(s, &participantId);
    serialiseInt32(s, &masterId);
    state.serialiseFields(s);
    int32_t hostDataSize = m_hostDataSize;
    int32_t stringTableSize = m_stringTableSize;
    serialiseInt32(s, &hostDataSize);
    serialiseInt32(s, &stringTableSize);
    if (!s.isOk())
        return false;
    if (s.isReading()) {
        // Each byte is coded in 8 bits: sizes beyond the block are a peer's
        // lie, refused before anything is allocated for them.
        const int64_t blockBytes = s.coder()->size();
        if (int64_t(hostDataSize) + stringTableSize > blockBytes ||
            !setHostData(nullptr, hostDataSize) || !setStringTable(nullptr, stringTableSize)) {
            s.setFailed();
            return false;
        }
    }
    serialiseBytes(s, m_hostData, m_hostDataSize);
    serialiseBytes(s, m_stringTable, m_stringTableSize);
    return s.isOk();
}
