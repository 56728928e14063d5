/*
 * Describes a block of element data as a size, an element count and a table of streams, each with
 * a type, stride and offset, and can keep the bytes in a local buffer. The layout calls work out
 * the streams and pass the size to setSize, which replaces the local buffer when the kLocalData
 * flag is set and marks what changed for the render interface. checkStreams guards the byte
 * swapping, the loading and the cloning against streams that leave the data. Files hold the
 * components in reversed byte order, so load swaps after reading and save swaps a copy before
 * writing.
 */
#include "engine/scene/render/PDataBlock.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

namespace {

constexpr uint32_t kNullDataTypeId = 36;
constexpr uint32_t kByteDataType = 16; // "uchar": the data as plain bytes
// Every dirty bit but 2 and 3.
constexpr uint32_t kDynamicDirty = ~uint32_t(0x0C);

// The attribute ids of DATABLOCK (streamCount, size, elementCount) and of
// DATABLOCKSTREAM (dataType, renderType, stride, offset).
uint32_t blockAttribute(int32_t index) { return PTypes::DATABLOCK.attributeId(index); }
uint32_t streamAttribute(int32_t index) { return PTypes::DATABLOCKSTREAM.attributeId(index); }

// Past the current element: its end, then the next one.
void skipElement(PFileFormat& file)
{
    file.nextElement(true);
    file.nextElement(true);
}

// The bytes of every component of 2 or 4 bytes reversed, element by
// element; the stream has been checked to lie inside the data.
void swapStream(uint8_t* data, const PDataBlockStream& stream, uint32_t elementCount)
{
    // Components of other sizes, single bytes among them, are left as they are.
    const uint32_t size = stream.dataType->componentSize;
    if (size != 2 && size != 4)
        return;
    // A registered type whose components would pass its element size
    // swaps only those inside it.
    uint32_t components = stream.dataType->componentCount;
    // For example, 4 components of 4 bytes in a 12-byte element would reach byte 16; 12 / 4 leaves
    // 3 to swap.
    if (components * size > stream.dataType->elementSize)
        components = stream.dataType->elementSize / size;
    for (uint32_t e = 0; e < elementCount; ++e) {
        // The product is taken in 64 bits so that a large element count times the stride does not
        // wrap. Bytes between the elements belong to other streams or to padding and are not
        // touched.
        uint8_t* at = data + stream.offset + uint64_t(e) * stream.stride;
        for (uint32_t c = 0; c < components; ++c, at += size) {
            if (size == 2) {
                const uint8_t t = at[0];
                at[0] = at[1];
                at[1] = t;
            } else {
                // Bytes 0 and 3 change places, then 1 and 2: a b c d becomes d c b a. Running it
                // again restores the first order.
                uint8_t t = at[0];
                at[0] = at[3];
                at[3] = t;
                t = at[1];
                at[1] = at[2];
                at[2] = t;
            }
        }
    }
}

} // namespace

const PElementType* PDataBlock::staticType() { return &PTypes::DATABLOCK; }
const PElementType* PDataBlock::getType() const { return &PTypes::DATABLOCK; }

PObject* PDataBlock::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PDataBlock>(pool, database, id);
}

PDataBlock::PDataBlock(PDatabase* database, const char* id) : PRenderInterfaceBound(database, id)
{
    // Gives the in-place records defined contents, since setStreamCount can bring them into use
    // without filling them.
    resetInPlaceStreams();
}

PDataBlock::~PDataBlock()
{
    // A buffer the block does not own is left to its owner.
    if (m_localBuffer && m_ownsLocalBuffer)
        getAllocator()->release(this, m_localBuffer);
    m_localBuffer = nullptr;
    // Done here because the releasePlatformDataFor override can no longer be reached once the base
    // destructor runs.
    releasePlatformData();
}

void PDataBlock::resetInPlaceStreams()
{
    for (PDataBlockStream& stream : m_streams)
        stream = PDataBlockStream{PRenderType::nullType(), PDataType::get(kNullDataTypeId), 0, 0};
}

PPlatformData* PDataBlock::createPlatformData(PRenderInterface* renderInterface, void* argument)
{
    return renderInterface->createDataBlockData(this, argument);
}

PPlatformData* PDataBlock::updatePlatformData(PRenderInterface* renderInterface, PPlatformData* data,
                                              void* argument, uint32_t dirty)
{
    return renderInterface->updateDataBlockData(this, data, argument, dirty);
}

void PDataBlock::releasePlatformDataFor(PRenderInterface* renderInterface, PPlatformData* data)
{
    renderInterface->releaseDataBlockData(data);
}

// ------------------------------------------------------------------ layout

