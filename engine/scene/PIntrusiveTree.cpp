/*
 * Keeps a red-black tree whose links lie inside the nodes, so it allocates nothing and compares no
 * keys: the caller picks the place for link. A node's parent pointer and colour share one word,
 * with bit 0 set for red. After link or erase, the fixups recolour and rotate until the root is
 * black, no red node has a red child, and every path down passes the same number of black nodes.
 * The ordered walks climb by the parent pointers and need no stack.
 */
#include "engine/scene/PIntrusiveTree.h"

namespace {

// Masks off the colour bit, which requires nodes to lie at even addresses.
PTreeNode* treeParent(const PTreeNode* n)
{
    return reinterpret_cast<PTreeNode*>(n->parentColour & ~uintptr_t(1));
}

bool treeIsRed(const PTreeNode* n)
{
    return n && (n->parentColour & 1) != 0;
}

void treeSetParent(PTreeNode* n, PTreeNode* parent)
{
    // Keeps the node's own colour bit, so moving a node never recolours it.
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

// Answers the number of black nodes on a path, counting the null end as one, or -1 for a wrong
// parent link, a red pair or unequal sides. A black root with two red leaves gets 1 from each side
// and answers 2.
int32_t treeBlackHeight(const PTreeNode* n, const PTreeNode* parent, int32_t* count)
{
    if (!n)
        return 1;
    ++*count;
    if (treeParent(n) != parent || (treeIsRed(n) && (treeIsRed(n->left) || treeIsRed(n->right))))
        return -1;
    const int32_t l = treeBlackHeight(n->left, n, count);
    const int32_t r = treeBlackHeight(n->right, n, count);
    if (l < 0 || l != r)
        return -1;
    return l + (treeIsRed(n) ? 0 : 1);
}

} // namespace

// Without a parent the old child was the root, so the root pointer changes instead.
void PIntrusiveTree::replaceChild(PTreeNode* parent, PTreeNode* oldChild, PTreeNode* newChild)
{
    if (!parent)
        m_root = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

// Lifts the right child y, which must exist, above x; y's left subtree moves under x, which keeps
// the order. With x = 1, y = 3 and 2 on y's left, 3 ends on top with 1 on its left, and 2 on the
// right of 1.
void PIntrusiveTree::rotateLeft(PTreeNode* x)
{
    PTreeNode* y = x->right;
    x->right = y->left;
    if (y->left)
        treeSetParent(y->left, x);
    PTreeNode* p = treeParent(x);
    treeSetParent(y, p);
    replaceChild(p, x, y);
    y->left = x;
    treeSetParent(x, y);
}

void PIntrusiveTree::rotateRight(PTreeNode* x)
{
    PTreeNode* y = x->left;
    x->left = y->right;
    if (y->right)
        treeSetParent(y->right, x);
    PTreeNode* p = treeParent(x);
    treeSetParent(y, p);
    replaceChild(p, x, y);
    y->right = x;
    treeSetParent(x, y);
}

void PIntrusiveTree::link(PTreeNode* node, PTreeNode* parent, bool asLeft)
{
    node->left = nullptr;
    node->right = nullptr;
    // Starts red: that leaves the black counts as they were, so the only rule it can break is a
    // red parent or a red root. The chosen side of the parent must be free, as its pointer is
    // overwritten.
    node->parentColour = reinterpret_cast<uintptr_t>(parent) | 1;
    if (!parent)
        m_root = node;
    else if (asLeft)
        parent->left = node;
    else
        parent->right = node;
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
        if (p == g->left) {
            PTreeNode* u = g->right;
            // With a red uncle, the grandparent hands its black to both children. The counts stay
            // equal, but the grandparent is now red and may clash with its own parent, so the loop
            // goes on from there.
            if (treeIsRed(u)) {
                treeSetBlack(p);
                treeSetBlack(u);
                treeSetRed(g);
                z = g;
                continue;
            }
            // An inner grandchild is first turned to the outside, or the next rotation would only
            // move the red pair. With 3 over 1 over 2, this gives 3 over 2 over 1, and the steps
            // below then put a black 2 above a red 1 and 3.
            if (z == p->right) {
                rotateLeft(p);
                z = p;
                p = treeParent(z);
            }
            treeSetBlack(p);
            treeSetRed(g);
            rotateRight(g);
            return;
        }
        // The same cases with left and right exchanged.
        PTreeNode* u = g->left;
        if (treeIsRed(u)) {
            treeSetBlack(p);
            treeSetBlack(u);
            treeSetRed(g);
            z = g;
            continue;
        }
        if (z == p->left) {
            rotateRight(p);
            z = p;
            p = treeParent(z);
        }
        treeSetBlack(p);
        treeSetRed(g);
        rotateLeft(g);
        return;
    }
}

void PIntrusiveTree::erase(PTreeNode* z)
{
    PTreeNode* child;
    PTreeNode* parent;
    bool removedBlack;
    // With at most one child, that child, or null, simply takes the node's place.
    if (!z->left || !z->right) {
        child = z->left ? z->left : z->right;
        parent = treeParent(z);
        removedBlack = !treeIsRed(z);
        if (child)
            treeSetParent(child, parent);
        replaceChild(parent, z, child);
    } else {
        // With two children, the next node in order, y, takes z's place. It has no left child, so
        // it can be lifted out easily.
        PTreeNode* y = z->right;
        while (y->left)
            y = y->left;
        // y will take over z's colour, so the colour lost to the tree is y's own.
        removedBlack = !treeIsRed(y);
        child = y->right;
        if (treeParent(y) == z) {
            // y moves up with its right child still attached, so the place to repair lies under y
            // itself and not under z.
            parent = y;
        } else {
            parent = treeParent(y);
            if (child)
                treeSetParent(child, parent);
            parent->left = child;
            y->right = z->right;
            treeSetParent(z->right, y);
        }
        replaceChild(treeParent(z), z, y);
        y->left = z->left;
        treeSetParent(z->left, y);
        // Copies the parent and the colour in one step.
        y->parentColour = z->parentColour;
    }
    // Comes after the last read of z's links.
    z->unlink();
    if (removedBlack)
        eraseFixup(child, parent);
}

// Repairs a tree in which the paths through x have one black node too few. x may be null, which is
// why its parent is passed along separately. The loop ends at the root or at a red x, and painting
// that black settles the count.
void PIntrusiveTree::eraseFixup(PTreeNode* x, PTreeNode* parent)
{
    while (x != m_root && !treeIsRed(x)) {
        if (x == parent->left) {
            PTreeNode* w = parent->right;
            // A red sibling is rotated above the parent, which gives x a black sibling for the
            // cases below.
            if (treeIsRed(w)) {
                treeSetBlack(w);
                treeSetRed(parent);
                rotateLeft(parent);
                w = parent->right;
            }
            // Painting the sibling red makes its side one short too, so the whole subtree now
            // lacks one and the repair moves up to the parent.
            if (!treeIsRed(w->left) && !treeIsRed(w->right)) {
                treeSetRed(w);
                x = parent;
                parent = treeParent(x);
                continue;
            }
            // Only the near child is red; this rotation brings a red node to the far side, where
            // the last step needs it.
            if (!treeIsRed(w->right)) {
                treeSetBlack(w->left);
                treeSetRed(w);
                rotateRight(w);
                w = parent->right;
            }
            // The sibling takes the parent's colour and place, and the parent goes down black on
            // x's side to supply the missing node. The far child turns black to make up for the
            // sibling on its side, so nothing above is affected.
            w->parentColour = (w->parentColour & ~uintptr_t(1)) | (parent->parentColour & 1);
            treeSetBlack(parent);
            treeSetBlack(w->right);
            rotateLeft(parent);
            x = m_root;
            break;
        }
        // The mirror case, with x on the right.
        PTreeNode* w = parent->left;
        if (treeIsRed(w)) {
            treeSetBlack(w);
            treeSetRed(parent);
            rotateRight(parent);
            w = parent->left;
        }
        if (!treeIsRed(w->left) && !treeIsRed(w->right)) {
            treeSetRed(w);
            x = parent;
            parent = treeParent(x);
            continue;
        }
        if (!treeIsRed(w->left)) {
            treeSetBlack(w->right);
            treeSetRed(w);
            rotateLeft(w);
            w = parent->left;
        }
        w->parentColour = (w->parentColour & ~uintptr_t(1)) | (parent->parentColour & 1);
        treeSetBlack(parent);
        treeSetBlack(w->left);
        rotateRight(parent);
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
        if (at->left) {
            at = at->left;
        } else if (at->right) {
            at = at->right;
        } else {
            // Read before the unlink. The parent's pointer to this leaf is cleared too, or the
            // walk would go down to it again.
            PTreeNode* parent = treeParent(at);
            if (parent) {
                if (parent->left == at)
                    parent->left = nullptr;
                else
                    parent->right = nullptr;
            }
            at->unlink();
            at = parent;
        }
    }
    m_root = nullptr;
}

PTreeNode* PIntrusiveTree::first() const
{
    PTreeNode* at = m_root;
    while (at && at->left)
        at = at->left;
    return at;
}

PTreeNode* PIntrusiveTree::last() const
{
    PTreeNode* at = m_root;
    while (at && at->right)
        at = at->right;
    return at;
}

// The next node is the leftmost one of the right subtree. Without a right subtree, it is the first
// ancestor reached from its left side; the last node has none and gives null.
PTreeNode* PIntrusiveTree::next(const PTreeNode* node)
{
    if (node->right) {
        PTreeNode* at = node->right;
        while (at->left)
            at = at->left;
        return at;
    }
    PTreeNode* parent = treeParent(node);
    while (parent && node == parent->right) {
        node = parent;
        parent = treeParent(parent);
    }
    return parent;
}

// Mirrors next: the rightmost node of the left subtree, or else the first ancestor reached from
// its right side; null before the first node.
PTreeNode* PIntrusiveTree::prev(const PTreeNode* node)
{
    if (node->left) {
        PTreeNode* at = node->left;
        while (at->right)
            at = at->right;
        return at;
    }
    PTreeNode* parent = treeParent(node);
    while (parent && node == parent->left) {
        node = parent;
        parent = treeParent(parent);
    }
    return parent;
}

// Answers the black height, which is 1 for an empty tree, or -1 when a rule is broken. The order
// of the nodes is not tested, as the tree knows no keys.
int32_t PIntrusiveTree::check() const
{
    if (treeIsRed(m_root))
        return -1;
    int32_t count = 0;
    const int32_t height = treeBlackHeight(m_root, nullptr, &count);
    return count >= 0 ? height : -1;
}

// Walks the whole tree on each call, so the cost grows with the number of nodes.
int32_t PIntrusiveTree::count() const
{
    int32_t n = 0;
    for (PTreeNode* at = first(); at; at = next(at))
        ++n;
    return n;
}
