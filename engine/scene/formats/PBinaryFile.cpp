/*
 * Stores element trees in a big-endian binary form: a header, a schema that gives types and
 * attributes their numbers in the file, then nested blocks that carry their sizes. For reading,
 * readHeader turns the schema into lookup tables, and nextElement then walks the blocks, with
 * m_remaining as the bytes left in the current one and m_saved as those of its parents. Writing
 * takes two passes with the same calls in the same order: the first measures sizes and notes what
 * is used, the second outputs. Between the passes no type or attribute may be registered, as the
 * tables are sized in the first.
 */
#include "engine/scene/formats/PBinaryFile.h"

#include "engine/scene/files/PStream.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PObject.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kBinaryGrowth = 256;
constexpr int64_t kBinaryEntryBytes = 12; // the least a schema entry takes

uint32_t fromBigEndian(const uint8_t* bytes)
{
    // The first byte is the highest: 00 00 01 02 gives 258.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void toBigEndian(uint32_t word, uint8_t* bytes)
{
    bytes[0] = uint8_t(word >> 24);
    bytes[1] = uint8_t(word >> 16);
    bytes[2] = uint8_t(word >> 8);
    bytes[3] = uint8_t(word);
}

// The bytes of a value of the kind; 0 for kinds that have no fixed size.
uint32_t binaryValueBytes(int32_t kind)
{
    switch (kind) {
    case kPValueInt:
    case kPValueFloat:
        return 4;
    case kPValueFloat2:
        return 8;
    case kPValueFloat3:
        return 12;
    case kPValueFloat4:
        return 16;
    default:
        return 0;
    }
}

// Swaps each component of count elements in place by its size.
void swapComponents(uint8_t* data, int64_t bytes, int32_t componentSize)
{
    if (componentSize == 4) {
        // Going through memcpy allows data at any alignment. Component sizes other than 2 and 4
        // pass through unchanged, and so does a tail shorter than one component.
        for (int64_t i = 0; i + 4 <= bytes; i += 4) {
            uint32_t w;
            std::memcpy(&w, data + i, 4);
            w = __builtin_bswap32(w);
            std::memcpy(data + i, &w, 4);
        }
    } else if (componentSize == 2) {
        for (int64_t i = 0; i + 2 <= bytes; i += 2)
            std::swap(data[i], data[i + 1]);
    }
}

// Grows an array of T to hold one more, in steps of 256; false without memory.
template <class T>
bool growBinaryArray(T*& array, int32_t count, int32_t& capacity)
{
    if (count < capacity)
        return true;
    // The old array and its capacity stay as they are until the new block is there, so a failure
    // loses nothing. Elements are moved as raw bytes, so T must be trivially copyable.
    auto* grown = static_cast<T*>(sceneAlloc(int64_t(capacity + kBinaryGrowth) * int64_t(sizeof(T))));
    if (!grown)
        return false;
    if (count)
        std::memcpy(grown, array, sizeof(T) * size_t(count));
    sceneFree(array);
    array = grown;
    capacity += kBinaryGrowth;
    return true;
}

bool byTypeName(const PElementType* a, const PElementType* b)
{
    // Must be the same order that tableIndex searches by, or its binary search would miss types.
    return std::strcmp(a->getName(), b->getName()) < 0;
}

} // namespace

PBinaryFile::PBinaryFile(PStream* stream, PDatabase* database) : PFileFormat(stream, database) {}

PBinaryFile::~PBinaryFile()
{
    sceneFree(m_typeMap);
    sceneFree(m_attributeMap);
    sceneFree(m_saved);
    sceneFree(m_sizes);
    sceneFree(m_open);
    sceneFree(m_table);
    sceneFree(m_typeUsed);
    sceneFree(m_attributeUsed);
    sceneFree(m_attributeIndex);
}

const PElementType* PBinaryFile::getType() const
{
    return &PTypes::BINARY_FILE;
}

// Takes at most four words, the size of the local array. It leaves m_remaining alone, so callers
// account for the bytes themselves.
bool PBinaryFile::readWords(uint32_t* words, int32_t count)
{
    uint8_t bytes[16];
    if (m_stream->read(bytes, 4 * count) != 4 * count)
        return false;
    for (int32_t i = 0; i < count; ++i)
        words[i] = fromBigEndian(bytes + 4 * i);
    return true;
}

