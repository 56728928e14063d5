/*
 * Walks a loaded model's scene database and tallies the size of its geometry. A first pass makes
 * one record per registered render data source; a second makes one group per registered visible
 * render node and looks up, among those records, the sources the node draws, so the passes cannot
 * be swapped. The list owns both records and groups, while a group merely points at records, and
 * several groups may share one. Once built, the list can be sorted and read, and its user ends it
 * with destroy().
 */
#include "engine/sceneasset/model/paGeometryList.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/model/CModel.h"

#include <algorithm>
#include <new>
#include <string>
#include <strings.h>

namespace {

// Indexed by paGeometrySemantic, so the order must follow the enum. kSemanticOther has no name to
// match, which is why this array is one shorter than the abbreviations.
constexpr const char* kSemanticNames[kSemanticOther] = {"Vertex",  "Normal",  "ST",      "LightMapST",
                                                        "Color",   "Tangent", "Binormal"};
constexpr const char* kSemanticAbbreviations[kSemanticCount] = {"Pos", "Nor", "Uv",  "Luv",
                                                                "Col", "Tan", "Bin", "Oth"};

// The bytes of one element of the stream's own data type; 0 without a
// block or for an index outside its streams.
int32_t streamElementSize(const PRenderStream& stream)
{
    const PDataBlock* block = stream.getDataBlock();
    if (!block || stream.getSubStream() < 0 || uint32_t(stream.getSubStream()) >= block->getStreamCount())
        return 0;
    const PDataType* type = block->getStream(uint32_t(stream.getSubStream())).dataType;
    return type ? int32_t(type->elementSize) : 0;
}

void addDataSource(paGeometryList* list, const PRenderDataSource& source)
{
    // The source's address is the key by which addRenderNode later finds this record.
    paGeometryRecord* record = list->addRecord(source.getId() ? source.getId() : "", &source);
    bool counted = false;
    for (uint32_t s = 0; s < source.getStreamCount(); ++s) {
        const PRenderStream* stream = source.getStream(s);
        const PRenderType* type = stream ? stream->getRenderType() : nullptr;
        // A null stream, or one without a render type, is counted under kSemanticOther, so the
        // counts add up to the source's stream count.
        ++record->streamCounts[geometrySemanticOf(type ? type->name : nullptr)];
        if (!stream)
            continue;
        // The vertex size is the sum over the streams: elements of 12, 12 and 8 bytes give 32.
        record->vertexSize += streamElementSize(*stream);
        // The first stream with a data block and a non-zero element count sets the vertex count;
        // later streams do not change it. If there is no such stream it stays 0.
        if (!counted && stream->getDataBlock() && stream->getElementCount() != 0) {
            record->vertexCount = int32_t(stream->getElementCount());
            counted = true;
        }
    }
    if (const PRenderIndexSource* indices = source.getIndexSource()) {
        record->indexCount = int32_t(indices->getCount());
        const PDataType* format = indices->getFormat();
        const int32_t size = format ? int32_t(format->elementSize) : 0;
        // A missing format or a one-byte element is counted as 2 bytes, larger sizes as they are.
        // With 1000 vertices of 32 bytes and 3000 indices of 2, getBytes() gives 32000 + 6000 =
        // 38000. Without an index source both index figures stay 0.
        record->indexSize = size < 2 ? 2 : size;
    }
}

void addRenderNode(paGeometryList* list, const PVisibleRenderNode& node)
{
    // The nickname is preferred, then the id, then an empty name. The group is added before its
    // instances are looked at, so a node that draws nothing still gets one.
    paGeometryGroup* group =
        list->addGroup(node.getNickname() ? node.getNickname() : node.getId() ? node.getId() : "");
    // In record order: mark each record the node's instances draw.
    paGrowArray<const paGeometryRecord*> drawn;
    for (PRenderInstance* at = node.firstRenderInstance(); at; at = at->getNextInNode()) {
        // The kind test must come before the static_cast below, which checks nothing itself.
        if (!at->isKindOf(&PTypes::RENDERSTREAMINSTANCE))
            continue;
        const auto* instance = static_cast<const PRenderStreamInstance*>(at);
        // A source drawn by several instances of the node is taken once, and a source without a
        // record is passed over.
        for (uint32_t i = 0; i < instance->getSourceCount(); ++i)
            if (const paGeometryRecord* record = list->findRecord(instance->getSource(i)))
                if (std::find(drawn.begin(), drawn.end(), record) == drawn.end())
                    *drawn.pushBack() = record;
    }
    for (int32_t r = 0; r < list->getRecordCount(); ++r) {
        const paGeometryRecord* record = &list->getRecord(r);
        // getRecord() hands out const references, but the records were allocated non-const by
        // addRecord, so casting the const away is valid.
        if (std::find(drawn.begin(), drawn.end(), record) != drawn.end())
            *group->records.pushBack() = const_cast<paGeometryRecord*>(record);
    }
}

} // namespace

