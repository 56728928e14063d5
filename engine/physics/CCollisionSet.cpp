/*
 * Checks a blob of collision meshes, keeps a copy of it and turns its mesh instances into
 * collision shapes for native code and Lua. acceptBlob validates the bytes; initialiseFromBlob
 * validates again, copies them and fills m_meshes with pointers straight into the copy, so the
 * copy must live as long as any shape uses a mesh. The set therefore counts its meshes in use, and
 * destroy only gives up one more reference; whichever drop comes last frees everything. Shape sets
 * hold counted shapes in slots behind the object. The Lua wrappers test arguments first, so that
 * bad ones raise script errors.
 */
#include "engine/physics/CCollisionSet.h"
#include "engine/physics/paPhysicsLua.h"

#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/physics/paCollisionQueries.h"
#include "engine/physics/paCollisionShape.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Header fields.
constexpr int64_t kHeaderSize = 20;
// The checks read the first 24 bytes of a mesh record: vertex count, vertex offset, edge count,
// triangle count, triangle offset and tree offset, four bytes each.
constexpr int64_t kMeshRecordSize = 28;
constexpr int64_t kInstanceSize = 32;
constexpr int64_t kVertexSize = 16;
constexpr int64_t kTriangleSize = 32;
constexpr int64_t kNodeSize = 48;
constexpr int32_t kMaxVertices = 65536; // 16-bit vertex indices
constexpr int32_t kMaxEdges = 32768;    // signed 16-bit edge ids
// A tree walk keeps at most depth + 1 pending nodes in its 1000 entries.
constexpr int32_t kMaxTreeDepth = 998;

// Copying the bytes out avoids reading them through a pointer of another type. The value is taken
// in the machine's own byte order.
int32_t readI32(const uint8_t* bytes, int64_t at)
{
    int32_t value;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}

uint16_t readU16(const uint8_t* bytes, int64_t at)
{
    uint16_t value;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}

// The parsed places of a checked blob.
struct paBlobLayout {
    int64_t meshTable;
    int32_t instanceCount;
    int64_t instanceToMesh;
    int64_t instances;
    int64_t nameTable;
    // Not stored in the blob: header derives it as one more than the highest mesh index that an
    // instance names.
    int32_t meshCount;
};

struct paMeshLayout {
    int32_t vertexCount;
    int64_t vertices; // -1: none
    int32_t edgeCount;
    int32_t triangleCount;
    int64_t triangles; // -1: none
    int64_t nodes;     // -1: none
    int32_t root;
    int32_t nodeBound; // nodes that fit between the node array and the blob's end
};

// Checks one blob in two stages. header must pass first, because it bounds the mesh table from
// which callers read the record offset that mesh takes. Each check stays within ranges that an
// earlier one has proved.
class paBlobChecker {
public:
    paBlobChecker(const uint8_t* bytes, uint32_t size, char* error, int32_t capacity)
        : m_bytes(bytes), m_size(size), m_error(error), m_capacity(capacity)
    {
    }

