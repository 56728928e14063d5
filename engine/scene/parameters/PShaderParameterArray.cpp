/*
 * Stores parameter values by index, either as records side by side or, when indirect, as a table
 * of pointers in which null means unset. The value setters get their record from recordFor,
 * release what it held, write the new content and touch it. Links and texture references are held
 * on behalf of m_owner, so they must be released or moved before a record's memory goes. The array
 * has to be sized with resize before values are set or loaded, because an index past the count is
 * refused.
 */
#include "engine/scene/parameters/PShaderParameterArray.h"

#include "engine/core/base/paReleasable.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/parameters/PShaderInputFile.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/parameters/detail/PLightLink.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

PShaderParameterArray::PShaderParameterArray(PObject* owner, bool indirect) : m_indirect(indirect), m_owner(owner)
{
}

// Shrinking to nothing drops each entry's links and references before the storage is freed.
PShaderParameterArray::~PShaderParameterArray() { resize(0); }

// Finds the record to write at an index, taking a new one for an unset indirect entry. made tells
// the caller that the record has no earlier value worth keeping.
PResult PShaderParameterArray::recordFor(int32_t index, PShaderParameterValue** record, bool* made)
{
    *made = false;
    if (!m_storage)
        return kPInsufficientInformation;
    if (index < 0 || index >= m_count)
        return kPOutOfRange;
    if (!m_indirect) {
        *record = &static_cast<PShaderParameterValue*>(m_storage)[index];
        return kPOk;
    }
    PShaderParameterValue*& entry = static_cast<PShaderParameterValue**>(m_storage)[index];
    if (!entry) {
        if (!(entry = takeShaderParameterValue()))
            return kPOutOfMemory;
        *made = true;
    }
    *record = entry;
    return kPOk;
}

// Empties one entry: an indirect record goes back to its supplier, a direct one is reset in place.
// It does no range check of its own, so callers check the index first.
void PShaderParameterArray::dropEntry(int32_t index)
{
    PShaderParameterValue* record = getValue(index);
    if (!record)
        return;
    // Both releases need the owner and must come first, since giving the record back or resetting
    // it would lose the pointers.
    record->releaseContent(m_owner);
    record->releaseLink(m_owner);
    if (m_indirect) {
        giveShaderParameterValue(record);
        static_cast<PShaderParameterValue**>(m_storage)[index] = nullptr;
    } else {
        record->makeFresh();
    }
}

// Common end of the plain setters. The size is not compared with the value area, so callers must
// pass one that fits; the largest here is a matrix, 16 * 4 = 64 bytes.
PResult PShaderParameterArray::setRaw(int32_t index, const void* bytes, int32_t size, int32_t type, int32_t format)
{
    PShaderParameterValue* record = nullptr;
    bool made = false;
    if (const PResult result = recordFor(index, &record, &made))
        return result;
    // Must run while type still describes the old content, which may be a texture or a light.
    record->releaseContent(m_owner);
    // Clears the whole area first: a 4-byte float written over a matrix would otherwise leave 60
    // old bytes behind it.
    record->value = PShaderParameterValue::Value{};
    std::memcpy(record->value.bytes, bytes, size_t(size));
    record->type = type;
    record->format = format;
    record->touch();
    return kPOk;
}

PResult PShaderParameterArray::setFloat(int32_t index, float value, int32_t type, int32_t format)
{
    return setRaw(index, &value, int32_t(sizeof value), type, format);
}

PResult PShaderParameterArray::setVector(int32_t index, const float vector[4], int32_t type, int32_t format)
{
    return setRaw(index, vector, int32_t(4 * sizeof(float)), type, format);
}

PResult PShaderParameterArray::setMatrix(int32_t index, const float matrix[16], int32_t type, int32_t format)
{
    return setRaw(index, matrix, int32_t(16 * sizeof(float)), type, format);
}