PResult PDataBlock::setSize(uint32_t bytes)
{
    // Without the kLocalData flag no memory is taken and just the size and dirty bits change.
    const bool local = hasFlag(kLocalData);
    if (local) {
        // The new block is taken before the old one is given back, so a failure leaves buffer,
        // size and layout as they were. The old bytes are not carried over. A size of 0 still
        // allocates the slack.
        void* block = sceneAllocAligned(int64_t(bytes) + kLocalSlack, kLocalAlignment);
        if (!block)
            return kPOutOfMemory;
        if (m_localBuffer && m_ownsLocalBuffer)
            getAllocator()->release(this, m_localBuffer);
        m_localBuffer = block;
        m_ownsLocalBuffer = true;
    }
    // Must come before m_size is assigned, as the size bit depends on comparing the old size with
    // the new.
    orDirty(kDirtyAlways | (local ? kDirtyContents : 0) | (bytes != m_size ? kDirtySize : 0));
    m_size = bytes;
    return kPOk;
}

// Goes through setSize with the same size, so an existing buffer is replaced and its bytes are
// lost; nothing is allocated unless kLocalData is set.
PResult PDataBlock::allocateLocalData() { return m_size != 0 ? setSize(m_size) : kPOk; }

void PDataBlock::releaseLocalData()
{
    // The size and streams stay, so allocateLocalData can make a buffer for the same layout later.
    // A buffer the block does not own stays in place.
    if (m_localBuffer && m_ownsLocalBuffer) {
        getAllocator()->release(this, m_localBuffer);
        m_localBuffer = nullptr;
    }
}

PResult PDataBlock::initStreams(uint32_t elementCount, uint32_t count, const PStreamLayout* layouts)
{
    if (!layouts)
        return kPNullPointer;
    if (count > kInPlaceStreams)
        return kPInvalid;
    // Sums the element sizes into the stride of one interleaved element. Sizes 12 and 8 give a
    // stride of 20 and offsets 0 and 12; 100 elements take 2000 bytes.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!layouts[i].dataType)
            return kPInvalid;
        total += layouts[i].dataType->elementSize;
    }
    const uint64_t bytes = uint64_t(elementCount) * total;
    // The test of total also covers the product: once total fits 32 bits, multiplying it by a
    // 32-bit count cannot wrap 64 bits.
    if (total > UINT32_MAX || bytes > UINT32_MAX)
        return kPInvalid;
    // The size first: when it fails, the layout stays the one it fits.
    if (const PResult result = setSize(uint32_t(bytes)))
        return result;
    m_streamTable = m_streams;
    m_streamCount = count;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A null render type is accepted here and replaced, while a null data type has been
        // refused above.
        PRenderType* renderType = layouts[i].renderType ? layouts[i].renderType : PRenderType::nullType();
        m_streams[i] = PDataBlockStream{renderType, layouts[i].dataType, uint32_t(total), offset};
        offset += layouts[i].dataType->elementSize;
    }
    m_elementCount = elementCount;
    return kPOk;
}

PResult PDataBlock::initSingleStream(uint32_t elementCount, const PDataType* dataType, PRenderType* renderType)
{
    // The pointers are passed on unchecked: initStreams refuses a null data type and replaces a
    // null render type.
    const PStreamLayout layout{renderType, dataType};
    return initStreams(elementCount, 1, &layout);
}

PResult PDataBlock::initStreamsByTypeId(uint32_t elementCount, uint32_t count, const PStreamTypeIdLayout* pairs)
{
    if (!pairs)
        return kPNullPointer;
    // Checked here as well as in initStreams, because the local array is filled before that call.
    if (count > kInPlaceStreams)
        return kPInvalid;
    PStreamLayout layouts[kInPlaceStreams];
    for (uint32_t i = 0; i < count; ++i) {
        const PDataType* type = PDataType::get(pairs[i].dataTypeId);
        // Stricter than initStreams, which would accept a null render type.
        if (!type || !pairs[i].renderType)
            return kPInvalid;
        layouts[i] = PStreamLayout{pairs[i].renderType, type};
    }
    return initStreams(elementCount, count, layouts);
}

PResult PDataBlock::setStreamCount(uint32_t count)
{
    if (count > kInPlaceStreams)
        return kPInvalid;
    // Goes back to the in-place table without filling it: the records keep what the constructor or
    // an earlier layout put there.
    m_streamTable = m_streams;
    m_streamCount = count;
    return kPOk;
}

PResult PDataBlock::setStreamTable(PDataBlockStream* records, uint32_t count)
{
    if (!records && count != 0)
        return kPNullPointer;
    // The records are used in place, not copied, and this class does not free them, so the caller
    // must keep them alive while the table is set. Null with a count of 0 returns to the in-place
    // table. The count is not held to kInPlaceStreams here.
    m_streamTable = records ? records : m_streams;
    m_streamCount = count;
    return kPOk;
}

