#include "engine/physics/paDbvt.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/PFreeList.h"

namespace {

paAabb dbvtUnite(const paAabb& a, const paAabb& b)
{
    paAabb r = a;
    r.expandToBox(b);
    return r;
}

bool contains(const paAabb& outer, const paAabb& inner)
{
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
           outer.max.x >= inner.max.x && outer.max.y >= inner.max.y && outer.max.z >= inner.max.z;
}

} // namespace

paDbvtNode* paDbvt::nodes() const { return reinterpret_cast<paDbvtNode*>(pool->storage); }

void paDbvt::walkOverflow() { paFatal("a tree walk outgrew its %d pending nodes", kWalkStack); }

int32_t paDbvt::allocNode()
{
    void* block = pool->take();
    if (!block)
        paFatal("the tree node pool \"%s\" is full (%d nodes)", pool->name, pool->count);
    return pool->indexOf(block);
}

void paDbvt::freeNode(int32_t index) { pool->give(pool->at(index)); }

int32_t paDbvt::insertLeaf(const paAabb& box, uint32_t data)
{
    const int32_t leaf = allocNode();
    paDbvtNode& n = node(leaf);
    n.box = box;
    n.parent = -1;
    n.child0 = -1;
    n.child1 = -1;
    n.data = data;
    insertAt(leaf, root);
    return leaf;
}

void paDbvt::insertAt(int32_t leaf, int32_t start)
{
    paDbvtNode* array = nodes();
    if (root < 0) {
        root = leaf;
        array[leaf].parent = -1;
        return;
    }
    const paAabb& box = array[leaf].box;
    int32_t at = start < 0 ? root : start;
    while (!array[at].isLeaf()) {
        const paDbvtNode& n = array[at];
        const float p0 = paAabb::proximity(array[n.child0].box, box);
        const float p1 = paAabb::proximity(array[n.child1].box, box);
        at = p1 > p0 ? n.child0 : n.child1;
    }
    const int32_t parent = array[at].parent;
    const int32_t joint = allocNode();
    paDbvtNode& j = array[joint];
    j.parent = parent;
    j.box = dbvtUnite(array[at].box, box);
    j.child0 = at;
    j.child1 = leaf;
    j.data = 0;
    array[at].parent = joint;
    array[leaf].parent = joint;
    if (parent < 0) {
        root = joint;
        return;
    }
    paDbvtNode& p = array[parent];
    if (p.child0 == at)
        p.child0 = joint;
    else
        p.child1 = joint;
    int32_t child = joint;
    for (int32_t up = parent; up >= 0; child = up, up = array[up].parent) {
        if (contains(array[up].box, array[child].box))
            break;
        array[up].box = dbvtUnite(array[array[up].child0].box, array[array[up].child1].box);
    }
}

void paDbvt::unlink(int32_t leaf)
{
    paDbvtNode* array = nodes();
    if (leaf == root) {
        root = -1;
        return;
    }
    const int32_t parent = array[leaf].parent;
    const int32_t grand = array[parent].parent;
    const int32_t sibling = array[parent].child0 == leaf ? array[parent].child1 : array[parent].child0;
    array[sibling].parent = grand;
    freeNode(parent);
    if (grand < 0) {
        root = sibling;
        return;
    }
    paDbvtNode& g = array[grand];
    if (g.child0 == parent)
        g.child0 = sibling;
    else
        g.child1 = sibling;
    for (int32_t up = grand; up >= 0; up = array[up].parent) {
        const paAabb old = array[up].box;
        array[up].box = dbvtUnite(array[array[up].child0].box, array[array[up].child1].box);
        if (paAabb::proximity(array[up].box, old) < 0.0001f)
            break;
    }
}

void paDbvt::removeLeaf(int32_t leaf)
{
    unlink(leaf);
    freeNode(leaf);
}

void paDbvt::updateLeaf(int32_t leaf, const paAabb& box)
{
    paDbvtNode* array = nodes();
    array[leaf].box = box;
    if (leaf == root)
        return;
    const int32_t parent = array[leaf].parent;
    int32_t holder = parent;
    while (holder >= 0 && !contains(array[holder].box, box))
        holder = array[holder].parent;
    if (holder == parent)
        return;
    // The start node survives the unlink unless it is the freed parent,
    // which it cannot be: the parent does not contain the new box.
    unlink(leaf);
    insertAt(leaf, holder);
}
