// Element types: the kind test, the name index, attribute ids, data types,
// the name hash and the library's start-up over the registered table; the
// start-up algorithms over a private tree of six types.
#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/types/PResult.h"
#include "tests/engine/scene/scene_library_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using ElementTypes = SceneLibraryTest;

// A type counts as a kind of itself and of its ancestors, but not of a descendant or of a type on
// another branch.
TEST_F(ElementTypes, KindTestFollowsTheTree)
{
    EXPECT_TRUE(PTypes::XXX.isKindOf(&PTypes::XXX));
    EXPECT_TRUE(PTypes::XXX.isKindOf(&PTypes::TYPED_BASE));
    EXPECT_TRUE(PTypes::NODE.isKindOf(&PTypes::XXX));
    EXPECT_FALSE(PTypes::XXX.isKindOf(&PTypes::NODE));
    EXPECT_TRUE(PTypes::SKINNODE.isKindOf(&PTypes::VISIBLERENDERNODE));
    EXPECT_FALSE(PTypes::SKINNODE.isKindOf(&PTypes::JOINTNODE));
    EXPECT_FALSE(PTypes::PSSGDATABASE.isKindOf(&PTypes::XXX));
    EXPECT_TRUE(PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.isKindOf(&PTypes::RENDERINTERFACEBOUND));
}

// A type's signature is its own prime times those of all its ancestors, so "is a kind of b"
// becomes "the signature divides evenly by b's prime". That only holds while the product fits 64
// bits and no two types share a prime.
TEST_F(ElementTypes, EveryTypeHasItsOwnPrimeAndNoSignatureWrapped)
{
    std::vector<uint64_t> primes;
    for (const PElementType* t = PTypeRegistry::global().head(); t; t = t->getNext()) {
        uint64_t product = 1;
        for (const PElementType* a = t; a; a = a->getParent()) {
            // The builtin returns true when the product wraps, so the test stops here and never
            // compares a wrapped value.
            ASSERT_FALSE(__builtin_mul_overflow(product, a->getPrime(), &product));
        }
        EXPECT_EQ(t->getSignature(), product);
        primes.push_back(t->getPrime());
    }
    for (const PElementType* a = PTypeRegistry::global().head(); a; a = a->getNext())
        for (const PElementType* b = PTypeRegistry::global().head(); b; b = b->getNext())
            ASSERT_EQ(a->isKindOf(b), a->getSignature() % b->getPrime() == 0) << a->getName() << " " << b->getName();
    // Sorting puts equal primes side by side, so finding no adjacent pair proves that they are all
    // distinct.
    std::sort(primes.begin(), primes.end());
    EXPECT_EQ(std::adjacent_find(primes.begin(), primes.end()), primes.end());
    EXPECT_EQ(primes.front(), 2u);
}

TEST_F(ElementTypes, FindByName)
{
    EXPECT_EQ(PElementType::find("NODE"), &PTypes::NODE);
    EXPECT_EQ(PElementType::find("?xml"), &PTypes::XML_DECLARATION);
    // A leading slash selects the end marker whatever follows it, even nothing.
    EXPECT_EQ(PElementType::find("/anything"), &PTypes::END_MARKER);
    EXPECT_EQ(PElementType::find("/"), &PTypes::END_MARKER);
    EXPECT_EQ(PElementType::find("node"), nullptr) << "names are matched case-sensitively";
    EXPECT_EQ(PElementType::find(nullptr), nullptr);
    EXPECT_EQ(PElementType::find(""), nullptr);
}

TEST_F(ElementTypes, AttributesAreFoundUpTheParentChain)
{
    const PAttributeDesc* nickname = PTypes::SKINNODE.findAttribute("nickname");
    ASSERT_NE(nickname, nullptr);
    // Comparing pointers shows that the derived type reaches the very descriptor its ancestor
    // declared, not a copy.
    EXPECT_EQ(nickname, PTypes::NODE.findAttribute("nickname"));
    EXPECT_EQ(nickname->kind, kPValueString);
    EXPECT_EQ(PTypes::SKINNODE.findAttribute("id"), PTypes::XXX.findAttribute("id"));
    EXPECT_EQ(PTypes::SKINNODE.findAttribute("Nickname"), nullptr);
    EXPECT_EQ(PTypes::SKINNODE.findAttribute(nullptr), nullptr);
    EXPECT_EQ(PTypes::XXX.findAttribute("nickname"), nullptr);
}

