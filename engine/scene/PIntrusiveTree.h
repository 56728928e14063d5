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
    PTreeNode* left;
    PTreeNode* right;
    uintptr_t parentColour; // bit 0 set: red

    PTreeNode() { unlink(); }
    void unlink()
    {
        left = this;
        right = this;
        parentColour = 0;
    }
    bool isLinked() const { return left != this; }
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
            at = asLeft ? at->left : at->right;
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
            at = asLeft ? at->left : at->right;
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
            at = c < 0 ? at->left : at->right;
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
            if (c < 0) {
                at = at->left;
            } else {
                best = at;
                at = at->right;
            }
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

    PTreeNode* first() const;
    PTreeNode* last() const;
    static PTreeNode* next(const PTreeNode* node);
    static PTreeNode* prev(const PTreeNode* node);

    // The black height when the tree keeps its rules, else -1; for tests.
    int32_t check() const;

private:
    void rotateLeft(PTreeNode* x);
    void rotateRight(PTreeNode* x);
    void replaceChild(PTreeNode* parent, PTreeNode* oldChild, PTreeNode* newChild);
    void insertFixup(PTreeNode* node);
    void eraseFixup(PTreeNode* node, PTreeNode* parent);

    PTreeNode* m_root = nullptr;
};
static_assert(sizeof(PIntrusiveTree) == sizeof(void*));
