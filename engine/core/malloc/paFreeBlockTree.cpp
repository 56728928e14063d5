// Free-block tree: best fit over free blocks of a region, with splitting and
// merging of neighbours through the boundary tags of the block headers.
#include "engine/core/malloc/paMemoryInternal.h"

#include "engine/core/base/paFatal.h"

using namespace paMem;

namespace {

PA_NO_ASAN inline paBlockHeader* blockAt(paBlockHeader* block, uint32_t offset)
{
    return reinterpret_cast<paBlockHeader*>(reinterpret_cast<char*>(block) + offset);
}

PA_NO_ASAN inline paBlockHeader* blockBefore(paBlockHeader* block)
{
    return reinterpret_cast<paBlockHeader*>(reinterpret_cast<char*>(block) - (block->flags & kBackSizeMask));
}

inline paFreeBlock* asFree(paBlockHeader* block) { return reinterpret_cast<paFreeBlock*>(block); }

// The two sides of a node. Rotation and the fix-up steps after insertion and
// erasure are written once, for a side known at compile time, and run for a
// side and its mirror; each compiles to the code written out for that side.
constexpr int kLeft = 0;  // smaller sizes
constexpr int kRight = 1; // larger sizes

// The side of x under its parent. x may be the sentinel standing in for an
// erased node's child: the erase set its parent.
PA_NO_ASAN inline int sideOf(const paFreeBlock* x) { return x == x->parent->child[kLeft] ? kLeft : kRight; }

// Puts v where u hangs (under u's parent, or as the root).
PA_NO_ASAN inline void transplant(paFreeBlockTree& tree, paFreeBlock* u, paFreeBlock* v)
{
    if (u->parent == &tree.nil)
        tree.root = v;
    else
        u->parent->child[sideOf(u)] = v;
    v->parent = u->parent;
}

// Lifts x's child on the other side into x's place; x goes down on `side`
// (kLeft: a left rotation).
template <int side>
PA_NO_ASAN inline void rotate(paFreeBlockTree& tree, paFreeBlock* x)
{
    constexpr int other = 1 - side;
    paFreeBlock* y = x->child[other];
    x->child[other] = y->child[side];
    if (y->child[side] != &tree.nil)
        y->child[side]->parent = x;
    transplant(tree, x, y);
    y->child[side] = x;
    x->parent = y;
}

// One step of the insert fix-up for a red z whose red parent hangs on `side`
// of the grandparent; answers the node to go on with.
template <int side>
PA_NO_ASAN inline paFreeBlock* insertFixupStep(paFreeBlockTree& tree, paFreeBlock* z)
{
    constexpr int other = 1 - side;
    paFreeBlock* grand = z->parent->parent;
    paFreeBlock* uncle = grand->child[other];
    if (uncle->red) {
        z->parent->red = 0;
        uncle->red = 0;
        grand->red = 1;
        return grand;
    }
    if (z == z->parent->child[other]) {
        z = z->parent;
        rotate<side>(tree, z);
    }
    z->parent->red = 0;
    z->parent->parent->red = 1;
    rotate<other>(tree, z->parent->parent);
    return z;
}

// One step of the erase fix-up for a doubly black x on `side` of its parent;
// answers the node to go on with (the root when done).
template <int side>
PA_NO_ASAN inline paFreeBlock* eraseFixupStep(paFreeBlockTree& tree, paFreeBlock* x)
{
    constexpr int other = 1 - side;
    paFreeBlock* w = x->parent->child[other];
    if (w->red) {
        w->red = 0;
        x->parent->red = 1;
        rotate<side>(tree, x->parent);
        w = x->parent->child[other];
    }
    if (!w->child[side]->red && !w->child[other]->red) {
        w->red = 1;
        return x->parent;
    }
    if (!w->child[other]->red) {
        w->child[side]->red = 0;
        w->red = 1;
        rotate<other>(tree, w);
        w = x->parent->child[other];
    }
    w->red = x->parent->red;
    x->parent->red = 0;
    w->child[other]->red = 0;
    rotate<side>(tree, x->parent);
    return tree.root;
}

} // namespace

PA_NO_ASAN void paFreeBlockTree::init(bool releaseEmpty, int32_t requestedMinSplit, paSizeBuckets* sizeBuckets)
{
    buckets = sizeBuckets;
    nil.header = paBlockHeader{};
    nil.child[kLeft] = nil.child[kRight] = nil.parent = &nil;
    nil.ringNext = nil.ringPrev = &nil;
    nil.red = 0;
    nil.inTree = 0;
    root = &nil;
    releaseEmptyRegions = releaseEmpty;
    uint32_t split = requestedMinSplit > 36 ? uint32_t(requestedMinSplit) : 36u;
    minSplit = (split + 15) & ~15u;
}

