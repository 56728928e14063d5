/*
 * Keeps an array of typed values, each with an optional semantic, and moves it to and from scene
 * files and clones. A value lives in the entry's own bytes under a type tag, except long text,
 * where those bytes hold a pointer to a heap copy that the entry owns. The setters release the old
 * value through clearEntry before writing the new one. Semantics are shared records in a
 * process-wide, locked registry: startSemantics has to run before new ones can be added, and
 * entries only borrow them, so none may be used after stopSemantics.
 */
#include "engine/scene/objects/PUserAttributeList.h"

#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/sys/lock.h"

#include <cstring>
#include <new>

namespace {

// ORDER VALUE TYPE
constexpr const char* kUserAttributeTypeNames[PUserAttributeList::kTypeCount] = {
    "unknown", "bool", "int", "float", "static", "dynamic", "vector", "matrix"};

constexpr int32_t kSemanticsPerBlock = 10;
constexpr int32_t kSemanticsAtStart = 100;
constexpr int64_t kUserAttributeElementBytes = 12; // the least an entry takes in a file

struct SemanticRegistry {
    plat::CriticalSection lock;
    PBlockPool* pool = nullptr;
    PUserAttributeSemantic* head = nullptr;
};

// A local static is built on the first call, so the registry does not depend on the order in which
// globals are initialised.
SemanticRegistry& semantics()
{
    static SemanticRegistry registry;
    return registry;
}

// The attribute of USERATTRIBUTE at its declaration index: type, semantic,
// ivalue, fvalue, svalue, row0 to row3.
uint32_t userAttributeId(int32_t index)
{
    return PTypes::USERATTRIBUTE.attributeId(index);
}

} // namespace

PObject* PUserAttributeList::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PUserAttributeList>(pool, database, id);
}

const PElementType* PUserAttributeList::getType() const
{
    return &PTypes::USERATTRIBUTELIST;
}

const char* PUserAttributeList::typeName(int32_t type)
{
    return type >= 0 && type < kTypeCount ? kUserAttributeTypeNames[type] : "UNKNOWN";
}

// Gives kTypeCount for null or an unlisted name, which loadEntry treats as corrupt. The match is
// exact, so typeName's fallback "UNKNOWN" does not read back as "unknown".
int32_t PUserAttributeList::typeByName(const char* name)
{
    for (int32_t t = 0; name && t < kTypeCount; ++t)
        if (std::strcmp(kUserAttributeTypeNames[t], name) == 0)
            return t;
    return kTypeCount;
}

PResult PUserAttributeList::startSemantics()
{
    SemanticRegistry& r = semantics();
    plat::ScopedLock hold(r.lock);
    void* storage = sceneAlloc(sizeof(PBlockPool));
    if (!storage)
        return kPOutOfMemory;
    r.pool = new (storage)
        PBlockPool(int32_t(sizeof(PUserAttributeSemantic)), kSemanticsPerBlock, "DyanmicallyCreateTextureImageBlockTypes");
    // The pool was built by placement new in sceneAlloc memory, so it is taken down by hand:
    // destructor first, then sceneFree. Clearing the pointer makes findOrAddSemantic refuse new
    // names.
    if (!r.pool->grow(kSemanticsAtStart)) {
        r.pool->~PBlockPool();
        sceneFree(r.pool);
        r.pool = nullptr;
        return kPOutOfMemory;
    }
    return kPOk;
}

void PUserAttributeList::stopSemantics()
{
    SemanticRegistry& r = semantics();
    plat::ScopedLock hold(r.lock);
    // The head moves on before the record is given back, because its next field must not be read
    // after that. Records not marked dynamic are only unlinked. The pool itself goes last, as the
    // dynamic records live in its memory.
    while (PUserAttributeSemantic* record = r.head) {
        r.head = record->next;
        if (record->dynamic) {
            PStringStore::library().free(record->name);
            r.pool->give(record);
        }
    }
    if (r.pool) {
        r.pool->~PBlockPool();
        sceneFree(r.pool);
        r.pool = nullptr;
    }
}

