/*
 * Holds the inputs of a draw: a table of owned streams, an optional index source, a primitive kind
 * and optional packets, which are lists of 32-bit values with one list assigned per stream.
 * Objects enter through setters that take ownership first, and leave through the forget methods or
 * by deletion when the table shrinks. The packet tables are sized from the stream count of the
 * moment, so streams are set up before packets; load and copyInto both follow that order. Saving
 * writes attributes, index source, streams, packet lists and packet sources in the sequence
 * loading reads them.
 */
#include "engine/scene/drawables/PRenderDataSource.h"

#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

namespace {

constexpr uint32_t kPacketValueType = 4; // "uint"

// The attribute ids of RENDERDATASOURCE in declaration order.
enum SourceAttribute : int32_t { kSourceStreamCount, kSourcePacketCount, kSourcePacketListCount, kSourcePrimitive };
uint32_t sourceAttribute(SourceAttribute index) { return PTypes::RENDERDATASOURCE.attributeId(index); }

// Past the current element's end, onto the next element.
void skipSourceElement(PFileFormat& file)
{
    file.nextElement(true);
    file.nextElement(true);
}

// An empty slot counts as having the null type, so a search for that type can stop at a slot
// without a stream.
const PRenderType* streamRenderType(const PRenderStream* stream)
{
    return stream ? stream->getRenderType() : PRenderType::nullType();
}

} // namespace

const PElementType* PRenderDataSource::staticType() { return &PTypes::RENDERDATASOURCE; }
const PElementType* PRenderDataSource::getType() const { return &PTypes::RENDERDATASOURCE; }

PObject* PRenderDataSource::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PRenderDataSource>(pool, database, id);
}

PRenderDataSource::PRenderDataSource(PDatabase* database, const char* id) : PObject(database, id) {}

// The owning segment set is told first, while this object is still whole; then the streams, the
// index source and the packet memory go.
PRenderDataSource::~PRenderDataSource()
{
    if (PSegmentSet* set = asSegmentSet(getOwner()))
        set->forgetSegment(this);
    // A count of 0 allocates nothing, so this call cannot fail, and with nothing kept it deletes
    // the streams still in the table.
    setStreamCount(0, false);
    if (PRenderIndexSource* source = m_indexSource) {
        // Cleared before the delete, so a forgetIndexSource call made during it finds no match.
        m_indexSource = nullptr;
        delete source;
    }
    freePackets();
}

// ------------------------------------------------------------------ streams

PRenderStream* PRenderDataSource::getStream(uint32_t index) const
{
    // Null means either an index past the end or an empty slot; callers that must tell them apart
    // compare with the stream count.
    return index < m_streamCount ? table()[index] : nullptr;
}

PRenderStream* PRenderDataSource::firstStream() const
{
    // Empty slots are passed over, so the result need not be stream 0.
    for (uint32_t i = 0; i < m_streamCount; ++i)
        if (PRenderStream* stream = table()[i])
            return stream;
    return nullptr;
}

// Types are compared by address. The stream count itself stands for "not found", and a start at or
// past the end gives that too. To find the next match, pass the last result plus one.
uint32_t PRenderDataSource::findStreamByRenderType(const PRenderType* renderType, uint32_t start) const
{
    for (uint32_t i = start; i < m_streamCount; ++i)
        if (streamRenderType(table()[i]) == renderType)
            return i;
    return m_streamCount;
}