PA_NO_ASAN void paFreeBlockTree::addRegion(char* start, uint32_t length)
{
    uint32_t blockSize = length - sizeof(paBlockHeader);
    paFreeBlock* block = reinterpret_cast<paFreeBlock*>(start);
    block->header.size = blockSize;
    block->header.flags = kBlockFree;
    block->header.heap = 0;
    block->header.tag = 0;
    paBlockHeader* marker = blockAt(&block->header, blockSize);
    marker->size = sizeof(paBlockHeader);
    marker->flags = kPrevFree | blockSize;
    marker->heap = kEndMarkerHeap;
    marker->tag = length - sizeof(paBlockHeader);
    PA_POISON(marker, sizeof(paBlockHeader));
    insert(block);
}

PA_NO_ASAN paBlockHeader* paFreeBlockTree::allocate(uint32_t total, int32_t heapIndex)
{
    paFreeBlock* block = lowerBound(total);
    if (!block)
        return nullptr;
    remove(block);
    paBlockHeader* header = &block->header;
    uint32_t size = header->size;
    paBlockHeader* next = blockAt(header, size);
    if (size - total >= minSplit) {
        paFreeBlock* rest = asFree(blockAt(header, total));
        rest->header.size = size - total;
        rest->header.flags = kBlockFree | total;
        rest->header.heap = 0;
        rest->header.tag = 0;
        next->flags = (next->flags & ~kBackSizeMask) | (size - total);
        insert(rest);
        header->size = total;
    } else {
        next->flags &= ~kPrevFree;
    }
    header->flags &= ~kBlockFree;
    header->heap = heapIndex;
    return header;
}

PA_NO_ASAN void paFreeBlockTree::trim(paBlockHeader* block, uint32_t total)
{
    uint32_t size = block->size;
    if (size - total < minSplit)
        return;
    paBlockHeader* rest = blockAt(block, total);
    rest->size = size - total;
    rest->flags = total;
    rest->heap = block->heap;
    rest->tag = 0;
    paBlockHeader* next = blockAt(block, size);
    next->flags = (next->flags & ~kBackSizeMask) | (size - total);
    block->size = total;
    // The block before the rest stays allocated, so the region cannot be whole.
    release(rest);
}

PA_NO_ASAN bool paFreeBlockTree::release(paBlockHeader* block)
{
    if (block->flags & kBlockFree)
        paFatal("paFree: block at %p is already free", static_cast<void*>(block + 1));
    uint32_t size = block->size;
    // Mark the header free at once so that it still reads as free should it
    // end up inside a merged block and be freed a second time.
    block->flags |= kBlockFree;
    if (block->flags & kPrevFree) {
        paBlockHeader* before = blockBefore(block);
        remove(asFree(before));
        size += before->size;
        block = before;
    }
    paBlockHeader* next = blockAt(block, size);
    if (next->flags & kBlockFree) {
        remove(asFree(next));
        size += next->size;
        next = blockAt(block, size);
    }
    block->size = size;
    block->flags = kBlockFree | (block->flags & kBackSizeMask);
    block->tag = 0;
    next->flags = kPrevFree | size;
    if (releaseEmptyRegions && next->heap == kEndMarkerHeap && next->tag == size)
        return true;
    insert(asFree(block));
    return false;
}

PA_NO_ASAN paFreeBlock* paFreeBlockTree::lowerBound(uint32_t size)
{
    if (buckets)
        return bucketLowerBound(size);
    paFreeBlock* best = nullptr;
    for (paFreeBlock* x = root; x != &nil;) {
        if (x->header.size >= size) {
            best = x;
            x = x->child[kLeft];
        } else {
            x = x->child[kRight];
        }
    }
    return best;
}

PA_NO_ASAN void paFreeBlockTree::insert(paFreeBlock* block)
{
    // The record may lie in space that was never handed out and so is still
    // addressable; an overflow into it must be reported.
    PA_POISON(block, sizeof(paFreeBlock));
    if (buckets)
        return bucketInsert(block);
    uint32_t size = block->header.size;
    paFreeBlock* parent = &nil;
    for (paFreeBlock* x = root; x != &nil;) {
        if (x->header.size == size) {
            // Same size: join the ring, newest last.
            block->inTree = 0;
            block->ringNext = x;
            block->ringPrev = x->ringPrev;
            x->ringPrev->ringNext = block;
            x->ringPrev = block;
            return;
        }
        parent = x;
        x = x->child[size < x->header.size ? kLeft : kRight];
    }
    block->inTree = 1;
    block->ringNext = block->ringPrev = block;
    block->child[kLeft] = block->child[kRight] = &nil;
    block->parent = parent;
    block->red = 1;
    if (parent == &nil)
        root = block;
    else
        parent->child[size < parent->header.size ? kLeft : kRight] = block;
    insertFixup(block);
}