void PDataBlock::setDynamic(bool dynamic)
{
    if (m_dynamic == dynamic)
        return;
    // Released while m_dynamic still has the value the data was made under. Setting the same value
    // again returns earlier and keeps the data.
    releasePlatformData();
    m_dynamic = dynamic;
    orDirty(kDynamicDirty);
}

PResult PDataBlock::checkStreams(uint32_t bytes) const
{
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        const PDataBlockStream& stream = m_streamTable[i];
        if (!stream.dataType)
            return kPInvalid;
        // With no elements, m_elementCount - 1 would wrap to 4294967295; the type is still
        // required.
        if (m_elementCount == 0)
            continue;
        // The last element needs its own size, not a full stride: offset 12, stride 20, size 8 and
        // 100 elements end at 12 + 99 * 20 + 8 = 2000, which just fits 2000 bytes.
        const uint64_t end =
            uint64_t(stream.offset) + uint64_t(m_elementCount - 1) * stream.stride + stream.dataType->elementSize;
        if (end > bytes)
            return kPInvalid;
    }
    return kPOk;
}

PResult PDataBlock::swapLocalData(void* data)
{
    if (!data)
        return kPNullPointer;
    // All streams are checked before the first is swapped, so a bad layout leaves the data
    // untouched. The data may be a copy, as in save, but must hold m_size bytes.
    if (const PResult result = checkStreams(m_size))
        return result;
    for (uint32_t i = 0; i < m_streamCount; ++i)
        swapStream(static_cast<uint8_t*>(data), m_streamTable[i], m_elementCount);
    return kPOk;
}

// ------------------------------------------------------------------ files

PResult PDataBlock::load(PFileFormat& file)
{
    int32_t streamCount = 0;
    int32_t size = 0;
    int32_t elementCount = 0;
    if (!file.getAttribute(blockAttribute(0), &streamCount) || !file.getAttribute(blockAttribute(1), &size) ||
        !file.getAttribute(blockAttribute(2), &elementCount))
        return kPCorrupt;
    // The in-place table holds three; more would be written past it.
    if (streamCount < 0 || uint32_t(streamCount) > kInPlaceStreams)
        return kPCorrupt;
    // The flags first, so that local data is sized once and only when the
    // element can hold its bytes.
    if (const PResult result = loadBoundFlags(file))
        return result;
    // The size is stored as a signed number but means an unsigned one: -1 is compared as
    // 4294967295 bytes, not as a negative that would pass.
    if (hasFlag(kLocalData) && int64_t(uint32_t(size)) > file.bytesLeft())
        return kPCorrupt;
    if (const PResult result = setSize(uint32_t(size)))
        return result;
    m_elementCount = uint32_t(elementCount);
    // The result can be ignored, as the count was held to kInPlaceStreams above.
    setStreamCount(uint32_t(streamCount));
    if (const PResult result = PObject::load(file))
        return result;
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        if (file.currentType() != &PTypes::DATABLOCKSTREAM)
            return kPCorrupt;
        PDataBlockStream& stream = m_streams[i];
        const char* name = nullptr;
        // A missing or unregistered render type is no error: the record keeps the one it has, the
        // null type in a newly made block.
        if (file.getStringAttribute(streamAttribute(1), &name))
            if (PRenderType* renderType = PRenderType::find(name))
                stream.renderType = renderType;
        int32_t stride = 0;
        int32_t offset = 0;
        if (!file.getAttribute(streamAttribute(2), &stride) || !file.getAttribute(streamAttribute(3), &offset))
            return kPCorrupt;
        if (!file.getStringAttribute(streamAttribute(0), &name))
            return kPCorrupt;
        const PDataType* dataType = PDataType::get(PDataType::findByName(name));
        if (!dataType)
            return kPCorrupt;
        stream.dataType = dataType;
        stream.stride = uint32_t(stride);
        stream.offset = uint32_t(offset);
        skipElement(file);
    }
    // The strides and offsets come straight from the file, so they are tested against the size
    // before data is read; whatever the failure, the file is reported as corrupt.
    if (checkStreams(m_size) != kPOk)
        return kPCorrupt;
    // The size has its own test because setSize(0) still leaves a buffer. save uses the same
    // condition, so a data element is expected just where one is written.
    if (!hasFlag(kLocalData) || !m_localBuffer || m_size == 0)
        return kPOk;
    if (file.currentType() != &PTypes::DATABLOCKDATA)
        return kPCorrupt;
    // A binary element knows its length: it must be the data exactly.
    if (file.isKindOf(&PTypes::BINARY_FILE) && file.bytesLeft() != int64_t(m_size))
        return kPCorrupt;
    if (const PResult result = file.readData(kByteDataType, m_localBuffer, m_size))
        return result;
    skipElement(file);
    // Turns the components from the file's byte order into the one used in memory.
    return swapLocalData(m_localBuffer);
}

