/*
 * Keeps a named list of geometry sources grouped by node and adds up their sizes. addSource files
 * a source under the node added last, so a node has to come first. build makes a separate heap
 * copy of a model's list, which its holder ends with destroy.
 */
#include "engine/asset/scene/paGeometryList.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/asset/scene/CModel.h"

#include <new>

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
    // A model in a state below kAssetReady gives null, just as no model does.
    if (!model || model->getState() < kAssetReady)
        return nullptr;
    const paGeometryList& scene = model->getSceneGeometry();
    paGeometryList* list = new paGeometryList(scene.getName().c_str());
    list->copyFrom(scene);
    return list;
}

// Only for a list made with new, such as build's; a list held as a member, like a model's, must
// not come here.
void paGeometryList::destroy()
{
    delete this;
}

void paGeometryList::clear()
{
    // The elements were built by placement new in the arrays' cells, so their destructors are run
    // by hand before the cells are dropped.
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
    // The cell is raw memory, so the string is constructed there; assigning would treat the old
    // bytes as a string.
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
    // The first field is the index of the newest node: 2 when three nodes have been added.
    new (cell) paGeometrySource{m_nodes.getCount() - 1,
                                paString::fromCString(name),
                                vertexCount,
                                vertexSize,
                                indexCount,
                                indexSize,
                                paString::fromCString(vertexType),
                                paString::fromCString(indexType)};
}

void paGeometryList::copyFrom(const paGeometryList& other)
{
    // The other list must not be this one, as it would be emptied before it is read.
    clear();
    m_name = other.m_name;
    for (const paString& node : other.m_nodes)
        addNode(node.c_str());
    for (const paGeometrySource& s : other.m_sources) {
        paGeometrySource* cell = m_sources.pushBack();
        if (!cell)
            paFatal("geometry list \"%s\" cannot grow", m_name.c_str());
        // The copied node index stays right because the nodes were added in the same order to an
        // empty list.
        new (cell) paGeometrySource(s);
    }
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
    // Summed in 64 bits, since many 32-bit counts together can exceed an int32_t.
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
