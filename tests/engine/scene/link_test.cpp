// Links: requests left by loads and settled one at a time, failures kept
// with their text, databases found by base name or loaded from a data path
// (never outside the data root), links between databases holding their
// target, and plain clones.
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An object that counts the calls telling it its links resolved.
class LinkHolder : public PObject {
public:
    static PElementType s_type;
    // Shared by all holders, so it counts calls over every database. SetUp puts it back to 0.
    static int s_resolvedCalls;
    LinkHolder(PDatabase* database, const char* id) : PObject(database, id) {}
    const PElementType* getType() const override { return &s_type; }
    PResult onLinksResolved() override
    {
        ++s_resolvedCalls;
        return kPOk;
    }
    // Given to the type below, so that the library can make holders from the type alone, as a load
    // does.
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id)
    {
        return make<LinkHolder>(pool, database, id);
    }
};
// The name is the tag that holderXml writes, which is how a load finds this type.
PElementType LinkHolder::s_type("LINKHOLDER", &LinkHolder::create, &PTypes::XXX, nullptr, 0);
int LinkHolder::s_resolvedCalls = 0;

// Declared here because SetUp needs it, while the class whose size it takes is defined near the
// end.
void setTreeHolderSize();

const std::string kLinkXmlHead =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n<PSSGFILE version=\"2.3.0.0\">\n"
    "<PSSGDATABASE >\n";
const std::string kLinkXmlTail = "</PSSGDATABASE>\n</PSSGFILE>\n";

// Builds one holder element, with one user data entry when a link is given. The texts go in as
// they are, without escaping, so ids and links must be plain enough for an XML attribute.
std::string holderXml(const char* id, const char* link)
{
    std::string text = std::string("<LINKHOLDER id=\"") + id + "\" >\n";
    if (link)
        text += std::string("<USERDATA object=\"") + link + "\" />\n";
    return text + "</LINKHOLDER>\n";
}

// Gives each test a started library and an empty database called "links". The tests load holders
// from XML text, settle their links by hand and look at the targets.
class SceneLinks : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        // Both sizes are in place before the base set-up runs, ahead of the first holder made.
        LinkHolder::s_type.setInstanceSize(int32_t(sizeof(LinkHolder)));
        setTreeHolderSize();
        SceneLibraryTest::SetUp();
        LinkHolder::s_resolvedCalls = 0;
        m_handle = PDatabase::create("links", nullptr);
        m_db = PDatabase::find(m_handle);
    }
    void TearDown() override
    {
        // Settles what a test left pending. The call answers 0 when a link was resolved, 1 when
        // there was nothing to do and 2 when a link failed, so the loop ends at the first failure
        // as well as at the end of the work.
        while (PDatabase::resolveAllLinks(false) == 0) {
        }
        SceneLibraryTest::TearDown();
    }

    PResult loadXml(PDatabase* db, const std::string& body)
    {
        const std::string text = kLinkXmlHead + body + kLinkXmlTail;
        SceneMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
        return db->load(in);
    }

    // Looks at the first user data entry alone. Null can mean an unresolved link or no user data
    // at all.
    PObject* target(PObject* holder) const { return holder->getUserData() ? holder->getUserData()->target : nullptr; }

    uint32_t m_handle = 0;
    PDatabase* m_db = nullptr;
};

// Holder "a" names "b" before "b" has been read, so its link is left pending, while "b" names an
// object already there. The load tells nobody that links are resolved as long as one is pending.
TEST_F(SceneLinks, ForwardLinkResolvesOnTheFirstCall)
{
    EXPECT_EQ(PDatabase::resolveAllLinks(false), 1) << "nothing pending";
    ASSERT_EQ(loadXml(m_db, holderXml("a", "#b") + holderXml("b", "#a")), kPOk);
    PObject* a = m_db->findObject("a");
    PObject* b = m_db->findObject("b");
    EXPECT_EQ(target(b), a) << "a backward link is set at once";
    EXPECT_EQ(target(a), nullptr);
    EXPECT_EQ(m_db->pendingLinkCount(), 1);
    EXPECT_EQ(LinkHolder::s_resolvedCalls, 0);
    const char* text = nullptr;
    // The address of the target field identifies the request, so the text can be had while the
    // field itself is still null.
    ASSERT_EQ(linkText(PObjectLink(&a->getUserData()->target), &text), kPOk);
    EXPECT_STREQ(text, "#b");

    EXPECT_EQ(PDatabase::resolveAllLinks(false), 0);
    EXPECT_EQ(target(a), b);
    EXPECT_EQ(m_db->pendingLinkCount(), 0);
    EXPECT_EQ(LinkHolder::s_resolvedCalls, 2) << "every object hears it once the last link resolved";
    EXPECT_EQ(PDatabase::resolveAllLinks(false), 1);
}