    // Returns false whatever happens, so a check can report and leave in one statement. With no
    // buffer or no capacity the text is dropped; a message too long for the buffer is cut short
    // but still terminated.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (m_error && m_capacity > 0) {
            va_list args;
            va_start(args, format);
            vsnprintf(m_error, size_t(m_capacity), format, args);
            va_end(args);
        }
        return false;
    }

    // [at, at + length) lies inside the blob and at is 4-byte aligned.
    bool inside(int64_t at, int64_t length) const
    {
        // The start is compared with the size first, so the subtraction cannot go negative, and at
        // + length is not formed. With 100 bytes, 8 bytes at 96 fail because only 4 remain, while
        // a length of 0 at 100 passes.
        return at >= 0 && length >= 0 && (at & 3) == 0 && at <= int64_t(m_size) && length <= int64_t(m_size) - at;
    }

    bool header(paBlobLayout* layout)
    {
        if (!inside(0, kHeaderSize))
            return fail("%u bytes are too few for the 20-byte header", m_size);
        layout->meshTable = readI32(m_bytes, 0);
        layout->instanceCount = readI32(m_bytes, 4);
        layout->instanceToMesh = readI32(m_bytes, 8);
        layout->instances = readI32(m_bytes, 12);
        layout->nameTable = readI32(m_bytes, 16);
        const int64_t n = layout->instanceCount;
        if (n < 0)
            return fail("the instance count %lld is negative", static_cast<long long>(n));
        if (!inside(layout->instanceToMesh, n * 4))
            return fail("the instance-to-mesh table at %lld does not fit the blob",
                        static_cast<long long>(layout->instanceToMesh));
        if (!inside(layout->instances, n * kInstanceSize))
            return fail("the %lld instance records at %lld do not fit the blob", static_cast<long long>(n),
                        static_cast<long long>(layout->instances));
        if (!inside(layout->nameTable, 4))
            return fail("the name table at %lld does not fit the blob", static_cast<long long>(layout->nameTable));
        const int64_t names = readI32(m_bytes, layout->nameTable);
        if (names != n)
            return fail("the name table holds %lld names for %lld instances", static_cast<long long>(names),
                        static_cast<long long>(n));
        // The table is a count, one 4-byte entry per name, one 16-bit offset per name, and padding
        // to four bytes. Three names take 4 + 12 + 6 + 2 = 24 bytes, but 22 are enough when the
        // blob ends without the padding.
        if (!inside(layout->nameTable, 4 + names * 4 + names * 2 + ((names * 2) & 2)) &&
            !inside(layout->nameTable, 4 + names * 6))
            return fail("the name table's offsets do not fit the blob");
        int32_t meshCount = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int32_t mesh = readI32(m_bytes, layout->instanceToMesh + i * 4);
            // The upper limit keeps mesh + 1 from overflowing. Instances naming meshes 0, 2 and 1
            // give a mesh count of 3, and a mesh that no instance names still needs a sound record
            // if its index is below that count.
            if (mesh < 0 || mesh >= INT32_MAX / 4)
                return fail("instance %lld names mesh %d", static_cast<long long>(i), mesh);
            if (mesh + 1 > meshCount)
                meshCount = mesh + 1;
            const int64_t offsets = layout->nameTable + 4 + n * 4;
            // Name offsets count from the start of the name table. The terminator must lie inside
            // the blob, since meshInstanceName later hands out the bytes as a C string without a
            // length.
            const int64_t name = layout->nameTable + readU16(m_bytes, offsets + i * 2);
            if (name >= int64_t(m_size) || !std::memchr(m_bytes + name, 0, size_t(int64_t(m_size) - name)))
                return fail("the name of instance %lld does not end inside the blob", static_cast<long long>(i));
        }
        if (!inside(layout->meshTable, int64_t(meshCount) * 4))
            return fail("the mesh table of %d meshes at %lld does not fit the blob", meshCount,
                        static_cast<long long>(layout->meshTable));
        layout->meshCount = meshCount;
        return true;
    }

    bool mesh(int32_t index, int64_t at, paMeshLayout* mesh)
    {
        if (!inside(at, kMeshRecordSize))
            return fail("mesh %d's record at %lld does not fit the blob", index, static_cast<long long>(at));
        mesh->vertexCount = readI32(m_bytes, at);
        mesh->edgeCount = readI32(m_bytes, at + 8);
        mesh->triangleCount = readI32(m_bytes, at + 12);
        if (mesh->vertexCount < 0 || mesh->vertexCount > kMaxVertices)
            return fail("mesh %d has %d vertices (0 to %d)", index, mesh->vertexCount, kMaxVertices);
        if (mesh->edgeCount < 0 || mesh->edgeCount > kMaxEdges)
            return fail("mesh %d has %d edges (0 to %d)", index, mesh->edgeCount, kMaxEdges);
        if (mesh->triangleCount < 0)
            return fail("mesh %d has %d triangles", index, mesh->triangleCount);
        if (!array(index, "vertex", at + 4, mesh->vertexCount, kVertexSize, &mesh->vertices) ||
            !array(index, "triangle", at + 16, mesh->triangleCount, kTriangleSize, &mesh->triangles))
            return false;
        // With a nonzero count, array has already made sure that the triangles exist, so the -1
        // that stands for no array is not used as an offset here.
        for (int32_t t = 0; t < mesh->triangleCount; ++t) {
            const int64_t tri = mesh->triangles + int64_t(t) * kTriangleSize;
            for (int k = 0; k < 3; ++k) {
                const int32_t v = readU16(m_bytes, tri + 16 + k * 2);
                // Edge ids are signed and only their upper end is checked: a stored 65535 reads as
                // -1 and passes. Vertex indices are unsigned, so 65535 needs a mesh of 65536
                // vertices.
                const int32_t e = int16_t(readU16(m_bytes, tri + 22 + k * 2));
                if (v >= mesh->vertexCount)
                    return fail("mesh %d triangle %d names vertex %d of %d", index, t, v, mesh->vertexCount);
                if (e >= mesh->edgeCount)
                    return fail("mesh %d triangle %d names edge %d of %d", index, t, e, mesh->edgeCount);
            }
        }
        return tree(index, at + 20, mesh);
    }

