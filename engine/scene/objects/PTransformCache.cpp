/*
 * Stores the matrices, boxes, parent references and flags of nodes in parallel arrays within one
 * block, indexed by slot. Setters mark what changed; updateAll reorders the slots when needed so
 * that parents precede children, computes world matrices in one forward pass and clears the marks.
 * update brings a single slot up to date through its parent chain, without needing that order.
 * Filter bits per slot answer queries by element type, and listeners hear of nodes enabled or
 * disabled and of slots that moved.
 */
#include "engine/scene/objects/PTransformCache.h"

#include "engine/core/math/paMatrix.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementType.h"

#include <cstddef>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kCacheIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The alignment must be a power of two: alignUp(70, 64) is 133 with its low six bits cleared, 128.
size_t alignUp(size_t n, size_t a) { return (n + a - 1) & ~(a - 1); }

// multiplyAffineMatrix for the cache's aligned rows, four columns at a
// time: each row sums its four products in the same order as the scalar
// form (no fused multiply-add), so the bits are the same.
inline void affineRows(const float* p, float* out, const float* l)
{
#if defined(__SSE2__)
    // These loads and the store below need addresses on 16-byte boundaries. The block starts on a
    // 64-byte boundary and a matrix takes 64 bytes, so the world matrices meet that.
    const __m128 p0 = _mm_load_ps(p);
    const __m128 p1 = _mm_load_ps(p + 4);
    const __m128 p2 = _mm_load_ps(p + 8);
    const __m128 p3 = _mm_load_ps(p + 12);
    // _mm_set_epi32 lists the highest lane first, so the mask clears the fourth column. Row 3 then
    // gets 1 there, which keeps the matrix affine whatever the inputs hold in that column.
    const __m128 keepXyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (int i = 0; i < 4; ++i) {
        __m128 r = _mm_mul_ps(_mm_set1_ps(l[i * 4]), p0);
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(l[i * 4 + 1]), p1));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(l[i * 4 + 2]), p2));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(l[i * 4 + 3]), p3));
        r = _mm_and_ps(r, keepXyz);
        if (i == 3)
            r = _mm_or_ps(r, _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
        _mm_store_ps(out + i * 4, r);
    }
#else
    multiplyAffineMatrix(p, out, l);
#endif
}

// Byte offsets of the arrays in one block of `capacity` slots.
struct CacheLayout {
    // For 16 slots with 8-byte pointers the arrays start at 0, 1024, 2048, 2560, 2688, 2720, 2752
    // and 2768. They end at 2784, which rounds up to 2816, and the total is 2880 with the room for
    // aligning the start.
    size_t world, local, bounds, nodes, parents, chain, flags, filterBits, total;
    explicit CacheLayout(int32_t capacity)
    {
        const size_t n = size_t(capacity);
        world = 0;
        local = world + n * 64;
        bounds = local + n * 64;
        nodes = bounds + n * 32;
        parents = alignUp(nodes + n * sizeof(PNode*), 4);
        chain = parents + n * 2;
        flags = alignUp(chain + n * 2, 4);
        filterBits = flags + n;
        total = alignUp(filterBits + n, 64) + 64; // room to align the start
    }
};

} // namespace

// Returns a bit per axis (1, 2, 4 for x, y, z) on which all eight corners lie beyond the same
// side, and 0 when the box may be visible. With an identity matrix a box spanning x from 2 to 3
// and y and z from 0 to 1 gives 1. The test is conservative: a box can miss the view and still
// give 0 when no single plane separates it.
uint32_t isBoxOutsideClipSpace(const float minimum[3], const float maximum[3], const float m[16])
{
    // A NaN differs from itself; such a box counts as not outside.
    for (int k = 0; k < 3; ++k)
        if (minimum[k] != minimum[k] || maximum[k] != maximum[k])
            return 0;
    // Each corner's x, y, z and w as the sum of its three rows' shares and
    // row 3; bit k of below/above stays while every corner is beyond.
    uint32_t below = 7;
    uint32_t above = 7;
    for (int corner = 0; corner < 8; ++corner) {
        const float x = (corner & 1) ? maximum[0] : minimum[0];
        const float y = (corner & 2) ? maximum[1] : minimum[1];
        const float z = (corner & 4) ? maximum[2] : minimum[2];
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
        for (int k = 0; k < 3; ++k) {
            // Written as a negated comparison so that a NaN from the matrix also clears the bit
            // and keeps the box. A corner exactly on the plane counts as inside.
            if (!(c[k] < -c[3]))
                below &= ~(1u << k);
            if (!(c[k] > c[3]))
                above &= ~(1u << k);
        }
    }
    return below | above;
}

