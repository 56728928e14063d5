#include "engine/core/serial/paKeyedBlob.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/text/paHash.h"

#include <cstring>

namespace {

constexpr uint32_t kFreeHash = 0xFFFFFFFFu;

inline uint16_t loadBe16(const uint8_t* p)
{
    return uint16_t(uint32_t(p[0]) << 8 | p[1]);
}

inline uint32_t loadBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint64_t loadBe64(const uint8_t* p)
{
    return uint64_t(loadBe32(p)) << 32 | loadBe32(p + 4);
}

inline void storeBe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void storeBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline bool anyNonZero(const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i])
            return true;
    return false;
}

} // namespace

paKeyedBlob::paKeyedBlob(int32_t initialCapacity) : m_fields(-1, int32_t(kFreeHash))
{
    if (initialCapacity > 0 && !m_fields.resizeIntKeys(initialCapacity))
        paFatal("keyed blob: cannot size the field map for %d fields", initialCapacity);
}

void paKeyedBlob::addField(const char* name, uint32_t size)
{
    bool found;
    const int32_t index = m_fields.insertIntKey(int32_t(djb2XorHash(name)), &found);
    Slot& slot = m_fields.slotAt(index);
    slot.field.offset = m_dataSize;
    slot.field.size = size;
    m_dataSize += size;
}

const paKeyedBlobField* paKeyedBlob::findField(const char* name) const
{
    const Slot* slot = m_fields.find(int32_t(djb2XorHash(name)));
    return slot ? &slot->field : nullptr;
}

void paKeyedBlob::clear()
{
    m_fields.clear();
    m_dataSize = 0;
}

int32_t paKeyedBlob::headerSize() const
{
    return kHeaderFixedSize + kEntrySize * m_fields.getCount();
}

int32_t paKeyedBlob::writeHeader(CDataBuffer* buffer, int32_t offset) const
{
    const int32_t count = m_fields.getCount();
    if (count > 0xFFFF)
        paFatal("keyed blob: %d fields do not fit the 16-bit field count", count);
    uint8_t bytes[kHeaderFixedSize];
    storeBe16(bytes, uint16_t(count));
    storeBe32(bytes + 2, m_dataSize);
    int32_t at = offset;
    at += buffer->writeAt(at, bytes, kHeaderFixedSize);
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        uint8_t entry[kEntrySize];
        storeBe32(entry, uint32_t(it->nameHash));
        storeBe32(entry + 4, it->field.offset);
        storeBe32(entry + 8, it->field.size);
        at += buffer->writeAt(at, entry, kEntrySize);
    }
    return at - offset;
}

int32_t paKeyedBlob::readHeader(const CDataBuffer* buffer, int32_t offset)
{
    // Everything is checked before the table changes, so a bad blob leaves
    // the table as it was.
    if (offset < 0 || int64_t(offset) + kHeaderFixedSize > buffer->size)
        return kError;
    const uint8_t* start = buffer->data + offset;
    const int64_t available = int64_t(buffer->size) - offset;
    const uint32_t count = loadBe16(start);
    const uint32_t dataSize = loadBe32(start + 2);
    const int64_t header = kHeaderFixedSize + int64_t(kEntrySize) * count;
    if (header > available || header + dataSize > available)
        return kError;
    const uint8_t* entries = start + kHeaderFixedSize;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries + i * kEntrySize;
        // The free-slot marker cannot name a field; no writer produces it.
        if (loadBe32(entry) == kFreeHash)
            return kError;
        if (uint64_t(loadBe32(entry + 4)) + loadBe32(entry + 8) > dataSize)
            return kError;
    }
    m_dataSize = dataSize;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries + i * kEntrySize;
        bool found;
        const int32_t index = m_fields.insertIntKey(int32_t(loadBe32(entry)), &found);
        Slot& slot = m_fields.slotAt(index);
        slot.field.offset = loadBe32(entry + 4);
        slot.field.size = loadBe32(entry + 8);
    }
    return int32_t(header);
}

int32_t paKeyedBlob::writeField(CDataBuffer* buffer, int32_t base, const char* name, const void* source,
                                int32_t n) const
{
    const paKeyedBlobField* field = findField(name);
    if (!field)
        paFatal("keyed blob: write of the undeclared field \"%s\"", name);
    const int64_t at = int64_t(base) + field->offset;
    if (at > INT32_MAX)
        paFatal("keyed blob: field \"%s\" at %lld is beyond any buffer", name, static_cast<long long>(at));
    return buffer->writeAt(int32_t(at), source, n);
}

bool paKeyedBlob::fieldInside(const CDataBuffer* buffer, int32_t base, const paKeyedBlobField& field,
                              uint32_t n) const
{
    const uint64_t end = uint64_t(field.offset) + n;
    return base >= 0 && end <= m_dataSize && int64_t(base) + int64_t(end) <= int64_t(buffer->size);
}

int32_t paKeyedBlob::readField(const CDataBuffer* buffer, int32_t base, const char* name, void* destination,
                               int32_t n) const
{
    const paKeyedBlobField* field = findField(name);
    if (!field)
        return 0;
    const uint32_t count = field->size < uint32_t(n) ? field->size : uint32_t(n);
    // A count that does not fit the result cannot fit a buffer either.
    if (count > uint32_t(INT32_MAX) || !fieldInside(buffer, base, *field, count))
        return kError;
    if (count > 0)
        memcpy(destination, buffer->data + base + field->offset, count);
    return int32_t(count);
}

