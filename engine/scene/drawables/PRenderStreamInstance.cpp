/*
 * Draws geometry whose vertex streams come from a list of render data sources. bindStreamsToShader
 * matches the sources' streams to the shader group's definitions and records each choice as an
 * origin, a pair of source and stream index; prepare turns origins into linked streams, and
 * unprepare drops the links but keeps the origins. So the order is sources, shader instance,
 * binding, prepare, draw. Draw takes indices or primitive from the index holder, a separate link.
 * The multi variant shares all this but accepts sources of differing vertex counts and draws
 * through other calls of the render interface.
 */
#include "engine/scene/drawables/PRenderStreamInstance.h"

#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"

namespace {

// The attribute ids of RENDERSTREAMINSTANCE (sourceCount, indices),
// RENDERINSTANCESOURCE (source) and RENDERINSTANCESTREAM (sourceID,
// streamID).
uint32_t streamInstanceAttribute(int32_t index) { return PTypes::RENDERSTREAMINSTANCE.attributeId(index); }
uint32_t instanceSourceAttribute() { return PTypes::RENDERINSTANCESOURCE.attributeId(0); }
uint32_t instanceStreamAttribute(int32_t index) { return PTypes::RENDERINSTANCESTREAM.attributeId(index); }

void skipStreamInstanceElement(PFileFormat& file)
{
    file.nextElement(true);
    file.nextElement(true);
}

// One stream that a shader input may read.
struct StreamCandidate {
    // Index of the source in the instance's list; together with the next field it becomes the
    // origin of a slot.
    int32_t source;
    int32_t stream;
    const PRenderType* renderType;
    // The number of the last stream definition that took this candidate, or -1 while it is free.
    // Being lower than any definition, -1 makes free candidates win.
    int32_t chosenBy;
};

// The candidate of the type chosen least recently (not yet chosen first,
// then the earliest choice; list order among equals); -1 for none.
int32_t leastChosen(const StreamCandidate* candidates, int32_t count, const PRenderType* renderType)
{
    // The strict comparison keeps the earlier entry among equals. For candidates of one type with
    // marks 0, -1, -1 the result is index 1; with marks 2, 1 it is also index 1.
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i)
        if (candidates[i].renderType == renderType && (best < 0 || candidates[i].chosenBy < candidates[best].chosenBy))
            best = i;
    return best;
}

// The element count of the first stream's block, -1 without a stream.
int64_t firstStreamVertexCount(const PRenderDataSource* source)
{
    // The result is 64 bits wide so that -1 stays apart from each possible 32-bit count.
    const PRenderStream* stream = source ? source->firstStream() : nullptr;
    return stream ? int64_t(stream->getElementCount()) : -1;
}

} // namespace

const PElementType* PRenderStreamInstance::staticType() { return &PTypes::RENDERSTREAMINSTANCE; }
const PElementType* PRenderStreamInstance::getType() const { return &PTypes::RENDERSTREAMINSTANCE; }

PObject* PRenderStreamInstance::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PRenderStreamInstance>(pool, database, id);
}

PRenderStreamInstance::PRenderStreamInstance(PDatabase* database, const char* id) : PRenderInstance(database, id)
{
    // -1 means that no origin is chosen. Zeros would name the first stream of the first source.
    for (Origin& origin : m_origins)
        origin = Origin{-1, -1};
}

PRenderStreamInstance::~PRenderStreamInstance()
{
    // The links refer to slots inside the array, so they must be cancelled before the array is
    // freed.
    releaseSourceLinks(0);
    sceneFree(m_sources);
    m_sources = nullptr;
    m_sourceCount = 0;
}

void PRenderStreamInstance::releaseSourceLinks(uint32_t from)
{
    for (uint32_t i = from; i < m_sourceCount; ++i) {
        PTypedLink<PRenderDataSource> link(&sources()[i]);
        cancelLinks(this, link);
    }
    // Starting from 0 means giving up everything, so the index holder goes too; a partial release
    // leaves it linked.
    if (from == 0) {
        PTypedLink<PRenderDataSource> holder(&m_indexHolder);
        cancelLinks(this, holder);
    }
}

void PRenderStreamInstance::releaseUserData()
{
    PRenderInstance::releaseUserData();
    // Links go, but the source array and its count stay until the destructor.
    releaseSourceLinks(0);
}

PRenderDataSource* PRenderStreamInstance::getSource(uint32_t index) const
{
    return index < m_sourceCount ? sources()[index] : nullptr;
}