PTransformCache::PTransformCache() { reserve(kGrowSlots); }

// Makes a cache of slots without nodes. The count is clamped to 1..kMaxScriptSlots and the
// capacity rounded up to a multiple of kGrowSlots; when reserve fails, no slots are counted.
PTransformCache::PTransformCache(int32_t slotCount)
{
    const int32_t count = slotCount < 1 ? 1 : (slotCount > kMaxScriptSlots ? kMaxScriptSlots : slotCount);
    if (reserve((count + kGrowSlots - 1) / kGrowSlots * kGrowSlots) != kPOk)
        return;
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(m_local + i * 16, kCacheIdentity, 64);
        std::memcpy(m_world + i * 16, kCacheIdentity, 64);
    }
    m_count = count;
}

PTransformCache::~PTransformCache() { sceneFree(m_block); }

// Moves the arrays to a new block of the given capacity. The old block is freed after the copy, so
// a failed allocation leaves the cache as it was. Pointers into the arrays, such as a slot's
// matrices, are stale after success.
PResult PTransformCache::reserve(int32_t capacity)
{
    if (capacity < m_count || capacity > kMaxSlots + kGrowSlots)
        return kPInvalid;
    const CacheLayout at(capacity);
    void* block = sceneAlloc(int64_t(at.total));
    if (!block)
        return kPOutOfMemory;
    auto* base = reinterpret_cast<unsigned char*>(alignUp(reinterpret_cast<uintptr_t>(block), 64));
    // Aligning moves the start by at most 63 bytes, so total - 64 bytes from base stay within the
    // allocation.
    std::memset(base, 0, at.total - 64);
    auto* world = reinterpret_cast<float*>(base + at.world);
    auto* local = reinterpret_cast<float*>(base + at.local);
    auto* bounds = reinterpret_cast<float*>(base + at.bounds);
    auto* nodes = reinterpret_cast<PNode**>(base + at.nodes);
    auto* parents = reinterpret_cast<uint16_t*>(base + at.parents);
    auto* chain = reinterpret_cast<uint16_t*>(base + at.chain);
    auto* flags = base + at.flags;
    auto* filterBits = base + at.filterBits;
    // m_chain is not copied, since update fills it afresh on each call.
    if (m_block) {
        const size_t n = size_t(m_count);
        std::memcpy(world, m_world, n * 64);
        std::memcpy(local, m_local, n * 64);
        std::memcpy(bounds, m_bounds, n * 32);
        std::memcpy(nodes, m_nodes, n * sizeof(PNode*));
        std::memcpy(parents, m_parents, n * 2);
        std::memcpy(flags, m_flags, n);
        std::memcpy(filterBits, m_filterBits, n);
        sceneFree(m_block);
    }
    m_block = block;
    m_world = world;
    m_local = local;
    m_bounds = bounds;
    m_nodes = nodes;
    m_parents = parents;
    m_chain = chain;
    m_flags = flags;
    m_filterBits = filterBits;
    m_capacity = capacity;
    // The counter moves here as well as in reorder, because the arrays now lie at new addresses
    // even though the slot numbers are unchanged.
    ++m_reorderCounter;
    return kPOk;
}

// Appends the node without a parent and with no filter bits; updateFilterBits sets those later. A
// full cache and a failed growth are reported before anything is written to the node.
PResult PTransformCache::addNode(PNode* node)
{
    if (m_count >= kMaxSlots)
        return kPOutOfMemory;
    if (m_count == m_capacity) {
        const PResult grown = reserve(m_capacity + kGrowSlots);
        if (grown != kPOk)
            return grown;
    }
    const int32_t slot = m_count++;
    m_nodes[slot] = node;
    m_parents[slot] = 0;
    m_flags[slot] = 0;
    m_filterBits[slot] = 0;
    writeSlot(slot);
    return kPOk;
}