TEST_F(ElementTypes, AttributeIdsFollowRegistrationAndIndexBack)
{
    // Ids start at 1, so the next free id less one is the number given out. Registering another
    // library attribute changes this total and also makes id 189, expected to be null below, a
    // valid one.
    EXPECT_EQ(PTypeRegistry::global().nextAttributeId() - 1, 188u) << "the library registers 188 attributes";
    uint32_t previous = 0;
    for (int32_t i = 0; i < PTypes::SHADERGROUPPASS.getAttributeCount(); ++i) {
        const uint32_t id = PTypes::SHADERGROUPPASS.attributeId(i);
        EXPECT_EQ(PElementType::attributeById(id), &PTypes::SHADERGROUPPASS.getAttributes()[i]);
        // Zero is never a valid id, so it can mean "no previous attribute" on the first pass.
        if (previous)
            EXPECT_EQ(id, previous + 1) << "declaration order";
        previous = id;
    }
    EXPECT_EQ(PTypes::SHADERGROUPPASS.getAttributeCount(), 50);
    EXPECT_EQ(PElementType::attributeById(0), nullptr);
    EXPECT_EQ(PElementType::attributeById(189), nullptr);
}

TEST_F(ElementTypes, DataTypes)
{
    const PDataType* float4x4 = PDataType::get(PDataType::findByName("float4x4"));
    ASSERT_NE(float4x4, nullptr);
    EXPECT_EQ(float4x4->elementSize, 64u);
    EXPECT_EQ(float4x4->scalarTypeId, 0u);
    // findByName returns an id, and 37 is its answer for an unknown or null name. get(37) is null,
    // so a failed lookup passed straight to get still ends in null.
    EXPECT_EQ(PDataType::findByName("shortun3"), 34u);
    // Id 36 has an entry whose element size is zero, so a non-null result alone does not promise a
    // usable size.
    EXPECT_EQ(PDataType::get(36)->elementSize, 0u);
    EXPECT_EQ(PDataType::findByName("nope"), 37u);
    EXPECT_EQ(PDataType::findByName(nullptr), 37u);
    EXPECT_EQ(PDataType::get(37), nullptr);
    EXPECT_EQ(PDataType::get(40), nullptr) << "nothing registered this id";

    static const PDataType kPacked = {"packed", 4, 2, 8, 4, 40};
    PDataTypeNode node{nullptr, 40, &kPacked};
    registerDataType(&node);
    EXPECT_EQ(PDataType::get(40), &kPacked);
    EXPECT_EQ(PDataType::findByName("packed"), 40u);
    // The node is a local, so it has to leave the registry before the test returns. Left
    // registered, id 40 would also break the null check above on a repeated run.
    unregisterDataType(&node);
    EXPECT_EQ(PDataType::get(40), nullptr);
}

TEST(SceneNameHash, FoldsCaseThroughTheLowBits)
{
    // Both spellings hash to the same number: 0x8B7EC7DB is 2340341723. Since find is
    // case-sensitive, an equal hash alone cannot decide a match.
    EXPECT_EQ(PElementType::hashName("NODE"), 2340341723u);
    EXPECT_EQ(PElementType::hashName("node"), 0x8B7EC7DBu);
    EXPECT_EQ(PElementType::hashName(""), 1973u);
}

TEST_F(ElementTypes, SecondInitialiseChangesNothing)
{
    std::vector<uint64_t> signatures;
    std::vector<int32_t> pools;
    for (const PElementType* t = PTypeRegistry::global().head(); t; t = t->getNext()) {
        signatures.push_back(t->getSignature());
        pools.push_back(t->getPoolShareIndex());
    }
    // The addresses are kept as well as the values, because a second start that rebuilt these
    // tables could produce equal contents somewhere else and leave earlier pointers stale.
    const PPoolOrderEntry* order = PTypeRegistry::global().poolOrder();
    PLockedBlockPool* userData = sceneUserDataPool();
    const uint32_t internal = PDatabase::getInternal();

    EXPECT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);

    size_t i = 0;
    for (const PElementType* t = PTypeRegistry::global().head(); t; t = t->getNext(), ++i) {
        EXPECT_EQ(t->getSignature(), signatures[i]);
        EXPECT_EQ(t->getPoolShareIndex(), pools[i]);
    }
    EXPECT_EQ(PTypeRegistry::global().poolOrder(), order);
    EXPECT_EQ(sceneUserDataPool(), userData);
    EXPECT_EQ(PDatabase::getInternal(), internal);
}