PResult PRenderStreamInstance::setOrigin(uint32_t slot, Origin origin)
{
    // The limit is the seven slots and not the current slot count, so origins can be set before a
    // shader instance. The pair itself is checked later, in prepare, which uses it if the slot has
    // no stream by then.
    if (slot >= kMaxStreamSlots)
        return kPOutOfRange;
    m_origins[slot] = origin;
    return kPOk;
}

// ------------------------------------------------------------------ sources

PResult PRenderStreamInstance::setStreamCount(uint32_t count, bool releaseDropped)
{
    const uint32_t old = m_sourceCount;
    if (count > old) {
        PRenderDataSource** fresh = nullptr;
        // A single source lives in m_inPlaceSource and needs no memory; an array is made from two
        // sources on. Going from 0 to 1 just raises the count.
        if (count > 1) {
            fresh = static_cast<PRenderDataSource**>(sceneAlloc(int64_t(count) * int64_t(sizeof(PRenderDataSource*))));
            // Nothing has been changed yet, so the instance stays usable with its old sources.
            if (!fresh)
                return kPOutOfMemory;
            // Slots past the old count must read as having no source until one is set.
            for (uint32_t i = 0; i < count; ++i)
                fresh[i] = nullptr;
            // The links move, and the requests still waiting to set them
            // follow them to their new place.
            for (uint32_t i = 0; i < old; ++i) {
                PTypedLink<PRenderDataSource> from(&sources()[i]);
                PTypedLink<PRenderDataSource> to(&fresh[i]);
                moveLink(this, from, to);
            }
            // Freed after the move, since the old slots are read while the links are transferred.
            sceneFree(m_sources);
            m_sources = fresh;
        }
        m_sourceCount = count;
        return kPOk;
    }
    // With releaseDropped just the tail goes: from 4 to 2, sources 2 and 3 are unlinked. Without
    // it every source is unlinked, the ones below the new count included.
    for (uint32_t i = releaseDropped ? count : 0; i < old; ++i) {
        PTypedLink<PRenderDataSource> link(&sources()[i]);
        cancelLinks(this, link);
    }
    // Falling below two gives up the array. From 3 to 1 the first link moves into the in-place
    // slot; to 0 nothing is moved. From 3 to 2 the array stays, with room to spare.
    if (count < 2 && old > 1) {
        PTypedLink<PRenderDataSource> from(&m_sources[0]);
        PTypedLink<PRenderDataSource> to(&m_inPlaceSource);
        if (count == 1)
            moveLink(this, from, to);
        sceneFree(m_sources);
        m_sources = nullptr;
    }
    m_sourceCount = count;
    return kPOk;
}

PResult PRenderStreamInstance::storeSource(uint32_t index, PRenderDataSource* source, PCloneContext* context)
{
    // An origin counts streams within the old source, so it means nothing for the new one. Every
    // slot that took its stream from this index is reset. The caller must have checked the index.
    for (uint32_t slot = 0; slot < kMaxStreamSlots; ++slot) {
        if (m_origins[slot].source != int32_t(index))
            continue;
        m_origins[slot] = Origin{-1, -1};
        // Origins exist for all seven slots, but setStream refuses those past the slot count.
        if (slot < getStreamSlotCount())
            setStream(slot, nullptr);
    }
    PTypedLink<PRenderDataSource> link(&sources()[index]);
    return linkThrough(this, link, source, context);
}

PResult PRenderStreamInstance::setSource(uint32_t index, PRenderDataSource* source, PCloneContext* context)
{
    if (index >= m_sourceCount)
        return kPOutOfRange;
    // Clearing a source with null cannot create a conflict, so it needs no checks.
    if (source) {
        const int64_t vertices = firstStreamVertexCount(source);
        for (uint32_t i = 0; i < m_sourceCount; ++i) {
            const PRenderDataSource* other = sources()[i];
            if (i == index || !other)
                continue;
            const int64_t others = firstStreamVertexCount(other);
            // Sources drawn together are read with one vertex count, so 100 against 80 is refused.
            // A source without streams reports -1 and fits any count.
            if (!source->hasPackets() && vertices >= 0 && others >= 0 && vertices != others)
                return kPInvalid;
            // A source with packets has to be the only one: it can neither join others nor be
            // joined.
            if (source->hasPackets() || other->hasPackets())
                return kPInvalid;
        }
    }
    return storeSource(index, source, context);
}