// A failed request keeps its place in the pending count, which holds back onLinksResolved for
// good, and keeps its text, so that saving loses nothing.
TEST_F(SceneLinks, UnknownIdStaysFailedWithItsText)
{
    ASSERT_EQ(loadXml(m_db, holderXml("a", "#nope")), kPOk);
    EXPECT_EQ(PDatabase::resolveAllLinks(false), 2);
    EXPECT_EQ(m_db->pendingLinkCount(), 1) << "the database never completes";
    EXPECT_EQ(LinkHolder::s_resolvedCalls, 0);
    PObject* a = m_db->findObject("a");
    const char* text = nullptr;
    ASSERT_EQ(linkText(PObjectLink(&a->getUserData()->target), &text), kPOk);
    EXPECT_STREQ(text, "#nope");
    SceneMemoryStream out;
    PXmlFile writer(&out, m_db);
    ASSERT_EQ(m_db->save(writer), kPOk);
    out.close();
    EXPECT_NE([&out] { const std::vector<uint8_t> w = out.written(); return std::string(w.begin(), w.end()); }().find("object=\"#nope\""), std::string::npos)
        << "written back as it was read";
    // The answer is 1, nothing to do, and not a second 2: the failed request is still held but not
    // tried again.
    EXPECT_EQ(PDatabase::resolveAllLinks(false), 1) << "a failed request is not retried";
}

// The folder in the link does not exist. Its base name, "other.xml", matches a database already
// registered, and that one is used. The two requests are settled in the order they were read, "a"
// with 0 and then "o" with 2, as the other database has no object with the id "object".
TEST_F(SceneLinks, RegisteredDatabaseByBaseName)
{
    const uint32_t other = PDatabase::create("other.xml", nullptr);
    ASSERT_EQ(loadXml(PDatabase::find(other), holderXml("t", nullptr)), kPOk);
    ASSERT_EQ(loadXml(m_db, holderXml("a", "file:some/folder/other.xml#t") + holderXml("o", "other.xml")), kPOk);
    EXPECT_EQ(PDatabase::resolveAllLinks(false), 0);
    EXPECT_EQ(target(m_db->findObject("a")), PDatabase::find(other)->findObject("t"));
    EXPECT_EQ(PDatabase::resolveAllLinks(false), 2) << "a name alone wants the object \"object\"";
    uint32_t handle = 0;
    // Both the folder and the part after '#' are dropped before the name is compared.
    EXPECT_EQ(PDatabase::findByName("x/y/other.xml#t", false, &handle), kPOk);
    EXPECT_EQ(handle, other);
    // On failure the handle is set to 0, so the one found before does not linger.
    EXPECT_EQ(PDatabase::findByName("missing.xml", false, &handle), kPNotFound);
    EXPECT_EQ(handle, 0u);
}

// The refused forms are absolute paths, drive letters, a prefix that is not a data path and ".."
// that climbs out: "a/../../x.xml" goes down one folder and up two. The last path stays inside the
// root but names no file, and gets the same result.
TEST_F(SceneLinks, PathsOutsideTheDataRootAreRefused)
{
    const char* paths[] = {"file:../x.xml#a",   "/etc/x.xml#a",       "c:/x.xml#a",           "file:/etc/x.xml#a",
                           "file:c:/x.xml#a",   "game:a/../../x.xml#a", "http:host/x.xml#a", "file:missing/x.xml#a"};
    for (const char* path : paths) {
        PResult result;
        // The path doubles as the id, which gives each holder in the loop a different one.
        PObject* holder = m_db->createObject(&LinkHolder::s_type, path, &result);
        ASSERT_EQ(m_db->addObject(holder), kPOk);
        PUserDataListElement* element = holder->appendUserData();
        PObjectLink link(&element->target);
        // Resolved directly, without a pending request, so each path's own result can be seen.
        EXPECT_EQ(resolveLink(holder, path, link), kPFileNotFound) << path;
        EXPECT_EQ(element->target, nullptr) << path;
    }
}