// Marks the slot and leaves it in place, so other slot numbers hold until the next reorder removes
// it. Clearing the filter bits keeps queries from returning the null node in the meantime.
int32_t PTransformCache::releaseNode(PNode* node)
{
    const int32_t slot = node->m_slot;
    m_parents[slot] = kReleased;
    m_nodes[slot] = nullptr;
    m_filterBits[slot] = 0;
    node->m_hasSlot = false;
    m_reorderNeeded = true;
    return slot;
}

void PTransformCache::setParentSlot(int32_t slot, int32_t parentSlot)
{
    // References are stored one higher than the slot so that 0 can mean no parent: parent slot 4
    // is stored as 5. The new parent may lie behind its child, hence the reorder.
    m_parents[slot] = uint16_t(parentSlot + 1);
    m_reorderNeeded = true;
}

void PTransformCache::clearParentSlot(int32_t slot)
{
    m_parents[slot] = 0;
    m_reorderNeeded = true;
}

void PTransformCache::setLocalMatrix(int32_t slot, const float m[16])
{
    std::memcpy(m_local + slot * 16, m, 64);
    m_flags[slot] |= kLocalChanged;
}

// Replaces the world matrix directly. The mark makes the children follow in the next update, but
// the slot's own matrix is computed again if its local matrix or its parent's world matrix has
// changed too.
void PTransformCache::setWorldMatrix(int32_t slot, const float m[16])
{
    std::memcpy(m_world + slot * 16, m, 64);
    m_flags[slot] |= kWorldChanged;
}

void PTransformCache::setBounds(int32_t slot, const float minimum[3], const float maximum[3])
{
    // A box takes eight floats: the minimum and a zero, then the maximum and a zero.
    float* box = m_bounds + slot * 8;
    std::memcpy(box, minimum, 12);
    box[3] = 0;
    std::memcpy(box + 4, maximum, 12);
    box[7] = 0;
}

bool PTransformCache::update(int32_t slot)
{
    // The chain from the slot up to its root, then worked down from the
    // root: a slot is recomputed when its parent's was or its local matrix
    // changed, as a walk that recursed up first would.
    int32_t depth = 0;
    // The bound on depth keeps the walk within m_chain and ends it even if the parent references
    // form a loop.
    for (int32_t s = slot; s != kNoParent && depth < m_count; s = parentSlot(s))
        m_chain[depth++] = uint16_t(s);
    bool changed = false;
    for (int32_t d = depth - 1; d >= 0; --d) {
        const int32_t s = m_chain[d];
        const bool hasParent = d + 1 < depth;
        // Until something has changed, a slot with an unchanged local matrix keeps its world
        // matrix. For a chain of root R, M and L where R's world matrix was set directly, R is
        // left as it is but turns changed on, and M and then L are recomputed.
        if (!changed && !(m_flags[s] & kLocalChanged)) {
            changed = (m_flags[s] & kWorldChanged) != 0;
            continue;
        }
        if (hasParent)
            affineRows(m_world + m_chain[d + 1] * 16, m_world + s * 16, m_local + s * 16);
        else
            std::memcpy(m_world + s * 16, m_local + s * 16, 64);
        // The marks stay set until updateAll, so branches off this chain still learn of the change
        // there. Until then, another update of the slot repeats the work.
        m_flags[s] |= kWorldChanged;
        changed = true;
    }
    return changed;
}

void PTransformCache::updateAll()
{
    // Must come first: the loop below relies on parents having lower slots than their children,
    // and on released slots being gone.
    if (m_reorderNeeded)
        reorder();
    for (int32_t i = 0; i < m_count; ++i) {
        const uint16_t ref = m_parents[i];
        uint8_t& f = m_flags[i];
        if (ref != 0) {
            const int32_t p = ref - 1;
            // The parent's flags are final by now. If the local matrix of slot 0 changed, slot 0
            // is marked as world-changed, and its child in slot 1 sees that mark and is recomputed
            // in the same pass.
            if ((m_flags[p] & kWorldChanged) || (f & kLocalChanged)) {
                f |= kWorldChanged;
                affineRows(m_world + p * 16, m_world + i * 16, m_local + i * 16);
            }
        } else if (f & kLocalChanged) {
            f |= kWorldChanged;
            std::memcpy(m_world + i * 16, m_local + i * 16, 64);
        }
    }
    // Cleared after the loop and not inside it, because later slots still read their parents'
    // marks.
    std::memset(m_flags, 0, size_t(m_count));
}