// Equal names give the same record, so callers share the pointer and do not own it. The lock
// covers both the search and the insertion; otherwise two threads could each miss a name and add
// it twice. Null means a null name, no pool or no memory.
PUserAttributeSemantic* PUserAttributeList::findOrAddSemantic(const char* name)
{
    if (!name)
        return nullptr;
    SemanticRegistry& r = semantics();
    plat::ScopedLock hold(r.lock);
    for (PUserAttributeSemantic* at = r.head; at; at = at->next)
        if (std::strcmp(at->name, name) == 0)
            return at;
    auto* record = r.pool ? static_cast<PUserAttributeSemantic*>(r.pool->take()) : nullptr;
    if (!record)
        return nullptr;
    record->name = PStringStore::library().copy(name);
    // The record is linked only once it has a name, since every search compares the names of all
    // the records it passes.
    if (!record->name) {
        r.pool->give(record);
        return nullptr;
    }
    record->dynamic = true;
    record->next = r.head;
    r.head = record;
    return record;
}

PUserAttributeList::~PUserAttributeList()
{
    // Long texts can be reached only through their entries, so these are cleared before the array
    // goes.
    for (int32_t i = 0; i < m_count; ++i)
        clearEntry(m_entries[i]);
    sceneFree(m_entries);
}

// Frees a heap text if there is one and leaves the entry unknown with zeroed bytes, which getText
// reads as an empty string. The semantic is left alone, so loadEntry can set it before the value.
void PUserAttributeList::clearEntry(Entry& entry)
{
    if (entry.type == kDynamicText) {
        char* text;
        std::memcpy(&text, entry.value, sizeof text);
        sceneFree(text);
    }
    entry.type = kUnknown;
    std::memset(entry.value, 0, sizeof entry.value);
}

// Going from 5 entries to 3 moves the first three and clears the last two; growing adds zeroed
// entries. Nothing changes when the count is negative or memory runs out.
PResult PUserAttributeList::resize(int32_t count)
{
    if (count < 0)
        return kPNegative;
    Entry* entries = nullptr;
    if (count > 0) {
        entries = static_cast<Entry*>(sceneAlloc(int64_t(count) * int64_t(sizeof(Entry))));
        if (!entries)
            return kPOutOfMemory;
        std::memset(entries, 0, sizeof(Entry) * size_t(count));
    }
    // The byte copy hands heap texts over to the new array. Only the dropped entries are cleared;
    // clearing the kept ones would free texts that the new array now points to.
    const int32_t kept = count < m_count ? count : m_count;
    if (kept > 0)
        std::memcpy(entries, m_entries, sizeof(Entry) * size_t(kept));
    for (int32_t i = kept; i < m_count; ++i)
        clearEntry(m_entries[i]);
    sceneFree(m_entries);
    m_entries = entries;
    m_count = count;
    return kPOk;
}

// Like the other setters, this does not check the index, which must be from 0 to the count less
// one.
void PUserAttributeList::setBool(int32_t index, bool value)
{
    clearEntry(m_entries[index]);
    m_entries[index].type = kBool;
    m_entries[index].value[0] = value ? 1 : 0;
}

void PUserAttributeList::setInt(int32_t index, int32_t value)
{
    clearEntry(m_entries[index]);
    m_entries[index].type = kInt;
    std::memcpy(m_entries[index].value, &value, 4);
}

void PUserAttributeList::setFloat(int32_t index, float value)
{
    clearEntry(m_entries[index]);
    m_entries[index].type = kFloat;
    std::memcpy(m_entries[index].value, &value, 4);
}