PA_NO_ASAN void paFreeBlockTree::remove(paFreeBlock* block)
{
    if (buckets)
        return bucketRemove(block);
    if (block->ringNext != block) {
        paFreeBlock* next = block->ringNext;
        block->ringPrev->ringNext = next;
        next->ringPrev = block->ringPrev;
        // The next oldest of that size takes the node's place in the tree.
        if (block->inTree)
            replaceNode(block, next);
        return;
    }
    eraseNode(block);
}

PA_NO_ASAN void paFreeBlockTree::replaceNode(paFreeBlock* old, paFreeBlock* with)
{
    with->inTree = 1;
    with->red = old->red;
    for (int side = kLeft; side <= kRight; ++side) {
        with->child[side] = old->child[side];
        if (old->child[side] != &nil)
            old->child[side]->parent = with;
    }
    transplant(*this, old, with);
}

PA_NO_ASAN void paFreeBlockTree::insertFixup(paFreeBlock* z)
{
    while (z->parent->red)
        z = sideOf(z->parent) == kLeft ? insertFixupStep<kLeft>(*this, z) : insertFixupStep<kRight>(*this, z);
    root->red = 0;
}

PA_NO_ASAN void paFreeBlockTree::eraseNode(paFreeBlock* z)
{
    paFreeBlock* y = z;
    uint32_t yWasRed = y->red;
    paFreeBlock* x;
    if (z->child[kLeft] == &nil) {
        x = z->child[kRight];
        transplant(*this, z, z->child[kRight]);
    } else if (z->child[kRight] == &nil) {
        x = z->child[kLeft];
        transplant(*this, z, z->child[kLeft]);
    } else {
        y = z->child[kRight];
        while (y->child[kLeft] != &nil)
            y = y->child[kLeft];
        yWasRed = y->red;
        x = y->child[kRight];
        if (y->parent == z) {
            x->parent = y;
        } else {
            transplant(*this, y, y->child[kRight]);
            y->child[kRight] = z->child[kRight];
            y->child[kRight]->parent = y;
        }
        transplant(*this, z, y);
        y->child[kLeft] = z->child[kLeft];
        y->child[kLeft]->parent = y;
        y->red = z->red;
    }
    if (!yWasRed)
        eraseFixup(x);
    z->inTree = 0;
}

PA_NO_ASAN void paFreeBlockTree::eraseFixup(paFreeBlock* x)
{
    while (x != root && !x->red)
        x = sideOf(x) == kLeft ? eraseFixupStep<kLeft>(*this, x) : eraseFixupStep<kRight>(*this, x);
    x->red = 0;
}

// The ring of a size holds its blocks oldest first: the head is what the
// tree's node of that size would be, and a newcomer goes last.
PA_NO_ASAN paFreeBlock* paFreeBlockTree::bucketLowerBound(uint32_t size)
{
    uint32_t index = (size + 15) / 16;
    if (index >= uint32_t(paSizeBuckets::kCount))
        return nullptr;
    uint32_t word = index / 64;
    uint64_t bits = buckets->words[word] & (~uint64_t(0) << (index % 64));
    if (!bits) {
        // The next word with a ring, through the summary.
        uint32_t next = word + 1;
        uint32_t group = next / 64;
        uint64_t marks = next % 64 ? buckets->summary[group] & (~uint64_t(0) << (next % 64)) : buckets->summary[group];
        while (!marks) {
            if (++group == paSizeBuckets::kCount / 64 / 64)
                return nullptr;
            marks = buckets->summary[group];
        }
        word = group * 64 + uint32_t(__builtin_ctzll(marks));
        bits = buckets->words[word];
    }
    return buckets->rings[word * 64 + uint32_t(__builtin_ctzll(bits))];
}