private:
    // An array whose offset is counted from the field at `field`.
    bool array(int32_t index, const char* what, int64_t field, int32_t count, int64_t elementSize, int64_t* out)
    {
        // The offset may be negative, which places the array before its field; inside judges the
        // sum. Zero means no array and is accepted only together with a count of zero.
        const int32_t relative = readI32(m_bytes, field);
        *out = -1;
        if (relative == 0) {
            if (count != 0)
                return fail("mesh %d has %d %ss but no %s array", index, count, what, what);
            return true;
        }
        if (!inside(field + relative, int64_t(count) * elementSize))
            return fail("mesh %d's %d %ss do not fit the blob", index, count, what);
        *out = field + relative;
        return true;
    }

    bool tree(int32_t index, int64_t field, paMeshLayout* mesh)
    {
        mesh->nodes = -1;
        mesh->root = -1;
        mesh->nodeBound = 0;
        const int32_t relative = readI32(m_bytes, field);
        if (relative == 0)
            return true;
        const int64_t header = field + relative;
        if (!inside(header, 8))
            return fail("mesh %d's tree header does not fit the blob", index);
        // The node offset counts from the tree header, not from the mesh record's field that led
        // to the header.
        const int32_t nodesRelative = readI32(m_bytes, header);
        const int32_t root = readI32(m_bytes, header + 4);
        // A root of -1 is an empty tree. It leaves the layout as a mesh without a tree has it: no
        // nodes, no root and a bound of 0.
        if (root == -1)
            return true;
        if (nodesRelative == 0)
            return fail("mesh %d's tree has a root but no nodes", index);
        const int64_t nodes = header + nodesRelative;
        if (!inside(nodes, 0))
            return fail("mesh %d's tree nodes lie outside the blob", index);
        // The blob gives no node count, so the bound is how many whole nodes fit before its end:
        // 500 remaining bytes give 10. Bytes after the real nodes may be counted too, but walk
        // reads only nodes reachable from the root and their direct children.
        const int64_t bound = (int64_t(m_size) - nodes) / kNodeSize;
        if (root < 0 || root >= bound)
            return fail("mesh %d's tree root %d is not one of its %lld nodes", index, root,
                        static_cast<long long>(bound));
        mesh->nodes = nodes;
        mesh->root = root;
        mesh->nodeBound = int32_t(bound);
        return walk(index, *mesh);
    }

    // Every node once, children pointing back at their parent, leaves naming
    // triangles, and no deeper than the walk stack allows.
    bool walk(int32_t index, const paMeshLayout& mesh)
    {
        const int32_t bound = mesh.nodeBound;
        // One bit per possible node, rounded up to whole bytes: 10 nodes take 2 bytes. The root
        // has been checked against the bound, so there is at least one node.
        uint8_t* seen = static_cast<uint8_t*>(paAllocZeroed((bound + 7) / 8, 1));
        struct Entry {
            int32_t node;
            int32_t depth;
        };
        // Popping a node at depth d leaves at most d waiting siblings, and pushing its two
        // children makes d + 2. The depth check lets d reach 997, so 999 entries are the most in
        // use and the pushes need no check of their own.
        Entry* stack = static_cast<Entry*>(paAlloc(int32_t(sizeof(Entry)) * (kMaxTreeDepth + 2)));
        bool ok = true;
        int32_t top = 0;
        // A node's four links start at byte 32: parent, first child, second child and triangle, as
        // k runs from 0 to 3.
        auto field = [&](int32_t node, int k) { return readI32(m_bytes, mesh.nodes + int64_t(node) * kNodeSize + 32 + k * 4); };
        if (field(mesh.root, 0) != -1)
            ok = fail("mesh %d's tree root %d has a parent", index, mesh.root);
        stack[top++] = {mesh.root, 0};
        while (ok && top > 0) {
            const Entry entry = stack[--top];
            const int32_t node = entry.node;
            // A child is pushed only by the node it names as parent, so a node can come up twice
            // only when both child links of its parent name it. Without this test its subtree
            // would be walked twice.
            if (seen[node >> 3] & (1 << (node & 7))) {
                ok = fail("mesh %d's tree reaches node %d twice", index, node);
                break;
            }
            seen[node >> 3] |= uint8_t(1 << (node & 7));
            const int32_t child0 = field(node, 1), child1 = field(node, 2);
            // A negative second child marks a leaf, which must then have -1 in both child links.
            // The triangle is compared unsigned, so a negative index becomes a huge one and fails
            // the same test.
            if (child1 < 0) {
                const uint32_t triangle = uint32_t(field(node, 3));
                if (child0 != -1 || child1 != -1 || triangle >= uint32_t(mesh.triangleCount))
                    ok = fail("mesh %d's tree leaf %d is malformed or names triangle %u of %d", index, node, triangle,
                              mesh.triangleCount);
                continue;
            }
            if (entry.depth + 1 > kMaxTreeDepth) {
                ok = fail("mesh %d's tree is deeper than %d levels", index, kMaxTreeDepth);
                break;
            }
            for (const int32_t child : {child0, child1}) {
                if (child < 0 || child >= bound) {
                    ok = fail("mesh %d's tree node %d has child %d outside its %d nodes", index, node, child, bound);
                    break;
                }
                // The parent link is read only after the child index has passed the bound. The
                // root's parent is -1, so no node can claim the root as its child and close a
                // loop.
                if (field(child, 0) != node) {
                    ok = fail("mesh %d's tree node %d does not name %d as its parent", index, child, node);
                    break;
                }
                stack[top++] = {child, entry.depth + 1};
            }
        }
        paFree(stack);
        paFree(seen);
        return ok;
    }

    const uint8_t* m_bytes;
    uint32_t m_size;
    char* m_error;
    int32_t m_capacity;
};