// Removes released slots and moves parents in front of their children. The parent references must
// not form a cycle, or the swaps would not end.
void PTransformCache::reorder()
{
    int32_t i = 0;
    while (i < m_count) {
        const uint16_t ref = m_parents[i];
        // Tested first, because kReleased shares the field with parent references and would
        // otherwise be read as one.
        if (ref == kReleased)
            removeSlot(i);
        else if (ref <= i)
            ++i;
        else
            swapSlots(i, ref - 1);
    }
    // Listeners are called once the order is final, so the slots they read then are the new ones.
    ++m_reorderCounter;
    m_reorderNeeded = false;
    for (int32_t k = 0; k < m_listenerCount; ++k)
        m_listeners[k].listener->slotsMoved();
}

void PTransformCache::writeSlot(int32_t slot)
{
    // The node is null in a released slot and in slots made by the counting constructor.
    if (PNode* node = m_nodes[slot]) {
        node->m_slot = uint16_t(slot);
        node->m_hasSlot = true;
    }
}

// Rewrites the children's references from the node tree, through each child's own m_slot, so
// writeSlot must have run for moved children. A released child has m_hasSlot false, which keeps
// its kReleased mark from being overwritten.
void PTransformCache::refreshChildren(int32_t slot)
{
    if (const PNode* node = m_nodes[slot])
        for (const PNode* child = node->firstChild(); child; child = child->nextSibling())
            if (child->m_hasSlot)
                m_parents[child->m_slot] = uint16_t(slot + 1);
}

// Closes the gap and keeps the order of the rest: removing slot 2 of 5 moves slots 3 and 4 to 2
// and 3. The ranges overlap, hence memmove.
void PTransformCache::removeSlot(int32_t slot)
{
    const size_t after = size_t(m_count - slot - 1);
    std::memmove(m_world + slot * 16, m_world + (slot + 1) * 16, after * 64);
    std::memmove(m_local + slot * 16, m_local + (slot + 1) * 16, after * 64);
    std::memmove(m_bounds + slot * 8, m_bounds + (slot + 1) * 8, after * 32);
    std::memmove(m_nodes + slot, m_nodes + slot + 1, after * sizeof(PNode*));
    std::memmove(m_parents + slot, m_parents + slot + 1, after * 2);
    std::memmove(m_flags + slot, m_flags + slot + 1, after);
    std::memmove(m_filterBits + slot, m_filterBits + slot + 1, after);
    --m_count;
    // Every moved node learns its slot before any child's reference is
    // written through it.
    for (int32_t s = slot; s < m_count; ++s)
        writeSlot(s);
    for (int32_t s = slot; s < m_count; ++s)
        refreshChildren(s);
}

void PTransformCache::swapSlots(int32_t a, int32_t b)
{
    swapMatrix44(m_world + a * 16, m_world + b * 16);
    swapMatrix44(m_local + a * 16, m_local + b * 16);
    float box[8];
    std::memcpy(box, m_bounds + a * 8, 32);
    std::memcpy(m_bounds + a * 8, m_bounds + b * 8, 32);
    std::memcpy(m_bounds + b * 8, box, 32);
    PNode* node = m_nodes[a];
    m_nodes[a] = m_nodes[b];
    m_nodes[b] = node;
    const uint16_t parent = m_parents[a];
    m_parents[a] = m_parents[b];
    m_parents[b] = parent;
    const uint8_t flags = m_flags[a];
    m_flags[a] = m_flags[b];
    m_flags[b] = flags;
    const uint8_t bits = m_filterBits[a];
    m_filterBits[a] = m_filterBits[b];
    m_filterBits[b] = bits;
    // Both nodes learn their slots before either one's children are refreshed, since one may be
    // the parent of the other. With a child in slot 0 and its parent in slot 2, the exchange
    // leaves slot 2 holding 3, a reference to itself, until refreshChildren(0) writes 1 there.
    writeSlot(a);
    writeSlot(b);
    refreshChildren(a);
    refreshChildren(b);
}

// Returns the bit that stands for the type in m_filterBits, or -1 when kMaxFilters types are in
// use. Enabled nodes already in the cache get the bit at once; later changes come through
// updateFilterBits.
int32_t PTransformCache::addFilterType(const PElementType* type)
{
    // A bit given back is taken again before a new one.
    int32_t bit = 0;
    while (bit < m_filterCount && m_filters[bit])
        ++bit;
    if (bit == kMaxFilters)
        return -1;
    if (bit == m_filterCount)
        ++m_filterCount;
    m_filters[bit] = type;
    for (int32_t s = 0; s < m_count; ++s) {
        const PNode* node = m_nodes[s];
        if (node && node->isEffectivelyEnabled() && node->getElementType()->isKindOf(type))
            m_filterBits[s] |= uint8_t(1u << bit);
    }
    return bit;
}