PResult PRenderStreamInstance::addStream(PRenderDataSource* source, PCloneContext* context)
{
    const uint32_t old = m_sourceCount;
    // The slot must exist before setSource, which checks the index against the count.
    if (const PResult result = setStreamCount(old + 1, true))
        return result;
    const PResult result = setSource(old, source, context);
    // Takes the new slot away again, so a refused source leaves the count as it was.
    if (result != kPOk)
        setStreamCount(old, true);
    return result;
}

PResult PRenderStreamInstance::setIndexHolder(PRenderDataSource* holder, PCloneContext* context)
{
    PTypedLink<PRenderDataSource> link(&m_indexHolder);
    // The holder need not be one of the sources, and it is not checked against them.
    return linkThrough(this, link, holder, context);
}

// ------------------------------------------------------------------ binding

PResult PRenderStreamInstance::setShaderInstance(PShaderInstance* shaderInstance, bool rebind)
{
    // Read before binding, which replaces the shader instance that the group is found through.
    const PShaderGroup* old = getShaderGroup();
    if (const PResult result = bindShaderInstance(shaderInstance))
        return result;
    // With the same group the stream definitions are the same, so the origins chosen earlier still
    // hold.
    if (!rebind || getShaderGroup() == old)
        return kPOk;
    const PResult bound = bindStreamsToShader(true);
    // Needed between the two steps: prepare does nothing while the instance counts as prepared,
    // and it lets a stream already linked win over the new origin.
    unprepare();
    const PResult prepared = prepare();
    // Preparation is tried even after a failed binding, but the binding's error is the one
    // reported.
    return bound != kPOk ? bound : prepared;
}

PResult PRenderStreamInstance::bindStreamsToShader(bool strict)
{
    const PShaderGroup* group = getShaderGroup();
    if (!getShaderInstance() || !group)
        return kPNotInitialised;
    // Counted first to size the candidate list. Sources with packets are left out here and in the
    // filling loop below; the two tests must agree, or the list would overflow.
    int32_t total = 0;
    for (uint32_t s = 0; s < m_sourceCount; ++s)
        if (const PRenderDataSource* source = sources()[s])
            if (!source->hasPackets())
                total += int32_t(source->getStreamCount());
    if (m_sourceCount == 0 || total == 0)
        return kPInsufficientData;
    const int32_t definitions = group->getStreamDefinitionCount();
    // The definition number is used as an index into m_origins, which has seven entries.
    if (definitions < 0 || uint32_t(definitions) > kMaxStreamSlots)
        return kPOutOfRange;
    auto* candidates = static_cast<StreamCandidate*>(sceneAlloc(int64_t(total) * int64_t(sizeof(StreamCandidate))));
    int32_t count = 0;
    for (uint32_t s = 0; candidates && s < m_sourceCount; ++s) {
        const PRenderDataSource* source = sources()[s];
        if (!source || source->hasPackets())
            continue;
        for (uint32_t k = 0; k < source->getStreamCount(); ++k) {
            const PRenderStream* stream = source->getStream(k);
            // A missing stream still gets an entry with the null type, so stream indices keep
            // their place.
            candidates[count++] = StreamCandidate{int32_t(s), int32_t(k),
                                                  stream ? stream->getRenderType() : PRenderType::nullType(), -1};
        }
    }
    const PRenderType* vertex = PRenderType::find("Vertex");
    const PRenderType* screenVertex = PRenderType::find("ScreenVertex");
    PResult result = kPOk;
    // Each definition takes the least recently used stream of its type, so streams are shared in
    // turn. With two streams A and B of one type, four definitions get A, B, A, B.
    for (int32_t j = 0; j < definitions; ++j) {
        const PRenderType* wanted = group->getStreamDefinition(j).renderType;
        int32_t at = leastChosen(candidates, count, wanted);
        // Vertex and ScreenVertex can stand in for each other, but just when no stream has the
        // exact type. Types are compared by pointer.
        if (at < 0 && wanted && wanted == screenVertex)
            at = leastChosen(candidates, count, vertex);
        else if (at < 0 && wanted && wanted == vertex)
            at = leastChosen(candidates, count, screenVertex);
        // A strict call gives up at the first definition without a stream, keeping the origins
        // already written for earlier ones. Otherwise the slot's previous origin is left alone.
        if (at < 0) {
            if (strict) {
                result = kPInsufficientInformation;
                break;
            }
            continue;
        }
        candidates[at].chosenBy = j;
        // Only the origin is recorded; the stream is linked by the next prepare.
        m_origins[j] = Origin{candidates[at].source, candidates[at].stream};
    }
    sceneFree(candidates);
    return result;
}

