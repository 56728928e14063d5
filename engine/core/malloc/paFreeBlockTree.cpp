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

} // namespace

PA_NO_ASAN void paFreeBlockTree::init(bool releaseEmpty, int32_t requestedMinSplit)
{
    nil.header = paBlockHeader{};
    nil.left = nil.right = nil.parent = &nil;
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
    paFreeBlock* best = nullptr;
    for (paFreeBlock* x = root; x != &nil;) {
        if (x->header.size >= size) {
            best = x;
            x = x->left;
        } else {
            x = x->right;
        }
    }
    return best;
}

PA_NO_ASAN void paFreeBlockTree::insert(paFreeBlock* block)
{
    // The record may lie in space that was never handed out and so is still
    // addressable; an overflow into it must be reported.
    PA_POISON(block, sizeof(paFreeBlock));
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
        x = size < x->header.size ? x->left : x->right;
    }
    block->inTree = 1;
    block->ringNext = block->ringPrev = block;
    block->left = block->right = &nil;
    block->parent = parent;
    block->red = 1;
    if (parent == &nil)
        root = block;
    else if (size < parent->header.size)
        parent->left = block;
    else
        parent->right = block;
    insertFixup(block);
}

PA_NO_ASAN void paFreeBlockTree::remove(paFreeBlock* block)
{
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
    with->left = old->left;
    with->right = old->right;
    with->parent = old->parent;
    with->red = old->red;
    if (old->left != &nil)
        old->left->parent = with;
    if (old->right != &nil)
        old->right->parent = with;
    if (old->parent == &nil)
        root = with;
    else if (old->parent->left == old)
        old->parent->left = with;
    else
        old->parent->right = with;
}

PA_NO_ASAN void paFreeBlockTree::rotateLeft(paFreeBlock* x)
{
    paFreeBlock* y = x->right;
    x->right = y->left;
    if (y->left != &nil)
        y->left->parent = x;
    y->parent = x->parent;
    if (x->parent == &nil)
        root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

PA_NO_ASAN void paFreeBlockTree::rotateRight(paFreeBlock* x)
{
    paFreeBlock* y = x->left;
    x->left = y->right;
    if (y->right != &nil)
        y->right->parent = x;
    y->parent = x->parent;
    if (x->parent == &nil)
        root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

PA_NO_ASAN void paFreeBlockTree::insertFixup(paFreeBlock* z)
{
    while (z->parent->red) {
        paFreeBlock* grand = z->parent->parent;
        if (z->parent == grand->left) {
            paFreeBlock* uncle = grand->right;
            if (uncle->red) {
                z->parent->red = 0;
                uncle->red = 0;
                grand->red = 1;
                z = grand;
            } else {
                if (z == z->parent->right) {
                    z = z->parent;
                    rotateLeft(z);
                }
                z->parent->red = 0;
                z->parent->parent->red = 1;
                rotateRight(z->parent->parent);
            }
        } else {
            paFreeBlock* uncle = grand->left;
            if (uncle->red) {
                z->parent->red = 0;
                uncle->red = 0;
                grand->red = 1;
                z = grand;
            } else {
                if (z == z->parent->left) {
                    z = z->parent;
                    rotateRight(z);
                }
                z->parent->red = 0;
                z->parent->parent->red = 1;
                rotateLeft(z->parent->parent);
            }
        }
    }
    root->red = 0;
}

PA_NO_ASAN void paFreeBlockTree::transplant(paFreeBlock* u, paFreeBlock* v)
{
    if (u->parent == &nil)
        root = v;
    else if (u == u->parent->left)
        u->parent->left = v;
    else
        u->parent->right = v;
    v->parent = u->parent;
}

PA_NO_ASAN void paFreeBlockTree::eraseNode(paFreeBlock* z)
{
    paFreeBlock* y = z;
    uint32_t yWasRed = y->red;
    paFreeBlock* x;
    if (z->left == &nil) {
        x = z->right;
        transplant(z, z->right);
    } else if (z->right == &nil) {
        x = z->left;
        transplant(z, z->left);
    } else {
        y = z->right;
        while (y->left != &nil)
            y = y->left;
        yWasRed = y->red;
        x = y->right;
        if (y->parent == z) {
            x->parent = y;
        } else {
            transplant(y, y->right);
            y->right = z->right;
            y->right->parent = y;
        }
        transplant(z, y);
        y->left = z->left;
        y->left->parent = y;
        y->red = z->red;
    }
    if (!yWasRed)
        eraseFixup(x);
    z->inTree = 0;
}

PA_NO_ASAN void paFreeBlockTree::eraseFixup(paFreeBlock* x)
{
    while (x != root && !x->red) {
        if (x == x->parent->left) {
            paFreeBlock* w = x->parent->right;
            if (w->red) {
                w->red = 0;
                x->parent->red = 1;
                rotateLeft(x->parent);
                w = x->parent->right;
            }
            if (!w->left->red && !w->right->red) {
                w->red = 1;
                x = x->parent;
            } else {
                if (!w->right->red) {
                    w->left->red = 0;
                    w->red = 1;
                    rotateRight(w);
                    w = x->parent->right;
                }
                w->red = x->parent->red;
                x->parent->red = 0;
                w->right->red = 0;
                rotateLeft(x->parent);
                x = root;
            }
        } else {
            paFreeBlock* w = x->parent->left;
            if (w->red) {
                w->red = 0;
                x->parent->red = 1;
                rotateRight(x->parent);
                w = x->parent->left;
            }
            if (!w->right->red && !w->left->red) {
                w->red = 1;
                x = x->parent;
            } else {
                if (!w->left->red) {
                    w->right->red = 0;
                    w->red = 1;
                    rotateLeft(w);
                    w = x->parent->left;
                }
                w->red = x->parent->red;
                x->parent->red = 0;
                w->left->red = 0;
                rotateRight(x->parent);
                x = root;
            }
        }
    }
    x->red = 0;
}

PA_NO_ASAN void paFreeBlockTree::validate()
{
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
    if (!node->inTree || (node->left != &nil && node->left->parent != node) ||
        (node->right != &nil && node->right->parent != node))
        paFatal("free-block tree: broken links at %p", static_cast<void*>(node));
    if (node->red && (node->left->red || node->right->red))
        paFatal("free-block tree: red node %p with a red child", static_cast<void*>(node));
    paFreeBlock* member = node;
    do {
        paBlockHeader* header = &member->header;
        paBlockHeader* next = blockAt(header, header->size);
        if (header->size != size || !(header->flags & kBlockFree) || (header->flags & kPrevFree) ||
            member->ringNext->ringPrev != member || (member != node && member->inTree) ||
            (next->flags & kBlockFree) || next->flags != (kPrevFree | size))
            paFatal("free-block tree: bad free block %p of size %u", static_cast<void*>(member), size);
        member = member->ringNext;
    } while (member != node);
    int32_t leftHeight = validateNode(node->left, low, size);
    int32_t rightHeight = validateNode(node->right, size, high);
    if (leftHeight != rightHeight)
        paFatal("free-block tree: unequal black heights at %p", static_cast<void*>(node));
    return leftHeight + (node->red ? 0 : 1);
}
