/*
 * Holds the part of the scene-file reader and writer that does not depend on the encoding: a store
 * of current attribute values, and helpers that turn an object's attribute list into calls on the
 * virtual read and write methods. The constructor lays out one slot per global attribute id; a
 * derived class fills a slot and sets its presence flag, after which getAttribute hands the value
 * out. The helpers return the first error and leave an element they opened unclosed when they
 * stop. Reading helpers rely on m_current, which names the element or end marker the reader stands
 * on.
 */
#include "engine/scene/objects/PFileFormat.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PObject.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstdio>

namespace {

// Rounds up to a multiple of 16, so 17 becomes 32 and 16 stays 16. Each part of the single
// allocation starts on such a boundary, which keeps the 16-byte slots aligned relative to its
// start.
int64_t roundFormatPart(int64_t bytes)
{
    return (bytes + 15) & ~int64_t(15);
}

// A slot's size (and alignment) by value kind; links have none.
int32_t formatSlotBytes(int32_t kind)
{
    switch (kind) {
    case kPValueInt:
    case kPValueFloat:
        return 4;
    case kPValueString:
        return PFileFormat::kStringSlotBytes;
    case kPValueFloat2:
        return 8;
    case kPValueFloat3:
    case kPValueFloat4:
        return 16;
    default:
        return 0;
    }
}

} // namespace

PFileFormat::PFileFormat(PStream* stream, PDatabase* database) : m_stream(stream), m_database(database)
{
    const PTypeRegistry& types = PTypeRegistry::global();
    // Ids run from 1, so slot 0 exists but stays null. Attributes registered after this point have
    // no slot here and read as absent.
    m_slotCount = types.nextAttributeId();
    int64_t values = 0;
    for (uint32_t id = 1; id < m_slotCount; ++id) {
        const PAttributeDesc* desc = types.attributeById(id);
        const int32_t bytes = desc ? formatSlotBytes(desc->kind) : 0;
        // A slot starts on a multiple of its own size: after one int (4 bytes), a float3 moves
        // from offset 4 to 16 and ends at 32. Text slots are larger than 16 and start right where
        // the last slot ended. The second loop must repeat this arithmetic exactly, or the slots
        // would run past the space measured here.
        if (bytes > 1 && bytes <= 16)
            values = (values + bytes - 1) / bytes * bytes;
        values += bytes;
    }
    const int64_t table = roundFormatPart(int64_t(m_slotCount) * int64_t(sizeof(uint8_t*)));
    const int64_t flags = roundFormatPart(m_slotCount);
    m_storage = sceneAlloc(table + flags + roundFormatPart(values));
    if (!m_storage) {
        // With no slots counted, getAttribute and slot refuse every id, so the null tables are not
        // touched.
        m_slotCount = 0;
        m_status = kPOutOfMemory;
        return;
    }
    auto* base = static_cast<uint8_t*>(m_storage);
    m_slots = reinterpret_cast<uint8_t**>(base);
    m_present = base + table;
    uint8_t* area = base + table + flags;
    int64_t at = 0;
    m_slots[0] = nullptr;
    for (uint32_t id = 1; id < m_slotCount; ++id) {
        const PAttributeDesc* desc = types.attributeById(id);
        const int32_t bytes = desc ? formatSlotBytes(desc->kind) : 0;
        if (bytes > 1 && bytes <= 16)
            at = (at + bytes - 1) / bytes * bytes;
        m_slots[id] = bytes ? area + at : nullptr;
        at += bytes;
    }
    clearPresence();
}

PFileFormat::~PFileFormat()
{
    sceneFree(m_storage);
}

const PElementType* PFileFormat::getType() const
{
    return &PTypes::FILE_FORMAT;
}

void PFileFormat::clearPresence()
{
    if (m_present)
        std::memset(m_present, 0, m_slotCount);
}

bool PFileFormat::getAttribute(uint32_t attributeId, void* destination)
{
    if (attributeId == 0 || attributeId >= m_slotCount || !m_present[attributeId] || !destination)
        return false;
    const PAttributeDesc* desc = PElementType::attributeById(attributeId);
    const uint8_t* value = m_slots[attributeId];
    switch (desc->kind) {
    case kPValueString:
        *static_cast<const char**>(destination) = reinterpret_cast<const char*>(value);
        return true;
    case kPValueInt:
    case kPValueFloat:
        std::memcpy(destination, value, 4);
        return true;
    case kPValueFloat2:
        std::memcpy(destination, value, 8);
        return true;
    case kPValueFloat3:
        std::memcpy(destination, value, 12);
        return true;
    case kPValueFloat4:
        std::memcpy(destination, value, 16);
        return true;
    default:
        return false;
    }
}