// Copies no geometry: the pointers lead into data, which must outlive the mesh. The layout must
// come from a successful check of the same bytes, and an offset of -1 becomes null.
void meshFromLayout(paCollisionMesh* mesh, const uint8_t* data, const paMeshLayout& layout, CCollisionSet* owner)
{
    mesh->vertices = layout.vertices >= 0 ? reinterpret_cast<const float*>(data + layout.vertices) : nullptr;
    mesh->triangles =
        layout.triangles >= 0 ? reinterpret_cast<const paMeshTriangle*>(data + layout.triangles) : nullptr;
    mesh->nodes = layout.nodes >= 0 ? reinterpret_cast<const paDbvtNode*>(data + layout.nodes) : nullptr;
    mesh->vertexCount = layout.vertexCount;
    mesh->edgeCount = layout.edgeCount;
    mesh->triangleCount = layout.triangleCount;
    // An upper bound from the space left in the blob, not the exact number of nodes in the tree.
    mesh->nodeCount = layout.nodeBound;
    mesh->root = layout.root;
    mesh->refCount = 0;
    mesh->owner = owner;
    mesh->quantised = nullptr;
}

} // namespace

// ---- Meshes ---------------------------------------------------------------------------

void meshAddRef(paCollisionMesh* mesh)
{
    // Only the step from 0 to 1 reaches the owner, so the set counts meshes in use rather than
    // their users: three references to one mesh keep a single reference on the set.
    if (mesh->refCount++ == 0 && mesh->owner)
        mesh->owner->addMeshReference();
}