PResult PUserAttributeList::setText(int32_t index, const char* text)
{
    if (!text)
        return kPNullPointer;
    const size_t length = std::strlen(text);
    char* copy = nullptr;
    // Text stays in the entry only while its terminator fits too, so kStaticTextBytes - 1
    // characters is the longest. The heap copy is made before the old value is cleared, so running
    // out of memory leaves the entry as it was.
    if (length >= size_t(kStaticTextBytes)) {
        copy = static_cast<char*>(sceneAlloc(int64_t(length) + 1));
        if (!copy)
            return kPOutOfMemory;
        std::memcpy(copy, text, length + 1);
    }
    Entry& entry = m_entries[index];
    clearEntry(entry);
    if (copy) {
        entry.type = kDynamicText;
        std::memcpy(entry.value, &copy, sizeof copy);
    } else {
        entry.type = kStaticText;
        std::memcpy(entry.value, text, length + 1);
    }
    return kPOk;
}

void PUserAttributeList::setVector(int32_t index, const float value[4])
{
    clearEntry(m_entries[index]);
    m_entries[index].type = kVector;
    std::memcpy(m_entries[index].value, value, 16);
}

void PUserAttributeList::setMatrix(int32_t index, const float value[16])
{
    clearEntry(m_entries[index]);
    m_entries[index].type = kMatrix;
    std::memcpy(m_entries[index].value, value, 64);
}

// The pointer leads into the entry or to its heap copy, so setting the entry again or resizing the
// list ends its use. Numeric types give null.
const char* PUserAttributeList::getText(int32_t index) const
{
    const Entry& entry = m_entries[index];
    if (entry.type == kStaticText || entry.type == kUnknown)
        return reinterpret_cast<const char*>(entry.value);
    if (entry.type == kDynamicText) {
        const char* text;
        std::memcpy(&text, entry.value, sizeof text);
        return text;
    }
    return nullptr;
}

PResult PUserAttributeList::loadEntry(PFileFormat& file, int32_t index)
{
    const char* name = nullptr;
    if (file.currentType() != &PTypes::USERATTRIBUTE || !file.getStringAttribute(userAttributeId(0), &name))
        return kPCorrupt;
    const int32_t type = typeByName(name);
    if (type == kTypeCount)
        return kPCorrupt;
    const char* semantic = nullptr;
    // The semantic is optional in the file; only a failure to register one that is present stops
    // the load.
    if (file.getStringAttribute(userAttributeId(1), &semantic)) {
        PUserAttributeSemantic* record = findOrAddSemantic(semantic);
        if (!record)
            return kPOutOfMemory;
        m_entries[index].semantic = record;
    }
    int32_t number = 0;
    float floats[16];
    switch (type) {
    case kBool:
    case kInt:
        if (!file.getAttribute(userAttributeId(2), &number))
            return kPCorrupt;
        if (type == kBool)
            setBool(index, number != 0);
        else
            setInt(index, number);
        break;
    case kFloat:
        if (!file.getAttribute(userAttributeId(3), floats))
            return kPCorrupt;
        setFloat(index, floats[0]);
        break;
    case kVector:
        if (!file.getAttribute(userAttributeId(5), floats))
            return kPCorrupt;
        setVector(index, floats);
        break;
    case kMatrix:
        // Row 2, for example, is attribute 7 and fills floats 8 to 11. A vector uses the first
        // row's attribute alone.
        for (int32_t row = 0; row < 4; ++row)
            if (!file.getAttribute(userAttributeId(5 + row), floats + 4 * row))
                return kPCorrupt;
        setMatrix(index, floats);
        break;
    default: {
        // An "unknown" entry is saved without a value, so it loads without
        // one too (as an empty text).
        const char* text = "";
        if (!file.getStringAttribute(userAttributeId(4), &text) && type != kUnknown)
            return kPCorrupt;
        // The length decides again between inline and heap storage, so an entry the file calls
        // "static" becomes dynamic when its text is too long.
        if (const PResult result = setText(index, text))
            return result;
        if (type == kUnknown)
            m_entries[index].type = kUnknown;
        break;
    }
    }
    file.nextElement(true);
    file.nextElement(true);
    return kPOk;
}

