/*
 * Holds the indices a drawable is drawn with, together with their shape (format, count and
 * primitive), and loads, saves, copies and draws them. The indices sit in a block allocated here,
 * in one lent by a caller, or nowhere when just the shape is known; m_ownsLocalBuffer tells the
 * first two apart. The kLocalData flag decides whether setup and load allocate a block or record
 * the shape alone. Setting up or replacing indices also sets dirty bits, which reach the render
 * interface through the platform data hooks. The dynamic variant at the end keeps a shape and
 * makes no platform data.
 */
#include "engine/scene/drawables/PRenderIndexSource.h"

#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

namespace {

constexpr uint32_t kIndexNullTypeId = 36;
constexpr uint32_t kIndexUintId = 4;
constexpr uint32_t kIndexUshortId = 12;
constexpr uint32_t kIndexUcharId = 16;
// Every dirty bit but 2 and 3.
constexpr uint32_t kIndexAllButStateBits = ~uint32_t(0x0C);

// The attribute ids of RENDERINDEXSOURCE in declaration order.
enum IndexAttribute : int32_t { kIndexPrimitive, kIndexMinimum, kIndexMaximum, kIndexRestart, kIndexFormat, kIndexCount };
uint32_t indexAttribute(IndexAttribute index) { return PTypes::RENDERINDEXSOURCE.attributeId(index); }

// The bytes of count indices of the format; false past 32 bits.
bool indexBytes(const PDataType* format, uint32_t count, uint32_t* bytes)
{
    // Multiplied in 64 bits so that the limit test sees the true size: with 4-byte elements
    // 0x3FFFFFFF indices pass, while 0x40000000 give 2^32 and fail. A null format counts as 0
    // bytes.
    const uint64_t total = uint64_t(count) * uint64_t(format ? format->elementSize : 0);
    if (total > UINT32_MAX)
        return false;
    *bytes = uint32_t(total);
    return true;
}

// Past the current element's end, onto the next element.
void skipIndexElement(PFileFormat& file)
{
    file.nextElement(true);
    file.nextElement(true);
}

} // namespace

const PElementType* PRenderIndexSource::staticType() { return &PTypes::RENDERINDEXSOURCE; }
const PElementType* PRenderIndexSource::getType() const { return &PTypes::RENDERINDEXSOURCE; }

PObject* PRenderIndexSource::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PRenderIndexSource>(pool, database, id);
}

bool PRenderIndexSource::isIndexFormat(const PDataType* format)
{
    // Null (the format after clear) and the null type set by the constructor both fail here, which
    // is how allocateLocalData recognises a source without a shape.
    return format && (format->id == kIndexUintId || format->id == kIndexUshortId || format->id == kIndexUcharId);
}

PRenderIndexSource::PRenderIndexSource(PDatabase* database, const char* id)
    : PRenderInterfaceBound(database, id), m_format(PDataType::get(kIndexNullTypeId))
{
}

PRenderIndexSource::~PRenderIndexSource()
{
    // The owning data source drops its pointer first, so it is not left pointing at a destroyed
    // object.
    if (PRenderDataSource* source = asRenderDataSource(getOwner()))
        source->forgetIndexSource(this);
    freeOwned();
    releasePlatformData();
}

void PRenderIndexSource::freeOwned()
{
    // A block lent through setIndices is forgotten, not released; it stays the caller's.
    if (m_localBuffer && m_ownsLocalBuffer)
        getAllocator()->release(this, m_localBuffer);
    m_localBuffer = nullptr;
    m_ownsLocalBuffer = false;
}

PPlatformData* PRenderIndexSource::createPlatformData(PRenderInterface* renderInterface, void* argument)
{
    return renderInterface->createIndexSourceData(this, argument);
}

PPlatformData* PRenderIndexSource::updatePlatformData(PRenderInterface* renderInterface, PPlatformData* data,
                                                      void* argument, uint32_t dirty)
{
    return renderInterface->updateIndexSourceData(this, data, argument, dirty);
}

void PRenderIndexSource::releasePlatformDataFor(PRenderInterface* renderInterface, PPlatformData* data)
{
    renderInterface->releaseIndexSourceData(data);
}

// Runs setup again with the current shape. Any previous block is dropped on success and its
// indices are not carried over, so they must be filled in again.
PResult PRenderIndexSource::allocateLocalData()
{
    // Nothing to make before a shape was set up.
    return isIndexFormat(m_format) ? setup(m_format, m_count, m_primitive) : kPOk;
}

void PRenderIndexSource::releaseLocalData() { freeOwned(); }

// ------------------------------------------------------------------ indices

PResult PRenderIndexSource::setup(const PDataType* format, uint32_t count, int32_t primitive)
{
    // Tested before anything is stored, so a refused format leaves the source as it was.
    if (!isIndexFormat(format))
        return kPInvalid;
    m_primitive = primitive;
    if (hasFlag(kLocalData))
        return allocateIndices(format, count);
    // Without kLocalData the shape is recorded with no buffer, and a block held until now is let
    // go.
    return setIndices(count, format, nullptr);
}

