/*
 * Finds nodes of a subtree by nickname, one name at a time or many in a single walk. Both searches
 * bring wanted names and nicknames to one comparable form with prepareName and step through the
 * tree with nextInPreOrder. The batch search first puts its wanted names into a tree ordered by
 * hash, length and text, then looks up each nickname there and drops a name once it is found, so
 * the walk can end early.
 */
#include "engine/scene/objects/PNodeSearch.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/scene/containers/PIntrusiveTree.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PNode.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kSearchNameChars = 259;

// A name as searches compare it.
struct SearchName {
    char text[kSearchNameChars + 1];
    int32_t length;
};

// Lower-cased and cut at 259 characters, and with cutAtHash at the first
// '#' as well.
void prepareName(SearchName* out, const char* name, bool cutAtHash)
{
    int32_t n = 0;
    // The '#' cut applies to wanted names alone. Wanted "Door#2" becomes "door" and matches a
    // nickname "Door", while a nickname "Door#2" keeps its whole text and does not match it.
    while (n < kSearchNameChars && name[n] && !(cutAtHash && name[n] == '#'))
        ++n;
    std::memcpy(out->text, name, size_t(n));
    out->text[n] = '\0';
    toLowerInPlace(out->text);
    out->length = n;
}

bool sameName(const SearchName& a, const SearchName& b)
{
    return a.length == b.length && std::memcmp(a.text, b.text, size_t(a.length)) == 0;
}

// Keeps five bits of each character, so "a" gives 1973 * 33 + 1 = 65110. Different characters can
// share those bits ('1' and 'q' both give 17), which is why compareWanted goes on to length and
// text.
uint32_t searchHash(const SearchName& name)
{
    uint32_t hash = 1973;
    for (int32_t i = 0; i < name.length; ++i)
        hash = hash * 33 + (uint8_t(name.text[i]) & 31u);
    return hash;
}

// The next node in pre-order below root, without recursion.
PNode* nextInPreOrder(PNode* at, const PNode* root)
{
    if (PNode* child = at->firstChild())
        return child;
    // Climbs until an ancestor has a next sibling. The stop at root comes before its sibling is
    // read, which keeps the walk inside the subtree.
    for (; at && at != root; at = at->getParent())
        if (PNode* sibling = at->nextSibling())
            return sibling;
    return nullptr;
}

struct WantedName : PTreeNode {
    SearchName name;
    uint32_t hash;
    int32_t index;
};

int compareWanted(uint32_t hash, const SearchName& name, const WantedName& at)
{
    if (hash != at.hash)
        return hash < at.hash ? -1 : 1;
    if (name.length != at.name.length)
        return name.length < at.name.length ? -1 : 1;
    const int c = std::memcmp(name.text, at.name.text, size_t(name.length));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace

PNode* findNodeByName(PNode* root, const char* name)
{
    if (!root || !name || name[0] == '#')
        return nullptr;
    SearchName wanted;
    prepareName(&wanted, name, true);
    SearchName nickname;
    for (PNode* at = root; at; at = nextInPreOrder(at, root)) {
        if (!at->getNickname())
            continue;
        prepareName(&nickname, at->getNickname(), false);
        if (sameName(nickname, wanted))
            return at;
    }
    return nullptr;
}

void findNodesByNames(PNode* root, const char* const* names, PNode** out, int32_t count)
{
    if (!root || !names || !out || count <= 0)
        return;
    auto* wanted = static_cast<WantedName*>(sceneAlloc(int64_t(count) * int64_t(sizeof(WantedName))));
    if (!wanted)
        return;
    PIntrusiveTree tree;
    for (int32_t i = 0; i < count; ++i) {
        // Skipped entries are constructed too, because the count below asks each one whether it is
        // linked.
        WantedName* w = new (&wanted[i]) WantedName();
        if (!names[i] || names[i][0] == '#')
            continue;
        prepareName(&w->name, names[i], true);
        w->hash = searchHash(w->name);
        w->index = i;
        // A repeated name is not linked, so its out entry stays untouched and it does not count in
        // left.
        tree.insertUnique(w, [w](const PTreeNode* at) {
            return compareWanted(w->hash, w->name, *static_cast<const WantedName*>(at));
        });
    }
    int32_t left = 0;
    for (int32_t i = 0; i < count; ++i)
        left += wanted[i].isLinked() ? 1 : 0;
    SearchName nickname;
    for (PNode* at = root; at && left > 0; at = nextInPreOrder(at, root)) {
        if (!at->getNickname())
            continue;
        prepareName(&nickname, at->getNickname(), false);
        const uint32_t hash = searchHash(nickname);
        PTreeNode* found = tree.find([&](const PTreeNode* node) {
            return compareWanted(hash, nickname, *static_cast<const WantedName*>(node));
        });
        if (!found)
            continue;
        // The first node in pre-order wins: the name leaves the search.
        auto* w = static_cast<WantedName*>(found);
        out[w->index] = at;
        tree.erase(w);
        --left;
    }
    sceneFree(wanted);
}
