/*
 * Keeps an indexed table of render data sources that it owns, saves, loads and clones them along
 * with itself, and finds the set a visible node draws from. Changes of size go through
 * setSegmentCount, so load and copyInto size the table first and then fill it index by index
 * through setSegment, which claims each source with takeOwner. The lookup goes the other way: from
 * the node's stream instances to their sources, and from a source through getOwner back to the
 * set.
 */
#include "engine/scene/drawables/PSegmentSet.h"

#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"

#include <cstring>

const PElementType* PSegmentSet::staticType() { return &PTypes::SEGMENTSET; }
const PElementType* PSegmentSet::getType() const { return &PTypes::SEGMENTSET; }

PObject* PSegmentSet::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PSegmentSet>(pool, database, id);
}

PSegmentSet::PSegmentSet(PDatabase* database, const char* id) : PObject(database, id) {}

// A count of zero keeps nothing, so each segment still in the table is deleted and the allocated
// table is freed.
PSegmentSet::~PSegmentSet() { setSegmentCount(0); }

// Null means either an empty index or one past the count.
PRenderDataSource* PSegmentSet::getSegment(uint32_t index) const
{
    return index < m_segmentCount ? table()[index] : nullptr;
}

// Moves the kept pointers to new storage and deletes the others. Going from 3 to 1 allocates
// nothing: segment 0 moves to the in-place pointer, and segments 1 and 2 are deleted. A failed
// allocation returns before anything has changed.
PResult PSegmentSet::setSegmentCount(uint32_t count)
{
    PRenderDataSource** fresh = nullptr;
    if (count >= 2) {
        fresh = static_cast<PRenderDataSource**>(sceneAlloc(int64_t(count) * int64_t(sizeof(PRenderDataSource*))));
        if (!fresh)
            return kPOutOfMemory;
        // When the table grows, the move below writes only the old indexes; the new ones must
        // already read as empty.
        std::memset(fresh, 0, size_t(count) * sizeof(PRenderDataSource*));
    }
    PRenderDataSource* inPlace = nullptr;
    PRenderDataSource** into = fresh ? fresh : &inPlace;
    const uint32_t kept = count < m_segmentCount ? count : m_segmentCount;
    for (uint32_t i = 0; i < kept; ++i) {
        into[i] = table()[i];
        table()[i] = nullptr;
    }
    // The set owns its segments: those dropped go with it.
    for (uint32_t i = kept; i < m_segmentCount; ++i)
        if (PRenderDataSource* source = table()[i]) {
            // Cleared before the delete, so a forgetSegment call made during destruction finds no
            // entry for this source.
            table()[i] = nullptr;
            delete source;
        }
    // The members change only now, because the loops above still needed table() and the count to
    // describe the old storage.
    sceneFree(m_segments);
    m_segments = fresh;
    m_inPlaceSegment = inPlace;
    m_segmentCount = count;
    return kPOk;
}

PResult PSegmentSet::setSegment(uint32_t index, PRenderDataSource* source)
{
    if (index >= m_segmentCount)
        return kPOutOfRange;
    if (source) {
        // A source with an owner is refused even if that owner is this set; otherwise one source
        // could fill two indexes and be deleted twice. The table is written only after takeOwner
        // succeeds, so a refusal leaves the old entry.
        if (source->getOwner())
            return kPInvalid;
        if (const PResult refused = source->takeOwner(this))
            return refused;
    }
    table()[index] = source;
    return kPOk;
}

// Empties the entry without deleting the source, and the other segments keep their indexes. A
// source destroyed by other means must be taken out first, or setSegmentCount would later delete a
// dangling pointer.
void PSegmentSet::forgetSegment(const PRenderDataSource* source)
{
    for (uint32_t i = 0; i < m_segmentCount; ++i)
        if (table()[i] == source)
            table()[i] = nullptr;
}

PResult PSegmentSet::load(PFileFormat& file)
{
    int32_t count = 0;
    // Bounding the count by the bytes left stops a corrupt file from forcing a huge allocation: a
    // count of 1000 with 200 bytes left fails here.
    if (!file.getAttribute(PTypes::SEGMENTSET.attributeId(0), &count) || count < 0 ||
        int64_t(count) > file.bytesLeft())
        return kPCorrupt;
    if (const PResult result = setSegmentCount(uint32_t(count)))
        return result;
    if (const PResult result = PObject::load(file))
        return result;
    for (uint32_t i = 0; i < m_segmentCount; ++i) {
        // The type is checked before the element is read, so a foreign element creates no object.
        const PElementType* type = file.currentType();
        if (!type || !type->isKindOf(&PTypes::RENDERDATASOURCE))
            return kPCorrupt;
        PObject* object = nullptr;
        if (const PResult result = getDatabase()->readElement(file, &object))
            return result;
        if (const PResult result = setSegment(i, asRenderDataSource(object)))
            return result;
        file.nextElement(true);
    }
    return kPOk;
}

