#pragma once
// The geometry list of a model: its nodes, each with the render data
// sources it draws, and the vertex and index figures of every source. Built
// from a loaded model's tree in its scene (the sources stay shared with the
// model's database) and freed by its user.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"

#include <cstddef>
#include <cstdint>

class CModel;

struct paGeometrySource {
    int32_t node; // index of the node that draws it
    paString name;
    int32_t vertexCount;
    int32_t vertexSize;
    int32_t indexCount;
    int32_t indexSize;
    paString vertexType;
    paString indexType;

    int64_t getBytes() const { return int64_t(vertexCount) * vertexSize + int64_t(indexCount) * indexSize; }
};

class paGeometryList {
public:
    explicit paGeometryList(const char* name);
    ~paGeometryList();
    paGeometryList(const paGeometryList&) = delete;
    paGeometryList& operator=(const paGeometryList&) = delete;

    // The list of a model whose state is 3 or above; null for any other.
    static paGeometryList* build(CModel* model);
    void destroy();

    // A source joins the last node added.
    void addNode(const char* name);
    void addSource(const char* name, int32_t vertexCount, int32_t vertexSize, int32_t indexCount,
                   int32_t indexSize, const char* vertexType, const char* indexType);

    const paString& getName() const { return m_name; }
    int32_t getNodeCount() const { return m_nodes.getCount(); }
    const paString& getNodeName(int32_t node) const { return m_nodes[node]; }
    int32_t getSourceCount() const { return m_sources.getCount(); }
    const paGeometrySource& getSource(int32_t index) const { return m_sources[index]; }
    int64_t getTotalBytes() const;
    int64_t getTotalVertices() const;
    int64_t getTotalIndices() const;

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    void clear();

    paString m_name;
    paGrowArray<paString> m_nodes;
    paGrowArray<paGeometrySource> m_sources;
};
