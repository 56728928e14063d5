// Databases and objects: the registry by handle, object creation and ids,
// unique names, pooled storage and iteration, root nodes, the creation
// stamp, the loaded event, and what running out of memory leaves behind.
#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Two object classes of the test's own, registered with the library's types:
// a leaf under NODE and a root node.
class DbTestLeaf : public PObject {
public:
    // The address of this object identifies the class: getType returns it, and the tests pass it
    // to createObject and to the iterator.
    static PElementType s_type;
    DbTestLeaf(PDatabase* database, const char* id) : PObject(database, id) {}
    const PElementType* getType() const override { return &s_type; }
    // The factory that the type record carries. createObject reaches the class through it, and
    // make places the new object in the given pool.
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id)
    {
        return make<DbTestLeaf>(pool, database, id);
    }
    // Makes a leaf larger than a root node, so the two types ask their pools for different sizes.
    char payload[40] = {};
};
// Having NODE as its parent is what lets an iteration over NODE reach the leaves as well.
PElementType DbTestLeaf::s_type(nullptr, &DbTestLeaf::create, &PTypes::NODE, nullptr, 0);

class DbTestRoot : public PObject {
public:
    static PElementType s_type;
    DbTestRoot(PDatabase* database, const char* id) : PObject(database, id) {}
    const PElementType* getType() const override { return &s_type; }
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id)
    {
        return make<DbTestRoot>(pool, database, id);
    }
};
// Sits under ROOTNODE, which is itself under NODE. addRootNode accepts this type for that reason
// and refuses the leaf.
PElementType DbTestRoot::s_type(nullptr, &DbTestRoot::create, &PTypes::ROOTNODE, nullptr, 0);

// Gives each test a started library and one empty database named "scene", reachable by handle and
// by pointer.
class SceneDatabase : public SceneLibraryTest {
protected:
    // Both instance sizes are in place before the base class starts the library. A type of size 0
    // gets no pool, as ReserveGrowsTheSharedPool shows. A fatal failure here makes the test
    // framework skip the test body but still run TearDown.
    void SetUp() override
    {
        DbTestLeaf::s_type.setInstanceSize(int32_t(sizeof(DbTestLeaf)));
        DbTestRoot::s_type.setInstanceSize(int32_t(sizeof(DbTestRoot)));
        SceneLibraryTest::SetUp();
        PResult result;
        m_handle = PDatabase::create("scene", &result);
        ASSERT_EQ(result, kPOk);
        m_db = PDatabase::find(m_handle);
        ASSERT_NE(m_db, nullptr);
    }
    void TearDown() override
    {
        // Lifts the allocation limit first: a test that stopped early while allocations were
        // failing would otherwise pass that state on to the teardown and the next test.
        sceneFailAllocationsAfter(-1);
        SceneLibraryTest::TearDown();
    }

    // Created and registered; fails the test when either step does.
    PObject* add(const PElementType& type, const char* id)
    {
        PResult result;
        PObject* object = m_db->createObject(&type, id, &result);
        EXPECT_EQ(result, kPOk) << id;
        // The checks do not stop the test, so a failed creation comes back as null and a failed
        // registration still returns the object. Callers that go on to use the result assert on it
        // themselves where it matters.
        if (object)
            EXPECT_EQ(m_db->addObject(object), kPOk) << id;
        return object;
    }

    uint32_t m_handle = 0;
    // Valid only until the database is destroyed. Tests that destroy it go on with the handle,
    // which can still be looked up and then finds nothing.
    PDatabase* m_db = nullptr;
};

TEST_F(SceneDatabase, CreateOfAKnownNameGivesItsHandle)
{
    PResult result = kPOk;
    // A known name is reported as a duplicate but still gives a usable handle, so the result word
    // is the only way to tell an existing database from a new one.
    EXPECT_EQ(PDatabase::create("scene", &result), m_handle);
    EXPECT_EQ(result, kPDuplicate);
    EXPECT_EQ(PDatabase::findByName("scene"), m_db);
    // Handle 0 stands for failure and never names a database; destroy(0) below therefore finds
    // nothing.
    EXPECT_EQ(PDatabase::create(nullptr, &result), 0u);
    EXPECT_EQ(result, kPNullPointer);
    // The result pointer may be null when the caller does not care about the reason.
    const uint32_t other = PDatabase::create("other", nullptr);
    EXPECT_GT(other, m_handle) << "handles come from a counter";
    EXPECT_EQ(std::string(m_db->getCreator()), "USER");
    EXPECT_EQ(std::string(m_db->getCreationMachine()), "MACHINE");
    EXPECT_EQ(m_db->getScale()[0], 1.0f);
    EXPECT_EQ(m_db->getUp()[1], 1.0f);
}