// Pool sharing is settled during start-up. A size set afterwards does not reopen that choice, so
// the type's share index stays equal to its own pool index.
TEST_F(ElementTypes, LateSizedTypeKeepsAPoolOfItsOwn)
{
    PElementType& skinned = PTypes::GPUSKINNEDRENDERSTREAMINSTANCE;
    skinned.setInstanceSize(256);
    EXPECT_GE(skinned.getPoolIndex(), 0);
    EXPECT_EQ(skinned.getPoolShareIndex(), skinned.getPoolIndex());
    EXPECT_EQ(skinned.findAttribute("skinningRegisterCount")->kind, kPValueInt);
    EXPECT_EQ(skinned.findAttribute("sourceCount"), PTypes::RENDERSTREAMINSTANCE.findAttribute("sourceCount"));
    // The type is a global seen by the other tests, so its size goes back to zero.
    skinned.setInstanceSize(0);
}

TEST_F(ElementTypes, PooledOrderIsDepthFirstUnderXXX)
{
    const PTypeRegistry& types = PTypeRegistry::global();
    const PPoolOrderEntry* order = types.poolOrder();
    ASSERT_GT(types.poolOrderCount(), 0);
    EXPECT_EQ(order[0].type, &PTypes::XXX);
    EXPECT_EQ(order[0].depth, 0);
    for (int32_t i = 1; i < types.poolOrderCount(); ++i) {
        const PElementType* parent = order[i].type->getParent();
        // Searches backwards for the parent. The lower bound keeps a missing parent from reading
        // before the array, and the assertion then reports it.
        int32_t at = i - 1;
        while (at >= 0 && order[at].type != parent)
            --at;
        ASSERT_GE(at, 0) << "a parent comes before its children";
        EXPECT_EQ(order[i].depth, order[at].depth + 1);
        // Everything between a parent and its child must lie deeper than the parent. In the
        // private tree below, B is entry 4 and its parent entry 0, with depths 1, 2 and 3 between
        // them, all above 0.
        for (int32_t between = at + 1; between < i; ++between)
            EXPECT_GT(order[between].depth, order[at].depth) << "a subtree is contiguous";
        EXPECT_EQ(order[i].type->getPoolIndex(), i);
    }
}

// Start-up that runs out of memory at any of its allocations leaves the
// library down with 13; it starts once memory is back.
TEST(SceneLibraryStart, OutOfMemoryLeavesItUninitialised)
{
    // Initialising a running library returns kPOk without starting anything, so the loop would
    // prove nothing unless the library is down at this point.
    ASSERT_FALSE(PSceneLibrary::isInitialised());
    for (int32_t successes = 0; successes < 8; ++successes) {
        // Lets this many allocations succeed before they begin to fail, so each round breaks
        // start-up one step later.
        sceneFailAllocationsAfter(successes);
        const PResult result = PSceneLibrary::initialise(PSceneLibrarySettings{});
        // Lifts the limit before anything is checked, so that neither shutdown nor the test's own
        // allocations fail.
        sceneFailAllocationsAfter(-1);
        if (result == kPOk) {
            // This round had enough allocations to start. Shutting down makes the next round go
            // through a full start again.
            PSceneLibrary::shutdown();
            continue;
        }
        EXPECT_EQ(result, kPOutOfMemory) << successes;
        EXPECT_FALSE(PSceneLibrary::isInitialised()) << successes;
        EXPECT_EQ(sceneUserDataPool(), nullptr) << successes;
    }
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    EXPECT_EQ(sceneUserDataPool()->getCapacity(), PSceneLibrary::kUserDataAtStart);
    PSceneLibrary::shutdown();
}

