/*
 * Keeps a compact table of chosen skeleton joints, with their parent links and the matrix row of
 * each. Joints are added first, link then builds the child lists, and bindMatrices points the
 * table at the skeleton's current matrices. After that, jointMatrix reads a matrix, while
 * transformSubtree and setJointMatrix move a joint together with its descendants in the table. The
 * skeleton is remembered by serial and looked up anew when needed, so the table holds no pointer
 * to it.
 */
#include "game/characters/CJointTable.h"

#include "engine/core/base/paLog.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paHash.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "game/characters/CCharacterSkeleton.h"

#include <cstring>
#include <new>

// Entries start straight after these units, so a larger header would overlap the first entry.
static_assert(sizeof(CJointTable) <= CJointTable::kHeaderUnits * 16, "the header is three units");

CJointTable* CJointTable::create(const CCharacterSkeleton& skeleton, int32_t capacity)
{
    // Entry indices are stored as int16_t in the parent and child links, which sets the upper
    // limit.
    if (capacity < 0 || capacity > INT16_MAX)
        return nullptr;
    // Header and entries share one block of 16-byte units: a capacity of 20 takes (20 + 3) * 16 =
    // 368 bytes.
    const int32_t size = (capacity + kHeaderUnits) * 16;
    void* block = ::operator new(size_t(size), std::align_val_t{16}, std::nothrow);
    if (!block)
        return nullptr;
    memset(block, 0, size_t(size));
    CJointTable* table = new (block) CJointTable;
    table->m_skeletonSerial = skeleton.serial();
    table->m_capacity = capacity;
    table->m_entryOffset = kHeaderUnits * 16;
    table->m_blockSize = size;
    return table;
}

void CJointTable::destroy(CJointTable* table)
{
    if (!table)
        return;
    // The table was placed into raw aligned storage, so its destructor is called by hand and the
    // block is released with the same alignment.
    table->~CJointTable();
    ::operator delete(static_cast<void*>(table), std::align_val_t{16});
}

bool CJointTable::bindMatrices()
{
    // Cleared first, so that every failure below leaves the table unbound and jointMatrix returns
    // null instead of an old address.
    m_matrices = nullptr;
    CCharacterSkeleton* skeleton = CCharacterSkeleton::findBySerial(m_skeletonSerial);
    if (!skeleton)
        return false;
    Entry* e = entries();
    float(*native)[16] = skeleton->matrices();
    if (native) {
        // In the skeleton's own array a joint's number is its row; in the cache below, the row
        // comes from the joint's node.
        for (int32_t i = 0; i < m_count; ++i)
            e[i].row = uint32_t(e[i].slot);
        m_matrices = native;
        return true;
    }
    PTransformCache* cache = skeleton->transformCache();
    if (!cache)
        return false;
    for (int32_t i = 0; i < m_count; ++i) {
        const PNode* node = skeleton->jointNode(e[i].slot);
        // Every joint node sits in the one database; one elsewhere, or gone,
        // has no row in this cache.
        if (!node || node->getTransformCache() != cache)
            return false;
        e[i].row = uint32_t(node->getTransformSlot());
    }
    m_matrices = cache->worldMatrices();
    return true;
}

int32_t CJointTable::findHash(uint32_t hash) const
{
    const Entry* e = entries();
    // Entries are matched by hash alone, so names with equal hashes count as one joint.
    for (int32_t i = 0; i < m_count; ++i)
        if (e[i].nameHash == hash)
            return i;
    return -1;
}

int32_t CJointTable::findJoint(const char* name) const { return findHash(fnv1aHashLower(name, kFnvOffsetBasis)); }

int32_t CJointTable::addSkeletonJoint(const CCharacterSkeleton& skeleton, int32_t joint, bool withChildren)
{
    // A joint already present is not added again, but its children are still visited below when
    // asked for.
    int32_t index = findHash(skeleton.jointHash(joint));
    if (index < 0) {
        if (m_count >= m_capacity) {
            paLogLine("CJointTable: no room for joint \"%s\" (capacity %d)", skeleton.jointName(joint), m_capacity);
            return -1;
        }
        Entry* e = entries();
        int32_t parent = -1;
        const int32_t parentJoint = skeleton.parent(joint);
        // The parent is found only if it is already in the table; otherwise the entry becomes a
        // root and stays one, even if the parent is added later. A parent's index is therefore
        // always lower than its child's.
        for (int32_t i = 0; parentJoint >= 0 && i < m_count; ++i)
            if (e[i].slot == parentJoint) {
                parent = i;
                break;
            }
        index = m_count++;
        // The row the bound array would give it now, so that an entry added
        // after bindMatrices reaches its own joint.
        const PNode* node = skeleton.jointNode(joint);
        const uint32_t row = node ? uint32_t(node->getTransformSlot()) : uint32_t(joint);
        e[index] = {skeleton.jointHash(joint), int16_t(joint), int16_t(parent), -1, -1, row};
    }
    // The skeleton's depth bounds the recursion (at most its joint count).
    if (withChildren)
        for (int32_t c = skeleton.firstChild(joint); c >= 0; c = skeleton.nextSibling(c))
            addSkeletonJoint(skeleton, c, true);
    // This is the index of the joint itself; a child that found no room is logged but does not
    // change the result.
    return index;
}