PResult PShaderParameterArray::setPointerValue(int32_t index, void* pointer, int32_t type, int32_t format)
{
    // Passes the address of the pointer, so the pointer itself is stored and not what it points
    // to. No reference is taken.
    return setRaw(index, &pointer, int32_t(sizeof pointer), type, format);
}

// Lets the checked setters through only when the index has a definition of a plain value type;
// type and format then come from that definition, not from the caller.
PResult PShaderParameterArray::valueDefinition(int32_t index, const PShaderParameterDefinition** definition) const
{
    *definition = getDefinition(index);
    if (!*definition)
        return kPOutOfRange;
    return PShaderParameterTypes::isValue((*definition)->type) ? kPOk : kPInvalid;
}

PResult PShaderParameterArray::setVectorChecked(int32_t index, const float vector[4])
{
    const PShaderParameterDefinition* definition = nullptr;
    if (const PResult result = valueDefinition(index, &definition))
        return result;
    return setVector(index, vector, definition->type, definition->format);
}

PResult PShaderParameterArray::setFloatChecked(int32_t index, float value)
{
    const PShaderParameterDefinition* definition = nullptr;
    if (const PResult result = valueDefinition(index, &definition))
        return result;
    return setFloat(index, value, definition->type, definition->format);
}

PResult PShaderParameterArray::setCustom(int32_t index, PShaderGlobal* global)
{
    const PShaderParameterDefinition* definition = getDefinition(index);
    if (!definition)
        return kPOutOfRange;
    if (definition->type != kPParamCustom)
        return kPInvalid;
    return setPointerValue(index, global, kPParamCustom, definition->format);
}

PResult PShaderParameterArray::setTextureValue(int32_t index, paReleasable* texture, const PSamplerState* state,
                                               int32_t mode)
{
    if (!m_storage)
        return kPInsufficientInformation;
    if (index < 0 || index >= m_count)
        return kPOutOfRange;
    // With neither texture nor sampler the entry is cleared. A sampler alone still keeps a record,
    // with a null texture.
    if (!texture && !state) {
        dropEntry(index);
        return kPOk;
    }
    PShaderParameterValue* record = nullptr;
    bool made = false;
    if (const PResult result = recordFor(index, &record, &made))
        return result;
    const PShaderParameterDefinition* definition = getDefinition(index);
    const bool wasTexture = !made && PShaderParameterTypes::isTexture(record->type);
    // Copied out before the value is wiped below. Without a given state an earlier texture value
    // passes on its sampler, and anything else gets the default one.
    const PSamplerState sampler = state ? *state : wasTexture ? record->value.texture.sampler : PSamplerState{};
    // The new reference first: the texture may be the one already held.
    if (texture)
        texture->addRef();
    record->releaseContent(m_owner);
    record->value = PShaderParameterValue::Value{};
    record->value.texture.texture = texture;
    record->value.texture.sampler = sampler;
    record->value.texture.vertexTexture = mode == 1 ? 1 : 0;
    // Mode 1 overrides the defined type. Otherwise the definition decides, and an index without
    // one counts as a 2D texture.
    record->type = mode == 1 ? int32_t(kPParamVertexTexture) : definition ? definition->type : int32_t(kPParamTexture2D);
    if (definition)
        record->format = definition->format;
    record->touch();
    return kPOk;
}

PResult PShaderParameterArray::linkToObject(int32_t index, PShaderParameterObject* object, PCloneContext& linker)
{
    const PShaderParameterDefinition* definition = getDefinition(index);
    if (!definition)
        return kPOutOfRange;
    PShaderParameterValue* record = getValue(index);
    if (!record) {
        // An unset entry has no link to remove, so a null object must not cause a record to be
        // made.
        if (!object)
            return kPOk;
        bool made = false;
        if (const PResult result = recordFor(index, &record, &made))
            return result;
    }
    record->type = definition->type;
    record->format = definition->format;
    record->touch();
    PTypedLink<PShaderParameterObject> link(&record->linkedObject);
    return linker.cloneLink(link, m_owner, object);
}

