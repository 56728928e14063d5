/*
 * Names one stream inside a data block by a link to the block and an index. The two are stored
 * without being checked against each other, since the block may still be waiting to be loaded;
 * instead the private lookup stream() checks them on each read. Data pointer, render type and
 * stride go through that lookup and fall back to null, the null type or 0. Changing the block
 * later therefore needs no update here.
 */
#include "engine/scene/drawables/PRenderStream.h"

#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/types/PElementTypes.h"

namespace {

// The attribute ids of RENDERSTREAM: dataBlock, subStream.
uint32_t renderStreamAttribute(int32_t index) { return PTypes::RENDERSTREAM.attributeId(index); }

} // namespace

const PElementType* PRenderStream::staticType() { return &PTypes::RENDERSTREAM; }
const PElementType* PRenderStream::getType() const { return &PTypes::RENDERSTREAM; }

PObject* PRenderStream::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PRenderStream>(pool, database, id);
}

PRenderStream::PRenderStream(PDatabase* database, const char* id) : PObject(database, id) {}

PRenderStream::~PRenderStream()
{
    // A stream that goes before its data source leaves the source's table.
    if (PRenderDataSource* source = asRenderDataSource(getOwner()))
        source->forgetStream(this);
    PTypedLink<PDataBlock> link(&m_dataBlock);
    cancelLinks(this, link);
}

void PRenderStream::releaseUserData()
{
    PObject::releaseUserData();
    PTypedLink<PDataBlock> link(&m_dataBlock);
    cancelLinks(this, link);
}

PResult PRenderStream::setDataBlock(PDataBlock* block, int32_t subStream, PCloneContext* context)
{
    // The index is stored even if linking then fails or is put off. An index outside the block is
    // accepted here and shows up later as a stream without data.
    m_subStream = subStream;
    PTypedLink<PDataBlock> link(&m_dataBlock);
    return linkThrough(this, link, block, context);
}

const PDataBlockStream* PRenderStream::stream() const
{
    // The sign is tested before the cast, because -1 as an unsigned number would be a huge index.
    // With 3 streams the valid indices are 0 to 2.
    if (!m_dataBlock || m_subStream < 0 || uint32_t(m_subStream) >= m_dataBlock->getStreamCount())
        return nullptr;
    return &m_dataBlock->getStream(uint32_t(m_subStream));
}

void* PRenderStream::getDataPointer() const
{
    const PDataBlockStream* at = stream();
    void* data = m_dataBlock ? m_dataBlock->getLocalData() : nullptr;
    if (!at || !data)
        return nullptr;
    // The allocator is told before the pointer is handed out, and just when there is something to
    // hand out.
    m_dataBlock->getAllocator()->access(m_dataBlock, data);
    // The offset is in bytes from the start of the block, hence the cast to a byte pointer before
    // adding.
    return static_cast<uint8_t*>(data) + at->offset;
}

PRenderType* PRenderStream::getRenderType() const
{
    const PDataBlockStream* at = stream();
    // Never passes on a null type held by the stream, so callers can compare the result directly.
    return at && at->renderType ? at->renderType : PRenderType::nullType();
}

// The count belongs to the block and is the same for all its streams, so unlike the stride it does
// not depend on the index.
uint32_t PRenderStream::getElementCount() const { return m_dataBlock ? m_dataBlock->getElementCount() : 0; }

uint32_t PRenderStream::getStride() const
{
    const PDataBlockStream* at = stream();
    return at ? at->stride : 0;
}

PResult PRenderStream::load(PFileFormat& file)
{
    const char* text = nullptr;
    int32_t subStream = -1;
    if (!file.getStringAttribute(renderStreamAttribute(0), &text) ||
        !file.getAttribute(renderStreamAttribute(1), &subStream))
        return kPCorrupt;
    // Stored without a range check, as the block is known by its text alone at this point.
    m_subStream = subStream;
    PTypedLink<PDataBlock> link(&m_dataBlock);
    if (const PResult result = requestLink(this, text, link))
        return result;
    return PObject::load(file);
}

PResult PRenderStream::save(PFileFormat& file)
{
    PTypedLink<PDataBlock> link(&m_dataBlock);
    PResult result = file.writeLinkAttribute(renderStreamAttribute(0), kPValueLink, link);
    if (result == kPOk)
        result = file.writeAttribute(renderStreamAttribute(1), kPValueInt, &m_subStream);
    // The base part comes last here as in load, after both attributes.
    if (result == kPOk)
        result = PObject::save(file);
    return result;
}

PResult PRenderStream::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    if (!target->isKindOf(&PTypes::RENDERSTREAM))
        return kPWrongType;
    // Without a context the copy shares the same block; the block's data is not duplicated here.
    return static_cast<PRenderStream*>(target)->setDataBlock(m_dataBlock, m_subStream, context);
}

// ------------------------------------------------------------------ database

PRenderStream* PDatabase::createRenderStream(const char* id, PResult* result)
{
    return static_cast<PRenderStream*>(createAndAdd(&PTypes::RENDERSTREAM, id, result));
}