const CCharacterSkeleton* CJointTable::jointToAdd(const char* name, int32_t& joint) const
{
    joint = -1;
    // Child lists are built once by link, so a joint added later would be missing from them.
    if (m_linked) {
        paLogLine("CJointTable: joint \"%s\" added after link", name);
        return nullptr;
    }
    const CCharacterSkeleton* skeleton = CCharacterSkeleton::findBySerial(m_skeletonSerial);
    joint = skeleton ? skeleton->getJoint(name) : -1;
    return joint < 0 ? nullptr : skeleton;
}

int32_t CJointTable::addJoint(const char* name, bool withChildren)
{
    int32_t joint;
    const CCharacterSkeleton* skeleton = jointToAdd(name, joint);
    if (!skeleton)
        return -1;
    return addSkeletonJoint(*skeleton, joint, withChildren);
}

int32_t CJointTable::addJointWithParent(const char* name)
{
    int32_t joint;
    const CCharacterSkeleton* skeleton = jointToAdd(name, joint);
    if (!skeleton)
        return -1;
    const int32_t parent = skeleton->parent(joint);
    // The parent goes in first so that the joint finds it and links to it. A joint that was
    // already present keeps the link it has.
    if (parent >= 0 && findHash(skeleton->jointHash(parent)) < 0)
        addSkeletonJoint(*skeleton, parent, false);
    return addSkeletonJoint(*skeleton, joint, false);
}

bool CJointTable::link()
{
    // A second pass would push entries onto lists that already contain them and could close a list
    // into a loop.
    if (m_linked) {
        paLogLine("CJointTable: linked twice");
        return false;
    }
    Entry* e = entries();
    for (int32_t i = 0; i < m_count; ++i) {
        const int32_t p = e[i].parent;
        if (p < 0)
            continue;
        // Each entry is pushed at the front, so siblings end up in reverse order: children 3 and 5
        // of entry 1 give firstChild 5, then 3.
        e[i].nextSibling = e[p].firstChild;
        e[p].firstChild = int16_t(i);
    }
    m_linked = 1;
    return true;
}

void CJointTable::beginUpdate()
{
    m_updating = 1;
    m_everUpdated = 1;
}

void CJointTable::endUpdate() { m_updating = 0; }

float* CJointTable::jointMatrix(int32_t index) const
{
    // Only the binding is tested; the index must name an existing entry.
    return m_matrices ? m_matrices[entries()[index].row] : nullptr;
}

void CJointTable::transformSubtree(int32_t entry, const float p[16])
{
    if (entry < 0 || entry >= m_count || !m_matrices)
        return;
    const Entry* e = entries();
    // A pre-order walk over the child lists, no deeper than the entries:
    // parents precede their children, so the lists form a forest.
    int32_t at = entry;
    // The visit count caps the walk at one step per entry. Before link there are no child lists,
    // so only the entry itself is transformed.
    for (int32_t visited = 0; visited < m_count; ++visited) {
        float* m = m_matrices[e[at].row];
        multiplyMatrix(m, m, p);
        if (e[at].firstChild >= 0) {
            at = e[at].firstChild;
            continue;
        }
        // With no child left, climb until an ancestor has a sibling. Stopping at the starting
        // entry keeps its own siblings out of the walk: from entry 1 with children 5 and 3 it
        // visits 1, 5, 3 and returns.
        while (at != entry && e[at].nextSibling < 0)
            at = e[at].parent;
        if (at == entry)
            return;
        at = e[at].nextSibling;
    }
}

void CJointTable::setJointMatrix(int32_t entry, const float p[16])
{
    if (entry < 0 || entry >= m_count || !m_matrices)
        return;
    float g[16];
    // g is the inverse of the joint's present matrix combined with p. Applied to the joint it
    // cancels the old matrix and leaves p, and applied to the descendants it keeps their placement
    // relative to the joint. It is worked out before the walk, which overwrites the joint's matrix
    // first.
    invertAffineMatrix(g, m_matrices[entries()[entry].row]);
    multiplyMatrix(g, g, p);
    transformSubtree(entry, g);
}