// Dropping the last reference may free the owning set, and this mesh with it, so the caller must
// not touch the mesh afterwards.
void meshRelease(paCollisionMesh* mesh)
{
    if (mesh->refCount <= 0)
        paFatal("a collision mesh's reference count went below zero");
    if (--mesh->refCount == 0 && mesh->owner)
        mesh->owner->dropMeshReference();
}

// ---- CCollisionSet --------------------------------------------------------------------

CIBlob* CCollisionSet::create(const paString& name) { return new (paAlloc(sizeof(CCollisionSet))) CCollisionSet(name); }

// Passes only when the header and every mesh below the derived count pass, and stops at the first
// failure, whose text goes to error. It changes nothing but that buffer, so it can run before a
// set takes the bytes.
bool CCollisionSet::validate(const void* bytes, uint32_t size, char* error, int32_t capacity)
{
    if (!bytes)
        return paBlobChecker(nullptr, 0, error, capacity).fail("no bytes");
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    paBlobChecker checker(data, size, error, capacity);
    paBlobLayout layout{};
    if (!checker.header(&layout))
        return false;
    for (int32_t m = 0; m < layout.meshCount; ++m) {
        paMeshLayout mesh{};
        if (!checker.mesh(m, readI32(data, layout.meshTable + int64_t(m) * 4), &mesh))
            return false;
    }
    return true;
}

bool CCollisionSet::acceptBlob(const void* buffer, uint32_t size)
{
    // The blob's bytes are read in place by every sweep: they must be sound.
    char error[256];
    if (validate(buffer, size, error, sizeof error))
        return true;
    paLogLine("collision blob \"%s\" refused: %s", m_name.c_str(), error);
    return false;
}

void CCollisionSet::initialiseFromBlob(void* buffer, uint32_t size)
{
    // A set loads once: later calls leave the first data in place, since shapes may point into it.
    // Bytes that do not pass leave the set without data.
    if (m_data || !validate(buffer, size, nullptr, 0))
        return;
    // The set's own copy outlives the manager's buffer while shapes use it.
    m_data = static_cast<uint8_t*>(paAllocAligned(int32_t(size > 0 ? size : 1), 16));
    std::memcpy(m_data, buffer, size);
    m_size = size;
    // Runs the checks again on the copy just to obtain the layouts. Their results can be ignored,
    // because the same bytes have passed validate above.
    paBlobChecker checker(m_data, size, nullptr, 0);
    paBlobLayout layout{};
    checker.header(&layout);
    m_instanceCount = layout.instanceCount;
    m_meshCount = layout.meshCount;
    m_meshes = static_cast<paCollisionMesh*>(paAlloc(int32_t(sizeof(paCollisionMesh)) * (m_meshCount > 0 ? m_meshCount : 1)));
    int32_t triangles = 0, vertices = 0, edges = 0;
    for (int32_t m = 0; m < m_meshCount; ++m) {
        paMeshLayout mesh{};
        checker.mesh(m, readI32(m_data, layout.meshTable + int64_t(m) * 4), &mesh);
        meshFromLayout(&m_meshes[m], m_data, mesh, this);
        meshBuildQuantisedTree(&m_meshes[m]);
        // Each maximum is kept on its own, as one mesh may have the most triangles and another the
        // most vertices: 100 and 60 beside 40 and 80 reserve 100 and 80.
        triangles = mesh.triangleCount > triangles ? mesh.triangleCount : triangles;
        vertices = mesh.vertexCount > vertices ? mesh.vertexCount : vertices;
        edges = mesh.edgeCount > edges ? mesh.edgeCount : edges;
    }
    // Sweeps take their scratch from here, never from the heap while stepping.
    collisionScratchReserve(triangles, vertices, edges);
}