PResult PUserAttributeList::load(PFileFormat& file)
{
    int32_t count = 0;
    // The count is checked against the bytes left before anything is allocated: 100 entries need
    // at least 1,200 bytes, so with 1,000 left the file is corrupt. The product is taken in 64
    // bits so that a large count cannot wrap.
    if (!file.getIntAttribute(PTypes::USERATTRIBUTELIST.attributeId(0), &count) || count < 0 ||
        int64_t(count) * kUserAttributeElementBytes > file.bytesLeft())
        return kPCorrupt;
    if (const PResult result = PObject::load(file))
        return result;
    if (const PResult result = resize(count))
        return result;
    for (int32_t i = 0; i < count; ++i)
        if (const PResult result = loadEntry(file, i))
            return result;
    return kPOk;
}

// The first failing write ends the loop and its result is returned, leaving the output incomplete.
// What is written per type has to match what loadEntry reads.
PResult PUserAttributeList::save(PFileFormat& file)
{
    PResult result = file.writeAttribute(PTypes::USERATTRIBUTELIST.attributeId(0), kPValueInt, &m_count);
    if (result == kPOk)
        result = PObject::save(file);
    for (int32_t i = 0; i < m_count && result == kPOk; ++i) {
        const Entry& entry = m_entries[i];
        result = file.beginElement(&PTypes::USERATTRIBUTE);
        if (result == kPOk)
            result = file.writeAttribute(userAttributeId(0), kPValueString, typeName(entry.type));
        if (result == kPOk && entry.semantic)
            result = file.writeAttribute(userAttributeId(1), kPValueString, entry.semantic->name);
        if (result != kPOk)
            break;
        // A bool is kept in one byte but written as an int, so it is widened here; the other types
        // ignore this value.
        const int32_t flag = entry.value[0] ? 1 : 0;
        switch (entry.type) {
        case kUnknown:
            break;
        case kBool:
            result = file.writeAttribute(userAttributeId(2), kPValueInt, &flag);
            break;
        case kInt:
            result = file.writeAttribute(userAttributeId(2), kPValueInt, entry.value);
            break;
        case kFloat:
            result = file.writeAttribute(userAttributeId(3), kPValueFloat, entry.value);
            break;
        case kVector:
            result = file.writeAttribute(userAttributeId(5), kPValueFloat4, entry.value);
            break;
        case kMatrix:
            // The value is addressed in bytes here, 16 to a row: row 3 is attribute 8 and bytes 48
            // to 63.
            for (int32_t row = 0; row < 4 && result == kPOk; ++row)
                result = file.writeAttribute(userAttributeId(5 + row), kPValueFloat4, entry.value + 16 * row);
            break;
        default:
            // Both kinds of text end up here, and getText hides where the characters are kept.
            result = file.writeAttribute(userAttributeId(4), kPValueString, getText(i));
            break;
        }
        if (result == kPOk)
            result = file.closeElement();
    }
    return result;
}

PResult PUserAttributeList::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    // The cast is unchecked, so the target must be a PUserAttributeList.
    auto* copy = static_cast<PUserAttributeList*>(target);
    if (const PResult result = copy->resize(m_count))
        return result;
    for (int32_t i = 0; i < m_count; ++i) {
        // The registry owns the record, so both lists may point to it.
        copy->m_entries[i].semantic = m_entries[i].semantic;
        // Long text gets its own heap copy; copying the bytes would leave two lists holding one
        // pointer, and both destructors would free it. Other values are complete in their bytes
        // and are copied whole.
        if (m_entries[i].type == kDynamicText) {
            if (const PResult result = copy->setText(i, getText(i)))
                return result;
        } else {
            copy->m_entries[i] = m_entries[i];
        }
    }
    return kPOk;
}