// Resizes the table, moving the first streams over when asked to keep them and deleting the rest.
// Going from 3 streams to 1 with keep set moves stream 0 to the in-place slot and deletes streams
// 1 and 2. Packet sources are not resized here.
PResult PRenderDataSource::setStreamCount(uint32_t count, bool keep)
{
    PRenderStream** fresh = nullptr;
    // A separate table is allocated from two streams up; none or one needs no allocation. Because
    // this is the one step that can fail and it comes first, a failure leaves the old streams
    // untouched.
    if (count >= 2) {
        fresh = static_cast<PRenderStream**>(sceneAlloc(int64_t(count) * int64_t(sizeof(PRenderStream*))));
        if (!fresh)
            return kPOutOfMemory;
        std::memset(fresh, 0, size_t(count) * sizeof(PRenderStream*));
    }
    PRenderStream* inPlace = nullptr;
    PRenderStream** into = fresh ? fresh : &inPlace;
    const uint32_t kept = keep ? (count < m_streamCount ? count : m_streamCount) : 0;
    // Kept streams change slots but not owner, so no ownership call is needed.
    for (uint32_t i = 0; i < kept; ++i) {
        into[i] = table()[i];
        table()[i] = nullptr;
    }
    // What is not kept goes; each stream's destructor clears its entry.
    for (uint32_t i = kept; i < m_streamCount; ++i)
        if (PRenderStream* stream = table()[i]) {
            // The slot is emptied before the delete, so the table holds no pointer to a stream
            // being destroyed.
            table()[i] = nullptr;
            delete stream;
        }
    sceneFree(m_streams);
    // With fewer than two streams this becomes null and the in-place slot carries the stream, if
    // there is one.
    m_streams = fresh;
    m_inPlaceStream = inPlace;
    m_streamCount = count;
    return kPOk;
}

// Ownership is taken before the slot is written, so a refusal leaves the slot as it was. A null
// stream empties the slot.
PResult PRenderDataSource::setStream(uint32_t index, PRenderStream* stream)
{
    if (index >= m_streamCount)
        return kPOutOfRange;
    if (stream)
        if (const PResult refused = stream->takeOwner(this))
            return refused;
    table()[index] = stream;
    return kPOk;
}

// Empties matching slots without deleting the stream or closing the gap, so the other streams keep
// their indices, which packet sources and data blocks refer to.
void PRenderDataSource::forgetStream(const PRenderStream* stream)
{
    for (uint32_t i = 0; i < m_streamCount; ++i)
        if (table()[i] == stream)
            table()[i] = nullptr;
}

// Fills the new slots with fresh streams, each on a data block of its own. With 2 streams held and
// a count of 5, keep leaves 0 and 1 alone and creates 2 to 4. The count is already changed when
// creation starts, so a failure midway leaves the remaining slots empty.
PResult PRenderDataSource::createStreams(uint32_t count, bool keep)
{
    const uint32_t kept = keep ? (count < m_streamCount ? count : m_streamCount) : 0;
    if (const PResult result = setStreamCount(count, keep))
        return result;
    PDatabase* database = getDatabase();
    for (uint32_t i = kept; i < count; ++i) {
        PResult result = kPOk;
        auto* stream = static_cast<PRenderStream*>(database->createUnique(&PTypes::RENDERSTREAM, "stream", &result));
        if (!stream)
            return result;
        auto* block = static_cast<PDataBlock*>(database->createUnique(&PTypes::DATABLOCK, "block", &result));
        if (!block) {
            // The stream is not in the table yet, so nothing else here would delete it.
            delete stream;
            return result;
        }
        // The stream uses index 0 of its block, which is then given exactly one stream.
        if ((result = setStream(i, stream)) != kPOk || (result = stream->setDataBlock(block, 0)) != kPOk ||
            (result = block->setStreamCount(1)) != kPOk)
            return result;
    }
    return kPOk;
}