PResult PBinaryFile::readName(char* name, uint32_t length)
{
    // The caller's array has room for kMaxNameBytes and a terminator, so the length is checked
    // before anything is read into it.
    if (length > uint32_t(kMaxNameBytes))
        return kPCorrupt;
    if (int64_t(length) > m_remaining)
        return kPCorrupt;
    if (m_stream->read(name, length) != length)
        return kPInsufficientData;
    name[length] = 0;
    m_remaining -= length;
    return kPOk;
}

PResult PBinaryFile::readHeader()
{
    if (m_status != kPOk)
        return m_status;
    uint8_t magic[4];
    uint32_t words[2];
    if (m_stream->read(magic, 4) != 4)
        return kPInsufficientData;
    if (std::memcmp(magic, "ZADA", 4) != 0)
        return kPCorrupt;
    if (!readWords(words, 1))
        return kPInsufficientData;
    // The length counts what follows the first 8 bytes, so the file is 8 bytes longer than this.
    // It must at least cover the two count words read next.
    m_remaining = words[0];
    if (m_remaining < 8)
        return kPCorrupt;
    // A length past what the stream holds is a file cut short.
    const int64_t streamBytes = m_stream->size();
    // Magic and length word are already read: a stream of 100 bytes can carry a length of at most
    // 92. A negative stream size turns this check off.
    if (streamBytes >= 0 && m_remaining > streamBytes - 8)
        return kPInsufficientData;
    if (!readWords(words, 2))
        return kPInsufficientData;
    m_remaining -= 8;
    // This is one more than the number of attributes, because index 0 is never given to one. Even
    // a file without attributes therefore has one slot.
    m_attributeSlots = words[0];
    m_typeCount = words[1];
    // Each schema entry takes at least 12 bytes of the length.
    if (m_attributeSlots == 0 || int64_t(m_attributeSlots - 1) * kBinaryEntryBytes > m_remaining ||
        int64_t(m_typeCount) * kBinaryEntryBytes > m_remaining)
        return kPCorrupt;
    // Type indexes start at 1, so the table has one entry more than there are types.
    m_typeMap = static_cast<const PElementType**>(sceneAlloc((int64_t(m_typeCount) + 1) * int64_t(sizeof(void*))));
    m_attributeMap = static_cast<const PAttributeDesc**>(sceneAlloc(int64_t(m_attributeSlots) * int64_t(sizeof(void*))));
    if (!m_typeMap || !m_attributeMap)
        return kPOutOfMemory;
    // An entry left null marks a number without a known type or attribute, and the readers step
    // over elements and values that carry one.
    std::memset(m_typeMap, 0, sizeof(void*) * (size_t(m_typeCount) + 1));
    std::memset(m_attributeMap, 0, sizeof(void*) * size_t(m_attributeSlots));
    char name[kMaxNameBytes + 1];
    for (uint32_t t = 0; t < m_typeCount; ++t) {
        if (m_remaining < kBinaryEntryBytes)
            return kPCorrupt;
        if (!readWords(words, 2))
            return kPInsufficientData;
        m_remaining -= 8;
        const uint32_t index = words[0];
        if (index == 0 || index > m_typeCount)
            return kPCorrupt;
        if (const PResult result = readName(name, words[1]))
            return result;
        const PElementType* type = PElementType::find(name);
        // When the type is null its attribute entries are still read below, which keeps the stream
        // in step with the next type.
        m_typeMap[index] = type;
        if (m_remaining < 4)
            return kPCorrupt;
        if (!readWords(words, 1))
            return kPInsufficientData;
        m_remaining -= 4;
        const uint32_t attributes = words[0];
        if (int64_t(attributes) * 8 > m_remaining)
            return kPCorrupt;
        for (uint32_t a = 0; a < attributes; ++a) {
            if (!readWords(words, 2))
                return kPInsufficientData;
            m_remaining -= 8;
            if (words[0] == 0 || words[0] >= m_attributeSlots)
                return kPCorrupt;
            if (const PResult result = readName(name, words[1]))
                return result;
            m_attributeMap[words[0]] = type ? type->findAttribute(name) : nullptr;
        }
    }
    // What is left of m_remaining now is exactly the top-level elements, where nextElement begins.
    m_depth = 0;
    return kPOk;
}

