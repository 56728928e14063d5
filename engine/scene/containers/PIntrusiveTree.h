#pragma once
// The scene library's one ordered index: a red-black tree of nodes embedded
// in the records they index (objects by id, element types by name,
// databases by handle, the string store's free runs by address). The tree
// owns nothing; a record is linked and unlinked by its node.
//
// A node holds its parent with the colour in bit 0. Nodes are 4-byte
// aligned so that one fits in a free run of the string store's 4-byte
// units; a node in no tree points to itself.
#include <cstdint>

struct __attribute__((packed, aligned(4))) PTreeNode {
    PTreeNode* child[2]; // 0 left, 1 right
    uintptr_t parentColour; // bit 0 set: red

    PTreeNode() { unlink(); }
    void unlink()
    {
        child[0] = this;
        child[1] = this;
        parentColour = 0;
    }
    bool isLinked() const { return child[0] != this; }
};

class PIntrusiveTree {
public:
    constexpr PIntrusiveTree() = default;

    PTreeNode* root() const { return m_root; }
    // Walks the tree: the index keeps no count, so that a tree is one word.
    int32_t count() const;
    bool empty() const { return m_root == nullptr; }

    // Links the node where `less(a, b)` orders it; equal keys go after the
    // ones already there.
    template <class Less>
    void insert(PTreeNode* node, Less less)
    {
        PTreeNode* parent = nullptr;
        bool asLeft = false;
        for (PTreeNode* at = m_root; at;) {
            parent = at;
            asLeft = less(node, at);
            at = at->child[asLeft ? 0 : 1];
        }
        link(node, parent, asLeft);
    }

    // Links the node unless a node with an equal key is there; returns that
    // node, or null when this one was linked. compare(at) orders the new
    // node's key against at's, as for find.
    template <class Compare>
    PTreeNode* insertUnique(PTreeNode* node, Compare compare)
    {
        PTreeNode* parent = nullptr;
        bool asLeft = false;
        for (PTreeNode* at = m_root; at;) {
            const int c = compare(at);
            if (c == 0)
                return at;
            parent = at;
            asLeft = c < 0;
            at = at->child[asLeft ? 0 : 1];
        }
        link(node, parent, asLeft);
        return nullptr;
    }

    // The node for which `compare(node)` is 0; compare answers < 0 when the
    // key sought lies left of the node, > 0 when right. Null when none.
    template <class Compare>
    PTreeNode* find(Compare compare) const
    {
        for (PTreeNode* at = m_root; at;) {
            const int c = compare(at);
            if (c == 0)
                return at;
            at = at->child[c < 0 ? 0 : 1];
        }
        return nullptr;
    }

    // The last node at or before the key sought (compare as for find).
    template <class Compare>
    PTreeNode* floor(Compare compare) const
    {
        PTreeNode* best = nullptr;
        for (PTreeNode* at = m_root; at;) {
            const int c = compare(at);
            if (c == 0)
                return at;
            if (c > 0)
                best = at;
            at = at->child[c < 0 ? 0 : 1];
        }
        return best;
    }

    // Links a node as the given child of parent (null parent: as the root),
    // which must be a free place; for callers that found the place
    // themselves.
    void link(PTreeNode* node, PTreeNode* parent, bool asLeft);
    void erase(PTreeNode* node);
    // Unlinks every node without rebalancing.
    void clear();

    PTreeNode* first() const { return extreme(0); }
    PTreeNode* last() const { return extreme(1); }
    static PTreeNode* next(const PTreeNode* node) { return step(node, 1); }
    static PTreeNode* prev(const PTreeNode* node) { return step(node, 0); }

    // The black height when the tree keeps its rules, else -1; for tests.
    int32_t check() const;

private:
    PTreeNode* extreme(int dir) const;
    // The in-order neighbour on the dir side (1: next, 0: previous).
    static PTreeNode* step(const PTreeNode* node, int dir);
    // Turns x down to the dir side: its other child takes its place.
    void rotate(PTreeNode* x, int dir);
    void replaceChild(PTreeNode* parent, PTreeNode* oldChild, PTreeNode* newChild);
    void insertFixup(PTreeNode* node);
    void eraseFixup(PTreeNode* node, PTreeNode* parent);

    PTreeNode* m_root = nullptr;
};
static_assert(sizeof(PIntrusiveTree) == sizeof(void*));
