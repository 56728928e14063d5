#include "engine/core/serial/paSaveSchema.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paTextUtil.h"

#include <cstring>

paSchemaName::paSchemaName(const char* prefix) : m_prefix(prefix && *prefix ? prefix : nullptr)
{
    // Room for the longest field name of any record behind the prefix.
    constexpr size_t kLongestName = 42;
    if (m_prefix && strlen(m_prefix) > kCapacity - 1 - kLongestName)
        paFatal("save schema: prefix \"%.40s...\" longer than %zu characters", m_prefix, kCapacity - 1 - kLongestName);
}

const char* paSchemaName::operator()(const char* name)
{
    if (!m_prefix)
        return name;
    formatToBuffer(m_text, sizeof m_text, "%s%s", m_prefix, name);
    return m_text;
}

void addSchemaFields(paKeyedBlob& blob, const paSchemaField* fields, size_t count, const char* prefix)
{
    paSchemaName name(prefix);
    for (size_t i = 0; i < count; ++i)
        blob.addField(name(fields[i].name), uint32_t(fields[i].size));
}

void writeSchemaFields(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const void* record,
                       const paSchemaField* fields, size_t count, const char* prefix)
{
    paSchemaName name(prefix);
    const auto* bytes = static_cast<const uint8_t*>(record);
    for (size_t i = 0; i < count; ++i) {
        const paSchemaField& field = fields[i];
        const uint8_t* member = bytes + field.offset;
        switch (field.coding) {
        case paFieldCoding::Custom:
            break;
        case paFieldCoding::Be16: {
            uint16_t v;
            memcpy(&v, member, 2);
            writeSchemaFieldBe16(blob, buffer, base, name(field.name), v);
            break;
        }
        case paFieldCoding::Be32: {
            uint32_t v;
            memcpy(&v, member, 4);
            writeSchemaFieldBe(blob, buffer, base, name(field.name), v, 4);
            break;
        }
        default:
            blob.writeField(buffer, base, name(field.name), member, field.size);
            break;
        }
    }
}

namespace {

// What the member reads as when its field is absent: the field's missing
// value, or what the member holds.
template <class T>
T absentValue(const paSchemaField& field, const uint8_t* member)
{
    if (field.missing != kKeepWhenAbsent)
        return T(field.missing);
    T v;
    memcpy(&v, member, sizeof v);
    return v;
}

// Reads one field into the member; false when the stored bytes lie outside.
bool readField(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
               const paSchemaField& field, uint8_t* member)
{
    switch (field.coding) {
    case paFieldCoding::Custom:
        return true;
    case paFieldCoding::Raw:
        return blob.readField(buffer, base, name, member, field.size) != paKeyedBlob::kError;
    case paFieldCoding::RawFlag: {
        uint8_t stored = *member;
        const bool inside = blob.readField(buffer, base, name, &stored, 1) != paKeyedBlob::kError;
        *member = stored != 0;
        return inside;
    }
    case paFieldCoding::Text: {
        uint8_t stored[256] = {};
        if (field.size > int32_t(sizeof stored))
            paFatal("save schema: text field %s of %d bytes", name, int(field.size));
        if (blob.readField(buffer, base, name, stored, field.size) == paKeyedBlob::kError)
            return false;
        if (blob.findField(name))
            memcpy(member, stored, size_t(field.size));
        return true;
    }
    case paFieldCoding::Byte: {
        uint8_t v = absentValue<uint8_t>(field, member);
        const bool inside = blob.readFieldInt8(buffer, base, name, &v, v) != paKeyedBlob::kError;
        *member = v;
        return inside;
    }
    case paFieldCoding::Be16: {
        uint16_t v = absentValue<uint16_t>(field, member);
        const bool inside = readKeyedFieldInt16(&blob, buffer, base, name, &v, v) != paKeyedBlob::kError;
        memcpy(member, &v, 2);
        return inside;
    }
    case paFieldCoding::Be32: {
        uint32_t v = absentValue<uint32_t>(field, member);
        const bool inside = blob.readFieldInt32(buffer, base, name, &v, v) != paKeyedBlob::kError;
        memcpy(member, &v, 4);
        return inside;
    }
    case paFieldCoding::Flag: {
        bool v = absentValue<uint8_t>(field, member) != 0;
        const bool inside = blob.readFieldBool(buffer, base, name, &v, v) != paKeyedBlob::kError;
        *member = v ? 1 : 0;
        return inside;
    }
    }
    return true;
}

} // namespace

bool readSchemaFields(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, void* record,
                      const paSchemaField* fields, size_t count, const char* prefix,
                      const paSchemaField** firstOutside)
{
    paSchemaName name(prefix);
    auto* bytes = static_cast<uint8_t*>(record);
    const paSchemaField* outside = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (!readField(blob, buffer, base, name(fields[i].name), fields[i], bytes + fields[i].offset) && !outside)
            outside = &fields[i];
    }
    if (firstOutside)
        *firstOutside = outside;
    return outside == nullptr;
}

void writeSchemaFieldBe(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint64_t v,
                        int32_t bytes)
{
    if (bytes < 1 || bytes > 8)
        paFatal("save schema: a big-endian field %s of %d bytes", name, int(bytes));
    uint8_t out[8];
    for (int32_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
    blob.writeField(buffer, base, name, out, bytes);
}

void writeSchemaFieldBe16(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint16_t v)
{
    writeSchemaFieldBe(blob, buffer, base, name, v, 2);
}

bool readSchemaCount(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                     uint16_t* count)
{
    *count = 0;
    return readKeyedFieldInt16(&blob, buffer, base, name, count, 0) != paKeyedBlob::kError;
}

bool readSchemaCount(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                     int32_t capacity, int32_t* count)
{
    uint16_t stored = 0;
    const bool inside = readSchemaCount(blob, buffer, base, name, &stored);
    *count = stored < capacity ? stored : capacity;
    return inside && stored <= capacity;
}

void writeSchemaFieldBit(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint8_t flags,
                         int32_t bit)
{
    const uint8_t v = (flags >> bit) & 1;
    blob.writeField(buffer, base, name, &v, 1);
}

bool readSchemaFieldBit(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                        uint8_t* flags, int32_t bit)
{
    bool on = false;
    const bool inside = blob.readFieldBool(buffer, base, name, &on, false) != paKeyedBlob::kError;
    if (on)
        *flags = uint8_t(*flags | (1 << bit));
    return inside;
}

paArrayRead readStoredArray(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base, const char* name,
                            int32_t count, paStoredArray* out)
{
    switch (readNestedArray(outer, buffer, base, name, count, &out->inner, &out->first, &out->stride)) {
    case paNestedArrayRead::Absent: return paArrayRead::Absent;
    case paNestedArrayRead::Read: return paArrayRead::Read;
    case paNestedArrayRead::Corrupt: break;
    }
    return paArrayRead::Corrupt;
}