// Fills the value slots of one element from its attribute block. nextElement has already taken the
// block out of m_remaining, so the bytes are tracked in a count of their own. Presence is cleared
// first, so that nothing of the previous element shows through.
bool PBinaryFile::readAttributes(uint32_t blockBytes)
{
    clearPresence();
    int64_t left = blockBytes;
    uint32_t words[2];
    while (left > 0) {
        if (left < 8)
            return fail(kPCorrupt);
        if (!readWords(words, 2))
            return fail(kPInsufficientData);
        left -= 8;
        const uint32_t index = words[0];
        const uint32_t valueBytes = words[1];
        if (int64_t(valueBytes) > left || index == 0 || index >= m_attributeSlots)
            return fail(kPCorrupt);
        left -= valueBytes;
        const PAttributeDesc* desc = m_attributeMap[index];
        // An attribute this program does not know is stepped over by its stored size, so the rest
        // of the element still loads.
        if (!desc) {
            if (!m_stream->skip(valueBytes))
                return fail(kPInsufficientData);
            continue;
        }
        const uint32_t id = *desc->id;
        uint8_t* value = slot(id);
        if (desc->kind == kPValueString) {
            if (valueBytes < 4 || !readWords(words, 1))
                return fail(valueBytes < 4 ? kPCorrupt : kPInsufficientData);
            const uint32_t length = words[0];
            // The value holds a length word and then the characters: "abc" has length 3 and a
            // value size of 7. The length must stay below the slot size to leave a byte for the
            // terminator.
            if (int64_t(length) + 4 != valueBytes || length >= uint32_t(kStringSlotBytes))
                return fail(kPCorrupt);
            if (m_stream->read(value, length) != length)
                return fail(kPInsufficientData);
            value[length] = 0;
        } else {
            const uint32_t bytes = binaryValueBytes(desc->kind);
            // The stored size must match the kind exactly, and kinds without a fixed size are
            // refused.
            if (bytes == 0 || bytes != valueBytes)
                return fail(kPCorrupt);
            if (!readWords(reinterpret_cast<uint32_t*>(value), int32_t(bytes / 4)))
                return fail(kPInsufficientData);
        }
        // Marked only once the value has arrived whole, so a failed read does not count as
        // present.
        setPresent(id);
    }
    return true;
}

// Moves to the next element and loads its attributes. The caller must have consumed the element's
// raw data with readData or dropped it with skipContent, since bytes still left in the block are
// taken for the header of a child. False with m_readError at kPOk means the end of the file.
bool PBinaryFile::nextElement(bool reportEnds)
{
    m_readError = kPOk;
    for (;;) {
        if (m_remaining == 0) {
            if (m_depth == 0) {
                m_current = nullptr;
                return false;
            }
            // The block is used up, so its parent resumes. With reportEnds, each closed block is
            // returned as one end marker; otherwise the walk goes straight on to what follows in
            // the parent.
            m_remaining = m_saved[--m_depth];
            if (reportEnds) {
                m_current = &PTypes::END_MARKER;
                return true;
            }
            continue;
        }
        if (m_remaining < 12)
            return fail(kPCorrupt);
        uint32_t header[3];
        if (!readWords(header, 3))
            return fail(kPInsufficientData);
        const uint32_t index = header[0];
        const uint32_t size = header[1];
        const uint32_t attributeBytes = header[2];
        // The size counts from after its own field and includes the attribute size word. With a
        // size of 20 and 10 attribute bytes, the element takes 28 bytes from its parent and has 20
        // - 10 - 4 = 6 left for data and children.
        if (size < 4 || attributeBytes > size - 4 || int64_t(size) + 8 > m_remaining)
            return fail(kPCorrupt);
        m_remaining -= int64_t(size) + 8;
        if (index == 0 || index > m_typeCount)
            return fail(kPCorrupt);
        const PElementType* type = m_typeMap[index];
        if (!type) {
            // The attribute size word is already read, hence the 4 less. The skip covers the whole
            // subtree, including children of known types.
            if (!m_stream->skip(int64_t(size) - 4))
                return fail(kPInsufficientData);
            continue;
        }
        if (m_depth >= kMaxDepth)
            return fail(kPCorrupt);
        if (!growBinaryArray(m_saved, m_depth, m_savedCapacity))
            return fail(kPOutOfMemory);
        // The parent's count already excludes this block, so restoring it later continues right
        // behind the element.
        m_saved[m_depth++] = m_remaining;
        m_remaining = int64_t(size) - attributeBytes - 4;
        if (!readAttributes(attributeBytes))
            return false;
        m_current = type;
        return true;
    }
}

