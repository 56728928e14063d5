#pragma once
// The one field list of the game's keyed records: a record's fields listed
// once as a table of {name, size, where, how} from which its schema is
// declared, written and read (and, through paSchemaProperties.h, bound to
// Lua); big-endian numbers, fixed texts, counts and nested arrays (one field
// holding an inner header followed by the elements' data areas), written
// with writeArray and read back with readArray; and a whole record saved
// behind its own header (saveSchemaRecord, loadSchemaRecord).
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

class CDataBuffer;

// How a field's value is kept in the saved record.
enum class paFieldCoding : uint8_t {
    Raw,     // the member's own bytes (numbers little-endian); a read copies what is stored, up to the member's size
    RawFlag, // Raw, for a bool: whatever byte is stored reads as 0 or 1
    Text,    // a fixed text: a stored field replaces the whole member, zero-filled past what is stored
    Byte,    // one byte; a read takes a stored width of 1, 2 or 4
    Be16,    // a 16-bit number stored big-endian; a read takes a stored width of 1, 2 or 4
    Be32,    // a 32-bit number stored big-endian; a read takes a stored width of 1, 2 or 4
    Flag,    // the member's byte; a read gives 1 for any non-zero stored value, else 0
    Custom,  // declared in the schema, written and read by the record itself (counts, nested arrays)
};

// The value an absent Byte, Be16 or Flag field reads as; kKeepWhenAbsent
// leaves the member as it is, which is what the other codings always do.
constexpr int32_t kKeepWhenAbsent = INT32_MIN;

// What the member holds, as a binding sees it (paLuaClass::schemaFields):
// a number of its size, a bool, or something else (texts, records, enums),
// which the binding spells itself.
enum class paFieldValue : uint8_t { Other, Unsigned, Signed, Float, Bool };

template <class T>
constexpr paFieldValue paFieldValueOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return paFieldValue::Bool;
    else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>)
        return paFieldValue::Unsigned;
    else if constexpr (std::is_integral_v<T>)
        return paFieldValue::Signed;
    else if constexpr (std::is_floating_point_v<T>)
        return paFieldValue::Float;
    else
        return paFieldValue::Other;
}

struct paSchemaField {
    const char* name;
    int32_t size;         // stored bytes
    uint32_t offset = 0;  // of the member in its record
    paFieldCoding coding = paFieldCoding::Raw;
    int32_t missing = kKeepWhenAbsent;
    paFieldValue value = paFieldValue::Other;
};

// A field of a record saved under `name` from the member at offset, whose
// coding must fit the member's size.
template <paFieldCoding Coding, size_t Size, paFieldValue Value = paFieldValue::Other>
constexpr paSchemaField paSavedField(const char* name, size_t offset, int32_t missing = kKeepWhenAbsent)
{
    static_assert(Size == 1 || (Coding != paFieldCoding::Byte && Coding != paFieldCoding::Flag &&
                                Coding != paFieldCoding::RawFlag),
                  "a byte coding needs a one-byte member");
    static_assert(Size == 2 || Coding != paFieldCoding::Be16, "a 16-bit coding needs a two-byte member");
    static_assert(Size == 4 || Coding != paFieldCoding::Be32, "a 32-bit coding needs a four-byte member");
    return paSchemaField{name, int32_t(Size), uint32_t(offset), Coding, missing, Value};
}
// The member of the record under its own name, or under another saved name.
#define PA_SAVED_FIELD(Record, member, coding, ...) PA_SAVED_FIELD_AS(Record, member, #member, coding, __VA_ARGS__)
#define PA_SAVED_FIELD_AS(Record, member, savedName, coding, ...)                                        \
    paSavedField<paFieldCoding::coding, sizeof(Record::member),                                          \
                 paFieldValueOf<std::remove_cv_t<decltype(Record::member)>>()>(                          \
        savedName, offsetof(Record, member) __VA_OPT__(, ) __VA_ARGS__)
// A field the record writes and reads itself.
constexpr paSchemaField paCustomField(const char* name, int32_t size)
{
    return paSchemaField{name, size, 0, paFieldCoding::Custom, kKeepWhenAbsent, paFieldValue::Other};
}
// The element count of a nested array: 16 bits big-endian, written by the
// record with writeSchemaFieldBe16 (it counts what the record holds).
constexpr paSchemaField paCountField(const char* name)
{
    return paCustomField(name, 2);
}