paKeyedBlob::ScalarResult paKeyedBlob::readScalar(const CDataBuffer* buffer, int32_t base, const char* name,
                                                  uint8_t bytes[8], uint32_t* size) const
{
    const paKeyedBlobField* field = findField(name);
    if (!field)
        return kAbsent;
    *size = field->size;
    if (field->size != 1 && field->size != 2 && field->size != 4 && field->size != 8)
        return kOtherSize;
    if (!fieldInside(buffer, base, *field, field->size))
        return kOutside;
    memcpy(bytes, buffer->data + base + field->offset, field->size);
    return kRead;
}

// Conversions by stored size (absent: the default; sizes not listed: the
// destination stays as it was):
//   Bool   1: the byte   2, 4: 1 when any byte is set
//   Int8   1: the byte   2, 4: the low-order (last) byte
//   Int16  1: the byte   2: the value   4: its low 16 bits
//   Int32  1: the byte   2: the value zero-extended   4: the value
//   Int64  1, 2, 4: zero-extended   8: the value
// A bool holds only 0 or 1, so a stored byte above 1 reads as true.

namespace {

// Reads a scalar field and converts its stored bytes (1, 2, 4 or 8 of them)
// with convert, which leaves the destination alone for sizes it does not take. Absent fields
// take the default; other sizes leave the destination as it was.
template <class T, class Convert>
int32_t readConverted(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                      T* destination, T defaultValue, Convert convert)
{
    uint8_t bytes[8];
    uint32_t size = 0;
    switch (blob.readScalar(buffer, base, name, bytes, &size)) {
    case paKeyedBlob::kAbsent: *destination = defaultValue; break;
    case paKeyedBlob::kOutside: return paKeyedBlob::kError;
    case paKeyedBlob::kOtherSize: break;
    case paKeyedBlob::kRead: convert(bytes, size, destination); break;
    }
    return int32_t(sizeof(T));
}

// Integers of 1, 2 or 4 bytes (and 8 when the destination is 64-bit),
// zero-extended and cut to the destination's width.
template <class T>
int32_t readInteger(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                    T* destination, T defaultValue)
{
    return readConverted(blob, buffer, base, name, destination, defaultValue,
                         [](const uint8_t* bytes, uint32_t size, T* out) {
                             if (size == 1)
                                 *out = T(bytes[0]);
                             else if (size == 2)
                                 *out = T(loadBe16(bytes));
                             else if (size == 4)
                                 *out = T(loadBe32(bytes));
                             else if (sizeof(T) == 8)
                                 *out = T(loadBe64(bytes));
                         });
}

} // namespace

int32_t paKeyedBlob::readFieldBool(const CDataBuffer* buffer, int32_t base, const char* name, bool* destination,
                                   bool defaultValue) const
{
    return readConverted(*this, buffer, base, name, destination, defaultValue,
                         [](const uint8_t* bytes, uint32_t size, bool* out) {
                             if (size != 8)
                                 *out = anyNonZero(bytes, size);
                         });
}

int32_t paKeyedBlob::readFieldInt8(const CDataBuffer* buffer, int32_t base, const char* name, uint8_t* destination,
                                   uint8_t defaultValue) const
{
    return readConverted(*this, buffer, base, name, destination, defaultValue,
                         [](const uint8_t* bytes, uint32_t size, uint8_t* out) {
                             if (size != 8)
                                 *out = bytes[size - 1];
                         });
}


int32_t readKeyedFieldInt16(const paKeyedBlob* blob, const CDataBuffer* buffer, int32_t base, const char* name,
                            uint16_t* destination, uint16_t defaultValue)
{
    return readInteger(*blob, buffer, base, name, destination, defaultValue);
}

int32_t paKeyedBlob::readFieldInt32(const CDataBuffer* buffer, int32_t base, const char* name, uint32_t* destination,
                                    uint32_t defaultValue) const
{
    return readInteger(*this, buffer, base, name, destination, defaultValue);
}

int32_t paKeyedBlob::readFieldInt64(const CDataBuffer* buffer, int32_t base, const char* name, uint64_t* destination,
                                    uint64_t defaultValue) const
{
    return readInteger(*this, buffer, base, name, destination, defaultValue);
}

paNestedArrayRead readNestedArray(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base,
                                  const char* name, int32_t count, paKeyedBlob* inner, int32_t* first,
                                  int32_t* stride)
{
    const paKeyedBlobField* field = outer.findField(name);
    if (!field)
        return paNestedArrayRead::Absent;
    const int64_t start = int64_t(base) + field->offset;
    const int64_t end = start + field->size;
    if (base < 0 || end > buffer->size || end > INT32_MAX)
        return paNestedArrayRead::Corrupt;
    const int32_t headerSize = inner->readHeader(buffer, int32_t(start));
    if (headerSize == paKeyedBlob::kError)
        return paNestedArrayRead::Corrupt;
    *first = int32_t(start) + headerSize;
    *stride = int32_t(inner->getDataSize());
    if (count < 0 || int64_t(*first) + int64_t(*stride) * count > end)
        return paNestedArrayRead::Corrupt;
    return paNestedArrayRead::Read;
}

int32_t writeNestedArrayHeader(const paKeyedBlob& outer, CDataBuffer* buffer, int32_t base, const char* name,
                               const paKeyedBlob& inner)
{
    const paKeyedBlobField* field = outer.findField(name);
    if (!field)
        paFatal("writeNestedArrayHeader: the field \"%s\" was not added", name);
    const int32_t start = base + int32_t(field->offset);
    return start + inner.writeHeader(buffer, start);
}
