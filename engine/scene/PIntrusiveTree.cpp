#include "engine/scene/PIntrusiveTree.h"

namespace {

PTreeNode* parentOf(const PTreeNode* n)
{
    return reinterpret_cast<PTreeNode*>(n->parentColour & ~uintptr_t(1));
}

bool isRed(const PTreeNode* n)
{
    return n && (n->parentColour & 1) != 0;
}

void setParent(PTreeNode* n, PTreeNode* parent)
{
    n->parentColour = reinterpret_cast<uintptr_t>(parent) | (n->parentColour & 1);
}

void setRed(PTreeNode* n)
{
    n->parentColour |= 1;
}

void setBlack(PTreeNode* n)
{
    n->parentColour &= ~uintptr_t(1);
}

int32_t blackHeight(const PTreeNode* n, const PTreeNode* parent, int32_t* count)
{
    if (!n)
        return 1;
    ++*count;
    if (parentOf(n) != parent || (isRed(n) && (isRed(n->left) || isRed(n->right))))
        return -1;
    const int32_t l = blackHeight(n->left, n, count);
    const int32_t r = blackHeight(n->right, n, count);
    if (l < 0 || l != r)
        return -1;
    return l + (isRed(n) ? 0 : 1);
}

} // namespace

void PIntrusiveTree::replaceChild(PTreeNode* parent, PTreeNode* oldChild, PTreeNode* newChild)
{
    if (!parent)
        m_root = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

void PIntrusiveTree::rotateLeft(PTreeNode* x)
{
    PTreeNode* y = x->right;
    x->right = y->left;
    if (y->left)
        setParent(y->left, x);
    PTreeNode* p = parentOf(x);
    setParent(y, p);
    replaceChild(p, x, y);
    y->left = x;
    setParent(x, y);
}

void PIntrusiveTree::rotateRight(PTreeNode* x)
{
    PTreeNode* y = x->left;
    x->left = y->right;
    if (y->right)
        setParent(y->right, x);
    PTreeNode* p = parentOf(x);
    setParent(y, p);
    replaceChild(p, x, y);
    y->right = x;
    setParent(x, y);
}

void PIntrusiveTree::link(PTreeNode* node, PTreeNode* parent, bool asLeft)
{
    node->left = nullptr;
    node->right = nullptr;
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
        PTreeNode* p = parentOf(z);
        if (!p) {
            setBlack(z);
            return;
        }
        if (!isRed(p))
            return;
        PTreeNode* g = parentOf(p); // a red node is never the root
        if (p == g->left) {
            PTreeNode* u = g->right;
            if (isRed(u)) {
                setBlack(p);
                setBlack(u);
                setRed(g);
                z = g;
                continue;
            }
            if (z == p->right) {
                rotateLeft(p);
                z = p;
                p = parentOf(z);
            }
            setBlack(p);
            setRed(g);
            rotateRight(g);
            return;
        }
        PTreeNode* u = g->left;
        if (isRed(u)) {
            setBlack(p);
            setBlack(u);
            setRed(g);
            z = g;
            continue;
        }
        if (z == p->left) {
            rotateRight(p);
            z = p;
            p = parentOf(z);
        }
        setBlack(p);
        setRed(g);
        rotateLeft(g);
        return;
    }
}

void PIntrusiveTree::erase(PTreeNode* z)
{
    PTreeNode* child;
    PTreeNode* parent;
    bool removedBlack;
    if (!z->left || !z->right) {
        child = z->left ? z->left : z->right;
        parent = parentOf(z);
        removedBlack = !isRed(z);
        if (child)
            setParent(child, parent);
        replaceChild(parent, z, child);
    } else {
        PTreeNode* y = z->right;
        while (y->left)
            y = y->left;
        removedBlack = !isRed(y);
        child = y->right;
        if (parentOf(y) == z) {
            parent = y;
        } else {
            parent = parentOf(y);
            if (child)
                setParent(child, parent);
            parent->left = child;
            y->right = z->right;
            setParent(z->right, y);
        }
        replaceChild(parentOf(z), z, y);
        y->left = z->left;
        setParent(z->left, y);
        y->parentColour = z->parentColour;
    }
    z->unlink();
    if (removedBlack)
        eraseFixup(child, parent);
}

void PIntrusiveTree::eraseFixup(PTreeNode* x, PTreeNode* parent)
{
    while (x != m_root && !isRed(x)) {
        if (x == parent->left) {
            PTreeNode* w = parent->right;
            if (isRed(w)) {
                setBlack(w);
                setRed(parent);
                rotateLeft(parent);
                w = parent->right;
            }
            if (!isRed(w->left) && !isRed(w->right)) {
                setRed(w);
                x = parent;
                parent = parentOf(x);
                continue;
            }
            if (!isRed(w->right)) {
                setBlack(w->left);
                setRed(w);
                rotateRight(w);
                w = parent->right;
            }
            w->parentColour = (w->parentColour & ~uintptr_t(1)) | (parent->parentColour & 1);
            setBlack(parent);
            setBlack(w->right);
            rotateLeft(parent);
            x = m_root;
            break;
        }
        PTreeNode* w = parent->left;
        if (isRed(w)) {
            setBlack(w);
            setRed(parent);
            rotateRight(parent);
            w = parent->left;
        }
        if (!isRed(w->left) && !isRed(w->right)) {
            setRed(w);
            x = parent;
            parent = parentOf(x);
            continue;
        }
        if (!isRed(w->left)) {
            setBlack(w->right);
            setRed(w);
            rotateLeft(w);
            w = parent->left;
        }
        w->parentColour = (w->parentColour & ~uintptr_t(1)) | (parent->parentColour & 1);
        setBlack(parent);
        setBlack(w->left);
        rotateRight(parent);
        x = m_root;
        break;
    }
    if (x)
        setBlack(x);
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
            PTreeNode* parent = parentOf(at);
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

PTreeNode* PIntrusiveTree::next(const PTreeNode* node)
{
    if (node->right) {
        PTreeNode* at = node->right;
        while (at->left)
            at = at->left;
        return at;
    }
    PTreeNode* parent = parentOf(node);
    while (parent && node == parent->right) {
        node = parent;
        parent = parentOf(parent);
    }
    return parent;
}

PTreeNode* PIntrusiveTree::prev(const PTreeNode* node)
{
    if (node->left) {
        PTreeNode* at = node->left;
        while (at->right)
            at = at->right;
        return at;
    }
    PTreeNode* parent = parentOf(node);
    while (parent && node == parent->left) {
        node = parent;
        parent = parentOf(parent);
    }
    return parent;
}

int32_t PIntrusiveTree::check() const
{
    if (isRed(m_root))
        return -1;
    int32_t count = 0;
    const int32_t height = blackHeight(m_root, nullptr, &count);
    return count >= 0 ? height : -1;
}

int32_t PIntrusiveTree::count() const
{
    int32_t n = 0;
    for (PTreeNode* at = first(); at; at = next(at))
        ++n;
    return n;
}