PResult PFileFormat::writeAttributes(const PElementType& type, std::span<const PSavedAttribute> list)
{
    for (const PSavedAttribute& field : list) {
        const int32_t kind = type.getAttributes()[field.index].kind;
        const void* value = field.value;
        // For text the field holds the address of a char pointer, so one more step reaches the
        // characters. Null text is skipped whatever its rule, so a required text must be set
        // before saving or the file reads back as corrupt.
        if (kind == kPValueString && !(value = *static_cast<const char* const*>(field.value)))
            continue;
        if (const PResult result = writeAttribute(type.attributeId(field.index), kind, value))
            return result;
    }
    return kPOk;
}

PResult PFileFormat::readAttributes(const PElementType& type, std::span<const PSavedAttribute> list)
{
    for (const PSavedAttribute& field : list) {
        const bool present = getAttribute(type.attributeId(field.index), field.value);
        if (!present && field.rule != PSavedAttribute::kOptional)
            return kPCorrupt;
        if (field.rule == PSavedAttribute::kCount) {
            const int32_t count = *static_cast<const int32_t*>(field.value);
            // The count is already stored when it is checked, so a caller must not use it after an
            // error. With 120 bytes left, 120 passes while 121 and -1 are corrupt.
            if (count < 0 || count > bytesLeft())
                return kPCorrupt;
        }
    }
    return kPOk;
}

PResult PFileFormat::writeAttributeElement(const PElementType& type, std::span<const PSavedAttribute> list)
{
    PResult result = beginElement(&type);
    if (result == kPOk)
        result = writeAttributes(type, list);
    return result == kPOk ? closeElement() : result;
}

PResult PFileFormat::writeDataElement(const PElementType& type, uint32_t dataType, const void* data, uint32_t count)
{
    PResult result = beginElement(&type);
    if (result == kPOk)
        result = writeData(dataType, data, count);
    return result == kPOk ? endElement(&type) : result;
}

PResult PFileFormat::readDataElement(const PElementType& type, uint32_t dataType, void* data, uint32_t count)
{
    if (currentType() != &type)
        return kPCorrupt;
    if (const PResult result = readData(dataType, data, count))
        return result;
    nextElement(true); // its end
    nextElement(true); // past it
    return kPOk;
}

bool PFileFormat::getStringAttribute(uint32_t attributeId, const char** text)
{
    const PAttributeDesc* desc = PElementType::attributeById(attributeId);
    if (!desc || (desc->kind != kPValueString && desc->kind != kPValueLink))
        return false;
    return getAttribute(attributeId, static_cast<void*>(text));
}

bool PFileFormat::getIntAttribute(uint32_t attributeId, int32_t* value)
{
    const PAttributeDesc* desc = PElementType::attributeById(attributeId);
    if (!desc || desc->kind != kPValueInt)
        return false;
    return getAttribute(attributeId, static_cast<void*>(value));
}

PResult PFileFormat::linkText(const PLink& link, char* text, int32_t capacity) const
{
    // Set first so that each early return, errors included, leaves an empty string.
    text[0] = 0;
    const PObject* target = link.getTarget();
    if (!target) {
        // A link still waiting is written back as it was read.
        const char* pending = nullptr;
        if (::linkText(link, &pending) == kPOk)
            std::snprintf(text, size_t(capacity), "%s", pending);
        return kPOk;
    }
    if (target->isTransient())
        return kPOk;
    const char* id = target->getId();
    // kBeingLoaded is a marker compared by address, so it must not be formatted as an id.
    if (!id || id == PObject::kBeingLoaded)
        return kPNotFound;
    const PDatabase* database = target->getDatabase();
    if (database == m_database) {
        std::snprintf(text, size_t(capacity), "#%s", id);
        return kPOk;
    }
    if (!database || !database->getName())
        return kPNotFound;
    std::snprintf(text, size_t(capacity), "%s#%s", database->getName(), id);
    return kPOk;
}

PResult PFileFormat::skipContent()
{
    // depth counts the children entered and not yet closed. For a child holding nothing, its start
    // gives 1 and its end 0; the next end marker arrives at depth 0 and so belongs to the element
    // being skipped.
    for (int32_t depth = 0;;) {
        if (!nextElement(true))
            return m_readError != kPOk ? m_readError : kPInsufficientData;
        if (!m_current)
            continue; // raw data between the elements
        if (m_current == &PTypes::END_MARKER) {
            if (depth == 0)
                return kPOk;
            --depth;
        } else {
            ++depth;
        }
    }
}