PResult PBinaryFile::skipContent()
{
    // Drops data and children alike. The nextElement call after it then closes the block and
    // leaves the end marker as the current element.
    if (m_remaining > 0 && !m_stream->skip(m_remaining))
        return kPInsufficientData;
    m_remaining = 0;
    if (!nextElement(true))
        return m_readError != kPOk ? m_readError : kPInsufficientData;
    return kPOk;
}

int64_t PBinaryFile::bytesLeftInFile() const
{
    int64_t left = m_remaining;
    // No saved count includes the blocks below it, so they simply add up: 6 left here with 40 and
    // 100 saved make 146.
    for (int32_t i = 0; i < m_depth; ++i)
        left += m_saved[i];
    return left;
}

PResult PBinaryFile::readData(uint32_t dataType, void* destination, uint32_t elementCount)
{
    const PDataType* type = PDataType::get(dataType);
    if (!type || !destination)
        return kPNullPointer;
    // Multiplied in 64 bits, so that a large count cannot wrap and pass the check. The check keeps
    // the read inside the current block.
    const int64_t bytes = int64_t(elementCount) * int64_t(type->elementSize);
    if (bytes > m_remaining)
        return kPCorrupt;
    if (m_stream->read(destination, bytes) != bytes)
        return kPInsufficientData;
    m_remaining -= bytes;
    m_current = nullptr;
    swapComponents(static_cast<uint8_t*>(destination), bytes, type->componentSize);
    return kPOk;
}

// Writer.

PResult PBinaryFile::put(const void* bytes, int64_t count)
{
    // Measuring only moves the counter, which lets the same writing code serve both passes.
    if (!m_measuring && !m_stream->write(bytes, count))
        return kPUnknownError;
    m_count += count;
    return kPOk;
}

PResult PBinaryFile::putWord(uint32_t word)
{
    uint8_t bytes[4];
    toBigEndian(word, bytes);
    return put(bytes, 4);
}

PResult PBinaryFile::putString(const char* text, uint32_t length)
{
    // The length goes first and no terminator is added, which is the form readName and
    // readAttributes expect.
    if (const PResult result = putWord(length))
        return result;
    return put(text, length);
}

// Notes a size field: measuring, a slot filled when its block closes;
// output, the next noted size written.
PResult PBinaryFile::reserveSize(int64_t start)
{
    if (m_measuring) {
        if (!growBinaryArray(m_sizes, m_sizeCount, m_sizeCapacity))
            return kPOutOfMemory;
        m_sizes[m_sizeCount] = start;
        // Slots come back as negative numbers to stay apart from error codes: slot 0 is -1 and
        // slot 3 is -4, and the caller undoes it with -1 - result. The 4 bytes of the field are
        // not counted here while measuring; the caller adds them.
        return PResult(-1 - m_sizeCount++); // the slot, for the caller
    }
    if (m_sizeCursor >= m_sizeCount)
        return kPInvalid; // the output pass differs from the measuring one
    // Sizes go out in the order they were reserved, not by position, so both passes must open the
    // same elements in the same order.
    return putWord(uint32_t(m_sizes[m_sizeCursor++]));
}