TEST(SceneLibraryStart, VersionAndResultTexts)
{
    EXPECT_STREQ(sceneVersion(), "2.3.0.0 \"Tervalon\"");
    EXPECT_STREQ(PResultText(kPOk), "No Error");
    EXPECT_STREQ(PResultText(kPDuplicate), "An object with the same name already exists in this database");
    EXPECT_STREQ(PResultText(kPCommandFailed),
                 "A ZivarStationDLL command has failed to carry out its task. (Database lock, ZADA function, NULL "
                 "pointers).");
    // A code without a text of its own gets the unknown error's text rather than null.
    EXPECT_STREQ(PResultText(27), PResultText(kPUnknownError));
}

std::vector<int> s_extensionCalls;
// Defined ahead of the extension with priority 64, yet it must start after it: the priority
// decides, not the place in the source.
PLibraryExtension s_lateExtension([]() -> PResult { s_extensionCalls.push_back(255); return kPOk; },
                                  [] { s_extensionCalls.push_back(-255); }, 255);
PLibraryExtension s_earlyExtension([]() -> PResult { s_extensionCalls.push_back(64); return kPOk; },
                                   [] { s_extensionCalls.push_back(-64); }, 64);

TEST(SceneLibraryStart, ExtensionsRunByPriority)
{
    // Every library start in this program runs both extensions, so calls recorded by earlier tests
    // are dropped first.
    s_extensionCalls.clear();
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    PSceneLibrary::shutdown();
    // Shutdown runs in the same ascending order as start-up, not in reverse. An extension with a
    // higher priority number therefore cannot lean on a lower one while shutting down.
    EXPECT_EQ(s_extensionCalls, (std::vector<int>{64, 255, -64, -255}));
}

// The private tree, registered in this order (the list is newest first):
//
//   BASE ── A ── A1 ── A11
//        └─ B
//   LONE (not a kind of BASE)
//
// Heights: BASE 3, A 2, A1 1, A11 0, B 0, LONE 0. Primes go by height, then
// list order (newest first): BASE 2, A 3, A1 5, then B 7, A11 11, LONE 13.
// Preorder under BASE from the list B, A11, A1, A, BASE: BASE (0), A (1),
// A1 (2), A11 (3), B (1); B shares A's pool (both 24 bytes).
struct PrivateTree {
    // Declared first, so it is built before the types that register with it and destroyed after
    // them. The types go in reverse order of declaration, each child before its parent.
    PTypeRegistry registry;
    // The attribute descriptors hold the addresses of these slots. They have no value until the
    // registry writes the ids through those pointers.
    uint32_t ids[2];
    PAttributeDesc baseAttributes[1] = {{"name", &ids[0], kPValueString}};
    PAttributeDesc a11Attributes[1] = {{"count", &ids[1], kPValueInt}};
    PElementType base{"BASE", nullptr, nullptr, baseAttributes, 1, registry};
    PElementType a{"A", nullptr, &base, nullptr, 0, registry};
    PElementType a1{"A1", nullptr, &a, nullptr, 0, registry};
    // Its place before A11 and B matters: among the types of height 0 the newest takes the
    // smallest prime, so LONE gets 13. Moving any of these declarations changes the expected
    // table.
    PElementType lone{"LONE", nullptr, nullptr, nullptr, 0, registry};
    PElementType a11{"A11", nullptr, &a1, a11Attributes, 1, registry};
    PElementType b{"B", nullptr, &base, nullptr, 0, registry};

    // The body runs while the registry and types are still alive. A test that never built the pool
    // order or attribute index passes through here too.
    ~PrivateTree()
    {
        registry.releasePoolOrder();
        registry.releaseAttributeIndex();
    }
};

