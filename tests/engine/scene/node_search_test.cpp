// Finding nodes by nickname: case, '#' suffixes, pre-order and repeats.
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PNodeSearch.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the search for nodes by nickname, both for one name at a time and for a list of names
// with a parallel array of results. SetUp builds one small tree in a fresh database, and both
// tests search it from root. Results are mostly compared by node id through idOf, which turns a
// null result into the text "null" so that hits and misses fit in one table.
class SceneUtil : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        SceneLibraryTest::SetUp();
        db = PDatabase::find(PDatabase::create("search", nullptr));
        // root
        //   a "Foo"        (added last, so first)
        //     a1 "Hand"
        //   b "hand"
        //   c (no nickname)
        //     c1 "long..."
        root = node("root", nullptr, "Root");
        // Siblings are made in reverse because addChild puts the newest in front: the search meets
        // root, a, a1, b, c, c1.
        PNode* c = node("c", root, nullptr);
        node("c1", c, std::string(300, 'L').c_str());
        node("b", root, "hand");
        PNode* a = node("a", root, "Foo");
        node("a1", a, "Hand");
    }
    PNode* node(const char* id, PNode* parent, const char* nickname)
    {
        PNode* n = asNode(db->createAndAdd(&PTypes::NODE, id, nullptr));
        if (parent)
            parent->addChild(n);
        if (nickname)
            n->setNickname(nickname);
        return n;
    }
    static std::string idOf(const PNode* n) { return n ? n->getId() : "null"; }

    PDatabase* db = nullptr;
    PNode* root = nullptr;
};

TEST_F(SceneUtil, FindNodeByName)
{
    const struct {
        std::string name;
        const char* found;
    } cases[] = {
        {"#x", "null"},
        {"#foo", "null"},
        {"Foo#2", "a"},
        {"FOO", "a"},
        {"foo", "a"},
        {"hand", "a1"}, // pre-order: a's subtree comes before b
        {"HAND#left", "a1"},
        {"root", "root"}, // the root is searched too
        {"fo", "null"},
        {"", "null"}, // no nickname matches, not even an empty name
        {std::string(300, 'l'), "c1"},
        {std::string(259, 'l'), "c1"}, // both cut at 259
        {std::string(258, 'l'), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idOf(findNodeByName(root, c.name.c_str())), c.found) << c.name.substr(0, 20);
    EXPECT_EQ(findNodeByName(nullptr, "foo"), nullptr);
    // The search starts at b, whose sibling a carries the nickname Foo and must not be reached.
    EXPECT_EQ(findNodeByName(asNode(db->findObject("b")), "foo"), nullptr) << "only the subtree";
}

TEST_F(SceneUtil, FindNodesByNames)
{
    PNode* marker = root;
    // Entries 0 and 4 differ only in case and count as one name; "foo#x" is cut at its '#' and
    // matches Foo.
    const char* names[] = {"HAND", "#foo", "nobody", "foo#x", "hand", nullptr, "Root"};
    PNode* out[7];
    // Filled beforehand so that an entry left alone can be told from one set to null.
    for (PNode*& o : out)
        o = marker;
    findNodesByNames(root, names, out, 7);
    EXPECT_EQ(idOf(out[0]), "a1");
    EXPECT_EQ(out[1], marker) << "names starting with '#' are skipped";
    EXPECT_EQ(out[2], marker) << "no match leaves the entry";
    EXPECT_EQ(idOf(out[3]), "a");
    EXPECT_EQ(out[4], marker) << "a repeated name keeps its first entry only";
    EXPECT_EQ(out[5], marker);
    EXPECT_EQ(idOf(out[6]), "root");
}

} // namespace
