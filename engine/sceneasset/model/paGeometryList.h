#pragma once
// The geometry figures of a scene database, for developers: one record per
// render data source (streams per semantic, vertex and index counts and
// sizes) and one group per visible render node, listing the records of the
// sources the node draws. Built from a loaded model's database, sorted
// largest first and freed by its user.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"

#include <cstddef>
#include <cstdint>

class CModel;
class PDatabase;

// Stream semantics, in the order the vertex type text lists them.
enum paGeometrySemantic : int32_t {
    kSemanticPosition,
    kSemanticNormal,
    kSemanticUv,
    kSemanticLightMapUv,
    kSemanticColour,
    kSemanticTangent,
    kSemanticBinormal,
    kSemanticOther,
    kSemanticCount,
};

// The semantic of a render type name (compared without regard to case).
paGeometrySemantic geometrySemanticOf(const char* renderTypeName);

struct paGeometryRecord {
    const void* source; // the render data source; identity only
    paString name;
    int32_t streamCounts[kSemanticCount];
    int32_t vertexCount;
    int32_t vertexSize;
    int32_t indexCount;
    int32_t indexSize;

    int64_t getBytes() const { return int64_t(vertexCount) * vertexSize + int64_t(indexCount) * indexSize; }
};

struct paGeometryGroup {
    explicit paGeometryGroup(const paString& groupName) : name(groupName) {}

    paString name;
    paGrowArray<paGeometryRecord*> records;

    int64_t getBytes() const;
    int64_t getVertexCount() const;
    int64_t getIndexCount() const;
};

// "1xPosNor 2xUv": per stream count, the semantics that have exactly that
// many streams.
paString geometryVertexTypeText(const int32_t (&streamCounts)[kSemanticCount]);
// "16-bit", "32-bit" or "Weird".
const char* geometryIndexTypeText(int32_t indexSize);

class paGeometryList {
public:
    explicit paGeometryList(const char* name);
    ~paGeometryList();
    paGeometryList(const paGeometryList&) = delete;
    paGeometryList& operator=(const paGeometryList&) = delete;

    // The list of a model whose state is 3 or above; null for any other.
    static paGeometryList* build(CModel* model);
    // Every render data source of the database, then every visible render
    // node (derived kinds too) with the records of the sources it draws.
    static paGeometryList* buildFromDatabase(const PDatabase& database);
    void destroy();

    paGeometryRecord* addRecord(const char* name, const void* source);
    paGeometryGroup* addGroup(const char* name);
    // The record of the source, or null.
    paGeometryRecord* findRecord(const void* source) const;

    // Records and groups by byte size, largest first; groups keep their
    // records whatever the order.
    void sort();

    const paString& getName() const { return m_name; }
    int32_t getRecordCount() const { return m_records.getCount(); }
    const paGeometryRecord& getRecord(int32_t i) const { return *m_records[i]; }
    int32_t getGroupCount() const { return m_groups.getCount(); }
    const paGeometryGroup& getGroup(int32_t i) const { return *m_groups[i]; }
    int64_t getTotalBytes() const;
    int64_t getTotalVertices() const;
    int64_t getTotalIndices() const;

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    void clear();

    paString m_name;
    paGrowArray<paGeometryRecord*> m_records;
    paGrowArray<paGeometryGroup*> m_groups;
};