void PTransformCache::removeFilterType(int32_t bit)
{
    if (bit < 0 || bit >= m_filterCount || !m_filters[bit])
        return;
    // The entry is emptied and m_filterCount is not lowered, so other filters keep their bit
    // numbers. Clearing the bit in all slots (bit 2 gives the mask 0xFB) lets the next type that
    // takes it start without old matches.
    m_filters[bit] = nullptr;
    const uint8_t keep = uint8_t(~(1u << bit));
    for (int32_t s = 0; s < m_count; ++s)
        m_filterBits[s] &= keep;
}

// Writes nodes in slot order and stops at capacity, so a result equal to capacity may mean that
// more nodes match. The bit must be one that addFilterType returned.
int32_t PTransformCache::getNodesInFilter(int32_t bit, PNode** out, int32_t capacity) const
{
    const uint8_t mask = uint8_t(1u << bit);
    int32_t n = 0;
    for (int32_t s = 0; s < m_count && n < capacity; ++s)
        if (m_filterBits[s] & mask)
            out[n++] = m_nodes[s];
    return n;
}

int32_t PTransformCache::getVisibleNodesInFilter(const float viewProjection[16], PNode** out, int32_t capacity,
                                                 int32_t bit) const
{
    const uint8_t mask = uint8_t(1u << bit);
    int32_t n = 0;
    for (int32_t s = 0; s < m_count && n < capacity; ++s) {
        if (!(m_filterBits[s] & mask))
            continue;
        float m[16];
        // The box is in the node's own space, so its corners go through world x view-projection.
        // The world matrix is taken as stored; pending changes need update or updateAll first.
        multiplyMatrix(m, m_world + s * 16, viewProjection);
        const float* box = m_bounds + s * 8;
        if (!isBoxOutsideClipSpace(box, box + 4, m))
            out[n++] = m_nodes[s];
    }
    return n;
}

// Hears of nodes whose element type is a kind of the given type. Enabled nodes already present are
// reported before the call returns, so the listener needs no scan of its own. False when the table
// is full.
bool PTransformCache::addListener(PTransformCacheListener* listener, const PElementType* type)
{
    if (m_listenerCount == kMaxListeners)
        return false;
    m_listeners[m_listenerCount++] = Listener{listener, type};
    for (int32_t s = 0; s < m_count; ++s) {
        PNode* node = m_nodes[s];
        if (node && node->isEffectivelyEnabled() && node->getElementType()->isKindOf(type))
            listener->nodeEnabled(node);
    }
    return true;
}

void PTransformCache::removeListener(PTransformCacheListener* listener)
{
    for (int32_t k = 0; k < m_listenerCount; ++k) {
        if (m_listeners[k].listener != listener)
            continue;
        // Closing the gap keeps the remaining listeners in the order they are called. One entry is
        // removed per call, so a listener added for two types needs two calls.
        for (int32_t j = k + 1; j < m_listenerCount; ++j)
            m_listeners[j - 1] = m_listeners[j];
        --m_listenerCount;
        return;
    }
}

// The node must hold a slot, as its bits are found through m_slot. The state comes from the
// argument and is not read from the node. Bits change before listeners are called, so a listener
// that queries a filter already sees the new state.
void PTransformCache::updateFilterBits(PNode* node, bool enabled)
{
    const PElementType* type = node->getElementType();
    uint8_t& bits = m_filterBits[node->m_slot];
    for (int32_t k = 0; k < m_filterCount; ++k) {
        if (!m_filters[k] || !type->isKindOf(m_filters[k]))
            continue;
        if (enabled)
            bits |= uint8_t(1u << k);
        else
            bits &= uint8_t(~(1u << k));
    }
    for (int32_t k = 0; k < m_listenerCount; ++k) {
        if (!type->isKindOf(m_listeners[k].type))
            continue;
        if (enabled)
            m_listeners[k].listener->nodeEnabled(node);
        else
            m_listeners[k].listener->nodeDisabled(node);
    }
}