PResult PRenderStreamInstance::prepare()
{
    if (isPrepared())
        return kPOk;
    for (uint32_t i = 0; i < getStreamSlotCount(); ++i) {
        // A stream that is already linked takes precedence, and its origin is worked out from it:
        // the owner is looked up among the sources, then the stream within the owner. This lets a
        // later unprepare and prepare find the same stream again. If the owner is not a source,
        // the old origin stays.
        if (PRenderStream* stream = getStream(i)) {
            const PRenderDataSource* owner = asRenderDataSource(stream->getOwner());
            for (uint32_t s = 0; owner && s < m_sourceCount; ++s) {
                if (sources()[s] != owner)
                    continue;
                for (uint32_t k = 0; k < owner->getStreamCount(); ++k)
                    if (owner->getStream(k) == stream)
                        m_origins[i] = Origin{int32_t(s), int32_t(k)};
                break;
            }
            continue;
        }
        const Origin origin = m_origins[i];
        const PRenderDataSource* source =
            origin.source >= 0 && uint32_t(origin.source) < m_sourceCount ? sources()[origin.source] : nullptr;
        // No usable source is no failure: the slot is left empty and preparation goes on.
        if (!source) {
            setStream(i, nullptr);
            continue;
        }
        // Origin {1, 2} means the third stream of the second source.
        PRenderStream* chosen = origin.stream >= 0 ? source->getStream(uint32_t(origin.stream)) : nullptr;
        // The source is there but lacks the stream. Slots before this one stay linked, and the
        // prepared flag stays off, so prepare can be tried again.
        if (!chosen)
            return kPInsufficientData;
        setStream(i, chosen);
    }
    setPrepared(true);
    return kPOk;
}

void PRenderStreamInstance::unprepare()
{
    if (!isPrepared())
        return;
    // The origins are kept, and from them the next prepare links the streams again.
    setPrepared(false);
    for (uint32_t i = 0; i < getStreamSlotCount(); ++i)
        setStream(i, nullptr);
}

// Nothing is waited for here, whatever the interface.
bool PRenderStreamInstance::isReady(PRenderInterface*) { return true; }

bool PRenderStreamInstance::bindIndexSource(PRenderInterface* renderInterface)
{
    PRenderIndexSource* indices = m_indexHolder ? m_indexHolder->getIndexSource() : nullptr;
    // An empty index list counts as no index source and is not passed on.
    if (!indices || indices->getCount() == 0)
        return false;
    return renderInterface->drawIndexSource(indices, false);
}

uint32_t PRenderStreamInstance::getVertexCount() const
{
    // Takes the first linked stream whose type has no flags and whose block is not empty. If slot
    // 0 has a flagged type with 4 elements and slot 1 an unflagged one with 100, the result is
    // 100. Before prepare has filled the slots this is usually 0.
    for (uint32_t i = 0; i < getStreamSlotCount(); ++i) {
        const PRenderStream* stream = getStream(i);
        if (!stream || !stream->getDataBlock())
            continue;
        const PRenderType* type = stream->getRenderType();
        if (type && type->flags == 0 && stream->getElementCount() != 0)
            return stream->getElementCount();
    }
    return 0;
}

bool PRenderStreamInstance::draw(PRenderInterface* renderInterface)
{
    const uint32_t vertices = getVertexCount();
    // True stands for nothing to draw; drawPrimitives would report false as an error.
    if (!m_indexHolder)
        return true;
    // An index source takes precedence over the holder's primitive, and its draw decides itself
    // between indices and plain arrays.
    if (PRenderIndexSource* indices = m_indexHolder->getIndexSource())
        return indices->draw(renderInterface, vertices);
    if (m_indexHolder->getPrimitive() != PPrimitive::kNone)
        return renderInterface->drawArrays(m_indexHolder->getPrimitive(), 0, vertices);
    return true;
}

// ------------------------------------------------------------------ files

PResult PRenderStreamInstance::load(PFileFormat& file) { return loadStreamInstance(file); }

