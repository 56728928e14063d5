#pragma once
// The keyed save blob: a table of named fields followed by the field bytes.
// Every saved record (profiles, career data, default data, match records) is
// written and read through it, so a reader of one version of a record reads
// the fields it knows, skips the others and keeps its defaults for fields the
// stored record lacks.
//
// Byte format, big-endian, no gaps:
//   uint16 N (field count), uint32 D (data-area size),
//   N entries of {uint32 name hash, uint32 offset, uint32 size},
//   then the data area (D bytes, directly after the header in every writer).
// A field's bytes are at data start + offset; the name hash is djb2XorHash.
//
// Stored blobs come from save files and from downloaded shared content, so
// the reader checks the header and every field against the buffer: a blob
// that does not fit fails with kError and nothing outside the buffer (or
// outside the stored data area) is read.
#include "engine/core/containers/paHashMap.h"

#include <cstdint>

class CDataBuffer;

struct paKeyedBlobField {
    uint32_t offset; // from the start of the data area
    uint32_t size;
};

class paKeyedBlob {
public:
    static constexpr int32_t kError = -1;
    static constexpr int32_t kHeaderFixedSize = 6;
    static constexpr int32_t kEntrySize = 12;

    // An empty table with D = 0; a capacity above 0 sizes the map for that
    // many fields at once.
    explicit paKeyedBlob(int32_t initialCapacity = 0);
    paKeyedBlob(const paKeyedBlob&) = delete;
    paKeyedBlob& operator=(const paKeyedBlob&) = delete;

    // Declares a field of size bytes at offset D and adds size to D. A name
    // already present moves to the new offset and size; its old bytes stay
    // unused in the data area.
    void addField(const char* name, uint32_t size);
    // The field of that name, or null. The pointer lasts until the next field
    // is added.
    const paKeyedBlobField* findField(const char* name) const;
    // Empties every slot (the capacity stays) and sets D to 0.
    void clear();

    int32_t getFieldCount() const { return m_fields.getCount(); }
    // 6 + 12 * field count.
    int32_t headerSize() const;
    // D: bytes of one data area.
    uint32_t getDataSize() const { return m_dataSize; }

    // Writes N, D and one entry per field in slot order at offset; returns
    // the bytes written.
    int32_t writeHeader(CDataBuffer* buffer, int32_t offset) const;
    // Reads a stored header at offset: D replaces the table's D, a stored hash
    // already present takes the stored offset and size, a new one is added.
    // Returns 6 + 12 * N, or kError (the table unchanged) when the header or
    // its data area does not fit in the buffer's size or a field lies outside
    // the data area.
    int32_t readHeader(const CDataBuffer* buffer, int32_t offset);

    // Copies n bytes from source to base + the field's offset; returns n. The
    // field must have been added. base is the buffer offset of the data area.
    int32_t writeField(CDataBuffer* buffer, int32_t base, const char* name, const void* source, int32_t n) const;
    // Absent field: 0, nothing copied. Otherwise copies min(stored size, n)
    // (compared unsigned) bytes from base + offset and returns the count, or
    // kError without copying when those bytes lie outside the data area or
    // the buffer.
    int32_t readField(const CDataBuffer* buffer, int32_t base, const char* name, void* destination, int32_t n) const;

    // Width-converting readers. Each stores the default when the field is
    // absent, converts a stored value of 1, 2 or 4 bytes (8 for Int64; see the
    // table in the source), leaves the destination unchanged for other stored
    // sizes, and returns its nominal width, or kError (destination unchanged)
    // when the stored bytes lie outside the data area or the buffer.
    int32_t readFieldBool(const CDataBuffer* buffer, int32_t base, const char* name, bool* destination,
                          bool defaultValue) const;
    int32_t readFieldInt8(const CDataBuffer* buffer, int32_t base, const char* name, uint8_t* destination,
                          uint8_t defaultValue) const;
    int32_t readFieldInt32(const CDataBuffer* buffer, int32_t base, const char* name, uint32_t* destination,
                           uint32_t defaultValue) const;
    int32_t readFieldInt64(const CDataBuffer* buffer, int32_t base, const char* name, uint64_t* destination,
                           uint64_t defaultValue) const;

    // Stored-size classes of readScalar.
    enum ScalarResult { kAbsent, kRead, kOtherSize, kOutside };
    // Reads a field of 1, 2, 4 or 8 stored bytes into bytes; *size receives
    // the stored size.
    ScalarResult readScalar(const CDataBuffer* buffer, int32_t base, const char* name, uint8_t bytes[8],
                            uint32_t* size) const;

private:
    struct Slot {
        int32_t nameHash; // the key; 0xFFFFFFFF marks a free slot
        paKeyedBlobField field;
    };
    static_assert(sizeof(Slot) == 12, "field slots are 12 bytes");

    // True when n bytes of the field at base lie inside the data area and
    // the buffer.
    bool fieldInside(const CDataBuffer* buffer, int32_t base, const paKeyedBlobField& field, uint32_t n) const;

    paHashMap<Slot, paIntKey> m_fields;
    uint32_t m_dataSize = 0;
};

// The 16-bit width-converting reader: 1 byte zero-extended, 2 bytes as
// stored, 4 bytes cut to the low 16 bits. Same contract as the member readers.
int32_t readKeyedFieldInt16(const paKeyedBlob* blob, const CDataBuffer* buffer, int32_t base, const char* name,
                            uint16_t* destination, uint16_t defaultValue);

// A nested array: one field of an outer blob holding an inner header and
// then the elements' data areas back to back, element i at first + i *
// stride, where stride is the data size the stored inner header declares.
enum class paNestedArrayRead {
    Absent,  // the outer blob has no such field
    Read,    // header read; count elements fit inside the field
    Corrupt, // the inner header or the elements do not fit the field
};
paNestedArrayRead readNestedArray(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base,
                                  const char* name, int32_t count, paKeyedBlob* inner, int32_t* first,
                                  int32_t* stride);
// Writes the inner header at the start of the outer field `name` (which
// must have been added) and returns the buffer offset of element 0.
int32_t writeNestedArrayHeader(const paKeyedBlob& outer, CDataBuffer* buffer, int32_t base, const char* name,
                               const paKeyedBlob& inner);

// A record saved behind its own keyed header: Record gives static
// addKeyedFields(paKeyedBlob*), writeKeyed(schema, buffer, base) const and
// readKeyed(stored, buffer, base), false when a stored field is at fault.
// An empty base, so the record's layout is its own.
template <class Record>
struct paKeyedRecord {
    // Header and data.
    static int32_t getSaveSize()
    {
        paKeyedBlob schema;
        Record::addKeyedFields(&schema);
        return schema.headerSize() + int32_t(schema.getDataSize());
    }
    // Writes the header and the fields at offset; answers getSaveSize().
    int32_t save(CDataBuffer* buffer, int32_t offset) const
    {
        paKeyedBlob schema;
        Record::addKeyedFields(&schema);
        static_cast<const Record*>(this)->writeKeyed(schema, buffer, offset + schema.writeHeader(buffer, offset));
        return schema.headerSize() + int32_t(schema.getDataSize());
    }
    // Reads the stored header at offset, then the fields it lists. False
    // when the header does not read (nothing else is) or readKeyed fails.
    bool load(const CDataBuffer* buffer, int32_t offset)
    {
        paKeyedBlob schema;
        const int32_t header = schema.readHeader(buffer, offset);
        return header != paKeyedBlob::kError && static_cast<Record*>(this)->readKeyed(schema, buffer, offset + header);
    }
};