PResult PShaderParameterArray::clearValue(int32_t index)
{
    if (index < 0 || index >= m_count)
        return kPOutOfRange;
    dropEntry(index);
    return kPOk;
}

PResult PShaderParameterArray::resize(int32_t count)
{
    if (count < 0)
        return kPOutOfRange;
    if (count == m_count)
        return kPOk;
    // The tail is dropped before the new storage is requested, so if that request fails the
    // dropped values are gone while the count stays the same.
    if (count < m_count)
        for (int32_t i = count; i < m_count; ++i)
            dropEntry(i);
    if (count == 0) {
        sceneFree(m_storage);
        m_storage = nullptr;
        m_count = 0;
        return kPOk;
    }
    const int64_t entryBytes = m_indirect ? int64_t(sizeof(PShaderParameterValue*)) : int64_t(sizeof(PShaderParameterValue));
    void* storage = sceneAlloc(entryBytes * count);
    if (!storage)
        return kPOutOfMemory;
    // Growing from 3 to 5 keeps 3 and adds entries 3 and 4; shrinking from 5 to 2 keeps 2, the
    // others being dropped already.
    const int32_t kept = count < m_count ? count : m_count;
    // Only the pointers move here. The records stay at their addresses, so the links inside them
    // remain valid.
    if (m_indirect) {
        auto* entries = static_cast<PShaderParameterValue**>(storage);
        // An empty array may have no storage, and memcpy must not be given a null pointer even for
        // zero bytes.
        if (kept)
            std::memcpy(entries, m_storage, size_t(kept) * sizeof *entries);
        for (int32_t i = kept; i < count; ++i)
            entries[i] = nullptr;
    } else {
        auto* records = static_cast<PShaderParameterValue*>(storage);
        auto* old = static_cast<PShaderParameterValue*>(m_storage);
        // The new memory holds no valid records yet, so all are reset before anything is assigned
        // or linked.
        for (int32_t i = 0; i < count; ++i)
            records[i].makeFresh();
        // Moved records are linked anew: a link is kept by its field.
        for (int32_t i = 0; i < kept; ++i) {
            // A texture reference moves along with the plain copy: none is added here and none is
            // released from the old record, so its count stays right.
            records[i] = old[i];
            // The copied pointer was never linked for this new field, so it is cleared before
            // setLink fills it.
            records[i].linkedObject = nullptr;
            if (PShaderParameterTypes::isLight(old[i].type)) {
                records[i].value.light = nullptr;
                PLightLink to(&records[i].value.light);
                setLink(to, m_owner, old[i].value.light);
                PLightLink from(&old[i].value.light);
                // The old field's link has to go as well, because its memory is freed below.
                cancelLinks(m_owner, from);
            }
            PTypedLink<PShaderParameterObject> to(&records[i].linkedObject);
            setLink(to, m_owner, old[i].linkedObject);
            old[i].releaseLink(m_owner);
        }
    }
    sceneFree(m_storage);
    m_storage = storage;
    m_count = count;
    return kPOk;
}

PResult PShaderParameterArray::copyValue(PShaderParameterValue& to, const PShaderParameterValue& from,
                                         PCloneContext& linker)
{
    // Releases by the old type, so it must precede the assignments that replace type and value.
    to.releaseContent(m_owner);
    to.value = from.value;
    to.type = from.type;
    to.format = from.format;
    to.touch();
    PResult result = kPOk;
    if (PShaderParameterTypes::isTexture(from.type)) {
        // The assignment copied only the pointer; the second holder needs a reference of its own.
        if (paReleasable* texture = from.value.texture.texture)
            texture->addRef();
    } else if (PShaderParameterTypes::isLight(from.type)) {
        // The source's light is not linked for this record. The field is cleared so that the
        // linker can set it to whatever the clone should refer to.
        to.value.light = nullptr;
        PLightLink link(&to.value.light);
        result = linker.cloneLink(link, m_owner, from.value.light);
    }
    to.linkedObject = nullptr;
    if (result == kPOk && from.linkedObject) {
        PTypedLink<PShaderParameterObject> link(&to.linkedObject);
        result = linker.cloneLink(link, m_owner, from.linkedObject);
    }
    return result;
}