PResult PRenderStreamInstance::loadStreamInstance(PFileFormat& file)
{
    int32_t count = 0;
    // The count decides how much memory is allocated, so it is held against the bytes left: each
    // source needs an element of its own in the file, and a larger count cannot be genuine.
    if (!file.getAttribute(streamInstanceAttribute(0), &count) || count < 0 || int64_t(count) > file.bytesLeft())
        return kPCorrupt;
    // The slots must exist before links are requested, because a request refers to the place it
    // will fill.
    if (const PResult result = setStreamCount(uint32_t(count), true))
        return result;
    const char* text = nullptr;
    // The attribute is optional, as saving leaves it out when no holder is set.
    if (file.getStringAttribute(streamInstanceAttribute(1), &text)) {
        PTypedLink<PRenderDataSource> holder(&m_indexHolder);
        if (const PResult result = requestLink(this, text, holder))
            return result;
    }
    if (const PResult result = loadInstancePart(file))
        return result;
    // Exactly as many source elements as the count must follow. The links are requested directly
    // and not through setSource, whose checks need sources that are already there.
    for (uint32_t i = 0; i < m_sourceCount; ++i) {
        if (file.currentType() != &PTypes::RENDERINSTANCESOURCE ||
            !file.getStringAttribute(instanceSourceAttribute(), &text))
            return kPCorrupt;
        PTypedLink<PRenderDataSource> link(&sources()[i]);
        if (const PResult result = requestLink(this, text, link))
            return result;
        skipStreamInstanceElement(file);
    }
    // One element for each slot of the instance part. A missing attribute leaves that half of the
    // origin unchanged; the ranges are tested in prepare.
    for (uint32_t i = 0; i < getStreamSlotCount(); ++i) {
        if (file.currentType() != &PTypes::RENDERINSTANCESTREAM)
            return kPCorrupt;
        file.getAttribute(instanceStreamAttribute(0), &m_origins[i].source);
        file.getAttribute(instanceStreamAttribute(1), &m_origins[i].stream);
        skipStreamInstanceElement(file);
    }
    return kPOk;
}

PResult PRenderStreamInstance::save(PFileFormat& file) { return saveStreamInstance(file); }

PResult PRenderStreamInstance::saveStreamInstance(PFileFormat& file)
{
    PResult result = file.writeAttribute(streamInstanceAttribute(0), kPValueInt, &m_sourceCount);
    // A holder still waiting for its link is written as its text.
    PTypedLink<PRenderDataSource> holder(&m_indexHolder);
    if (result == kPOk && linkIsSet(holder))
        result = file.writeLinkAttribute(streamInstanceAttribute(1), kPValueLink, holder);
    if (result == kPOk)
        result = saveInstancePart(file);
    // An empty source still gets its element, since loading expects one for each index up to the
    // count.
    for (uint32_t i = 0; i < m_sourceCount && result == kPOk; ++i) {
        PTypedLink<PRenderDataSource> link(&sources()[i]);
        result = file.beginElement(&PTypes::RENDERINSTANCESOURCE);
        if (result == kPOk)
            result = file.writeLinkAttribute(instanceSourceAttribute(), kPValueLink, link);
        if (result == kPOk)
            result = file.closeElement();
    }
    // Origins are written and not derived from the linked streams, so prepare should have run if
    // streams were set by hand.
    for (uint32_t i = 0; i < getStreamSlotCount() && result == kPOk; ++i) {
        result = file.beginElement(&PTypes::RENDERINSTANCESTREAM);
        if (result == kPOk)
            result = file.writeAttribute(instanceStreamAttribute(0), kPValueInt, &m_origins[i].source);
        if (result == kPOk)
            result = file.writeAttribute(instanceStreamAttribute(1), kPValueInt, &m_origins[i].stream);
        if (result == kPOk)
            result = file.closeElement();
    }
    return result;
}

PResult PRenderStreamInstance::copyInto(PObject* target, PCloneContext* context)
{
    PRenderStreamInstance* copy = asRenderStreamInstance(target);
    // Tested before anything is written, so a target of another kind is left untouched.
    if (!copy)
        return kPWrongType;
    return copyStreamInstance(*copy, context);
}