// The folder is made under the working folder with a relative name, so the "file:" link can reach
// it. Nothing by the name "linked.xml" is registered beforehand, so settling the link has to load
// the file, and the new database drops the folder from its name.
TEST_F(SceneLinks, DataFileIsLoadedAndNamedByItsBaseName)
{
    char folder[] = "scene_link_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/linked.xml";
    const std::string text = kLinkXmlHead + holderXml("t", nullptr) + kLinkXmlTail;
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    ASSERT_EQ(loadXml(m_db, holderXml("a", ("file:" + file + "#t").c_str())), kPOk);
    EXPECT_EQ(PDatabase::resolveAllLinks(false), 0);
    PDatabase* loaded = PDatabase::findByName("linked.xml");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->isLoaded());
    EXPECT_EQ(target(m_db->findObject("a")), loaded->findObject("t"));
    std::remove(file.c_str());
    rmdir(folder);
}

// Folders under the working folder, each with sub/found.xml holding one
// object whose id names the folder.
class SceneSearchLists : public SceneLinks {
protected:
    // Runs after the base has taken the library down. rmdir removes empty folders only, so the
    // order is the file, then sub, then the folder.
    void TearDown() override
    {
        SceneLinks::TearDown();
        for (const std::string& folder : m_folders) {
            std::remove((folder + "/sub/found.xml").c_str());
            rmdir((folder + "/sub").c_str());
            rmdir(folder.c_str());
        }
    }
    std::string folderWithFile(const char* id)
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "scene_search_test_XXXXXX";
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_NE(mkdtemp(folder), nullptr);
        // Noted before the contents are made, so TearDown clears the folder even when a later step
        // fails.
        m_folders.push_back(folder);
        const std::string sub = std::string(folder) + "/sub";
        mkdir(sub.c_str(), 0700);
        const std::string text = kLinkXmlHead + holderXml(id, nullptr) + kLinkXmlTail;
        FILE* f = std::fopen((sub + "/found.xml").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return folder;
    }
    std::vector<std::string> m_folders;
};

