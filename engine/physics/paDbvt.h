#pragma once
// The dynamic bounding-volume tree of the broadphase: 48-byte nodes
// addressed by int32 index from the start of a node array (so a tree can live
// in a relocatable block, as mesh trees do), taken from a fixed PFreeList.
// Insertion descends by proximity with ties to the second child; removal and
// leaf updates refit upwards. There are no rotations and no rebalancing.
#include "engine/physics/paCollisionMesh.h"

#include <cstdint>

struct PFreeList;

struct paDbvt {
    static constexpr int32_t kWalkStack = 1000;

    PFreeList* pool = nullptr; // its storage is the node array
    int32_t root = -1;

    paDbvtNode* nodes() const;
    paDbvtNode& node(int32_t index) const { return nodes()[index]; }

    // A new leaf with the box and payload; the pool running dry is a fatal
    // stop naming it.
    int32_t insertLeaf(const paAabb& box, uint32_t data);
    void removeLeaf(int32_t leaf);
    // After a leaf's box changed to box.
    void updateLeaf(int32_t leaf, const paAabb& box);

    // Calls visit(leaf index) for each leaf whose box overlaps the query,
    // second child first.
    template <class F>
    void walk(const paAabb& query, F&& visit) const
    {
        if (root < 0)
            return;
        const paDbvtNode* array = nodes();
        const paBoxQuery box(query);
        int32_t stack[kWalkStack];
        int32_t top = 0;
        stack[top++] = root;
        while (top > 0) {
            const int32_t index = stack[--top];
            const paDbvtNode& n = array[index];
            if (!box.overlaps(n.box))
                continue;
            if (n.isLeaf()) {
                visit(index);
                continue;
            }
            if (top + 2 > kWalkStack)
                walkOverflow();
            stack[top++] = n.child0;
            stack[top++] = n.child1;
        }
    }

private:
    [[noreturn]] static void walkOverflow();
    int32_t allocNode();
    void freeNode(int32_t index);
    // Puts leaf into the tree below start (the root when start is -1).
    void insertAt(int32_t leaf, int32_t start);
    // Unlinks leaf (which stays allocated) and frees its parent.
    void unlink(int32_t leaf);
};
