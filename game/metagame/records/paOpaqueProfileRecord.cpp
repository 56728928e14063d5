#include "game/metagame/records/paOpaqueProfileRecord.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"

#include <cstring>

paOpaqueProfileRecord::paOpaqueProfileRecord(int32_t size)
    : m_bytes(static_cast<uint8_t*>(paAllocZeroed(size, 1))), m_size(size)
{
}

paOpaqueProfileRecord::~paOpaqueProfileRecord() { paFree(m_bytes); }

void paOpaqueProfileRecord::clear() { memset(m_bytes, 0, size_t(m_size)); }

void paOpaqueProfileRecord::declareProfileFields(paKeyedBlob* schema) const
{
    schema->addField("data", uint32_t(m_size));
}

void paOpaqueProfileRecord::writeProfileData(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t dataStart) const
{
    schema.writeField(buffer, dataStart, "data", m_bytes, m_size);
}

bool paOpaqueProfileRecord::readProfileData(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t dataStart)
{
    return schema.readField(buffer, dataStart, "data", m_bytes, m_size) != paKeyedBlob::kError;
}

bool paOpaqueProfileRecord::readLegacyProfileData(const CDataBuffer* buffer, int32_t position, uint32_t size)
{
    if (position < 0 || int64_t(position) + size > buffer->size)
        return false;
    memcpy(m_bytes, buffer->data + position, size < uint32_t(m_size) ? size : size_t(m_size));
    return true;
}