// A directory needs a "file:" or "game:" prefix and has to stay below the root; a bare name is
// refused. The lists are numbered 0 to 2, so 3 and -1 are out of range.
TEST_F(SceneSearchLists, DirectoriesOutsideTheDataRootAreRefused)
{
    struct Case {
        int32_t list;
        const char* directory;
        PResult result;
    };
    const Case cases[] = {
        {1, "file:", kPOk},          {1, "game:scenes", kPOk},      {2, "file:a/b/", kPOk},
        {1, "scenes", kPFileNotFound}, {1, "file:../up", kPFileNotFound}, {1, "file:/etc", kPFileNotFound},
        {1, "c:/scenes", kPFileNotFound}, {1, "http:host", kPFileNotFound}, {3, "file:x", kPOutOfRange},
        {-1, "file:x", kPOutOfRange},  {1, nullptr, kPNullPointer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PDataSearch::add(c.list, c.directory), c.result) << (c.directory ? c.directory : "null");
    // Refused directories leave no entry: list 1 keeps its two accepted ones and list 2 its one.
    EXPECT_EQ(PDataSearch::count(1), 2);
    EXPECT_EQ(PDataSearch::count(2), 1);
}

// The three folders hold files of the same name but with different ids, so the object found tells
// which file was opened. Lists are numbered from 0, so the "third" list is number 2.
TEST_F(SceneSearchLists, ThirdListBeforeSecondAndFirstNeverSearched)
{
    const std::string first = folderWithFile("first");
    const std::string second = folderWithFile("second");
    const std::string third = folderWithFile("third");
    ASSERT_EQ(PDataSearch::add(0, ("file:" + first).c_str()), kPOk);
    PResult result = kPOk;
    EXPECT_EQ(openDataFile("sub/found.xml", 1, nullptr, &result), nullptr) << "the first list is not searched";
    EXPECT_EQ(result, kPFileNotFound);

    ASSERT_EQ(PDataSearch::add(1, ("file:" + second).c_str()), kPOk);
    // A directory that does not exist is passed over, and the search goes on with the next one in
    // the same list.
    ASSERT_EQ(PDataSearch::add(2, "file:missing"), kPOk);
    // The slash at the end is deliberate: a directory may be given with or without it.
    ASSERT_EQ(PDataSearch::add(2, ("file:" + third + "/").c_str()), kPOk);
    ASSERT_EQ(loadXml(m_db, holderXml("a", "sub/found.xml#third")), kPOk);
    EXPECT_EQ(PDatabase::resolveAllLinks(false), 0);
    PDatabase* loaded = PDatabase::findByName("found.xml");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(target(m_db->findObject("a")), loaded->findObject("third")) << "the third list is searched first";
}

// The first name would lead back to the file that does exist, so it is the ".." that is refused
// and not a missing file. Absolute names with either slash and drive letters are refused as well.
TEST_F(SceneSearchLists, SearchedNamesStayBelowTheDataRoot)
{
    const std::string folder = folderWithFile("inside");
    ASSERT_EQ(PDataSearch::add(2, ("file:" + folder + "/sub").c_str()), kPOk);
    for (const char* text : {"../sub/found.xml", "sub/../../found.xml", "/etc/passwd", "\\etc\\passwd", "c:found.xml"}) {
        PResult result = kPOk;
        EXPECT_EQ(openDataFile(text, 1, nullptr, &result), nullptr) << text;
        EXPECT_EQ(result, kPFileNotFound) << text;
    }
    PResult result = kPOk;
    // The same list serves a plain name, which shows that the refusals above were not for want of
    // a directory. The stream belongs to the caller, who deletes it.
    PStream* stream = openDataFile("found.xml", 1, nullptr, &result);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(result, kPOk);
    deleteStream(stream);
}

// Shut-down takes the fixture's database with it. The library is started again and "links" made
// anew, so that TearDown meets the state it expects.
TEST_F(SceneSearchLists, ShutDownEmptiesTheLists)
{
    ASSERT_EQ(PDataSearch::add(2, "file:scenes"), kPOk);
    PSceneLibrary::shutdown();
    EXPECT_EQ(PDataSearch::count(2), 0);
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    m_handle = PDatabase::create("links", nullptr);
    m_db = PDatabase::find(m_handle);
}

// The link from "links" counts as one inbound link on "held", and a database with inbound links
// refuses to be destroyed and stays registered. Destroying the holder's database first gives the
// link back, and then "held" can go.
TEST_F(SceneLinks, LinkedDatabaseOutlivesItsHolders)
{
    const uint32_t other = PDatabase::create("held", nullptr);
    ASSERT_EQ(loadXml(PDatabase::find(other), holderXml("t", nullptr)), kPOk);
    ASSERT_EQ(loadXml(m_db, holderXml("a", "held#t")), kPOk);
    ASSERT_EQ(PDatabase::resolveAllLinks(false), 0);
    EXPECT_EQ(PDatabase::find(other)->inboundLinkCount(), 1);
    EXPECT_EQ(PDatabase::destroy(other), kPInsufficientInformation) << "still linked from \"links\"";
    EXPECT_NE(PDatabase::find(other), nullptr);
    ASSERT_EQ(PDatabase::destroy(m_handle), kPOk);
    EXPECT_EQ(PDatabase::destroy(other), kPOk) << "the holder went";
}

// Releasing the user data withdraws the request made for it, taking the pending count from 1 to 0.
// The request must not outlive the field it would write to. The database has one object, hence one
// call.
TEST_F(SceneLinks, CancelWithdrawsAPendingRequest)
{
    ASSERT_EQ(loadXml(m_db, holderXml("a", "#later")), kPOk);
    EXPECT_EQ(m_db->pendingLinkCount(), 1);
    PObject* a = m_db->findObject("a");
    a->releaseUserData();
    EXPECT_EQ(m_db->pendingLinkCount(), 0);
    EXPECT_EQ(LinkHolder::s_resolvedCalls, 1) << "withdrawing the last link completes the database";
    EXPECT_EQ(PDatabase::resolveAllLinks(false), 1);
}

// "near" is read before "source", so that link is set by the load and nothing needs settling. The
// second entry is linked by hand to another database, which makes its inbound count 1.
TEST_F(SceneLinks, PlainCloneKeepsItsTargets)
{
    const uint32_t other = PDatabase::create("outside", nullptr);
    ASSERT_EQ(loadXml(PDatabase::find(other), holderXml("far", nullptr)), kPOk);
    ASSERT_EQ(loadXml(m_db, holderXml("near", nullptr) + holderXml("source", "#near")), kPOk);
    PObject* source = m_db->findObject("source");
    PUserDataListElement* outside = source->appendUserData();
    PObjectLink outsideLink(&outside->target);
    // Set through setLink and not by assignment, so that the other database counts the link.
    ASSERT_EQ(setLink(outsideLink, source, PDatabase::find(other)->findObject("far")), kPOk);

    // The loads above have already added to the counter; from here on it shows the clone alone.
    LinkHolder::s_resolvedCalls = 0;
    PResult result;
    // A null database means the source's own, where the id "source" is taken, so the copy gets
    // another. The entries keep their order, "near" and then "far".
    PObject* copy = source->clone(nullptr, &result);
    ASSERT_EQ(result, kPOk);
    ASSERT_NE(copy, nullptr);
    EXPECT_STRNE(copy->getId(), "source") << "a unique name";
    EXPECT_EQ(m_db->findObject(copy->getId()), copy);
    ASSERT_NE(copy->getUserData(), nullptr);
    EXPECT_EQ(copy->getUserData()->target, m_db->findObject("near"));
    ASSERT_NE(copy->getUserData()->next, nullptr);
    EXPECT_EQ(copy->getUserData()->next->target, PDatabase::find(other)->findObject("far"));
    EXPECT_EQ(PDatabase::find(other)->inboundLinkCount(), 2) << "the copy's link counts too";
    EXPECT_EQ(LinkHolder::s_resolvedCalls, 1);

    // In another database the id is free, so the copy keeps it.
    PObject* elsewhere = source->clone(PDatabase::find(other), &result);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(elsewhere->getDatabase(), PDatabase::find(other));
    EXPECT_STREQ(elsewhere->getId(), "source");
}

} // namespace