// The size of a nested array field: an inner header of fieldCount fields
// and room for capacity elements of elementRoom bytes each.
constexpr int32_t paNestedArraySize(int32_t fieldCount, int32_t elementRoom, int32_t capacity)
{
    return paKeyedBlob::kHeaderFixedSize + paKeyedBlob::kEntrySize * fieldCount + elementRoom * capacity;
}

// The data bytes of one record saved with these fields.
template <size_t N>
constexpr int32_t paSchemaDataSize(const paSchemaField (&fields)[N])
{
    int32_t size = 0;
    for (const paSchemaField& field : fields)
        size += field.size;
    return size;
}

// The same for elements that add declares (a record's own layout
// function), whose sizes are known only once it ran.
template <class Add>
int32_t nestedArraySize(Add add, int32_t capacity)
{
    paKeyedBlob inner;
    add(&inner);
    return inner.headerSize() + int32_t(inner.getDataSize()) * capacity;
}

// A nested array of at most capacity elements, each saved with the element
// fields; written with writeArray and read with readArray.
template <size_t N>
constexpr paSchemaField paArrayField(const char* name, const paSchemaField (&elements)[N], int32_t capacity)
{
    return paCustomField(name, paNestedArraySize(int32_t(N), paSchemaDataSize(elements), capacity));
}

// Field names behind a prefix ("" or null: the names as they are). A name
// lasts until the next one is made.
class paSchemaName {
public:
    static constexpr size_t kCapacity = 128;

    explicit paSchemaName(const char* prefix);
    const char* operator()(const char* name);

private:
    const char* m_prefix;
    char m_text[kCapacity];
};

// Adds the fields in order: their data offsets follow one another.
void addSchemaFields(paKeyedBlob& blob, const paSchemaField* fields, size_t count, const char* prefix = nullptr);
template <size_t N>
void addSchemaFields(paKeyedBlob& blob, const paSchemaField (&fields)[N], const char* prefix = nullptr)
{
    addSchemaFields(blob, fields, N, prefix);
}

// Writes the record's fields (but Custom ones) into the blob whose data area
// starts at base.
void writeSchemaFields(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const void* record,
                       const paSchemaField* fields, size_t count, const char* prefix = nullptr);
template <size_t N>
void writeSchemaFields(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const void* record,
                       const paSchemaField (&fields)[N], const char* prefix = nullptr)
{
    writeSchemaFields(blob, buffer, base, record, fields, N, prefix);
}

// Reads every field (but Custom ones) the stored blob holds into the record;
// absent ones follow their coding. False when a stored field lies outside
// the blob or the buffer (*firstOutside, when given, is the first such); the
// fields that lay inside are read all the same.
bool readSchemaFields(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, void* record,
                      const paSchemaField* fields, size_t count, const char* prefix = nullptr,
                      const paSchemaField** firstOutside = nullptr);
template <size_t N>
bool readSchemaFields(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, void* record,
                      const paSchemaField (&fields)[N], const char* prefix = nullptr,
                      const paSchemaField** firstOutside = nullptr)
{
    return readSchemaFields(blob, buffer, base, record, fields, N, prefix, firstOutside);
}

// Writes v big-endian into the field: its low `bytes` bytes (1 to 8), or 16 bits.
void writeSchemaFieldBe(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint64_t v,
                        int32_t bytes);
void writeSchemaFieldBe16(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint16_t v);

// A count field's value (paCountField): absent reads 0. False when the
// stored field lies outside.
bool readSchemaCount(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                     uint16_t* count);
// The same for a list of at most capacity elements: a larger count reads
// as capacity and makes the answer false.
bool readSchemaCount(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                     int32_t capacity, int32_t* count);

// One bit of a flags byte kept as a one-byte field (0 or 1); a read gives
// the bit 1 for any non-zero stored value and leaves it 0 when absent. The
// reader answers false when the stored field lies outside.
void writeSchemaFieldBit(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint8_t flags,
                         int32_t bit);
bool readSchemaFieldBit(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                        uint8_t* flags, int32_t bit);