// Puts all streams on one shared block, stream i using the block's stream i. Streams already held
// are kept up to the count but are moved to the new block as well: with 1 held and a count of 3,
// streams 1 and 2 are created and 0 to 2 are then bound.
PResult PRenderDataSource::createStreamsInOneBlock(uint32_t count, const PStreamTypeIdLayout* pairs,
                                                   uint32_t elementCount)
{
    if (!pairs)
        return kPNullPointer;
    const uint32_t kept = count < m_streamCount ? count : m_streamCount;
    if (const PResult result = setStreamCount(count, true))
        return result;
    PDatabase* database = getDatabase();
    PResult result = kPOk;
    auto* block = static_cast<PDataBlock*>(database->createUnique(&PTypes::DATABLOCK, "block", &result));
    if (!block)
        return result;
    if ((result = block->initStreamsByTypeId(elementCount, count, pairs)) != kPOk)
        return result;
    for (uint32_t i = kept; i < count; ++i) {
        auto* stream = static_cast<PRenderStream*>(database->createUnique(&PTypes::RENDERSTREAM, "stream", &result));
        if (!stream)
            return result;
        if ((result = setStream(i, stream)) != kPOk) {
            delete stream;
            return result;
        }
    }
    // Starts at 0 rather than at the first new stream, so kept streams leave their former blocks;
    // empty slots are skipped.
    for (uint32_t i = 0; i < count; ++i)
        if (PRenderStream* stream = table()[i])
            if ((result = stream->setDataBlock(block, int32_t(i))) != kPOk)
                return result;
    return kPOk;
}

PResult PRenderDataSource::setIndexSource(PRenderIndexSource* source)
{
    // Without this early return, setting the same source again would go on to clear its owner
    // below.
    if (source == m_indexSource)
        return kPOk;
    if (source)
        if (const PResult refused = source->takeOwner(this))
            return refused;
    // The former source is released, not deleted. This comes after the new source has accepted its
    // owner, so a refusal leaves the former one in place.
    if (m_indexSource)
        m_indexSource->setOwner(nullptr);
    m_indexSource = source;
    return kPOk;
}

void PRenderDataSource::forgetIndexSource(const PRenderIndexSource* source)
{
    // The comparison keeps a notice from a source that has already been replaced from clearing its
    // successor.
    if (m_indexSource == source)
        m_indexSource = nullptr;
}

// ------------------------------------------------------------------ packets

PResult PRenderDataSource::allocatePackets(uint32_t packetCount, uint32_t listCount)
{
    // Zero packets or zero lists is refused before anything is touched; freePackets is the way to
    // have none.
    if (packetCount == 0 || listCount == 0)
        return kPEmptyString;
    // Each list is padded to a multiple of four values, so lists start at multiples of 16 bytes
    // from the buffer's start. With 5 packets and 3 lists the stride is 8, the lists start at
    // values 0, 8 and 16, and 24 values are allocated. The 64-bit product cannot wrap, as the
    // stride is at most 2^32 and the list count is below that.
    const uint64_t stride = (uint64_t(packetCount) + 3u) & ~uint64_t(3);
    const uint64_t values = stride * listCount;
    if (values > (uint64_t(1) << 32))
        return kPOutOfMemory;
    void* buffer = sceneAllocAligned(int64_t(values * sizeof(uint32_t)), kPacketAlignment);
    const uint32_t sources = m_streamCount;
    // One allocation carries three tables: list pointers, list maxima and stream sources. The
    // pointers come first because they need the widest alignment. With 8-byte pointers, 3 lists
    // and 2 streams take 24 + 12 + 8 = 44 bytes.
    const int64_t tables = int64_t(listCount) * int64_t(sizeof(uint32_t*) + sizeof(uint32_t)) +
                           int64_t(sources) * int64_t(sizeof(int32_t));
    void* block = buffer ? sceneAlloc(tables) : nullptr;
    if (!block) {
        sceneFree(buffer);
        return kPOutOfMemory;
    }
    // The old packets are freed once both new allocations have succeeded, so running out of memory
    // leaves them usable.
    freePackets();
    // Clears the padding values too, which later writes to a list do not reach.
    std::memset(buffer, 0, size_t(values * sizeof(uint32_t)));
    m_packetValues = buffer;
    m_packetLists = static_cast<uint32_t**>(block);
    m_packetListMax = reinterpret_cast<uint32_t*>(m_packetLists + listCount);
    m_packetSources = reinterpret_cast<int32_t*>(m_packetListMax + listCount);
    for (uint32_t i = 0; i < listCount; ++i) {
        m_packetLists[i] = static_cast<uint32_t*>(buffer) + stride * i;
        m_packetListMax[i] = 0;
    }
    // -1 marks a stream with no list assigned.
    for (uint32_t i = 0; i < sources; ++i)
        m_packetSources[i] = -1;
    // Remembered separately because the stream count may change later; setPacketSource checks
    // against this one.
    m_packetSourceCount = sources;
    m_packetCount = packetCount;
    m_packetListCount = listCount;
    return kPOk;
}