TEST_F(SceneDatabase, DestroyOfNoneOrTwiceIsNotFound)
{
    EXPECT_EQ(PDatabase::destroy(0), kPNotFound);
    EXPECT_EQ(PDatabase::destroy(m_handle), kPOk);
    EXPECT_EQ(PDatabase::find(m_handle), nullptr);
    EXPECT_EQ(PDatabase::destroy(m_handle), kPNotFound);
}

// A refused id has to leave the pool's count and the index as they were. The count is what shows
// that a half-made object was given back.
TEST_F(SceneDatabase, DuplicateIdLeavesNothingBehind)
{
    PObject* first = add(PTypes::BINARYOBJECT, "a");
    ASSERT_NE(first, nullptr);
    PBlockPool* pool = m_db->poolFor(&PTypes::BINARYOBJECT);
    ASSERT_NE(pool, nullptr);
    const int32_t inUse = pool->getInUse();

    PResult result = kPOk;
    // The id is checked against registered objects at creation, before any call of addObject.
    EXPECT_EQ(m_db->createObject(&PTypes::BINARYOBJECT, "a", &result), nullptr);
    EXPECT_EQ(result, kPDuplicate);
    EXPECT_EQ(pool->getInUse(), inUse);
    EXPECT_EQ(m_db->findObject("a"), first);

    // Made under the placeholder, then given a taken id: refused, and the
    // object stays outside the index until it is deleted.
    PObject* loading = m_db->createObject(&PTypes::BINARYOBJECT, PObject::kBeingLoaded, &result);
    ASSERT_NE(loading, nullptr);
    // On two char pointers EXPECT_EQ compares addresses, not text: the placeholder is recognised
    // by being this very string and must not be copied.
    EXPECT_EQ(loading->getId(), PObject::kBeingLoaded) << "kept by address";
    EXPECT_EQ(loading->setId("a"), kPDuplicate);
    EXPECT_FALSE(loading->isRegistered());
    // The refused object still holds its slot, and deleting it is what brings the count back to
    // the earlier value.
    delete loading;
    EXPECT_EQ(pool->getInUse(), inUse);
}

TEST_F(SceneDatabase, CreateErrors)
{
    PResult result = kPOk;
    EXPECT_EQ(m_db->createObject(&PTypes::BINARYOBJECT, nullptr, &result), nullptr);
    EXPECT_EQ(result, kPNullPointer);
    EXPECT_EQ(m_db->createObject(&PTypes::XXX, "abstract", &result), nullptr);
    EXPECT_EQ(result, kPInsufficientInformation) << "a type without a factory";
    // The render data shorthands: a taken id is refused and the new object
    // goes again; the error word may be left out.
    ASSERT_NE(m_db->createDataBlock("block", &result), nullptr);
    // Taken after the first block exists, so the refused second one must leave the count at the
    // same number.
    const int32_t blocks = m_db->poolFor(&PTypes::DATABLOCK)->getInUse();
    EXPECT_EQ(m_db->createDataBlock("block", &result), nullptr);
    EXPECT_EQ(result, kPDuplicate);
    EXPECT_EQ(m_db->poolFor(&PTypes::DATABLOCK)->getInUse(), blocks);
    // Ids are shared by all types of a database: a stream cannot take the id of a data block.
    EXPECT_EQ(m_db->createRenderStream("block"), nullptr);
    EXPECT_NE(m_db->createRenderStream("stream"), nullptr);
}

