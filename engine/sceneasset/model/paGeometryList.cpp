#include "engine/sceneasset/model/paGeometryList.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/model/CModel.h"

#include <new>
#include <string>

namespace {

// One row per render data source: its most elements over its streams, the
// bytes of a vertex over the distinct blocks its streams read, the render
// types joined by '+', and its index source's count and format.
void addDataSource(paGeometryList* list, PRenderDataSource* source)
{
    uint32_t vertices = 0;
    int32_t vertexSize = 0;
    std::string types;
    for (uint32_t s = 0; s < source->getStreamCount(); ++s) {
        PRenderStream* stream = source->getStream(s);
        if (!stream)
            continue;
        vertices = stream->getElementCount() > vertices ? stream->getElementCount() : vertices;
        bool sharedBlock = false;
        for (uint32_t before = 0; before < s && stream->getDataBlock(); ++before)
            sharedBlock = sharedBlock || (source->getStream(before) &&
                                          source->getStream(before)->getDataBlock() == stream->getDataBlock());
        if (!sharedBlock)
            vertexSize += int32_t(stream->getStride());
        if (PRenderType* type = stream->getRenderType()) {
            if (!types.empty())
                types += '+';
            types += type->name ? type->name : "";
        }
    }
    PRenderIndexSource* indices = source->getIndexSource();
    const PDataType* format = indices ? indices->getFormat() : nullptr;
    list->addSource(source->getId() ? source->getId() : "", int32_t(vertices), vertexSize,
                    indices ? int32_t(indices->getCount()) : 0, format ? int32_t(format->elementSize) : 0,
                    types.c_str(), format && format->name ? format->name : "");
}

// Pre-order: every drawn node with render instances, then the data sources
// of its stream instances.
void addDrawnNodes(paGeometryList* list, PNode* node)
{
    if (node->isKindOf(&PTypes::VISIBLERENDERNODE)) {
        auto* drawn = static_cast<PVisibleRenderNode*>(node);
        if (drawn->firstRenderInstance()) {
            list->addNode(node->getNickname() ? node->getNickname() : node->getId() ? node->getId() : "");
            for (PRenderInstance* at = drawn->firstRenderInstance(); at; at = at->getNextInNode()) {
                if (!at->isKindOf(&PTypes::RENDERSTREAMINSTANCE))
                    continue;
                auto* instance = static_cast<PRenderStreamInstance*>(at);
                for (uint32_t i = 0; i < instance->getSourceCount(); ++i)
                    if (PRenderDataSource* source = instance->getSource(i))
                        addDataSource(list, source);
            }
        }
    }
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        addDrawnNodes(list, child);
}

} // namespace

paGeometryList::paGeometryList(const char* name) : m_name(paString::fromCString(name)) {}

paGeometryList::~paGeometryList()
{
    clear();
}

void* paGeometryList::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "a geometry list");
}

void paGeometryList::operator delete(void* block)
{
    paFree(block);
}

paGeometryList* paGeometryList::build(CModel* model)
{
    if (!model || model->getState() < kAssetReady)
        return nullptr;
    // Named after the model's database; a model placed without one (it
    // failed) after its file.
    const CDatabase* asset = model->getDatabase();
    const PDatabase* database = asset ? asset->getDatabase() : nullptr;
    paGeometryList* list = new paGeometryList(database && database->getName() ? database->getName()
                                                                              : model->getShortName());
    if (PNode* root = model->getRoot())
        addDrawnNodes(list, root);
    return list;
}

void paGeometryList::destroy()
{
    delete this;
}

void paGeometryList::clear()
{
    for (paString& name : m_nodes)
        name.~paString();
    for (paGeometrySource& source : m_sources)
        source.~paGeometrySource();
    m_nodes.clear();
    m_sources.clear();
}

void paGeometryList::addNode(const char* name)
{
    paString* cell = m_nodes.pushBack();
    if (!cell)
        paFatal("geometry list \"%s\" cannot grow", m_name.c_str());
    new (cell) paString(paString::fromCString(name));
}

void paGeometryList::addSource(const char* name, int32_t vertexCount, int32_t vertexSize, int32_t indexCount,
                               int32_t indexSize, const char* vertexType, const char* indexType)
{
    if (m_nodes.getCount() == 0)
        paFatal("geometry list \"%s\": a source before any node", m_name.c_str());
    paGeometrySource* cell = m_sources.pushBack();
    if (!cell)
        paFatal("geometry list \"%s\" cannot grow", m_name.c_str());
    new (cell) paGeometrySource{m_nodes.getCount() - 1,
                                paString::fromCString(name),
                                vertexCount,
                                vertexSize,
                                indexCount,
                                indexSize,
                                paString::fromCString(vertexType),
                                paString::fromCString(indexType)};
}

int64_t paGeometryList::getTotalBytes() const
{
    int64_t total = 0;
    for (const paGeometrySource& source : m_sources)
        total += source.getBytes();
    return total;
}

int64_t paGeometryList::getTotalVertices() const
{
    int64_t total = 0;
    for (const paGeometrySource& source : m_sources)
        total += source.vertexCount;
    return total;
}

int64_t paGeometryList::getTotalIndices() const
{
    int64_t total = 0;
    for (const paGeometrySource& source : m_sources)
        total += source.indexCount;
    return total;
}