// Two frees release everything, since the maxima and the sources lie inside the allocation of the
// list pointers. The zeroed counts then make both packet setters answer out of range.
void PRenderDataSource::freePackets()
{
    sceneFree(m_packetValues);
    sceneFree(m_packetLists);
    m_packetValues = nullptr;
    m_packetLists = nullptr;
    m_packetListMax = nullptr;
    m_packetSources = nullptr;
    m_packetSourceCount = 0;
    m_packetCount = 0;
    m_packetListCount = 0;
}

// Copies one value per packet, so the caller's array must hold at least the packet count. The
// largest value is noted on the way: 4, 9, 2 stores 9.
PResult PRenderDataSource::setPacketList(uint32_t index, const uint32_t* values)
{
    if (!values)
        return kPNullPointer;
    if (index >= m_packetListCount)
        return kPOutOfRange;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < m_packetCount; ++i) {
        m_packetLists[index][i] = values[i];
        largest = values[i] > largest ? values[i] : largest;
    }
    m_packetListMax[index] = largest;
    return kPOk;
}

PResult PRenderDataSource::setPacketSource(uint32_t stream, int32_t list)
{
    if (stream >= m_packetSourceCount)
        return kPOutOfRange;
    // The list number is stored as given, -1 included; load and copyInto check its range before
    // they call.
    m_packetSources[stream] = list;
    return kPOk;
}

// ------------------------------------------------------------------ files

PResult PRenderDataSource::load(PFileFormat& file)
{
    // A count above the bytes left in the file cannot be real, so it is refused before a table of
    // that size is allocated.
    int32_t streamCount = 0;
    if (!file.getAttribute(sourceAttribute(kSourceStreamCount), &streamCount) || streamCount < 0 ||
        int64_t(streamCount) > file.bytesLeft())
        return kPCorrupt;
    // Set first, so a file without the attribute does not leave an earlier kind behind.
    m_primitive = PPrimitive::kNone;
    const char* text = nullptr;
    if (file.getStringAttribute(sourceAttribute(kSourcePrimitive), &text))
        m_primitive = primitiveByName(text);
    int32_t packetCount = 0;
    int32_t listCount = 0;
    // Both counts must be present; with either one missing the source loads without packets.
    const bool packets = file.getAttribute(sourceAttribute(kSourcePacketCount), &packetCount) &&
                         file.getAttribute(sourceAttribute(kSourcePacketListCount), &listCount);
    // The signs are tested before the size. Two positive 32-bit counts multiply to less than 2^62,
    // so the byte total still fits in 64 bits.
    if (packets) {
        // Every value of every list is a word of the file.
        const uint64_t words = uint64_t(uint32_t(packetCount)) * uint64_t(uint32_t(listCount));
        // Saves write both only with packets, so zero is no count of theirs.
        if (packetCount <= 0 || listCount <= 0 || words * 4u > uint64_t(file.bytesLeft()))
            return kPCorrupt;
    }
    // The attributes are read before this call, because afterwards the current element is taken to
    // be the first child.
    if (const PResult result = PObject::load(file))
        return result;
    // Any kind of index source: the save writes dynamic ones here too.
    if (file.currentType() && file.currentType()->isKindOf(&PTypes::RENDERINDEXSOURCE)) {
        PObject* object = nullptr;
        if (const PResult result = getDatabase()->readElement(file, &object))
            return result;
        if (const PResult result = setIndexSource(asRenderIndexSource(object)))
            return result;
        file.nextElement(true);
    }
    // Drops streams from before the load, and fixes the count that loadPackets relies on for the
    // packet sources.
    if (const PResult result = setStreamCount(uint32_t(streamCount), false))
        return result;
    for (uint32_t i = 0; i < uint32_t(streamCount); ++i) {
        // The kind is checked before the element is read; the static_cast below depends on it.
        // Fewer stream elements than the count announced makes the file corrupt.
        const PElementType* type = file.currentType();
        if (!type || !type->isKindOf(&PTypes::RENDERSTREAM))
            return kPCorrupt;
        PObject* object = nullptr;
        if (const PResult result = getDatabase()->readElement(file, &object))
            return result;
        if (const PResult result = setStream(i, static_cast<PRenderStream*>(object)))
            return result;
        file.nextElement(true);
    }
    if (!packets)
        return kPOk;
    return loadPackets(file, uint32_t(packetCount), uint32_t(listCount));
}