TEST_F(SceneDatabase, SetId)
{
    PObject* a = add(PTypes::BINARYOBJECT, "a");
    PObject* b = add(PTypes::BINARYOBJECT, "b");
    // An object's own id does not count as taken by another, so setting it again succeeds.
    EXPECT_EQ(a->setId("a"), kPOk);
    // The refusal comes before anything changes; both objects are still found under their old ids
    // below.
    EXPECT_EQ(a->setId("b"), kPDuplicate);
    EXPECT_STREQ(a->getId(), "a");
    EXPECT_EQ(m_db->findObject("a"), a);
    EXPECT_EQ(m_db->findObject("b"), b);
    EXPECT_EQ(a->setId(nullptr), kPNullPointer);

    // A rename moves the index entry: the old id is no longer found, and the count of 2 shows that
    // no second entry was left.
    EXPECT_EQ(a->setId("renamed"), kPOk);
    EXPECT_EQ(m_db->findObject("renamed"), a);
    EXPECT_FALSE(m_db->hasObject("a"));
    EXPECT_FALSE(m_db->hasObject(nullptr));
    EXPECT_EQ(m_db->objectCount(), 2);
}

// The hash ignores case and the comparison does not, so these two ids share a hash and still have
// to be told apart by their text.
TEST_F(SceneDatabase, IdsMatchCaseSensitivelyUnderOneHash)
{
    PObject* upper = add(PTypes::BINARYOBJECT, "NODE");
    PObject* lower = add(PTypes::BINARYOBJECT, "node");
    EXPECT_EQ(upper->getIdHash(), lower->getIdHash());
    EXPECT_EQ(m_db->findObject("NODE"), upper);
    EXPECT_EQ(m_db->findObject("node"), lower);
}

TEST_F(SceneDatabase, UniqueNames)
{
    add(PTypes::BINARYOBJECT, "node");
    // The suffix counter is shared by all names, so it is set before each result that depends on
    // it. It is written in letters for the digits of base 16: 1 is B, 2 is C, and 17, which is 1 +
    // 1 x 16, is BB.
    PUniqueName::setSuffixCounter(1);
    {
        PUniqueName name(m_db, "node");
        EXPECT_STREQ(name.getText(), "nodeB");
        EXPECT_EQ(PUniqueName::getSuffixCounter(), 1u) << "the winning value stays";
    }
    add(PTypes::BINARYOBJECT, "nodeB");
    {
        // The counter still stands at 1, whose name is now taken, so the search moves on to 2.
        PUniqueName name(m_db, "node");
        EXPECT_STREQ(name.getText(), "nodeC");
    }
    PUniqueName::setSuffixCounter(17);
    {
        PUniqueName name(m_db, "node");
        EXPECT_STREQ(name.getText(), "nodeBB") << "lowest digit first";
    }
    {
        PUniqueName fresh(m_db, "unused");
        EXPECT_STREQ(fresh.getText(), "unused");
    }
    // A name from data is never a format.
    {
        PUniqueName literal(m_db, "%s%n%p");
        EXPECT_STREQ(literal.getText(), "%s%n%p");
    }
    {
        // The tag chooses the constructor that treats its text as a format; without it the text is
        // used as it stands.
        PUniqueName formatted(m_db, PUniqueName::kFormat, "CameraNode_%d", 7);
        EXPECT_STREQ(formatted.getText(), "CameraNode_7");
    }
    const std::string longName(300, 'x');
    add(PTypes::BINARYOBJECT, longName.c_str());
    // Starting from 0 still ends in B, so 0 itself gives no suffix that is accepted and the search
    // goes on to 1.
    PUniqueName::setSuffixCounter(0);
    {
        PUniqueName onHeap(m_db, longName.c_str());
        EXPECT_EQ(std::string(onHeap.getText()), longName + "B");
    }
}