PResult PRenderIndexSource::allocateIndices(const PDataType* format, uint32_t count)
{
    const bool local = hasFlag(kLocalData);
    if (local) {
        uint32_t bytes = 0;
        if (!indexBytes(format, count, &bytes))
            return kPOutOfMemory;
        // The new block is obtained before the old one is freed, so running out of memory keeps
        // the present indices usable. The sum is 64-bit, so the slack cannot wrap a size close to
        // 4 GB.
        void* block = sceneAllocAligned(int64_t(bytes) + kLocalSlack, kLocalAlignment);
        if (!block)
            return kPOutOfMemory;
        freeOwned();
        m_localBuffer = block;
        m_ownsLocalBuffer = true;
        m_capacity = count;
    }
    // Must come before the two assignments below, since it compares the new shape with the old
    // one.
    markIndicesDirty(local, format != m_format || count != m_count);
    m_count = count;
    m_format = format;
    return kPOk;
}

// The caller keeps ownership of indices and must keep them alive while they are set here. They
// must not be the block this source owns, because that is released first.
PResult PRenderIndexSource::setIndices(uint32_t count, const PDataType* format, void* indices)
{
    freeOwned();
    // Compared with the capacity rather than the active count: after setActiveCount(100) on a
    // block of 300, a new set of 300 is no change of size.
    markIndicesDirty(indices != nullptr, count != m_capacity);
    m_localBuffer = indices;
    m_ownsLocalBuffer = false;
    m_count = count;
    m_capacity = count;
    m_format = format;
    return kPOk;
}

// The primitive and restart index survive. With a count of 0, draw falls back to unindexed
// drawing.
PResult PRenderIndexSource::clear()
{
    freeOwned();
    m_format = nullptr;
    m_count = 0;
    m_capacity = 0;
    return kPOk;
}

PResult PRenderIndexSource::setActiveCount(uint32_t count)
{
    // Only an owned block can be used in part. The capacity stays put, so a block of 300 can go
    // down to 100 and back up to 300, but 301 is refused.
    if (!m_ownsLocalBuffer || count > m_capacity)
        return kPInvalid;
    if (count != m_count) {
        m_count = count;
        markIndicesDirty(true, false);
    }
    return kPOk;
}

bool PRenderIndexSource::draw(PRenderInterface* renderInterface, uint32_t vertexCount)
{
    // vertexCount matters only without indices, when the vertices are drawn in order from 0.
    if (m_count != 0)
        return renderInterface->drawIndexSource(this, true);
    return renderInterface->drawArrays(m_primitive, 0, vertexCount);
}

// ------------------------------------------------------------------ files

PResult PRenderIndexSource::loadAttributes(PFileFormat& file, const PDataType** format, uint32_t* count)
{
    const char* text = nullptr;
    // Primitive and restart index are optional and keep their present values when absent; count
    // and format are required. A primitive name that is present but unknown fails the load.
    if (file.getStringAttribute(indexAttribute(kIndexPrimitive), &text)) {
        const int32_t primitive = primitiveByName(text);
        if (primitive == PPrimitive::kNone)
            return kPCorrupt;
        m_primitive = primitive;
    }
    int32_t restart = 0;
    if (file.getAttribute(indexAttribute(kIndexRestart), &restart))
        setRestartIndex(uint32_t(restart), true);
    int32_t read = 0;
    if (!file.getAttribute(indexAttribute(kIndexCount), &read) ||
        !file.getStringAttribute(indexAttribute(kIndexFormat), &text))
        return kPCorrupt;
    // Only index formats: a file's other type would size the indices wrong
    // for every back end.
    const PDataType* type = PDataType::get(PDataType::findByName(text));
    if (!isIndexFormat(type))
        return kPCorrupt;
    *format = type;
    *count = uint32_t(read);
    return loadBoundFlags(file);
}

PResult PRenderIndexSource::load(PFileFormat& file)
{
    const PDataType* format = nullptr;
    uint32_t count = 0;
    if (const PResult result = loadAttributes(file, &format, &count))
        return result;
    uint32_t bytes = 0;
    // Valid only after loadAttributes, whose last step reads the flags. A count of 0 needs no data
    // element.
    const bool local = hasFlag(kLocalData) && count != 0;
    // Checking the size against the bytes left rejects an impossible count before memory is
    // requested for it.
    if (local && (!indexBytes(format, count, &bytes) || int64_t(bytes) > file.bytesLeft()))
        return kPCorrupt;
    if (const PResult result = PObject::load(file))
        return result;
    if (!local) {
        storeShape(format, count, m_primitive);
        return kPOk;
    }
    // The base load has to leave the file at the data element, which save writes right after the
    // base part.
    if (file.currentType() != &PTypes::INDEXSOURCEDATA)
        return kPCorrupt;
    if (const PResult result = allocateIndices(format, count))
        return result;
    m_capacity = count;
    if (const PResult result = file.readData(format->id, m_localBuffer, count))
        return result;
    skipIndexElement(file);
    return kPOk;
}