namespace {

// A node-kind holder for the tree clone: it owns one child (copied through
// the context) and links to one peer.
class TreeHolder : public PNode {
public:
    static PElementType s_type;
    TreeHolder(PDatabase* database, const char* id) : PNode(database, id) {}
    const PElementType* getType() const override { return &s_type; }
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id)
    {
        return make<TreeHolder>(pool, database, id);
    }
    // The peer is not owned: its link is given up through setLink, so that a count held on another
    // database goes down. The child is owned and deleted with its holder.
    ~TreeHolder() override
    {
        PTypedLink<PObject> link(&peer);
        setLink(link, this, nullptr);
        delete child;
    }
    // Copies the node's own part first and stops if that fails, before touching the fields added
    // here.
    PResult copyInto(PObject* target, PCloneContext* context) override
    {
        if (const PResult result = PNode::copyInto(target, context))
            return result;
        auto* copy = static_cast<TreeHolder*>(target);
        if (child) {
            PResult result;
            // The context hands back the copy it has recorded for this child or makes one, so a
            // child met twice is not copied twice. It goes into the database of the new holder.
            copy->child = context->findClone(child, copy->getDatabase(), &result);
            if (!copy->child)
                return result;
            copy->child->setOwner(copy);
        }
        // The original peer is passed on and the context chooses: the peer's copy when it lies
        // inside the subtree, the peer itself when it lies outside.
        PTypedLink<PObject> link(&copy->peer);
        return context->cloneLink(link, copy, peer);
    }

    PObject* child = nullptr;
    PObject* peer = nullptr;
};
// It has no name, as the tests make these holders from the type and not from XML.
PElementType TreeHolder::s_type(nullptr, &TreeHolder::create, &PTypes::NODE, nullptr, 0);

using SceneTreeClone = SceneLinks;

// Placed after the class because sizeof needs the complete type.
void setTreeHolderSize()
{
    TreeHolder::s_type.setInstanceSize(int32_t(sizeof(TreeHolder)));
}