int32_t PBinaryFile::tableIndex(const PElementType* type) const
{
    if (!type || !type->getName())
        return -1;
    for (int32_t lo = 0, hi = m_tableCount; lo < hi;) {
        const int32_t mid = (lo + hi) / 2;
        const int c = std::strcmp(type->getName(), m_table[mid]->getName());
        // A type that shares its name with the registered one but is another object is refused,
        // since a reader finds types by name alone.
        if (c == 0)
            return m_table[mid] == type ? mid : -1;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return -1;
}

int64_t PBinaryFile::schemaBytes(bool usedOnly) const
{
    int64_t bytes = 0;
    for (int32_t t = 0; t < m_tableCount; ++t) {
        if (usedOnly && !m_typeUsed[t])
            continue;
        const PElementType* type = m_table[t];
        // The 12 bytes are the index, name length and attribute count, and an attribute takes 8
        // and its name. A type name of 4 characters with one attribute name of 2 makes 16 + 10 =
        // 26.
        bytes += kBinaryEntryBytes + int64_t(std::strlen(type->getName()));
        for (int32_t a = 0; a < type->getAttributeCount(); ++a)
            if (!usedOnly || m_attributeUsed[type->attributeId(a)])
                bytes += 8 + int64_t(std::strlen(type->getAttributes()[a].name));
    }
    return bytes;
}

// Starts one of the two passes. Measuring rebuilds the tables from the type registry; output
// depends on what measuring left in them.
PResult PBinaryFile::beginWrite(bool measuring)
{
    if (m_status != kPOk)
        return m_status;
    m_measuring = measuring;
    m_openCount = 0;
    m_attributeOpen = false;
    const uint32_t ids = PTypeRegistry::global().nextAttributeId();
    if (measuring) {
        sceneFree(m_table);
        sceneFree(m_typeUsed);
        sceneFree(m_attributeUsed);
        sceneFree(m_attributeIndex);
        const int32_t named = PElementType::countNamed();
        m_table = static_cast<const PElementType**>(sceneAlloc(int64_t(named) * int64_t(sizeof(void*))));
        m_typeUsed = static_cast<uint8_t*>(sceneAlloc(named));
        m_attributeUsed = static_cast<uint8_t*>(sceneAlloc(ids));
        m_attributeIndex = static_cast<uint32_t*>(sceneAlloc(int64_t(ids) * 4));
        if (!m_table || !m_typeUsed || !m_attributeUsed || !m_attributeIndex)
            return kPOutOfMemory;
        m_tableCount = 0;
        // Only the type that find returns for a name is taken, so names are unique in the table
        // and the binary search has one answer.
        for (const PElementType* t = PTypeRegistry::global().head(); t; t = t->getNext())
            if (t->getName() && PElementType::find(t->getName()) == t && m_tableCount < named)
                m_table[m_tableCount++] = t;
        std::sort(m_table, m_table + m_tableCount, byTypeName);
        std::memset(m_typeUsed, 0, size_t(m_tableCount));
        std::memset(m_attributeUsed, 0, ids);
        m_attributeUsed[0] = 1;
        m_sizeCount = 0;
        // Sixteen bytes for magic, length and the two counts. Which types will be used is not
        // known yet, so the whole schema is assumed and the excess is taken off in the output
        // pass.
        m_count = 16 + schemaBytes(false);
        // The first reservation, so slot 0 is the file length; endWrite and the output pass rely
        // on that.
        return reserveSize(8) < 0 ? kPOk : kPOutOfMemory;
    }
    // Output: only the used types (and those declaring used attributes).
    for (int32_t t = 0; t < m_tableCount; ++t)
        for (int32_t a = 0; a < m_table[t]->getAttributeCount(); ++a)
            if (m_attributeUsed[m_table[t]->attributeId(a)])
                m_typeUsed[t] = 1;
    m_usedAttributes = 0;
    // Gives the used ids dense numbers from 1: if 3, 7 and 9 are used, they become 1, 2 and 3, and
    // unused ids get 0.
    for (uint32_t id = 1; id < ids; ++id)
        m_attributeIndex[id] = m_attributeUsed[id] ? ++m_usedAttributes : 0;
    // Must come after the loop that marks types and before the table is packed, because both sums
    // have to run over the full table.
    const int64_t unusedSchema = schemaBytes(false) - schemaBytes(true);
    int32_t used = 0;
    for (int32_t t = 0; t < m_tableCount; ++t) {
        if (m_typeUsed[t]) {
            // Packing keeps the sorted order, so tableIndex still works and now yields the numbers
            // written to the schema.
            m_table[used] = m_table[t];
            m_typeUsed[used++] = 1;
        }
    }
    m_tableCount = used;
    // A measured length of 900 with 300 unused schema bytes becomes 600. Element sizes are
    // differences and need no change. The slot is altered in place, so another output pass needs a
    // new measuring pass.
    m_sizes[0] -= unusedSchema;
    m_sizeCursor = 0;
    m_count = 0;
    if (const PResult result = put("ZADA", 4))
        return result;
    if (const PResult result = reserveSize(0))
        return result;
    if (const PResult result = putWord(m_usedAttributes + 1))
        return result;
    if (const PResult result = putWord(uint32_t(m_tableCount)))
        return result;
    return writeSchema();
}

// Writes for each type its number, name and attribute count, then the number and name of each used
// attribute. The count is taken in a loop of its own because it goes out ahead of the entries.
PResult PBinaryFile::writeSchema()
{
    for (int32_t t = 0; t < m_tableCount; ++t) {
        const PElementType* type = m_table[t];
        uint32_t attributes = 0;
        for (int32_t a = 0; a < type->getAttributeCount(); ++a)
            attributes += m_attributeUsed[type->attributeId(a)] ? 1 : 0;
        // The same position plus one that beginElement writes, so elements refer to the right
        // entry.
        PResult result = putWord(uint32_t(t + 1));
        if (result == kPOk)
            result = putString(type->getName(), uint32_t(std::strlen(type->getName())));
        if (result == kPOk)
            result = putWord(attributes);
        for (int32_t a = 0; a < type->getAttributeCount() && result == kPOk; ++a) {
            const uint32_t id = type->attributeId(a);
            if (!m_attributeUsed[id])
                continue;
            result = putWord(m_attributeIndex[id]);
            if (result == kPOk)
                result = putString(type->getAttributes()[a].name, uint32_t(std::strlen(type->getAttributes()[a].name)));
        }
        if (result != kPOk)
            return result;
    }
    return kPOk;
}

PResult PBinaryFile::endWrite()
{
    if (const PResult result = closeAttributeBlock())
        return result;
    // The length leaves out the magic and its own field, 8 bytes together, as readHeader expects.
    if (m_measuring)
        m_sizes[0] = m_count - 8;
    return kPOk;
}

// Ends the attributes of the innermost element. A child element, raw data or the element's end all
// come through here, and writeAttribute is refused from then on.
PResult PBinaryFile::closeAttributeBlock()
{
    if (!m_attributeOpen)
        return kPOk;
    m_attributeOpen = false;
    if (m_measuring)
        m_sizes[m_attributeBlock.slot] = m_count - m_attributeBlock.start;
    return kPOk;
}

PResult PBinaryFile::beginElement(const PElementType* type)
{
    if (const PResult result = closeAttributeBlock())
        return result;
    const int32_t index = tableIndex(type);
    if (index < 0)
        return kPInvalid;
    if (m_measuring)
        m_typeUsed[index] = 1;
    if (!growBinaryArray(m_open, m_openCount, m_openCapacity))
        return kPOutOfMemory;
    // While measuring, the index is that of the unpacked table and may differ from the final one,
    // but it takes the same 4 bytes.
    if (const PResult result = putWord(uint32_t(index + 1)))
        return result;
    // The element's size counts from after its size field.
    const PResult elementSlot = reserveSize(m_count + 4);
    // Above zero is an error. Measuring gives a negative slot and output gives kPOk once the size
    // is written.
    if (elementSlot > 0)
        return elementSlot;
    const PResult attributeSlot = reserveSize(m_count + 4);
    if (attributeSlot > 0)
        return attributeSlot;
    if (m_measuring) {
        // With the count at 104 after the index word, the size fields lie at 104 and 108, so the
        // element is measured from 108 and its attributes from 112. If the attributes end at 130
        // and the element at 150, the sizes are 18 and 42.
        m_open[m_openCount++] = {-1 - elementSlot, m_count + 4};
        m_attributeBlock = {-1 - attributeSlot, m_count + 8};
        m_count += 8;
    } else {
        // Output needs no start position, but the entry keeps the depth, so that closeElement can
        // still refuse a close without an open element.
        m_open[m_openCount++] = {0, 0};
    }
    m_attributeOpen = true;
    return kPOk;
}

PResult PBinaryFile::closeElement()
{
    if (m_openCount == 0)
        return kPInvalid;
    if (const PResult result = closeAttributeBlock())
        return result;
    const OpenBlock block = m_open[--m_openCount];
    // Taken after the children are closed, so their bytes are part of this size.
    if (m_measuring)
        m_sizes[block.slot] = m_count - block.start;
    return kPOk;
}

PResult PBinaryFile::endElement(const PElementType*)
{
    // The type is not checked: the innermost open element is the one closed.
    return closeElement();
}

PResult PBinaryFile::writeAttribute(uint32_t attributeId, int32_t kind, const void* value)
{
    // Attributes are accepted only between the start of an element and its first data or child,
    // because they form one block with one size.
    if (m_openCount == 0 || !m_attributeOpen)
        return kPCorrupt;
    if (!value)
        return kPNullPointer;
    if (kind < kPValueInt || kind > kPValueFloat4)
        return kPInsufficientInformation;
    // The used and index arrays are indexed by this id and were sized by the same registry count.
    if (attributeId == 0 || attributeId >= PTypeRegistry::global().nextAttributeId())
        return kPInvalid;
    uint32_t length = 0;
    uint32_t valueBytes = binaryValueBytes(kind);
    if (kind == kPValueString) {
        const size_t text = std::strlen(static_cast<const char*>(value));
        if (text >= size_t(kStringSlotBytes))
            return kPInvalid; // no reader would take it back
        length = uint32_t(text);
        valueBytes = 4 + length;
    }
    if (m_measuring)
        m_attributeUsed[attributeId] = 1;
    // File numbers are given out after measuring, so a zero of the same width stands in during
    // that pass.
    PResult result = putWord(m_measuring ? 0 : m_attributeIndex[attributeId]);
    if (result == kPOk)
        result = putWord(valueBytes);
    if (result != kPOk)
        return result;
    if (kind == kPValueString)
        return putString(static_cast<const char*>(value), length);
    uint32_t words[4];
    // Floats travel as their bit patterns, taken as words so that putWord sets the byte order.
    std::memcpy(words, value, valueBytes);
    for (uint32_t i = 0; i < valueBytes / 4 && result == kPOk; ++i)
        result = putWord(words[i]);
    return result;
}

PResult PBinaryFile::writeLinkAttribute(uint32_t attributeId, int32_t kind, const PLink& link)
{
    if (kind != kPValueLink)
        return kPInsufficientInformation;
    const PObject* target = link.getTarget();
    if (target && target->isTransient()) {
        // One zero byte, which reads back as an empty text.
        if (m_openCount == 0 || !m_attributeOpen)
            return kPCorrupt;
        if (m_measuring)
            m_attributeUsed[attributeId] = 1;
        PResult result = putWord(m_measuring ? 0 : m_attributeIndex[attributeId]);
        // Five bytes are the length word and the single character that follows it.
        if (result == kPOk)
            result = putWord(5);
        return result == kPOk ? putString("", 1) : result;
    }
    char text[kStringSlotBytes];
    if (const PResult result = linkText(link, text, kStringSlotBytes))
        return result;
    // Links are stored as text, so the size limit and the marking of used attributes are handled
    // there.
    return writeAttribute(attributeId, kPValueString, text);
}

PResult PBinaryFile::writeData(uint32_t dataType, const void* source, uint32_t elementCount)
{
    const PDataType* type = PDataType::get(dataType);
    if (!type || !source)
        return kPNullPointer;
    if (const PResult result = closeAttributeBlock())
        return result;
    const int64_t bytes = int64_t(elementCount) * int64_t(type->elementSize);
    if (m_measuring) {
        // The swapped data has the same length as the source, so measuring need not look at it.
        m_count += bytes;
        return kPOk;
    }
    uint8_t chunk[4096];
    const auto* in = static_cast<const uint8_t*>(source);
    for (int64_t at = 0; at < bytes;) {
        const int64_t step = bytes - at < int64_t(sizeof chunk) ? bytes - at : int64_t(sizeof chunk);
        // Swapping happens in a copy, as the source belongs to the caller. The chunk size is a
        // multiple of 2 and 4, so such components are never split: 10,000 bytes go as 4,096, 4,096
        // and 1,808.
        std::memcpy(chunk, in + at, size_t(step));
        swapComponents(chunk, step, type->componentSize);
        if (const PResult result = put(chunk, step))
            return result;
        at += step;
    }
    return kPOk;
}