// Needs loaded data and an index below the instance count; neither is checked here. The 16-bit
// offsets follow the count and the 4-byte entries, so with 3 instances they start 16 bytes into
// the table. The string belongs to the set and ends with it.
const char* CCollisionSet::meshInstanceName(int32_t index) const
{
    const int64_t table = readI32(m_data, 16);
    const int64_t offsets = table + 4 + int64_t(m_instanceCount) * 4;
    return reinterpret_cast<const char*>(m_data + table + readU16(m_data, offsets + int64_t(index) * 2));
}

int32_t CCollisionSet::findMeshInstance(const char* name) const
{
    // Names are compared without regard to case, and the lowest index wins when several match.
    for (int32_t i = 0; i < m_instanceCount; ++i)
        if (compareStringsNoCase(meshInstanceName(i), name) == 0)
            return i;
    return -1;
}

void CCollisionSet::instanceTransform(int32_t index, float m[16]) const
{
    // The record is eight floats: the position in the first three, a fourth that is not used, and
    // the rotation quaternion in the last four. The position goes to elements 12 to 14 of the
    // matrix.
    const int64_t at = readI32(m_data, 12) + int64_t(index) * kInstanceSize;
    float f[8];
    std::memcpy(f, m_data + at, sizeof f);
    setIdentityMatrix(m);
    matrix33FromQuat(m, quat(f[4], f[5], f[6], f[7]));
    m[12] = f[0];
    m[13] = f[1];
    m[14] = f[2];
    m[15] = 1.0f;
}

// Instances of the same mesh share one entry of m_meshes and differ only in their transform. The
// caller receives a reference to the shape and must give it up, as constructFromCollisionSet does.
paCollisionShape* CCollisionSet::createShapeFromMeshInstance(int32_t index)
{
    const int32_t meshIndex = readI32(m_data, readI32(m_data, 8) + int64_t(index) * 4);
    paCollisionShape* shape = makePolySoupShape(&m_meshes[meshIndex]);
    instanceTransform(index, shape->m_shapeToParent);
    return shape;
}

// The set may be gone when this returns, so neither it nor its meshes may be used afterwards.
void CCollisionSet::dropMeshReference()
{
    if (--m_references == 0)
        freeAll();
}

// Gives up one reference and does not free by force: while a mesh is still in use the set and its
// bytes stay, and the last meshRelease frees them.
void CCollisionSet::destroy()
{
    if (m_destroyed)
        paFatal("collision set \"%s\" destroyed twice", m_name.c_str());
    m_destroyed = true;
    dropMeshReference();
}

void CCollisionSet::freeAll()
{
    if (g_luaBridgeState)
        luaForgetObjectPointer(&g_CCollisionSetClassInfo, this);
    // The quantised trees are reached through the mesh array, so they go before it. The object was
    // built in memory from paAlloc, hence the explicit destructor call and paFree instead of
    // delete.
    for (int32_t m = 0; m < m_meshCount; ++m)
        meshFreeQuantisedTree(&m_meshes[m]);
    paFree(m_meshes);
    paFree(m_data);
    this->~CCollisionSet();
    paFree(this);
}

// ---- CCollisionShapeSet ---------------------------------------------------------------

CCollisionShapeSet* CCollisionShapeSet::construct(int32_t maxCount)
{
    // The limit keeps the 32-bit byte count below from overflowing: 16777216 pointers of 8 bytes
    // are 134217728 bytes. The slots share one allocation with the object and cannot grow later.
    if (maxCount < 0 || maxCount > (1 << 24))
        paFatal("a collision shape set of %d entries", maxCount);
    const int32_t bytes = int32_t(sizeof(CCollisionShapeSet)) + maxCount * int32_t(sizeof(paCollisionShape*));
    CCollisionShapeSet* set = new (paAlloc(bytes)) CCollisionShapeSet();
    set->m_maxCount = maxCount;
    // add reads a slot's old value before writing it, so the slots must start as null.
    std::memset(static_cast<void*>(set->shapes()), 0, size_t(maxCount) * sizeof(paCollisionShape*));
    return set;
}

