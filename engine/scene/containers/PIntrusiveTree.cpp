/*
 * Keeps a binary search tree balanced by red-black rules: no red node has a red child, and each
 * path down from a node passes the same number of black ones. Linking and erasing first change the
 * shape, then call a fixup that recolours and rotates upwards until the rules hold again.
 * Directions are child indices, so one body of code serves both mirror cases. Ordering is settled
 * by the caller's comparison before link, and nothing here looks at keys.
 */
#include "engine/scene/containers/PIntrusiveTree.h"

namespace {

PTreeNode* treeParent(const PTreeNode* n)
{
    return reinterpret_cast<PTreeNode*>(n->parentColour & ~uintptr_t(1));
}

bool treeIsRed(const PTreeNode* n)
{
    // A null child counts as black, which lets the fixups test missing uncles and nephews without
    // a separate check.
    return n && (n->parentColour & 1) != 0;
}

void treeSetParent(PTreeNode* n, PTreeNode* parent)
{
    n->parentColour = reinterpret_cast<uintptr_t>(parent) | (n->parentColour & 1);
}

void treeSetRed(PTreeNode* n)
{
    n->parentColour |= 1;
}

void treeSetBlack(PTreeNode* n)
{
    n->parentColour &= ~uintptr_t(1);
}

// Counts the black nodes on a path, with the null end as one: an empty tree gives 1, a lone black
// root 2. A wrong parent pointer, a red pair or unequal sides give -1, which passes up through
// every level.
int32_t treeBlackHeight(const PTreeNode* n, const PTreeNode* parent, int32_t* count)
{
    if (!n)
        return 1;
    ++*count;
    if (treeParent(n) != parent || (treeIsRed(n) && (treeIsRed(n->child[0]) || treeIsRed(n->child[1]))))
        return -1;
    const int32_t l = treeBlackHeight(n->child[0], n, count);
    const int32_t r = treeBlackHeight(n->child[1], n, count);
    if (l < 0 || l != r)
        return -1;
    return l + (treeIsRed(n) ? 0 : 1);
}

} // namespace

// Changes only the downward pointer; the caller sets the new child's parent.
void PIntrusiveTree::replaceChild(PTreeNode* parent, PTreeNode* oldChild, PTreeNode* newChild)
{
    if (!parent)
        m_root = newChild;
    else
        parent->child[parent->child[0] == oldChild ? 0 : 1] = newChild;
}

// The child opposite dir must exist. The subtree between the two nodes changes sides, which keeps
// the in-order sequence, and x's parent is read before it is overwritten.
void PIntrusiveTree::rotate(PTreeNode* x, int dir)
{
    PTreeNode* y = x->child[1 - dir];
    x->child[1 - dir] = y->child[dir];
    if (y->child[dir])
        treeSetParent(y->child[dir], x);
    PTreeNode* p = treeParent(x);
    treeSetParent(y, p);
    replaceChild(p, x, y);
    y->child[dir] = x;
    treeSetParent(x, y);
}

void PIntrusiveTree::link(PTreeNode* node, PTreeNode* parent, bool asLeft)
{
    node->child[0] = nullptr;
    node->child[1] = nullptr;
    // A new node starts red, so no path gains a black node and only a red parent can break a rule.
    node->parentColour = reinterpret_cast<uintptr_t>(parent) | 1;
    if (!parent)
        m_root = node;
    else
        parent->child[asLeft ? 0 : 1] = node;
    insertFixup(node);
}

void PIntrusiveTree::insertFixup(PTreeNode* z)
{
    for (;;) {
        PTreeNode* p = treeParent(z);
        if (!p) {
            treeSetBlack(z);
            return;
        }
        if (!treeIsRed(p))
            return;
        PTreeNode* g = treeParent(p); // a red node is never the root
        const int side = g->child[0] == p ? 0 : 1; // p's side of g
        PTreeNode* uncle = g->child[1 - side];
        // With a red uncle, recolouring is enough here, but g is now red and may clash with its
        // own parent, so the loop goes on from there.
        if (treeIsRed(uncle)) {
            treeSetBlack(p);
            treeSetBlack(uncle);
            treeSetRed(g);
            z = g;
            continue;
        }
        // An inner grandchild is first turned to the outside, since the single rotation below only
        // repairs a straight line.
        if (z == p->child[1 - side]) {
            rotate(p, side);
            z = p;
            p = treeParent(z);
        }
        // Linking 1, 2, 3 in order arrives here with g = 1 and p = 2: 2 turns black, 1 red, and
        // the rotation puts 2 on top of 1 and 3.
        treeSetBlack(p);
        treeSetRed(g);
        rotate(g, 1 - side);
        return;
    }
}