PResult PRenderDataSource::loadPackets(PFileFormat& file, uint32_t packetCount, uint32_t listCount)
{
    if (const PResult result = allocatePackets(packetCount, listCount))
        return result;
    const uint32_t maxAttribute = PTypes::RENDERDATASOURCEPACKETS.attributeId(0);
    for (uint32_t i = 0; i < listCount; ++i) {
        int32_t largest = 0;
        if (file.currentType() != &PTypes::RENDERDATASOURCEPACKETS || !file.getAttribute(maxAttribute, &largest))
            return kPCorrupt;
        // Reads straight into the list's own storage and fills the packet count, not the padded
        // stride.
        if (const PResult result = file.readData(kPacketValueType, m_packetLists[i], packetCount))
            return result;
        m_packetListMax[i] = uint32_t(largest);
        skipSourceElement(file);
    }
    const uint32_t sourceAttribute = PTypes::RENDERDATAPACKETSOURCE.attributeId(0);
    // One source element is expected per stream, matched by position.
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        int32_t list = -1;
        if (file.currentType() != &PTypes::RENDERDATAPACKETSOURCE || !file.getAttribute(sourceAttribute, &list))
            return kPCorrupt;
        // A list the packets do not have would be read past on drawing.
        if (list < -1 || (list >= 0 && uint32_t(list) >= listCount))
            return kPCorrupt;
        // Cannot be out of range: allocatePackets has just sized the source table from the same
        // stream count.
        setPacketSource(i, list);
        skipSourceElement(file);
    }
    return kPOk;
}

PResult PRenderDataSource::save(PFileFormat& file)
{
    // Counts what the stream loop below will write, since load demands exactly that many elements.
    // Three slots, of which one is empty and one transient, give 1.
    uint32_t written = 0;
    for (uint32_t i = 0; i < m_streamCount; ++i)
        if (table()[i] && !table()[i]->isTransient())
            ++written;
    PResult result = file.writeAttribute(sourceAttribute(kSourceStreamCount), kPValueInt, &written);
    if (result == kPOk && hasPackets()) {
        result = file.writeAttribute(sourceAttribute(kSourcePacketCount), kPValueInt, &m_packetCount);
        if (result == kPOk)
            result = file.writeAttribute(sourceAttribute(kSourcePacketListCount), kPValueInt, &m_packetListCount);
    }
    // No kind is saved as no attribute, which load turns back into 10.
    if (result == kPOk && m_primitive != PPrimitive::kNone)
        result = file.writeAttribute(sourceAttribute(kSourcePrimitive), kPValueString, primitiveName(m_primitive));
    // The attributes precede the base class's part, and child elements follow it, as load expects.
    if (result == kPOk)
        result = PObject::save(file);
    if (result == kPOk && m_indexSource && !m_indexSource->isTransient()) {
        result = file.beginElement(m_indexSource->getElementType());
        if (result == kPOk)
            result = m_indexSource->save(file);
        if (result == kPOk)
            result = file.endElement(m_indexSource->getElementType());
    }
    for (uint32_t i = 0; i < m_streamCount && result == kPOk; ++i) {
        PRenderStream* stream = table()[i];
        if (!stream || stream->isTransient())
            continue;
        result = file.beginElement(stream->getElementType());
        if (result == kPOk)
            result = stream->save(file);
        if (result == kPOk)
            result = file.endElement(stream->getElementType());
    }
    if (result != kPOk || !hasPackets())
        return result;
    for (uint32_t i = 0; i < m_packetListCount && result == kPOk; ++i) {
        result = file.beginElement(&PTypes::RENDERDATASOURCEPACKETS);
        if (result == kPOk)
            result = file.writeAttribute(PTypes::RENDERDATASOURCEPACKETS.attributeId(0), kPValueInt,
                                         &m_packetListMax[i]);
        // The padding stays out of the file; load works out the stride again from the packet
        // count.
        if (result == kPOk)
            result = file.writeData(kPacketValueType, m_packetLists[i], m_packetCount);
        if (result == kPOk)
            result = file.endElement(&PTypes::RENDERDATASOURCEPACKETS);
    }
    // Skips the same slots as the stream loop, so the sources line up with the saved streams. If
    // slot 1 of three is skipped, the sources of 0 and 2 are written and load assigns them to
    // streams 0 and 1.
    for (uint32_t i = 0; i < m_streamCount && result == kPOk; ++i) {
        if (!table()[i] || table()[i]->isTransient())
            continue;
        const int32_t list = getPacketSource(i);
        result = file.beginElement(&PTypes::RENDERDATAPACKETSOURCE);
        if (result == kPOk)
            result = file.writeAttribute(PTypes::RENDERDATAPACKETSOURCE.attributeId(0), kPValueInt, &list);
        if (result == kPOk)
            result = file.closeElement();
    }
    return result;
}