// With B and C taken and the counter starting at 1, two attempts use up 1 and 2 and leave 3. A
// third attempt finds D at 3, and the counter stays on that winning value. Errors and names that
// are already free do not move the counter. The size must exceed the name's length plus 8: for
// "node", 4 + 8 = 12 is refused.
TEST_F(SceneDatabase, MakeUniqueResults)
{
    add(PTypes::BINARYOBJECT, "node");
    add(PTypes::BINARYOBJECT, "nodeB");
    add(PTypes::BINARYOBJECT, "nodeC");
    // Shared by the rows. The check after the loop reads what the last row wrote, so that row has
    // to stay last.
    char buffer[32];
    struct Row {
        const char* what;
        char* buffer;
        const char* name;
        int32_t size;
        int32_t attempts;
        PResult result;
        uint32_t counterAfter;
    };
    const Row rows[] = {
        {"no buffer", nullptr, "node", 32, -1, kPNullPointer, 1},
        {"no name", buffer, nullptr, 32, -1, kPNullPointer, 1},
        {"name and 8 do not fit", buffer, "node", 12, -1, kPInsufficientData, 1},
        {"free name needs no attempt", buffer, "free", 32, 0, kPOk, 1},
        {"no attempts allowed", buffer, "node", 32, 0, kPResourceUnavailable, 1},
        {"B and C taken", buffer, "node", 32, 2, kPResourceUnavailable, 3},
        {"D is free", buffer, "node", 32, 3, kPOk, 3},
    };
    for (const Row& row : rows) {
        PUniqueName::setSuffixCounter(1);
        EXPECT_EQ(PUniqueName::makeUnique(m_db, row.buffer, row.name, row.size, row.attempts), row.result) << row.what;
        EXPECT_EQ(PUniqueName::getSuffixCounter(), row.counterAfter) << row.what;
    }
    EXPECT_STREQ(buffer, "nodeD");
}

// Built with timegm, which reads the fields as UTC whatever the local zone is. Months count from
// 0, so 2 is March and prints as 03.
time_t fixedMoment()
{
    struct tm moment = {};
    moment.tm_year = 2014 - 1900;
    moment.tm_mon = 2;
    moment.tm_mday = 5;
    moment.tm_hour = 9;
    moment.tm_min = 7;
    moment.tm_sec = 2;
    return timegm(&moment);
}

TEST_F(SceneDatabase, CreationDateFromTheClock)
{
    const char* zone = std::getenv("TZ");
    // Copied because the setenv call below may invalidate the text that getenv returned.
    const std::string saved = zone ? zone : "";
    // The stamp is written in local time, so the zone is fixed to the one fixedMoment was built
    // in; elsewhere the hour would differ.
    setenv("TZ", "UTC", 1);
    tzset();
    PDatabase::setClock(&fixedMoment);
    const uint32_t handle = PDatabase::create("stamped", nullptr);
    // The clock is shared by all databases, so it goes back to the default straight after the one
    // creation that needs it.
    PDatabase::setClock(nullptr);
    // A variable that was not set is removed again, not set to empty text, since an empty TZ has a
    // meaning of its own.
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // Read after the clock is back to normal, so the time must have been taken when the database
    // was created.
    EXPECT_STREQ(PDatabase::find(handle)->getCreationDate(), "09:07:02 on 05/03/2014");
}

TEST_F(SceneDatabase, IterationByPoolOrder)
{
    // Creation alternates between types on purpose: the order within one type must not depend on
    // what was made in between.
    PObject* a = add(DbTestLeaf::s_type, "a");
    PObject* blob = add(PTypes::BINARYOBJECT, "blob");
    PObject* b = add(DbTestLeaf::s_type, "b");
    PObject* root = add(DbTestRoot::s_type, "root");
    PObject* c = add(DbTestLeaf::s_type, "c");

    // Collects whatever the iterator gives until it returns null, for the given type and the types
    // below it.
    auto visit = [&](const PElementType& type) {
        std::vector<PObject*> seen;
        PDatabase::ObjectIterator it;
        for (PObject* object = it.begin(m_db, &type); object; object = it.next())
            seen.push_back(object);
        return seen;
    };
    EXPECT_EQ(visit(DbTestLeaf::s_type), (std::vector<PObject*>{c, b, a})) << "newest first";
    EXPECT_EQ(visit(DbTestRoot::s_type), (std::vector<PObject*>{root}));
    EXPECT_EQ(visit(PTypes::ROOTNODE), (std::vector<PObject*>{root}));
    std::vector<PObject*> everything = visit(PTypes::XXX);
    EXPECT_EQ(everything.size(), 5u);
    // Across several pools only membership is checked; the order of the pools among themselves is
    // left open.
    for (PObject* object : {a, b, c, blob, root})
        EXPECT_NE(std::find(everything.begin(), everything.end(), object), everything.end());
    // Three leaves and the root node.
    const std::vector<PObject*> nodes = visit(PTypes::NODE);
    EXPECT_EQ(nodes.size(), 4u) << "the binary object is not a node";
    EXPECT_TRUE(visit(PTypes::END_MARKER).empty()) << "a type without a pool index";

    // Deleting a registered object takes it out of both the pool's list and the id index, without
    // a separate call to remove it.
    delete b;
    EXPECT_EQ(visit(DbTestLeaf::s_type), (std::vector<PObject*>{c, a}));
    EXPECT_EQ(m_db->findObject("b"), nullptr);
}

