#include "game/rules/paSaveSchema.h"

#include "engine/core/serial/CDataBuffer.h"

void addSchemaFields(paKeyedBlob& blob, const paSchemaField* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        blob.addField(fields[i].name, uint32_t(fields[i].size));
}

void writeSchemaFieldBe16(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint16_t v)
{
    const uint8_t bytes[2] = {uint8_t(v >> 8), uint8_t(v)};
    blob.writeField(buffer, base, name, bytes, 2);
}

paArrayRead readStoredArray(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base, const char* name,
                            int32_t count, paStoredArray* out)
{
    const paKeyedBlobField* field = outer.findField(name);
    if (!field)
        return paArrayRead::Absent;
    const int64_t start = int64_t(base) + field->offset;
    const int64_t end = start + field->size;
    if (end > buffer->size || end > INT32_MAX)
        return paArrayRead::Corrupt;
    const int32_t headerSize = out->inner.readHeader(buffer, int32_t(start));
    if (headerSize == paKeyedBlob::kError)
        return paArrayRead::Corrupt;
    out->first = int32_t(start) + headerSize;
    out->stride = int32_t(out->inner.getDataSize());
    if (int64_t(out->first) + int64_t(out->stride) * count > end)
        return paArrayRead::Corrupt;
    return paArrayRead::Read;
}