PResult PDataBlock::save(PFileFormat& file)
{
    // A size above 2147483647 is written as a negative number, 3000000000 as -1294967296, and
    // load's cast to unsigned restores it.
    const int32_t counts[3] = {int32_t(m_streamCount), int32_t(m_size), int32_t(m_elementCount)};
    PResult result = kPOk;
    for (int32_t i = 0; i < 3 && result == kPOk; ++i)
        result = file.writeAttribute(blockAttribute(i), kPValueInt, &counts[i]);
    if (result == kPOk)
        result = saveBoundFlags(file);
    if (result == kPOk)
        result = PObject::save(file);
    for (uint32_t i = 0; i < m_streamCount && result == kPOk; ++i) {
        const PDataBlockStream& stream = m_streamTable[i];
        // The data type name is required because load refuses a stream without one; a missing
        // render type name is simply left out below.
        if (!stream.dataType || !stream.dataType->name)
            return kPNotInitialised;
        const int32_t stride = int32_t(stream.stride);
        const int32_t offset = int32_t(stream.offset);
        result = file.beginElement(&PTypes::DATABLOCKSTREAM);
        if (result == kPOk && stream.renderType && stream.renderType->name)
            result = file.writeAttribute(streamAttribute(1), kPValueString, stream.renderType->name);
        if (result == kPOk)
            result = file.writeAttribute(streamAttribute(0), kPValueString, stream.dataType->name);
        if (result == kPOk)
            result = file.writeAttribute(streamAttribute(3), kPValueInt, &offset);
        if (result == kPOk)
            result = file.writeAttribute(streamAttribute(2), kPValueInt, &stride);
        if (result == kPOk)
            result = file.closeElement();
    }
    if (result != kPOk || !hasFlag(kLocalData) || !m_localBuffer || m_size == 0)
        return result;
    // The file's order goes into a copy: the block's own data stays.
    void* copy = sceneAlloc(m_size);
    if (!copy)
        return kPOutOfMemory;
    std::memcpy(copy, m_localBuffer, m_size);
    // The same swap serves both directions, since reversing the bytes twice restores them.
    result = swapLocalData(copy);
    if (result == kPOk)
        result = file.beginElement(&PTypes::DATABLOCKDATA);
    if (result == kPOk)
        result = file.writeData(kByteDataType, copy, m_size);
    if (result == kPOk)
        result = file.endElement(&PTypes::DATABLOCKDATA);
    // Reached on failure too: the steps above pass their result along instead of returning, so the
    // copy is freed either way.
    sceneFree(copy);
    return result;
}

PResult PDataBlock::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    // Must hold before the cast below, which checks nothing itself.
    if (!target->isKindOf(&PTypes::DATABLOCK))
        return kPWrongType;
    auto* copy = static_cast<PDataBlock*>(target);
    // Comes before setSize, which looks at the target's own kLocalData flag to decide whether to
    // allocate.
    if (const PResult result = copy->copyBoundFlags(*this))
        return result;
    // Only a layout that fits the target's in-place table and the data.
    if (m_streamCount > kInPlaceStreams)
        return kPInvalid;
    if (const PResult result = checkStreams(m_size))
        return result;
    if (const PResult result = copy->setSize(m_size))
        return result;
    copy->m_streamTable = copy->m_streams;
    copy->m_streamCount = m_streamCount;
    // Read through m_streamTable, so records from a table outside the block end up in the copy's
    // own. The type pointers are shared, not cloned.
    for (uint32_t i = 0; i < m_streamCount; ++i)
        copy->m_streams[i] = m_streamTable[i];
    copy->m_elementCount = m_elementCount;
    // Both sides need a buffer: a source may have the flag but no data yet, and then the copy's
    // new buffer is left unfilled.
    if (m_localBuffer && copy->m_localBuffer && m_size != 0) {
        copy->getAllocator()->access(copy, copy->m_localBuffer);
        std::memcpy(copy->m_localBuffer, m_localBuffer, m_size);
    }
    return kPOk;
}

// ------------------------------------------------------------------ database

PDataBlock* PDatabase::createDataBlock(const char* id, PResult* result)
{
    // The cast is unchecked and relies on the DATABLOCK type passed here; a null result stays
    // null.
    return static_cast<PDataBlock*>(createAndAdd(&PTypes::DATABLOCK, id, result));
}