TEST_F(SceneDatabase, RootNodes)
{
    PObject* leaf = add(DbTestLeaf::s_type, "leaf");
    PObject* root = add(DbTestRoot::s_type, "root");
    // Refused because of its type: the leaf is a node but not a root node.
    EXPECT_EQ(m_db->addRootNode(leaf), kPInvalid);
    EXPECT_EQ(m_db->addRootNode(root), kPOk);
    EXPECT_EQ(m_db->rootNodeCount(), 1);
    EXPECT_EQ(m_db->removeRootNode(root), kPOk);
    EXPECT_EQ(m_db->removeRootNode(root), kPInvalid) << "not in the list";
    EXPECT_EQ(m_db->removeRootNode(leaf), kPInvalid);
    EXPECT_EQ(m_db->addRootNode(root), kPOk) << "the database frees the record";
}

TEST_F(SceneDatabase, ReserveGrowsTheSharedPool)
{
    EXPECT_EQ(m_db->reserve(&PTypes::BINARYOBJECT, 500), kPOk);
    PBlockPool* pool = m_db->poolFor(&PTypes::BINARYOBJECT);
    ASSERT_NE(pool, nullptr);
    // No binary object exists yet, so reserve makes the pool itself, with room for exactly 500 in
    // a single block.
    EXPECT_EQ(pool->getCapacity(), 500);
    EXPECT_EQ(pool->getBlockCount(), 1);
    EXPECT_EQ(m_db->reserve(&PTypes::GPUSKINNEDRENDERSTREAMINSTANCE, 10), kPOk) << "size 0: nothing";
    EXPECT_EQ(m_db->poolFor(&PTypes::GPUSKINNEDRENDERSTREAMINSTANCE), nullptr);
}

TEST_F(SceneDatabase, SetName)
{
    PDatabase::create("taken", nullptr);
    EXPECT_EQ(m_db->setName(nullptr), kPNullPointer);
    // Its own current name is not a duplicate, just as with object ids.
    EXPECT_EQ(m_db->setName("scene"), kPOk);
    EXPECT_EQ(m_db->setName("taken"), kPDuplicate);
    EXPECT_EQ(m_db->setName("renamed"), kPOk);
    EXPECT_EQ(PDatabase::findByName("renamed"), m_db);
    EXPECT_EQ(PDatabase::findByName("scene"), nullptr);
}

TEST_F(SceneDatabase, InternalDatabase)
{
    // Made on first request and then shared: a second call gives the same handle. internalHandle
    // only reads the handle and creates nothing, so it is 0 after the destroy.
    const uint32_t internal = PDatabase::getInternal();
    PDatabase* db = PDatabase::find(internal);
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db->getName(), "ZADAInternalDatabase");
    EXPECT_TRUE(db->isLoaded());
    EXPECT_EQ(PDatabase::getInternal(), internal);
    EXPECT_EQ(PDatabase::destroy(internal), kPOk);
    EXPECT_EQ(PDatabase::internalHandle(), 0u);
    EXPECT_NE(PDatabase::getInternal(), internal) << "made again";
}

struct CountingListener : PDatabaseListener {
    void objectAdded(PObject*) override { ++added; }
    void objectRemoved(PObject*) override { ++removed; }
    int added = 0;
    int removed = 0;
};

TEST_F(SceneDatabase, ListenersHearRegistration)
{
    CountingListener listener;
    m_db->addListener(&listener);
    PObject* a = add(PTypes::BINARYOBJECT, "a");
    EXPECT_EQ(listener.added, 1);
    // Changing the id of a registered object is heard as one removal and one addition, which is
    // why the counts go to 2 and 1.
    EXPECT_EQ(a->setId("b"), kPOk);
    EXPECT_EQ(listener.added, 2);
    EXPECT_EQ(listener.removed, 1);
    delete a;
    EXPECT_EQ(listener.removed, 2);
    // The listener lives on the stack and the database outlives it, so it has to be taken out
    // before the test returns.
    m_db->removeListener(&listener);
}