PResult PRenderStreamInstance::copyStreamInstance(PRenderStreamInstance& copy, PCloneContext* context)
{
    // The order matters: this step binds the shader instance and so sets the copy's slot count,
    // which the loop over the origins reads.
    if (const PResult result = copyInstancePart(copy, context))
        return result;
    if (const PResult result = copy.setIndexHolder(m_indexHolder, context))
        return result;
    if (const PResult result = copy.setStreamCount(m_sourceCount, true))
        return result;
    // setSource is virtual, so the copy applies the rules of its own kind. In the base kind each
    // source is checked against those already copied.
    for (uint32_t i = 0; i < m_sourceCount; ++i)
        if (const PResult result = copy.setSource(i, sources()[i], context))
            return result;
    // Comes last because storing a source resets the origins that refer to it. An unset origin,
    // with source -1, passes the test and is copied as unset. The streams are linked by the copy's
    // own prepare.
    for (uint32_t j = 0; j < kMaxStreamSlots; ++j)
        if (j < copy.getStreamSlotCount() && m_origins[j].source < int32_t(copy.m_sourceCount))
            copy.m_origins[j] = m_origins[j];
    return kPOk;
}

PRenderStreamInstance* asRenderStreamInstance(PObject* object)
{
    return object && object->isKindOf(&PTypes::RENDERSTREAMINSTANCE) ? static_cast<PRenderStreamInstance*>(object)
                                                                      : nullptr;
}

// ------------------------------------------------------------------ multi

const PElementType* PRenderStreamMultiInstance::staticType() { return &PTypes::RENDERSTREAMMULTIINSTANCE; }
const PElementType* PRenderStreamMultiInstance::getType() const { return &PTypes::RENDERSTREAMMULTIINSTANCE; }

PObject* PRenderStreamMultiInstance::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PRenderStreamMultiInstance>(pool, database, id);
}

PRenderStreamMultiInstance::PRenderStreamMultiInstance(PDatabase* database, const char* id)
    : PRenderStreamInstance(database, id)
{
}

PResult PRenderStreamMultiInstance::setSource(uint32_t index, PRenderDataSource* source, PCloneContext* context)
{
    if (index >= getSourceCount())
        return kPOutOfRange;
    // Vertex counts are not compared here, unlike in the base, so the sources may differ in
    // length. Packets are refused even for a lone source. addStream comes through this override
    // too.
    if (source && source->hasPackets())
        return kPInvalid;
    return storeSource(index, source, context);
}

bool PRenderStreamMultiInstance::draw(PRenderInterface* renderInterface)
{
    PRenderDataSource* holder = getIndexHolder();
    // The index count is not looked at here, so an empty index source is passed to the interface
    // as well.
    if (holder && holder->getIndexSource())
        return renderInterface->drawIndexSourceAlways(holder->getIndexSource());
    if (holder && holder->getPrimitive() != PPrimitive::kNone)
        return renderInterface->drawSequential(holder->getPrimitive(), 0, getVertexCount());
    // Reached without a holder, or with one that has neither indices nor a primitive; the base
    // then draws nothing and answers true.
    return PRenderStreamInstance::draw(renderInterface);
}

PResult PRenderStreamMultiInstance::load(PFileFormat& file)
{
    int32_t count = 0;
    // Read before loadStreamInstance, which moves the file on to the child elements.
    if (!file.getAttribute(PTypes::RENDERSTREAMMULTIINSTANCE.attributeId(0), &count))
        return kPCorrupt;
    m_instanceCount = uint32_t(count);
    return loadStreamInstance(file);
}

PResult PRenderStreamMultiInstance::save(PFileFormat& file)
{
    const PResult result =
        file.writeAttribute(PTypes::RENDERSTREAMMULTIINSTANCE.attributeId(0), kPValueInt, &m_instanceCount);
    // The count goes first, while the file is still at this element's attributes.
    return result != kPOk ? result : saveStreamInstance(file);
}

PResult PRenderStreamMultiInstance::copyInto(PObject* target, PCloneContext* context)
{
    // A plain stream instance is refused even though it could take the shared part, since it has
    // no place for the instance count.
    auto* copy = target && target->isKindOf(&PTypes::RENDERSTREAMMULTIINSTANCE)
                     ? static_cast<PRenderStreamMultiInstance*>(target)
                     : nullptr;
    if (!copy)
        return kPWrongType;
    if (const PResult result = copyStreamInstance(*copy, context))
        return result;
    copy->m_instanceCount = m_instanceCount;
    return kPOk;
}

// ------------------------------------------------------------------ database

PRenderStreamInstance* PDatabase::createRenderStreamInstance(const char* id, PResult* result)
{
    return static_cast<PRenderStreamInstance*>(createAndAdd(&PTypes::RENDERSTREAMINSTANCE, id, result));
}