PResult PShaderParameterArray::cloneFrom(const PShaderParameterArray& source, PCloneContext& linker)
{
    // Matches the source's size first, so that each index below exists here too. A later failure
    // leaves the values copied so far in place.
    if (const PResult result = resize(source.m_count))
        return result;
    for (int32_t i = 0; i < source.m_count; ++i) {
        const PShaderParameterValue* from = source.getValue(i);
        if (!from) {
            // An unset source entry must also clear an older value here, or the clone would differ
            // from its source.
            dropEntry(i);
            continue;
        }
        PShaderParameterValue* to = nullptr;
        bool made = false;
        if (const PResult result = recordFor(i, &to, &made))
            return result;
        if (const PResult result = copyValue(*to, *from, linker))
            return result;
    }
    return kPOk;
}

int32_t PShaderParameterArray::countValues() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_count; ++i)
        n += getValue(i) ? 1 : 0;
    return n;
}

// Lets go of textures, lights and linked objects but keeps the records and the storage, unlike
// clearValue, which empties the entry itself.
void PShaderParameterArray::releaseLinks()
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (PShaderParameterValue* record = getValue(i)) {
            record->releaseContent(m_owner);
            record->releaseLink(m_owner);
        }
    }
}

PResult PShaderParameterArray::load(PFileFormat& file, int32_t savedCount)
{
    // The first declared attribute is the parameter id, under which save writes the index.
    const uint32_t idAttribute = PTypes::SHADERINPUT.attributeId(0);
    // savedCount is the number of elements, not of entries: an array of 10 with three values set
    // may hold ids 0, 4 and 9. The array must already be sized to cover them.
    for (int32_t n = 0; n < savedCount; ++n) {
        PShaderParameterValue* record = m_indirect ? takeShaderParameterValue() : nullptr;
        if (m_indirect && !record)
            return kPOutOfMemory;
        int32_t id = -1;
        // An id past the array would be written out of bounds.
        if (file.currentType() != &PTypes::SHADERINPUT || !file.getAttribute(idAttribute, &id) || id < 0 ||
            id >= m_count || !m_storage) {
            giveShaderParameterValue(record);
            return kPCorrupt;
        }
        if (!m_indirect) {
            // Reset first, because loadShaderInput leaves fields alone when their attributes are
            // missing.
            dropEntry(id);
            if (const PResult result = loadShaderInput(file, *getValue(id), m_owner))
                return result;
            skipShaderChild(file);
            continue;
        }
        // Read into a loose record, so a failed read leaves the entry's present value untouched.
        if (const PResult result = loadShaderInput(file, *record, m_owner)) {
            record->releaseContent(m_owner);
            giveShaderParameterValue(record);
            return result;
        }
        // When an id occurs twice the later element wins, and the earlier record is released here.
        dropEntry(id);
        // The record keeps its address when it enters the table, so a light link requested during
        // the load still points at the right field.
        static_cast<PShaderParameterValue**>(m_storage)[id] = record;
        skipShaderChild(file);
    }
    return kPOk;
}

PResult PShaderParameterArray::save(PFileFormat& file)
{
    PResult result = kPOk;
    // Unset entries are skipped, so the index must go along as the id. The first failure ends the
    // loop and is returned.
    for (int32_t i = 0; i < m_count && result == kPOk; ++i)
        if (PShaderParameterValue* record = getValue(i))
            result = saveShaderInput(file, *record, i);
    return result;
}