// Fills the target with clones obtained through the context, in the order index source, streams,
// packets. A failure returns at once and leaves the target partly filled.
PResult PRenderDataSource::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    PRenderDataSource* copy = asRenderDataSource(target);
    if (!copy)
        return kPWrongType;
    PDatabase* database = copy->getDatabase();
    if (m_indexSource) {
        PResult result = kPOk;
        PObject* clone = context->findClone(m_indexSource, database, &result);
        // A missing clone is an error even if the result says otherwise, so success is not
        // reported for an incomplete copy.
        if (!clone)
            return result != kPOk ? result : kPUnknownError;
        if ((result = copy->setIndexSource(asRenderIndexSource(clone))) != kPOk)
            return result;
    }
    // The copy gets the same number of slots, empty ones included, so stream indices mean the same
    // in both.
    if (const PResult result = copy->setStreamCount(m_streamCount, false))
        return result;
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        PRenderStream* stream = table()[i];
        if (!stream)
            continue;
        PResult result = kPOk;
        PObject* clone = context->findClone(stream, database, &result);
        if (!clone)
            return result != kPOk ? result : kPUnknownError;
        if (!clone->isKindOf(&PTypes::RENDERSTREAM))
            return kPWrongType;
        if ((result = copy->setStream(i, static_cast<PRenderStream*>(clone))) != kPOk)
            return result;
    }
    copy->m_primitive = m_primitive;
    if (!hasPackets())
        return kPOk;
    // Follows the stream count above, which gives the copy a source entry per stream.
    if (const PResult result = copy->allocatePackets(m_packetCount, m_packetListCount))
        return result;
    // The maxima are worked out again from the values while copying, not taken from this object.
    for (uint32_t i = 0; i < m_packetListCount; ++i)
        copy->setPacketList(i, m_packetLists[i]);
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        // Kept as the format has it: a stream without a list (-1) fails
        // the clone too.
        const int32_t list = getPacketSource(i);
        if (list < 0 || uint32_t(list) >= m_packetListCount)
            return kPOutOfRange;
        copy->setPacketSource(i, list);
    }
    return kPOk;
}

// A checked cast: null for a null object or another type, which copyInto turns into its wrong-type
// result.
PRenderDataSource* asRenderDataSource(PObject* object)
{
    return object && object->isKindOf(&PTypes::RENDERDATASOURCE) ? static_cast<PRenderDataSource*>(object)
                                                                  : nullptr;
}