// Copies a link to the same target, as the plain clone does.
struct SameTargetContext : PCloneContext {
    PResult cloneLink(PLink& link, PObject*, PObject* target) override
    {
        link.setTarget(target);
        return kPOk;
    }
    PResult recordClone(PObject*, PObject*) override { return kPOk; }
    // A copy of links and bytes has no need of this; a copy that did ask would get an error and no
    // object.
    PObject* findClone(PObject*, PDatabase*, PResult* result) override
    {
        *result = kPUnsupported;
        return nullptr;
    }
};

TEST_F(SceneDatabase, BinaryObjectCopiesBytesLinksAndTransient)
{
    auto* source = static_cast<PBinaryObject*>(add(PTypes::BINARYOBJECT, "source"));
    PObject* target = add(DbTestLeaf::s_type, "target");
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(source->setData(bytes, sizeof bytes), kPOk);
    source->setTransient(true);
    PUserDataListElement* link = source->appendUserData();
    ASSERT_NE(link, nullptr);
    link->target = target;
    source->appendUserData(); // empty: not copied

    auto* copy = static_cast<PBinaryObject*>(add(PTypes::BINARYOBJECT, "copy"));
    SameTargetContext context;
    ASSERT_EQ(source->copyInto(copy, &context), kPOk);
    ASSERT_EQ(copy->getSize(), 5u);
    EXPECT_EQ(copy->getData()[4], 5);
    // The copy holds its own bytes and does not point at the source's.
    EXPECT_NE(copy->getData(), source->getData());
    EXPECT_TRUE(copy->isTransient());
    ASSERT_NE(copy->getUserData(), nullptr);
    EXPECT_EQ(copy->getUserData()->target, target);
    // The source has two list elements and the copy one, so the empty element was left out and not
    // copied as a null link.
    EXPECT_EQ(copy->getUserData()->next, nullptr);
}

TEST_F(SceneDatabase, DestroyDeletesEveryObject)
{
    // This pool is shared by the scene library and outlives the database, so its count can still
    // be compared after the destroy.
    const int32_t userDataInUse = sceneUserDataPool()->getInUse();
    for (int i = 0; i < 50; ++i) {
        auto* object = static_cast<PBinaryObject*>(add(PTypes::BINARYOBJECT, ("blob" + std::to_string(i)).c_str()));
        const uint8_t byte = uint8_t(i);
        object->setData(&byte, 1);
        object->appendUserData();
    }
    PResult result;
    // Created but never added, so it is in a pool and not in the index: a destroy that walked the
    // index alone would miss it.
    PObject* unregistered = m_db->createObject(&PTypes::BINARYOBJECT, "loose", &result);
    ASSERT_NE(unregistered, nullptr);
    EXPECT_EQ(PDatabase::destroy(m_handle), kPOk);
    EXPECT_EQ(sceneUserDataPool()->getInUse(), userDataInUse) << "user data links went back";
}

TEST_F(SceneDatabase, OutOfMemoryLeavesThingsAsTheyWere)
{
    PObject* a = add(PTypes::BINARYOBJECT, "a");
    PBlockPool* pool = m_db->poolFor(&PTypes::BINARYOBJECT);
    const int32_t inUse = pool->getInUse();
    PResult result = kPOk;

    const std::string longId(2000, 'n'); // past the string store's runs: a heap block
    // From here on the next allocation of the scene library fails; -1 lifts the limit again. Each
    // call below must report the shortage and change nothing.
    sceneFailAllocationsAfter(0);
    EXPECT_EQ(a->setId(longId.c_str()), kPOutOfMemory);
    EXPECT_STREQ(a->getId(), "a");
    EXPECT_EQ(m_db->findObject("a"), a);
    // No root node has been made in this database, so creating one needs a new pool first. The
    // binary objects already have theirs.
    EXPECT_EQ(m_db->createObject(&DbTestRoot::s_type, "root", &result), nullptr) << "its pool cannot be made";
    EXPECT_EQ(result, kPOutOfMemory);
    EXPECT_EQ(PDatabase::create("another", &result), 0u);
    EXPECT_EQ(result, kPOutOfMemory);
    EXPECT_EQ(m_db->reserve(&PTypes::BINARYOBJECT, 1000), kPOutOfMemory);
    sceneFailAllocationsAfter(-1);
    EXPECT_EQ(pool->getInUse(), inUse);
}

} // namespace