CCollisionShapeSet* CCollisionShapeSet::constructFromCollisionSet(CCollisionSet* collisionSet)
{
    // A collision set without data gives a shape set with no slots, to which nothing can be added.
    // Otherwise there is exactly one slot per instance, and the shape at index i comes from
    // instance i.
    const int32_t n = collisionSet->isLoaded() ? collisionSet->meshInstanceCount() : 0;
    CCollisionShapeSet* set = construct(n);
    for (int32_t i = 0; i < n; ++i) {
        paCollisionShape* shape = collisionSet->createShapeFromMeshInstance(i);
        set->add(shape);
        // add has taken the set's own hold on the shape, so the reference from creation is given
        // up here; keeping it would leak the shape.
        shapeDecRef(shape);
    }
    return set;
}

void CCollisionShapeSet::add(paCollisionShape* shape)
{
    if (m_count >= m_maxCount)
        paFatal("a collision shape set of %d entries is full", m_maxCount);
    // The new hold is taken before an old one is dropped, so a slot that is given the shape it
    // already has cannot lose it in between.
    shapeAddHolder(shape);
    paCollisionShape*& slot = shapes()[m_count++];
    if (slot)
        shapeDropHolder(slot);
    slot = shape;
}

// Writes to the shapes themselves, so other holders of the same shape see the change too. Shapes
// added later keep the type they came with.
void CCollisionShapeSet::setCollisionType(int32_t category)
{
    for (int32_t i = 0; i < m_count; ++i)
        if (paCollisionShape* shape = shapes()[i])
            shape->m_collisionType = category;
}

void CCollisionShapeSet::destroy()
{
    // Lua forgets the pointer before the memory goes, so a script's userdata cannot lead to a
    // freed set. Shapes that others still hold outlive it.
    if (g_luaBridgeState)
        luaForgetObjectPointer(&g_CCollisionShapeSetClassInfo, this);
    for (int32_t i = 0; i < m_count; ++i)
        if (paCollisionShape* shape = shapes()[i])
            shapeDropHolder(shape);
    this->~CCollisionShapeSet();
    paFree(this);
}

// ---- Lua ------------------------------------------------------------------------------
//
// The operations "check nothing" natively; for scripts an index outside the
// set, add on a full set, a full shape pool and a shape of a set still in a
// world's trees are Lua errors, and a destroyed set's userdata is dead.

paLuaClassInfo g_CCollisionSetClassInfo;
paLuaClassInfo g_CCollisionShapeSetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCollisionSets, g_CCollisionSetRegistration);