TEST(ScenePrivateTypeTree, StartUpAlgorithmsMatchTheHandTable)
{
    PrivateTree tree;
    // Sizes must be set before assignPoolIndices, which compares them to decide sharing. BASE and
    // A11 stay unsized and keep pools of their own.
    tree.a.setInstanceSize(24);
    tree.b.setInstanceSize(24);
    tree.a1.setInstanceSize(40);
    ASSERT_EQ(tree.registry.computeSignatures(), kPOk);
    ASSERT_TRUE(tree.registry.assignPoolIndices(&tree.base));
    ASSERT_TRUE(tree.registry.buildAttributeIndex());

    struct Row {
        const PElementType* type;
        uint64_t prime;
        int32_t poolIndex;
        int32_t depth;
        int32_t poolShare;
    };
    const Row rows[] = {
        {&tree.base, 2, 0, 0, 0}, {&tree.a, 3, 1, 1, 1},   {&tree.a1, 5, 2, 2, 2},
        {&tree.a11, 11, 3, 3, 3}, {&tree.b, 7, 4, 1, 1},   {&tree.lone, 13, -1, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type->getName());
        EXPECT_EQ(row.type->getPrime(), row.prime);
        EXPECT_EQ(row.type->getPoolIndex(), row.poolIndex);
        EXPECT_EQ(row.type->getPoolShareIndex(), row.poolShare);
        // LONE lies outside the root given to assignPoolIndices, so its index is -1 and must not
        // be used to index the order array. Its depth in the table is therefore not compared.
        if (row.poolIndex >= 0)
            EXPECT_EQ(tree.registry.poolOrder()[row.poolIndex].depth, row.depth);
    }
    // The signature is 330, and 330 % 3 is 0, so A11 is a kind of A. B's signature is 2 * 7 = 14,
    // and 14 % 3 is 2, so B is not.
    EXPECT_EQ(tree.a11.getSignature(), 2u * 3u * 5u * 11u);
    EXPECT_TRUE(tree.a11.isKindOf(&tree.a));
    EXPECT_FALSE(tree.b.isKindOf(&tree.a));
    EXPECT_EQ(tree.registry.countNamed(), 6);
    EXPECT_EQ(tree.registry.find("/x"), nullptr) << "this registry has no end marker";
    EXPECT_EQ(tree.registry.attributeById(tree.ids[1]), &tree.a11Attributes[0]);
    EXPECT_EQ(tree.a11.findAttribute("name"), &tree.baseAttributes[0]);
}

TEST(ScenePrivateTypeTree, DuplicateNameIsListedButNotIndexed)
{
    PrivateTree tree;
    // Declared after the tree, so it is destroyed while the registry it joined still exists. The
    // first type registered under a name keeps that name in the index.
    PElementType again{"A", nullptr, &tree.base, nullptr, 0, tree.registry};
    EXPECT_EQ(tree.registry.find("A"), &tree.a);
    EXPECT_EQ(tree.registry.count(), 7);
    ASSERT_EQ(tree.registry.computeSignatures(), kPOk);
    EXPECT_NE(again.getPrime(), 0u);
}

TEST(ScenePrimes, SegmentedSieveMatchesTrialDivision)
{
    std::vector<uint64_t> primes(1200);
    generatePrimes(primes.data(), int32_t(primes.size()));
    // Raised before each test, so the first number tried is 2. Every integer is tried in turn, so
    // a prime the sieve skipped shows up as surely as a composite it let through.
    uint64_t candidate = 1;
    for (uint64_t p : primes) {
        for (++candidate;; ++candidate) {
            bool prime = true;
            // Stops at the square root or at the first divisor. For 9, dividing by 2 leaves 1 and
            // dividing by 3 leaves 0, so 9 is rejected.
            for (uint64_t d = 2; d * d <= candidate && prime; ++d)
                prime = candidate % d != 0;
            if (prime)
                break;
        }
        ASSERT_EQ(p, candidate);
    }
    EXPECT_GT(primes.back(), 4000u) << "the table crosses a segment";
}

} // namespace

namespace {

// A chain of sixteen types: the deepest signature is the product of the
// first sixteen primes, past 64 bits; fifteen still fit.
TEST(ScenePrivateTypeTree, SignatureOverflowIsReported)
{
    PTypeRegistry registry;
    std::vector<std::unique_ptr<PElementType>> chain;
    // Each type's parent is the one before it. The product of fifteen primes is about 6.1e17; the
    // sixteenth prime, 53, takes it to about 3.3e19, past the 64-bit limit of about 1.8e19.
    for (int i = 0; i < 16; ++i)
        chain.push_back(std::make_unique<PElementType>(nullptr, nullptr, i ? chain.back().get() : nullptr, nullptr, 0,
                                                       registry));
    EXPECT_EQ(registry.computeSignatures(), kPOutOfRange);
    // Destroying the deepest type takes it out of the registry, and the signatures can then be
    // computed afresh after the failure.
    chain.pop_back();
    EXPECT_EQ(registry.computeSignatures(), kPOk);
    // Removes the types from the back so that no child outlives its parent; a vector's own
    // destructor promises no such order.
    while (!chain.empty())
        chain.pop_back();
}

} // namespace
