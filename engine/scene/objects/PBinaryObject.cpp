/*
 * Stores a sized block of bytes in a scene object and saves, loads and clones it. Loading, setting
 * and cloning all go through replaceData, which swaps in a new owned buffer and keeps pointer,
 * size and ownership flag in step.
 */
#include "engine/scene/objects/PBinaryObject.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kBinaryObjectDataType = 16; // "uchar"

// BINARYOBJECT's saved attribute: the data's size, its BINARYDATA child.
std::array<PSavedAttribute, 1> binaryObjectFields(int32_t* size)
{
    return {{{0, size, PSavedAttribute::kCount}}};
}

} // namespace

PObject* PBinaryObject::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PBinaryObject>(pool, database, id);
}

const PElementType* PBinaryObject::getType() const
{
    return &PTypes::BINARYOBJECT;
}

PBinaryObject::~PBinaryObject()
{
    if (m_ownsData)
        sceneFree(m_data);
}

// Allocates before freeing, so running out of memory leaves the old data untouched. Size 0 ends
// with a null pointer and nothing owned.
PResult PBinaryObject::replaceData(uint32_t size)
{
    uint8_t* data = nullptr;
    if (size != 0) {
        data = static_cast<uint8_t*>(sceneAlloc(size));
        if (!data)
            return kPOutOfMemory;
    }
    if (m_ownsData)
        sceneFree(m_data);
    m_data = data;
    m_size = size;
    m_ownsData = data != nullptr;
    return kPOk;
}

// The bytes must not lie in this object's own buffer, which is freed before the copy. They may be
// null when size is 0.
PResult PBinaryObject::setData(const void* bytes, uint32_t size)
{
    if (const PResult result = replaceData(size))
        return result;
    if (size)
        std::memcpy(m_data, bytes, size);
    return kPOk;
}

PResult PBinaryObject::load(PFileFormat& file)
{
    int32_t size = 0;
    if (const PResult result = file.readAttributes(PTypes::BINARYOBJECT, binaryObjectFields(&size)))
        return result;
    if (const PResult result = replaceData(uint32_t(size)))
        return result;
    if (const PResult result = PObject::load(file))
        return result;
    // Save writes no data child for an empty object, so none is read back. The order of
    // attributes, base object, then data matches save.
    return size == 0 ? kPOk : file.readDataElement(PTypes::BINARYDATA, kBinaryObjectDataType, m_data, m_size);
}

PResult PBinaryObject::save(PFileFormat& file)
{
    int32_t size = int32_t(m_size);
    PResult result = file.writeAttributes(PTypes::BINARYOBJECT, binaryObjectFields(&size));
    if (result == kPOk)
        result = PObject::save(file);
    if (result != kPOk || m_size == 0)
        return result;
    return file.writeDataElement(PTypes::BINARYDATA, kBinaryObjectDataType, m_data, m_size);
}

PResult PBinaryObject::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    // The cast needs a target that is itself a PBinaryObject. The bytes are copied, so the clone
    // does not share this buffer.
    return static_cast<PBinaryObject*>(target)->setData(m_data, m_size);
}