paGeometrySemantic geometrySemanticOf(const char* renderTypeName)
{
    // A null name never enters the loop and falls through to kSemanticOther. Otherwise the index
    // of the match is the enum value: "normal" matches entry 1, kSemanticNormal.
    for (int32_t s = 0; renderTypeName && s < kSemanticOther; ++s)
        if (strcasecmp(renderTypeName, kSemanticNames[s]) == 0)
            return paGeometrySemantic(s);
    return kSemanticOther;
}

paString geometryVertexTypeText(const int32_t (&streamCounts)[kSemanticCount])
{
    // Goes up from one stream to the highest count found and skips counts no semantic has. With
    // one position and three uv streams, 2 yields no names and the text is "1xPos 3xUv"; all zeros
    // give an empty text.
    int32_t most = 0;
    for (int32_t count : streamCounts)
        most = count > most ? count : most;
    std::string text;
    for (int32_t m = 1; m <= most; ++m) {
        std::string names;
        for (int32_t s = 0; s < kSemanticCount; ++s)
            if (streamCounts[s] == m)
                names += kSemanticAbbreviations[s];
        if (names.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += std::to_string(m) + "x" + names;
    }
    return paString::fromCString(text.c_str());
}

const char* geometryIndexTypeText(int32_t indexSize)
{
    // A record without an index source has size 0 and so also reads "Weird".
    return indexSize == 2 ? "16-bit" : indexSize == 4 ? "32-bit" : "Weird";
}

// Summed anew on each call, so sort() walks a group's records at every comparison.
int64_t paGeometryGroup::getBytes() const
{
    int64_t total = 0;
    for (const paGeometryRecord* record : records)
        total += record->getBytes();
    return total;
}

int64_t paGeometryGroup::getVertexCount() const
{
    int64_t total = 0;
    for (const paGeometryRecord* record : records)
        total += record->vertexCount;
    return total;
}

int64_t paGeometryGroup::getIndexCount() const
{
    int64_t total = 0;
    for (const paGeometryRecord* record : records)
        total += record->indexCount;
    return total;
}

paGeometryList::paGeometryList(const char* name) : m_name(paString::fromCString(name)) {}

paGeometryList::~paGeometryList()
{
    clear();
}

void* paGeometryList::operator new(size_t size)
{
    // Pairs with paFree in operator delete; the two must keep using the same allocator.
    return paAllocObject(size, nullptr, "a geometry list");
}

void paGeometryList::operator delete(void* block)
{
    paFree(block);
}

// Null means the model is absent or not ready yet, which callers can tell from an empty list. The
// caller owns the result.
paGeometryList* paGeometryList::build(CModel* model)
{
    if (!model || model->getState() < kAssetReady)
        return nullptr;
    const CDatabase* asset = model->getDatabase();
    const PDatabase* database = asset ? asset->getDatabase() : nullptr;
    if (database)
        return buildFromDatabase(*database);
    // A model placed without a database (it failed): an empty list.
    return new paGeometryList(model->getShortName());
}

paGeometryList* paGeometryList::buildFromDatabase(const PDatabase& database)
{
    paGeometryList* list = new paGeometryList(database.getName() ? database.getName() : "");
    PDatabase::ObjectIterator sources;
    for (PObject* at = sources.begin(&database, &PTypes::RENDERDATASOURCE); at; at = sources.next())
        if (at->isRegistered())
            addDataSource(list, *static_cast<const PRenderDataSource*>(at));
    // Starts only when all records exist; a source not yet recorded would be missing from its
    // node's group.
    PDatabase::ObjectIterator nodes;
    for (PObject* at = nodes.begin(&database, &PTypes::VISIBLERENDERNODE); at; at = nodes.next())
        if (at->isRegistered())
            addRenderNode(list, *static_cast<const PVisibleRenderNode*>(at));
    return list;
}

void paGeometryList::destroy()
{
    // Valid only for a list made with new, and the list must not be touched afterwards.
    delete this;
}

void paGeometryList::clear()
{
    // Objects were built by placement new in paAlloc blocks, so each needs its destructor called
    // before paFree. Records are freed through m_records alone, since groups may share them.
    for (paGeometryGroup* group : m_groups) {
        group->~paGeometryGroup();
        paFree(group);
    }
    for (paGeometryRecord* record : m_records) {
        record->~paGeometryRecord();
        paFree(record);
    }
    m_groups.clear();
    m_records.clear();
}

paGeometryRecord* paGeometryList::addRecord(const char* name, const void* source)
{
    paGeometryRecord** cell = m_records.pushBack();
    // Each record has a block of its own, so its address holds while m_records grows or is sorted.
    // The groups' pointers rely on that.
    void* block = paAlloc(int32_t(sizeof(paGeometryRecord)));
    if (!cell || !block)
        paFatal("geometry list \"%s\" cannot grow", m_name.c_str());
    // The initialisers follow the member order of paGeometryRecord. The empty braces zero the
    // stream counts, which addDataSource then increments.
    auto* record = new (block) paGeometryRecord{source, paString::fromCString(name ? name : ""), {}, 0, 0, 0, 0};
    *cell = record;
    return record;
}

paGeometryGroup* paGeometryList::addGroup(const char* name)
{
    paGeometryGroup** cell = m_groups.pushBack();
    void* block = paAlloc(int32_t(sizeof(paGeometryGroup)));
    if (!cell || !block)
        paFatal("geometry list \"%s\" cannot grow", m_name.c_str());
    auto* group = new (block) paGeometryGroup(paString::fromCString(name ? name : ""));
    *cell = group;
    return group;
}

paGeometryRecord* paGeometryList::findRecord(const void* source) const
{
    if (!source)
        return nullptr;
    for (paGeometryRecord* record : m_records)
        if (record->source == source)
            return record;
    return nullptr;
}

void paGeometryList::sort()
{
    // Stable, so equal sizes keep the order they were built in on every run.
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const paGeometryRecord* a, const paGeometryRecord* b) { return a->getBytes() > b->getBytes(); });
    // Only the list's pointers move: inside a group the records stay in the order they were added,
    // not by size.
    std::stable_sort(m_groups.begin(), m_groups.end(),
                     [](const paGeometryGroup* a, const paGeometryGroup* b) { return a->getBytes() > b->getBytes(); });
}

// Sums the records, not the groups: a source drawn by two nodes counts once here but in both
// groups, and one that no node draws still counts.
int64_t paGeometryList::getTotalBytes() const
{
    int64_t total = 0;
    for (const paGeometryRecord* record : m_records)
        total += record->getBytes();
    return total;
}

int64_t paGeometryList::getTotalVertices() const
{
    int64_t total = 0;
    for (const paGeometryRecord* record : m_records)
        total += record->vertexCount;
    return total;
}

int64_t paGeometryList::getTotalIndices() const
{
    int64_t total = 0;
    for (const paGeometryRecord* record : m_records)
        total += record->indexCount;
    return total;
}