// "a" owns "b", "b" points back to "a", and "a" points to an object outside. In the copy the first
// two refer to each other's copies, while the third is shared with the original.
TEST_F(SceneTreeClone, LinksInsideTheSubtreeFollowTheCopies)
{
    PResult result;
    auto* a = static_cast<TreeHolder*>(m_db->createObject(&TreeHolder::s_type, "a", &result));
    auto* b = static_cast<TreeHolder*>(m_db->createObject(&TreeHolder::s_type, "b", &result));
    auto* outside = static_cast<TreeHolder*>(m_db->createObject(&TreeHolder::s_type, "outside", &result));
    for (PObject* o : {static_cast<PObject*>(a), static_cast<PObject*>(b), static_cast<PObject*>(outside)})
        ASSERT_EQ(m_db->addObject(o), kPOk);
    a->child = b;
    b->setOwner(a);
    b->peer = a;       // inside the subtree
    a->peer = outside; // outside it

    PObject* copy = cloneTree(a, nullptr, &result);
    ASSERT_EQ(result, kPOk);
    ASSERT_NE(copy, nullptr);
    auto* a2 = static_cast<TreeHolder*>(copy);
    ASSERT_NE(a2->child, nullptr);
    EXPECT_NE(a2->child, b);
    auto* b2 = static_cast<TreeHolder*>(a2->child);
    EXPECT_EQ(b2->peer, a2) << "a link inside the subtree goes to the copy";
    EXPECT_EQ(a2->peer, outside) << "a link outside it stays";
    EXPECT_EQ(b2->getOwner(), a2);

    // A node's own clone goes through recorded copies too.
    PObject* plain = a->clone(nullptr, &result);
    ASSERT_NE(plain, nullptr);
    // The same check as for the tree: the copied child's peer is the copied parent, not "a".
    EXPECT_EQ(static_cast<TreeHolder*>(static_cast<TreeHolder*>(plain)->child)->peer, plain);
}

// addChild puts a node at the front, so adding inside, h1 and h2 gives h2, h1, inside. The copy
// must keep that order, where adding copies one by one in list order would turn it round. h1
// stands before its peer in the list, so its link points forward to a later sibling.
TEST_F(SceneTreeClone, NodeChildrenComeInOrderAndInsideLinksFollow)
{
    PResult result;
    const char* ids[5] = {"root", "inside", "h1", "h2", "outside"};
    TreeHolder* n[5];
    for (int i = 0; i < 5; ++i) {
        n[i] = static_cast<TreeHolder*>(m_db->createAndAdd(&TreeHolder::s_type, ids[i], &result));
        ASSERT_NE(n[i], nullptr);
    }
    // Stops short of the fifth node, "outside", which stays out of the tree.
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(n[0]->addChild(n[i]), kPOk); // the list: h2, h1, inside
    n[2]->peer = n[1];                         // inside the subtree
    n[3]->peer = n[4];                         // outside it

    PNode* copy = asNode(cloneTree(n[0], nullptr, &result));
    ASSERT_EQ(result, kPOk);
    ASSERT_NE(copy, nullptr);
    auto* h2 = static_cast<TreeHolder*>(copy->firstChild());
    ASSERT_NE(h2, nullptr);
    auto* h1 = static_cast<TreeHolder*>(h2->nextSibling());
    ASSERT_NE(h1, nullptr);
    PNode* inside = h1->nextSibling();
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->nextSibling(), nullptr);
    for (PNode* c : {static_cast<PNode*>(h2), static_cast<PNode*>(h1), inside}) {
        // Parents must be the copied root; one still naming n[0] would tie the copy to the
        // original tree.
        EXPECT_EQ(c->getParent(), copy);
        EXPECT_NE(c->getParent(), n[0]);
    }
    EXPECT_EQ(h2->peer, n[4]) << "a link outside the subtree stays on the original";
    EXPECT_EQ(h1->peer, inside) << "a link inside it goes to the copy";
    EXPECT_NE(inside, n[1]);
}

// Drives the context by hand. Node types are cloned and a binary object is not. A copy asked for
// without a database goes into the context's target, and asking again gives the same copy. After
// finish, shouldClone says no even to a node type it accepted before.
TEST_F(SceneTreeClone, ContextRecordsAndSettles)
{
    PResult result;
    auto* node = static_cast<TreeHolder*>(m_db->createObject(&TreeHolder::s_type, "n", &result));
    ASSERT_EQ(m_db->addObject(node), kPOk);
    const uint32_t other = PDatabase::create("tree target", nullptr);
    PTreeCloneContext context(m_db, PDatabase::find(other));
    EXPECT_TRUE(context.shouldClone(&PTypes::ROOTNODE));
    EXPECT_FALSE(context.shouldClone(&PTypes::BINARYOBJECT));
    PObject* copy = context.findClone(node, nullptr, &result);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDatabase(), PDatabase::find(other));
    EXPECT_EQ(context.findClone(node, nullptr, &result), copy) << "recorded once";
    EXPECT_EQ(context.recorded(node), copy);
    EXPECT_EQ(context.finish(), kPOk);
    EXPECT_FALSE(context.shouldClone(&PTypes::ROOTNODE)) << "inactive once finished";
}

} // namespace