PResult PSegmentSet::save(PFileFormat& file)
{
    // The count of the segments written, so that the file loads: a load
    // wants exactly that many.
    uint32_t written = 0;
    for (uint32_t i = 0; i < m_segmentCount; ++i)
        written += table()[i] && !table()[i]->isTransient() ? 1 : 0;
    PResult result = file.writeAttribute(PTypes::SEGMENTSET.attributeId(0), kPValueInt, &written);
    if (result == kPOk)
        result = PObject::save(file);
    // Must skip exactly what the count above skipped. Empty indexes are not kept: a table of A,
    // null, B is written with count 2 and loads as A, B.
    for (uint32_t i = 0; i < m_segmentCount && result == kPOk; ++i) {
        PRenderDataSource* source = table()[i];
        if (!source || source->isTransient())
            continue;
        result = file.beginElement(source->getElementType());
        if (result == kPOk)
            result = source->save(file);
        if (result == kPOk)
            result = file.endElement(source->getElementType());
    }
    return result;
}

// Unlike a save, a copy keeps the indexes, gaps included. A context is required as soon as one
// segment is present.
PResult PSegmentSet::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    PSegmentSet* copy = asSegmentSet(target);
    if (!copy)
        return kPWrongType;
    if (const PResult result = copy->setSegmentCount(m_segmentCount))
        return result;
    for (uint32_t i = 0; i < m_segmentCount; ++i) {
        PRenderDataSource* source = table()[i];
        if (!source)
            continue;
        PResult ignored = kPOk;
        PRenderDataSource* clone = asRenderDataSource(context->findClone(source, copy->getDatabase(), &ignored));
        // A clone that cannot be a segment here leaves the index empty.
        if (clone)
            copy->setSegment(i, clone);
    }
    return kPOk;
}

PSegmentSet* asSegmentSet(PObject* object)
{
    return object && object->isKindOf(&PTypes::SEGMENTSET) ? static_cast<PSegmentSet*>(object) : nullptr;
}

// ------------------------------------------------------------------ lookup

namespace {

// Whether some render stream instance of the node has the source.
bool nodeHasSource(const PVisibleRenderNode* node, const PRenderDataSource* source)
{
    for (PRenderInstance* at = node->firstRenderInstance(); at; at = at->getNextInNode())
        if (const PRenderStreamInstance* instance = asRenderStreamInstance(at))
            for (uint32_t s = 0; s < instance->getSourceCount(); ++s)
                if (instance->getSource(s) == source)
                    return true;
    return false;
}

// The match goes both ways: each segment present must feed some stream instance of the node, and
// each stream instance must have a source owned by the set. With segments A and B, instances using
// A and B match; one more instance using only a source from elsewhere makes it fail.
bool setMatchesNode(const PSegmentSet* set, const PVisibleRenderNode* node, const PRenderType* renderType)
{
    for (uint32_t i = 0; i < set->getSegmentCount(); ++i) {
        const PRenderDataSource* segment = set->getSegment(i);
        // A stream index at or past the stream count means not found. With a render type given, an
        // empty index also fails the set; without one, empty indexes are passed over.
        if (renderType && (!segment || segment->findStreamByRenderType(renderType, 0) >= segment->getStreamCount()))
            return false;
        if (segment && !nodeHasSource(node, segment))
            return false;
    }
    for (PRenderInstance* at = node->firstRenderInstance(); at; at = at->getNextInNode()) {
        const PRenderStreamInstance* instance = asRenderStreamInstance(at);
        if (!instance)
            continue;
        bool found = false;
        for (uint32_t s = 0; s < instance->getSourceCount() && !found; ++s) {
            const PRenderDataSource* source = instance->getSource(s);
            found = source && source->getOwner() == set;
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// Returns the first matching set, or null when the node is not a visible render node or no set
// matches. Since a match needs a source in every stream instance, the source order of the first
// stream instance decides between several matching sets.
PSegmentSet* findSegmentSetForRenderType(PNode* node, const PRenderType* renderType)
{
    const PVisibleRenderNode* renderNode = asVisibleRenderNode(node);
    if (!renderNode)
        return nullptr;
    for (PRenderInstance* at = renderNode->firstRenderInstance(); at; at = at->getNextInNode()) {
        const PRenderStreamInstance* instance = asRenderStreamInstance(at);
        if (!instance)
            continue;
        for (uint32_t s = 0; s < instance->getSourceCount(); ++s) {
            const PRenderDataSource* source = instance->getSource(s);
            PSegmentSet* set = source ? asSegmentSet(source->getOwner()) : nullptr;
            if (set && setMatchesNode(set, renderNode, renderType))
                return set;
        }
    }
    return nullptr;
}
