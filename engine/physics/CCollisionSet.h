#pragma once
// Collision blobs: static geometry as triangle meshes with their trees and
// named, placed mesh instances. A loaded blob is a CCollisionSet; its bytes
// are checked whole when they arrive (the format has no magic or version)
// and kept in a copy the set owns, so that shapes made from it outlive the
// blob manager's buffer. Each mesh's reference count lives beside the copy,
// not in the bytes, and every reference holds the set.
//
// Blob layout (little-endian, offsets in bytes): header {mesh table offset,
// instance count N, instance-to-mesh offset, instance records offset, name
// table offset}; mesh records {vertex count, vertex offset, edge count,
// triangle count, triangle offset, tree offset, reference count} with their
// offsets counted from the field that holds them; instance records of 32
// bytes {position, unused float, quaternion}; the name table {count, count
// unread words, count u16 name offsets from the table's start}.
#include "engine/asset/blob/CIBlob.h"
#include "engine/physics/paCollisionMesh.h"

#include <cstdint>

struct paCollisionShape;

class CCollisionSet final : public CIBlob {
public:
    // The factory the collision blob manager uses.
    static CIBlob* create(const paString& name);

    bool isLoaded() override { return m_data != nullptr; }
    const char* getName() override { return m_name.c_str(); }
    // The manager's last unload: the set goes once no shape holds a mesh.
    void destroy() override;
    void initialiseFromBlob(void* buffer, uint32_t size) override;
    // Checks the bytes and keeps a copy; false, with the reason in error,
    // when they are not a well-formed collision blob.
    bool acceptBlob(const void* buffer, uint32_t size) override;

    // Checks a blob whole; false with a message when it is malformed.
    static bool validate(const void* bytes, uint32_t size, char* error, int32_t errorCapacity);

    int32_t meshInstanceCount() const { return m_instanceCount; }
    int32_t meshCount() const { return m_meshCount; }
    paCollisionMesh* mesh(int32_t index) const { return &m_meshes[index]; }
    // Index checks are the callers' (scripts are checked in the bindings).
    const char* meshInstanceName(int32_t index) const;
    // First match, ASCII case-insensitive; -1 when none.
    int32_t findMeshInstance(const char* name) const;
    // The instance's transform: rotation rows of its quaternion, position in row 3.
    void instanceTransform(int32_t index, float m[16]) const;
    // A new poly soup on the instance's mesh with the instance's transform;
    // the caller holds its creation reference.
    paCollisionShape* createShapeFromMeshInstance(int32_t index);

    void addMeshReference() { ++m_references; }
    void dropMeshReference();

private:
    explicit CCollisionSet(const paString& name) : m_name(name) {}
    ~CCollisionSet() = default;
    void freeAll();

    paString m_name;
    uint8_t* m_data = nullptr; // the checked copy
    uint32_t m_size = 0;
    paCollisionMesh* m_meshes = nullptr;
    int32_t m_meshCount = 0;
    int32_t m_instanceCount = 0;
    int32_t m_references = 1; // the manager's, plus one per mesh reference
    bool m_destroyed = false;
};

// A script-owned array of shape references registered with a world in one call.
class CCollisionShapeSet {
public:
    // One heap block; maxCount not negative.
    static CCollisionShapeSet* construct(int32_t maxCount);
    static CCollisionShapeSet* constructFromCollisionSet(CCollisionSet* set);
    // Drops every present shape's reference and frees the set.
    void destroy();

    int32_t count() const { return m_count; }
    int32_t maxCount() const { return m_maxCount; }
    paCollisionShape* get(int32_t index) const { return shapes()[index]; }
    // Appends, taking a reference; a full set is a fatal stop.
    void add(paCollisionShape* shape);
    void setCollisionType(int32_t category);

private:
    CCollisionShapeSet() = default;
    paCollisionShape** shapes() const
    {
        return reinterpret_cast<paCollisionShape**>(const_cast<CCollisionShapeSet*>(this) + 1);
    }

    int32_t m_count = 0;
    int32_t m_maxCount = 0;
};

PA_LUA_CLASS(CCollisionSet, g_CCollisionSetClassInfo);
PA_LUA_CLASS(CCollisionShapeSet, g_CCollisionShapeSetClassInfo);
extern int32_t g_CCollisionSetRegistration;
void luaRegisterCollisionSets(paLuaTableScope& scope);