// A nested array as stored: its inner header (read from the stored bytes)
// and where element i's data area starts (first + i * stride).
struct paStoredArray {
    paKeyedBlob inner;
    int32_t first = 0;
    int32_t stride = 0;
};

enum class paArrayRead {
    Absent,  // the outer blob has no such field
    Read,    // header read; count elements fit inside the field
    Corrupt, // the inner header or the elements do not fit the field
};

// Reads the inner header of the array field `name` of the outer blob (whose
// data area starts at base) and checks that `count` elements of the stored
// stride lie inside the field.
paArrayRead readStoredArray(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base, const char* name,
                            int32_t count, paStoredArray* out);

// Writes the inner header of the array field `name` (its elements declared
// by add) and hands element i below n its data area: write(inner, at, i),
// at = the first area + i * the element's data size.
template <class Add, class Write>
void writeArray(const paKeyedBlob& outer, CDataBuffer* buffer, int32_t base, const char* name, int32_t n, Add add,
                Write write)
{
    paKeyedBlob inner;
    add(&inner);
    const int32_t first = writeNestedArrayHeader(outer, buffer, base, name, inner);
    for (int32_t i = 0; i < n; ++i)
        write(inner, first + i * int32_t(inner.getDataSize()), i);
}
// The same for elements saved with a field table.
template <size_t N, class Write>
void writeArray(const paKeyedBlob& outer, CDataBuffer* buffer, int32_t base, const char* name, int32_t n,
                const paSchemaField (&elements)[N], Write write)
{
    writeArray(outer, buffer, base, name, n, [&](paKeyedBlob* inner) { addSchemaFields(*inner, elements); }, write);
}

// The mirror of writeArray: reads the stored inner header of the array
// field `name` and, when n elements of the stored stride fit the field,
// hands each its data area: read(inner, at, i), which answers whether the
// element lay inside. Corrupt when the header or the elements do not fit,
// or an element read answered false (every element is still handed over).
template <class Read>
paArrayRead readArray(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base, const char* name, int32_t n,
                      Read read)
{
    paStoredArray array;
    const paArrayRead found = readStoredArray(outer, buffer, base, name, n, &array);
    if (found != paArrayRead::Read)
        return found;
    bool inside = true;
    for (int32_t i = 0; i < n; ++i)
        inside = read(static_cast<const paKeyedBlob&>(array.inner), array.first + array.stride * i, i) && inside;
    return inside ? paArrayRead::Read : paArrayRead::Corrupt;
}

// ---- A map saved as three fields: its entry count (a paCountField) and two
// nested arrays, its keys and its values, entry i being element i of both.
struct paSavedMapNames {
    const char* count;
    const char* keys;
    const char* values;
};

// Writes the inner headers of the key and value arrays (elements laid out
// as keys and values), then the map's entries in slot order, at most
// capacity of them: write(slot, keyAt, valueAt) with the data areas of the
// entry's key and value; last the count. The map gives nextOccupied(slot)
// and slots[].
template <class Map, class Write>
void writeSavedMap(const paKeyedBlob& outer, CDataBuffer* buffer, int32_t base, const paSavedMapNames& names,
                   const paKeyedBlob& keys, const paKeyedBlob& values, const Map& map, int32_t capacity, Write write)
{
    const int32_t keysFirst = writeNestedArrayHeader(outer, buffer, base, names.keys, keys);
    const int32_t valuesFirst = writeNestedArrayHeader(outer, buffer, base, names.values, values);
    int32_t entries = 0;
    for (int32_t slot = map.nextOccupied(-1); slot >= 0 && entries < capacity; slot = map.nextOccupied(slot)) {
        write(map.slots[slot], keysFirst + entries * int32_t(keys.getDataSize()),
              valuesFirst + entries * int32_t(values.getDataSize()));
        ++entries;
    }
    writeSchemaFieldBe16(outer, buffer, base, names.count, uint16_t(entries));
}

