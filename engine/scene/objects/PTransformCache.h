#pragma once
// The transforms of one database's nodes, in parallel arrays indexed by the
// node's slot: the owning node, its parent's slot, change flags, filter
// bits, the world and local matrices and a local-space box. Matrices are 16
// floats in rows (a point is a row vector multiplied from the left), so a
// slot's world matrix is its local matrix times its parent's world matrix.
//
// Parent slots may point anywhere until reorder (run by updateAll when a
// parent changed or a slot went) puts every parent before its children and
// drops released slots; updateAll is then one forward pass. reorder and
// reserve move slots, and both raise reorderCounter(), so code that keeps
// pointers into the arrays knows to take them again.
//
// A cache of fixed slots without nodes (each a root) serves native tests and
// tools that need matrices without a database.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PElementType;
class PNode;

// Told when nodes of a kind become enabled or disabled, and when slots moved.
class PTransformCacheListener {
public:
    virtual ~PTransformCacheListener() = default;
    virtual void nodeEnabled(PNode* node) { (void)node; }
    virtual void nodeDisabled(PNode* node) { (void)node; }
    virtual void slotsMoved() {}
};

// Nonzero (bit 0 x, bit 1 y, bit 2 z) when all eight corners of the box
// (min, max: x, y, z), each as (x, y, z, 1) times m, lie beyond one plane
// of the clip volume: c < -w for all, or c > w for all, with each corner's
// own w. A box with a NaN is never rejected.
uint32_t isBoxOutsideClipSpace(const float minimum[3], const float maximum[3], const float m[16]);

class PTransformCache {
public:
    static constexpr int32_t kGrowSlots = 32;
    // 0xFFFF marks a released slot, so one fewer slots than that.
    static constexpr int32_t kMaxSlots = 65534;
    static constexpr int32_t kMaxScriptSlots = 4096;
    static constexpr int32_t kMaxFilters = 8;
    static constexpr int32_t kMaxListeners = 8;
    static constexpr int32_t kNoParent = -1;
    static constexpr uint16_t kReleased = 0xFFFF;
    static constexpr uint8_t kLocalChanged = 1;
    static constexpr uint8_t kWorldChanged = 2;

    // Empty, room for 32 slots (isValid false when that failed).
    PTransformCache();
    // slotCount slots (1 to kMaxScriptSlots) without nodes, each an
    // identity without a parent.
    explicit PTransformCache(int32_t slotCount);
    ~PTransformCache();
    PTransformCache(const PTransformCache&) = delete;
    PTransformCache& operator=(const PTransformCache&) = delete;

    bool isValid() const { return m_world != nullptr; }
    // All arrays reallocated for `capacity` slots; 13 without memory (the
    // arrays stay as they were).
    PResult reserve(int32_t capacity);
    // A slot at the end for the node (written into it), no parent, flags and
    // filter bits clear; 13 past kMaxSlots or without memory.
    PResult addNode(PNode* node);
    // The node's slot is marked released; reorder removes it.
    int32_t releaseNode(PNode* node);
    void setParentSlot(int32_t slot, int32_t parentSlot);
    void clearParentSlot(int32_t slot);
    void setLocalMatrix(int32_t slot, const float m[16]);
    // The world matrix as given; the local matrix is left alone.
    void setWorldMatrix(int32_t slot, const float m[16]);
    void setBounds(int32_t slot, const float minimum[3], const float maximum[3]);
    // Brings the slot's world matrix up to date through its ancestors; true
    // when it is new. Change flags stay set until updateAll.
    bool update(int32_t slot);
    // reorder when needed, every changed world matrix recomputed in one
    // pass, every change flag cleared.
    void updateAll();
    // Parents before children, released slots gone; listeners hear
    // slotsMoved.
    void reorder();

    // The new filter's bit (the lowest one given back, else the next), set
    // at once for every enabled node of the kind; -1 when eight are in use.
    int32_t addFilterType(const PElementType* type);
    // Gives the bit back: no node carries it until addFilterType hands it out
    // again. Nothing for a bit not in use.
    void removeFilterType(int32_t bit);
    // The nodes whose filter byte has the bit, in slot order, at most
    // capacity of them.
    int32_t getNodesInFilter(int32_t bit, PNode** out, int32_t capacity) const;
    // As getNodesInFilter, keeping the nodes whose box under world times
    // viewProjection isBoxOutsideClipSpace does not reject.
    int32_t getVisibleNodesInFilter(const float viewProjection[16], PNode** out, int32_t capacity,
                                    int32_t bit) const;
    // False when there are eight; else every enabled node of the kind is
    // told, in slot order.
    bool addListener(PTransformCacheListener* listener, const PElementType* type);
    void removeListener(PTransformCacheListener* listener);
    // Sets or clears the bits of the filters whose type the node is a kind
    // of, then tells the listeners of matching kinds.
    void updateFilterBits(PNode* node, bool enabled);

    int32_t slotCount() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    int32_t reorderCounter() const { return m_reorderCounter; }
    bool reorderNeeded() const { return m_reorderNeeded; }
    // The filter bits handed out so far, in use or given back.
    int32_t filterCount() const { return m_filterCount; }
    int32_t listenerCount() const { return m_listenerCount; }
    bool isSlot(int32_t slot) const { return slot >= 0 && slot < m_count; }
    PNode* node(int32_t slot) const { return m_nodes[slot]; }
    // kNoParent for none (or a released slot's).
    int32_t parentSlot(int32_t slot) const
    {
        const uint16_t ref = m_parents[slot];
        return ref == 0 || ref == kReleased ? kNoParent : int32_t(ref) - 1;
    }
    bool isReleased(int32_t slot) const { return m_parents[slot] == kReleased; }
    const float* worldMatrix(int32_t slot) const { return m_world + slot * 16; }
    const float* localMatrix(int32_t slot) const { return m_local + slot * 16; }
    // The world matrices as one array by slot, for a job that edits joints
    // in place; it moves when reorderCounter() changes.
    float (*worldMatrices())[16] { return reinterpret_cast<float(*)[16]>(m_world); }
    // Minimum at 0-2, maximum at 4-6 (four-wide rows).
    const float* bounds(int32_t slot) const { return m_bounds + slot * 8; }
    uint8_t flags(int32_t slot) const { return m_flags[slot]; }
    uint8_t filterBits(int32_t slot) const { return m_filterBits[slot]; }

private:
    struct Listener {
        PTransformCacheListener* listener;
        const PElementType* type;
    };

    void removeSlot(int32_t slot);
    void swapSlots(int32_t a, int32_t b);
    void refreshChildren(int32_t slot);
    void writeSlot(int32_t slot);

    // One block holds every array (matrices 64-byte aligned, boxes 32).
    void* m_block = nullptr;
    PNode** m_nodes = nullptr;
    uint16_t* m_parents = nullptr;
    uint8_t* m_flags = nullptr;
    uint8_t* m_filterBits = nullptr;
    float* m_world = nullptr;
    float* m_local = nullptr;
    float* m_bounds = nullptr;
    // update's walk up a chain, kept so that it never recurses.
    uint16_t* m_chain = nullptr;
    int32_t m_filterCount = 0;
    const PElementType* m_filters[kMaxFilters] = {};
    int32_t m_listenerCount = 0;
    Listener m_listeners[kMaxListeners] = {};
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_reorderCounter = -1;
    bool m_reorderNeeded = false;
};