void PIntrusiveTree::erase(PTreeNode* z)
{
    PTreeNode* child;
    PTreeNode* parent;
    bool removedBlack;
    if (!z->child[0] || !z->child[1]) {
        child = z->child[0] ? z->child[0] : z->child[1];
        parent = treeParent(z);
        removedBlack = !treeIsRed(z);
        if (child)
            treeSetParent(child, parent);
        replaceChild(parent, z, child);
    } else {
        // With two children, the successor y takes over z's place. Nodes are moved rather than
        // contents copied, because each is embedded in its record.
        PTreeNode* y = z->child[1];
        while (y->child[0])
            y = y->child[0];
        removedBlack = !treeIsRed(y);
        child = y->child[1];
        if (treeParent(y) == z) {
            // Here y keeps its own right child, so any repair starts just below y itself.
            parent = y;
        } else {
            parent = treeParent(y);
            if (child)
                treeSetParent(child, parent);
            parent->child[0] = child;
            y->child[1] = z->child[1];
            treeSetParent(z->child[1], y);
        }
        replaceChild(treeParent(z), z, y);
        y->child[0] = z->child[0];
        treeSetParent(z->child[0], y);
        // Taking z's colour along with its parent leaves z's old place balanced; a black node can
        // only be missing where y came from.
        y->parentColour = z->parentColour;
    }
    z->unlink();
    // The child may be null, so its parent is passed separately. Removing a red node shortens no
    // path's black count.
    if (removedBlack)
        eraseFixup(child, parent);
}

// The side of x is one black node short. That deficit is either pushed up a level or ended by
// rotation; a red x or the root ends it by turning black.
void PIntrusiveTree::eraseFixup(PTreeNode* x, PTreeNode* parent)
{
    while (x != m_root && !treeIsRed(x)) {
        // x's side of its parent; a null x is on the side whose child is null.
        const int side = parent->child[0] == x ? 0 : 1;
        // The sibling cannot be null, as its side holds at least one black node more than x's.
        PTreeNode* w = parent->child[1 - side];
        // A red sibling is rotated up so that the cases below start from a black one.
        if (treeIsRed(w)) {
            treeSetBlack(w);
            treeSetRed(parent);
            rotate(parent, side);
            w = parent->child[1 - side];
        }
        // Reddening the sibling evens out both sides, but leaves the whole subtree one short, so
        // the parent becomes the new x.
        if (!treeIsRed(w->child[0]) && !treeIsRed(w->child[1])) {
            treeSetRed(w);
            x = parent;
            parent = treeParent(x);
            continue;
        }
        // Only the near nephew is red; this turns it into the far one that the last rotation
        // needs.
        if (!treeIsRed(w->child[1 - side])) {
            treeSetBlack(w->child[side]);
            treeSetRed(w);
            rotate(w, 1 - side);
            w = parent->child[1 - side];
        }
        w->parentColour = (w->parentColour & ~uintptr_t(1)) | (parent->parentColour & 1);
        treeSetBlack(parent);
        treeSetBlack(w->child[1 - side]);
        rotate(parent, side);
        x = m_root;
        break;
    }
    if (x)
        treeSetBlack(x);
}

void PIntrusiveTree::clear()
{
    // Unlinks leaves first so that every node is visited once.
    PTreeNode* at = m_root;
    while (at) {
        if (at->child[0]) {
            at = at->child[0];
        } else if (at->child[1]) {
            at = at->child[1];
        } else {
            // The parent is read before unlink erases it, and its pointer is cleared so the walk
            // does not come down here again.
            PTreeNode* parent = treeParent(at);
            if (parent)
                parent->child[parent->child[0] == at ? 0 : 1] = nullptr;
            at->unlink();
            at = parent;
        }
    }
    m_root = nullptr;
}

PTreeNode* PIntrusiveTree::extreme(int dir) const
{
    PTreeNode* at = m_root;
    while (at && at->child[dir])
        at = at->child[dir];
    return at;
}

PTreeNode* PIntrusiveTree::step(const PTreeNode* node, int dir)
{
    if (node->child[dir]) {
        PTreeNode* at = node->child[dir];
        while (at->child[1 - dir])
            at = at->child[1 - dir];
        return at;
    }
    // With no subtree on that side, the neighbour is the first ancestor reached from its other
    // side; from the last node in that direction the climb ends in null.
    PTreeNode* parent = treeParent(node);
    while (parent && node == parent->child[dir]) {
        node = parent;
        parent = treeParent(parent);
    }
    return parent;
}

int32_t PIntrusiveTree::check() const
{
    if (treeIsRed(m_root))
        return -1;
    int32_t count = 0;
    const int32_t height = treeBlackHeight(m_root, nullptr, &count);
    return count >= 0 ? height : -1;
}

int32_t PIntrusiveTree::count() const
{
    int32_t n = 0;
    for (PTreeNode* at = first(); at; at = next(at))
        ++n;
    return n;
}