// Reads a map saved by writeSavedMap: its count (more than capacity reads
// capacity entries and is unsound), then, when both arrays are stored,
// entry i: read(keys, keyAt, values, valueAt) with the stored element
// layouts and areas, which answers whether the entry was sound. An array
// whose header or entries do not fit its field is unsound and no entry is
// read; an absent one reads none. Answers whether all was sound.
template <class Read>
bool readSavedMap(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base, const paSavedMapNames& names,
                  int32_t capacity, Read read)
{
    int32_t count = 0;
    bool sound = readSchemaCount(outer, buffer, base, names.count, capacity, &count);
    paStoredArray keys, values;
    const paArrayRead keysRead = readStoredArray(outer, buffer, base, names.keys, count, &keys);
    const paArrayRead valuesRead = readStoredArray(outer, buffer, base, names.values, count, &values);
    if (keysRead == paArrayRead::Corrupt || valuesRead == paArrayRead::Corrupt)
        return false;
    if (keysRead == paArrayRead::Absent || valuesRead == paArrayRead::Absent)
        return sound;
    for (int32_t i = 0; i < count; ++i)
        sound = read(static_cast<const paKeyedBlob&>(keys.inner), keys.first + i * keys.stride,
                     static_cast<const paKeyedBlob&>(values.inner), values.first + i * values.stride) && sound;
    return sound;
}

// ---- A record behind its own header

// The saved size of a record: its header and its data.
template <size_t N>
int32_t schemaSaveSize(const paSchemaField (&fields)[N])
{
    paKeyedBlob schema;
    addSchemaFields(schema, fields);
    return schema.headerSize() + int32_t(schema.getDataSize());
}

// Writes the header and the record's fields at offset, then hands the
// Custom ones to custom(schema, base); answers the saved size.
template <size_t N, class Custom>
int32_t saveSchemaRecord(CDataBuffer* buffer, int32_t offset, const void* record, const paSchemaField (&fields)[N],
                         Custom custom)
{
    paKeyedBlob schema;
    addSchemaFields(schema, fields);
    const int32_t base = offset + schema.writeHeader(buffer, offset);
    writeSchemaFields(schema, buffer, base, record, fields);
    custom(static_cast<const paKeyedBlob&>(schema), base);
    return schema.headerSize() + int32_t(schema.getDataSize());
}
template <size_t N>
int32_t saveSchemaRecord(CDataBuffer* buffer, int32_t offset, const void* record, const paSchemaField (&fields)[N])
{
    return saveSchemaRecord(buffer, offset, record, fields, [](const paKeyedBlob&, int32_t) {});
}

// Reads the stored header at offset, then the record's fields, then hands
// the stored schema to custom(schema, base), which answers whether what it
// read was sound. False when the header does not read (nothing else is),
// or a field or custom is at fault.
template <size_t N, class Custom>
bool loadSchemaRecord(const CDataBuffer* buffer, int32_t offset, void* record, const paSchemaField (&fields)[N],
                      Custom custom)
{
    paKeyedBlob schema;
    const int32_t headerSize = schema.readHeader(buffer, offset);
    if (headerSize == paKeyedBlob::kError)
        return false;
    const int32_t base = offset + headerSize;
    const bool inside = readSchemaFields(schema, buffer, base, record, fields);
    return custom(static_cast<const paKeyedBlob&>(schema), base) && inside;
}
template <size_t N>
bool loadSchemaRecord(const CDataBuffer* buffer, int32_t offset, void* record, const paSchemaField (&fields)[N])
{
    return loadSchemaRecord(buffer, offset, record, fields, [](const paKeyedBlob&, int32_t) { return true; });
}

// A keyed record whose fields are one field list: Record gives static
// schemaFields() and acceptRead(), which judges (and may complete) the
// values just read into a copy; false leaves the record as it was.
template <class Record>
struct paSchemaRecord : paKeyedRecord<Record> {
    static void addKeyedFields(paKeyedBlob* blob)
    {
        const std::span<const paSchemaField> fields = Record::schemaFields();
        addSchemaFields(*blob, fields.data(), fields.size());
    }
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
    {
        const std::span<const paSchemaField> fields = Record::schemaFields();
        writeSchemaFields(blob, buffer, base, static_cast<const Record*>(this), fields.data(), fields.size());
    }
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
    {
        const std::span<const paSchemaField> fields = Record::schemaFields();
        Record read = *static_cast<Record*>(this);
        if (!readSchemaFields(blob, buffer, base, &read, fields.data(), fields.size()) || !read.acceptRead())
            return false;
        *static_cast<Record*>(this) = read;
        return true;
    }
};