namespace {

[[noreturn]] void raiseOutOfRange(lua_State* L, const char* what, lua_Integer value, int32_t count)
{
    // An empty set gets its own message, since the general one would give the range as 0 to -1.
    // Both calls leave by raising a Lua error, which is what the unreachable mark relies on.
    if (count == 0)
        physicsLuaError(L, "%s %lld: there are none", what, static_cast<long long>(value));
    physicsLuaError(L, "%s %lld lies outside 0 to %d", what, static_cast<long long>(value), count - 1);
    __builtin_unreachable();
}

int32_t checkInstance(CCollisionSet* set, lua_State* L, paLuaInteger index)
{
    // The range is tested on the full 64-bit value before narrowing: 4294967296 would otherwise
    // become index 0. A set without data has a count of 0, so every index is refused before m_data
    // is read.
    const int32_t n = set->isLoaded() ? set->meshInstanceCount() : 0;
    if (index.value < 0 || index.value >= n)
        raiseOutOfRange(L, "mesh instance", index.value, n);
    return int32_t(index.value);
}

int32_t setInstanceCount(CCollisionSet* set) { return set->isLoaded() ? set->meshInstanceCount() : 0; }

const char* setInstanceName(CCollisionSet* set, lua_State* L, paLuaInteger index)
{
    return set->meshInstanceName(checkInstance(set, L, index));
}

int32_t setFindInstance(CCollisionSet* set, const char* name)
{
    // A script gets the same -1 for a set without data as for a name that is not found.
    return set->isLoaded() ? set->findMeshInstance(name) : -1;
}

paCollisionShape* setCreateShape(CCollisionSet* set, lua_State* L, paLuaInteger index)
{
    const int32_t i = checkInstance(set, L, index);
    // Room is tested before the shape is made, so a full pool becomes a script error with nothing
    // created yet.
    luaCheckShapeRoom(L, 1);
    return set->createShapeFromMeshInstance(i);
}

// The script limit of 1048576 lies below the native limit of 16777216, so a count in this range
// cannot reach the fatal error in construct.
CCollisionShapeSet* shapeSetConstruct(paLuaRange<0, (1 << 20), "a shape set holds 0 to 1048576 shapes"> maxCount)
{
    return CCollisionShapeSet::construct(int32_t(maxCount.value));
}

CCollisionShapeSet* shapeSetFromCollisionSet(lua_State* L, CCollisionSet* set)
{
    // Room for all n shapes is tested at once before building. A Lua error raised halfway would
    // leave behind a partly filled set that nobody owns.
    const int32_t n = setInstanceCount(set);
    if (n > 0)
        luaCheckShapeRoom(L, n);
    return CCollisionShapeSet::constructFromCollisionSet(set);
}

int32_t shapeSetCount(CCollisionShapeSet* set) { return set->count(); }
int32_t shapeSetMaxCount(CCollisionShapeSet* set) { return set->maxCount(); }

paCollisionShape* shapeSetGet(CCollisionShapeSet* set, lua_State* L, paLuaInteger index)
{
    // The bound is the count of shapes added, not the capacity, so slots that are still empty are
    // out of range.
    if (index.value < 0 || index.value >= set->count())
        raiseOutOfRange(L, "shape index", index.value, set->count());
    return set->get(int32_t(index.value));
}

void shapeSetAdd(CCollisionShapeSet* set, lua_State* L, paCollisionShape* shape)
{
    // Turns a full set into a script error; the same condition inside add is fatal to the program.
    if (set->count() >= set->maxCount())
        physicsLuaError(L, "the shape set is full (%d shapes)", set->maxCount());
    set->add(shape);
}

// A world that holds a shape of the set keeps its own reference.
void shapeSetDestroy(CCollisionShapeSet* set) { set->destroy(); }

void shapeSetSetCollisionType(CCollisionShapeSet* set, lua_State* L, paLuaInteger category)
{
    if (category.value < INT32_MIN || category.value > INT32_MAX)
        physicsLuaError(L, "collision category %lld does not fit 32 bits", static_cast<long long>(category.value));
    set->setCollisionType(int32_t(category.value));
}

} // namespace

void luaRegisterCollisionSets(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBlobManagerRegistration);
    luaRunClassRegistration(scope, g_CCollisionShapeRegistration);
    // A set without data is made only to show the binding its vtable. It must live until the
    // registration below has read it, and is then destroyed in the usual way.
    CIBlob* sample = CCollisionSet::create(paString());
    luaBeginClass<CCollisionSet, CIBlob>(scope, "CCollisionSet")
        .registerVtable(*static_cast<CCollisionSet*>(sample))
        .property("meshInstanceCount", &setInstanceCount)
        .method("getMeshInstanceName", &setInstanceName)
        .method("findMeshInstance", &setFindInstance)
        .method("createShapeFromMeshInstance", &setCreateShape);
    sample->destroy();
    luaBeginClass<CCollisionShapeSet>(scope, "CCollisionShapeSet")
        .function("construct", &shapeSetConstruct)
        .function("constructFromCollisionSet", &shapeSetFromCollisionSet)
        .property("count", &shapeSetCount)
        .property("maxCount", &shapeSetMaxCount)
        .method("get", &shapeSetGet)
        .method("add", &shapeSetAdd)
        .method("destroy", &shapeSetDestroy)
        .method("setCollisionType", &shapeSetSetCollisionType);
}