PA_NO_ASAN void paFreeBlockTree::bucketInsert(paFreeBlock* block)
{
    uint32_t index = block->header.size / 16;
    paFreeBlock*& ring = buckets->rings[index];
    block->child[kLeft] = block->child[kRight] = block->parent = nullptr;
    block->red = 0;
    if (ring) {
        block->inTree = 0;
        block->ringNext = ring;
        block->ringPrev = ring->ringPrev;
        ring->ringPrev->ringNext = block;
        ring->ringPrev = block;
        return;
    }
    block->inTree = 1;
    block->ringNext = block->ringPrev = block;
    ring = block;
    buckets->words[index / 64] |= uint64_t(1) << (index % 64);
    buckets->summary[index / 4096] |= uint64_t(1) << (index / 64 % 64);
}

PA_NO_ASAN void paFreeBlockTree::bucketRemove(paFreeBlock* block)
{
    uint32_t index = block->header.size / 16;
    paFreeBlock*& ring = buckets->rings[index];
    if (block->ringNext != block) {
        paFreeBlock* next = block->ringNext;
        block->ringPrev->ringNext = next;
        next->ringPrev = block->ringPrev;
        if (ring == block) {
            ring = next;
            next->inTree = 1;
        }
        block->inTree = 0;
        return;
    }
    ring = nullptr;
    block->inTree = 0;
    buckets->words[index / 64] &= ~(uint64_t(1) << (index % 64));
    if (!buckets->words[index / 64])
        buckets->summary[index / 4096] &= ~(uint64_t(1) << (index / 64 % 64));
}

PA_NO_ASAN void paFreeBlockTree::validateBuckets()
{
    for (int32_t i = 0; i < paSizeBuckets::kCount; ++i) {
        paFreeBlock* ring = buckets->rings[i];
        bool marked = (buckets->words[i / 64] >> (i % 64)) & 1;
        bool wordMarked = (buckets->summary[i / 4096] >> (i / 64 % 64)) & 1;
        if (marked != (ring != nullptr) || wordMarked != (buckets->words[i / 64] != 0))
            paFatal("free-block buckets: bitmap disagrees with ring %d", i);
        if (!ring)
            continue;
        if (!ring->inTree)
            paFatal("free-block buckets: ring %d head not marked", i);
        paFreeBlock* member = ring;
        do {
            validateBlock(member, uint32_t(i) * 16);
            if (member != ring && member->inTree)
                paFatal("free-block buckets: ring %d member marked as head", i);
            member = member->ringNext;
        } while (member != ring);
    }
}

PA_NO_ASAN void paFreeBlockTree::validateBlock(paFreeBlock* member, uint32_t size)
{
    paBlockHeader* header = &member->header;
    paBlockHeader* next = blockAt(header, header->size);
    if (header->size != size || size < kMinFreeBlock || !(header->flags & kBlockFree) || (header->flags & kPrevFree) ||
        member->ringNext->ringPrev != member || (next->flags & kBlockFree) || next->flags != (kPrevFree | size))
        paFatal("free-block tree: bad free block %p of size %u", static_cast<void*>(member), size);
}

PA_NO_ASAN void paFreeBlockTree::validate()
{
    if (buckets)
        return validateBuckets();
    if (root->red)
        paFatal("free-block tree: red root");
    validateNode(root, 0, 0xFFFFFFFFu);
}

// Returns the black height below `node`; sizes in the subtree lie in (low, high).
PA_NO_ASAN int32_t paFreeBlockTree::validateNode(paFreeBlock* node, uint32_t low, uint32_t high)
{
    if (node == &nil)
        return 1;
    uint32_t size = node->header.size;
    if (size <= low || size >= high || size < kMinFreeBlock)
        paFatal("free-block tree: node %p of size %u out of order", static_cast<void*>(node), size);
    if (!node->inTree || (node->child[kLeft] != &nil && node->child[kLeft]->parent != node) ||
        (node->child[kRight] != &nil && node->child[kRight]->parent != node))
        paFatal("free-block tree: broken links at %p", static_cast<void*>(node));
    if (node->red && (node->child[kLeft]->red || node->child[kRight]->red))
        paFatal("free-block tree: red node %p with a red child", static_cast<void*>(node));
    paFreeBlock* member = node;
    do {
        validateBlock(member, size);
        if (member != node && member->inTree)
            paFatal("free-block tree: bad free block %p of size %u", static_cast<void*>(member), size);
        member = member->ringNext;
    } while (member != node);
    int32_t leftHeight = validateNode(node->child[kLeft], low, size);
    int32_t rightHeight = validateNode(node->child[kRight], size, high);
    if (leftHeight != rightHeight)
        paFatal("free-block tree: unequal black heights at %p", static_cast<void*>(node));
    return leftHeight + (node->red ? 0 : 1);
}