PResult PRenderIndexSource::save(PFileFormat& file)
{
    PResult result = kPOk;
    if (m_primitive != PPrimitive::kNone)
        result = file.writeAttribute(indexAttribute(kIndexPrimitive), kPValueString, primitiveName(m_primitive));
    if (result == kPOk && m_hasRestart)
        result = file.writeAttribute(indexAttribute(kIndexRestart), kPValueInt, &m_restartIndex);
    if (result == kPOk && m_format && m_format->name)
        result = file.writeAttribute(indexAttribute(kIndexFormat), kPValueString, m_format->name);
    if (result == kPOk)
        result = file.writeAttribute(indexAttribute(kIndexCount), kPValueInt, &m_count);
    if (result == kPOk)
        result = saveBoundFlags(file);
    if (result == kPOk)
        result = PObject::save(file);
    // Passes on an earlier error, or ends with the attributes alone when there are no local
    // indices to write.
    if (result != kPOk || !hasFlag(kLocalData) || !m_format || !m_localBuffer || m_count == 0)
        return result;
    result = file.beginElement(&PTypes::INDEXSOURCEDATA);
    if (result == kPOk)
        result = file.writeData(m_format->id, m_localBuffer, m_count);
    if (result == kPOk)
        result = file.endElement(&PTypes::INDEXSOURCEDATA);
    return result;
}

PResult PRenderIndexSource::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    PRenderIndexSource* copy = asRenderIndexSource(target);
    if (!copy)
        return kPWrongType;
    // Copied first because the choice below depends on the copy's own kLocalData flag.
    if (const PResult result = copy->copyBoundFlags(*this))
        return result;
    copy->m_primitive = m_primitive;
    copy->m_restartIndex = m_restartIndex;
    copy->m_hasRestart = m_hasRestart;
    uint32_t bytes = 0;
    // Only the active indices are copied: a source with capacity 300 and 100 active gives a copy
    // with capacity 100. In the other branch the copy gets the shape and a null buffer, so the two
    // objects never share a block.
    if (m_localBuffer && m_format && copy->hasFlag(kLocalData) && indexBytes(m_format, m_count, &bytes)) {
        if (const PResult result = copy->allocateIndices(m_format, m_count))
            return result;
        if (bytes != 0)
            std::memcpy(copy->m_localBuffer, m_localBuffer, bytes);
    } else if (const PResult result = copy->setIndices(m_count, m_format, nullptr)) {
        return result;
    }
    // Set whatever the calls above marked, so a target that already had the same shape is still
    // refreshed.
    copy->orDirty(kIndexAllButStateBits);
    return kPOk;
}

PRenderIndexSource* asRenderIndexSource(PObject* object)
{
    return object && object->isKindOf(&PTypes::RENDERINDEXSOURCE) ? static_cast<PRenderIndexSource*>(object)
                                                                   : nullptr;
}

// ------------------------------------------------------------------ dynamic

const PElementType* PDynamicIndexSource::staticType() { return &PTypes::DYNAMICINDEXSOURCE; }
const PElementType* PDynamicIndexSource::getType() const { return &PTypes::DYNAMICINDEXSOURCE; }

PObject* PDynamicIndexSource::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PDynamicIndexSource>(pool, database, id);
}

PDynamicIndexSource::PDynamicIndexSource(PDatabase* database, const char* id) : PRenderIndexSource(database, id) {}

// This hook and the next two do nothing: no platform object is made for a dynamic source, so there
// is none to update or release.
PPlatformData* PDynamicIndexSource::createPlatformData(PRenderInterface*, void*) { return nullptr; }

PPlatformData* PDynamicIndexSource::updatePlatformData(PRenderInterface*, PPlatformData*, void*, uint32_t)
{
    return nullptr;
}

void PDynamicIndexSource::releasePlatformDataFor(PRenderInterface*, PPlatformData*) {}

PResult PDynamicIndexSource::setup(const PDataType* format, uint32_t count, int32_t primitive)
{
    // Evaluated before storeShape overwrites the old values. A new primitive alone does not count
    // as a change.
    const bool changed = format != getFormat() || count != getCount();
    // Even with the same shape the contents are marked, so repeating setup with equal arguments
    // announces new indices.
    orDirty(changed ? kIndexAllButStateBits : (kDirtyAlways | kDirtyContents));
    storeShape(format, count, primitive);
    return kPOk;
}

PResult PDynamicIndexSource::load(PFileFormat& file)
{
    const PDataType* format = nullptr;
    uint32_t count = 0;
    if (const PResult result = loadAttributes(file, &format, &count))
        return result;
    if (const PResult result = PObject::load(file))
        return result;
    // Indices stored in the file are stepped over, since this source has no block to read them
    // into; the file must still end up at the next element.
    if (file.currentType() == &PTypes::INDEXSOURCEDATA)
        skipIndexElement(file);
    // loadAttributes has already stored the primitive, so it is passed back unchanged.
    return setup(format, count, getPrimitive());
}

PResult PDynamicIndexSource::save(PFileFormat& file) { return PRenderIndexSource::save(file); }
