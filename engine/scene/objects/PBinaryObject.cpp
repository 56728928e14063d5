#include "engine/scene/objects/PBinaryObject.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

namespace {

constexpr uint32_t kBinaryObjectDataType = 16; // "uchar"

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
    if (!file.getIntAttribute(PTypes::BINARYOBJECT.attributeId(0), &size) || size < 0 || size > file.bytesLeft())
        return kPCorrupt;
    if (const PResult result = replaceData(uint32_t(size)))
        return result;
    if (const PResult result = PObject::load(file))
        return result;
    if (size == 0)
        return kPOk;
    if (file.currentType() != &PTypes::BINARYDATA)
        return kPCorrupt;
    if (const PResult result = file.readData(kBinaryObjectDataType, m_data, m_size))
        return result;
    file.nextElement(true);
    file.nextElement(true);
    return kPOk;
}

PResult PBinaryObject::save(PFileFormat& file)
{
    const int32_t size = int32_t(m_size);
    PResult result = file.writeAttribute(PTypes::BINARYOBJECT.attributeId(0), kPValueInt, &size);
    if (result == kPOk)
        result = PObject::save(file);
    if (result != kPOk || m_size == 0)
        return result;
    if ((result = file.beginElement(&PTypes::BINARYDATA)) != kPOk)
        return result;
    if ((result = file.writeData(kBinaryObjectDataType, m_data, m_size)) != kPOk)
        return result;
    return file.endElement(&PTypes::BINARYDATA);
}

PResult PBinaryObject::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    return static_cast<PBinaryObject*>(target)->setData(m_data, m_size);
}
