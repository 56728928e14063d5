#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/base/paLog.h"
#include "engine/physics/CPhysicsWorld.h"
#include "tests/engine/physics/physics_test_support.h"
#include "tests/support/fake_blob_source.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using physicstest::LoadedSet;
using physicstest::ShapePool;

int32_t readI32(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void writeI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A floor tile (the unit square) and a wall tile, placed three times; two
// instances share a name that differs in case.
std::vector<uint8_t> stadiumBlob()
{
    collisionblob::Mesh floor = physicstest::squareMesh();
    collisionblob::Mesh wall;
    wall.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    wall.triangles = {{0, 1, 2}, {0, 2, 3}};
    std::vector<collisionblob::Instance> instances(3);
    instances[0].name = "Stand_Roof";
    instances[0].mesh = 0;
    instances[0].position = {-0.5f, 1.0f, -0.5f};
    instances[1].name = "sightscreen";
    instances[1].mesh = 1;
    instances[1].position = {0, 0, 5};
    instances[2].name = "stand_roof";
    instances[2].mesh = 0;
    instances[2].position = {10, 3, 10};
    return collisionblob::write({floor, wall}, instances);
}

struct LogCapture : paLogSink {
    std::string text;
    LogCapture() { paLog::instance()->addSink(this); }
    ~LogCapture() override { paLog::instance()->removeSink(this); }
    bool write(const char*, int32_t, const char* line) override
    {
        text += line;
        return false;
    }
};

TEST(CollisionSet, InstancesByName)
{
    ShapePool pool;
    LoadedSet loaded(stadiumBlob());
    ASSERT_TRUE(loaded.accepted);
    CCollisionSet* set = loaded.set;
    ASSERT_TRUE(set->isLoaded());
    EXPECT_EQ(set->meshInstanceCount(), 3);
    EXPECT_STREQ(set->meshInstanceName(1), "sightscreen");
    EXPECT_EQ(set->findMeshInstance("STAND_ROOF"), 0) << "case ignored, the first of two";
    EXPECT_EQ(set->findMeshInstance("stand_roof"), 0);
    EXPECT_EQ(set->findMeshInstance("SightScreen"), 1);
    EXPECT_EQ(set->findMeshInstance("stand"), -1);
    float m[16];
    set->instanceTransform(2, m);
    EXPECT_FLOAT_EQ(m[12], 10);
    EXPECT_FLOAT_EQ(m[13], 3);
    EXPECT_FLOAT_EQ(m[0], 1);
    EXPECT_FLOAT_EQ(m[15], 1);
}

TEST(CollisionSet, EmptyBlobGivesAnEmptySet)
{
    ShapePool pool;
    LoadedSet loaded(collisionblob::write({}, {}));
    ASSERT_TRUE(loaded.accepted);
    CCollisionShapeSet* shapes = CCollisionShapeSet::constructFromCollisionSet(loaded.set);
    EXPECT_EQ(shapes->count(), 0);
    EXPECT_EQ(shapes->maxCount(), 0);
    shapes->destroy();
}

TEST(CollisionSet, CategoryFilesEveryShapeAndABallBounces)
{
    ShapePool pool;
    LoadedSet loaded(stadiumBlob());
    CPhysicsWorld world(128, 16, 64, 1.0f / 3.0f);
    CCollisionShapeSet* shapes = CCollisionShapeSet::constructFromCollisionSet(loaded.set);
    ASSERT_EQ(shapes->count(), 3);
    EXPECT_EQ(shapes->get(0)->m_refCount, 1) << "the set is the only holder";
    shapes->setCollisionType(5);
    world.addStaticShapeSet(shapes);
    int32_t filed = 0;
    for (int32_t category = 0; category < world.staticTypes(); ++category)
        world.staticTree(category).walk(paAabb::fromMinMax(vec3(-1e30f, -1e30f, -1e30f), vec3(1e30f, 1e30f, 1e30f)),
                                         [&](int32_t) {
                                             EXPECT_EQ(category, 5);
                                             ++filed;
                                         });
    EXPECT_EQ(filed, 3);

    paCollisionShape* ballShape = makeSphereShape(0.036f);
    ballShape->m_collisionType = 1;
    ballShape->m_collisionMask = 1u << 5;
    ballShape->m_restitution = 0.5f;
    shapes->get(0)->m_restitution = 1.0f;
    paRigidBody* ball = createRigidBody(&world, ballShape, 0.16f, 1.0f / 0.16f, quat::identity(), vec3(0, 2, 0));
    shapeDecRef(ballShape);
    world.addRigidBody(ball);
    bool bounced = false;
    for (int64_t t = 0; t < 1000000 && !bounced; t += 8333) {
        world.stepAllBodies(t, 0.008333f);
        bounced = ball->m_linearVelocity.y > 0.0f;
        ASSERT_GT(ball->m_bodyToWorldPosition.y, 1.0f) << "through the roof";
    }
    EXPECT_TRUE(bounced);
    world.removeRigidBody(ball);
    destroyRigidBody(&world, ball);
    world.removeStaticShapeSet(shapes);
    shapes->destroy();
}

// ---- Through the blob manager -------------------------------------------------

struct Manager {
    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"collision test"};
    CCollisionBlobLoader loader{&source, &notifier};
    Manager() { loader.setObjectFactory(&CCollisionSet::create); }
    ~Manager() { loader.stop(); }
    CCollisionSet* load(const std::string& name, std::vector<uint8_t> bytes)
    {
        source.add(name, {std::move(bytes), {}});
        CIBlob* blob = loader.load(name.c_str());
        loader.update();
        return static_cast<CCollisionSet*>(blob);
    }
};

// The shapes keep the set's copy of the bytes: unloading the blob first
// leaves nothing dangling (AddressSanitizer watches the sweeps below).
TEST(CollisionSet, UnloadWithShapesAlive)
{
    ShapePool pool;
    Manager manager;
    CCollisionSet* set = manager.load("stadium", stadiumBlob());
    ASSERT_TRUE(set->isLoaded());
    CCollisionShapeSet* shapes = CCollisionShapeSet::constructFromCollisionSet(set);
    paCollisionShape* single = set->createShapeFromMeshInstance(1);
    EXPECT_TRUE(manager.loader.unload(set));
    EXPECT_EQ(manager.loader.getLoadedRefCount("stadium"), 0);
    paCollisionShape* ball = makeSphereShape(0.1f);
    float s[16], e[16];
    makeTranslationMatrix(s, vec3(0, 2, 0));
    makeTranslationMatrix(e, vec3(0, 0, 0));
    paSweepContactList list;
    collideShapes(ball, s, e, shapes->get(0), shapes->get(0)->m_shapeToParent, &list);
    ASSERT_EQ(list.count, 1);
    EXPECT_NEAR(list.contacts[0].time, 0.45f, 1e-5f);
    shapes->destroy();
    makeTranslationMatrix(s, vec3(0.5f, 0.5f, 7));
    makeTranslationMatrix(e, vec3(0.5f, 0.5f, 3));
    collideShapes(ball, s, e, single, single->m_shapeToParent, &list);
    EXPECT_EQ(list.count, 1) << "the wall instance";
    shapeDecRef(single);
    shapeDecRef(ball);
}

TEST(CollisionSet, BadBlobFailsItsLoad)
{
    ShapePool pool;
    Manager manager;
    std::vector<uint8_t> bytes = stadiumBlob();
    writeI32(bytes, 4, 1000); // a thousand instances
    LogCapture log;
    bool cancelled = false;
    manager.source.add("broken", {bytes, {}});
    CCollisionSet* set = static_cast<CCollisionSet*>(manager.loader.load("broken"));
    ASSERT_NE(set, nullptr);
    manager.notifier.addCallback(
        {nullptr, set, nullptr, [](CIAsset*, void* flag) { *static_cast<bool*>(flag) = true; }, &cancelled});
    manager.loader.update();
    EXPECT_TRUE(cancelled) << "the load ends as a cancelled one";
    EXPECT_FALSE(set->isLoaded());
    EXPECT_EQ(set->meshInstanceCount(), 0);
    EXPECT_NE(log.text.find("collision blob \"broken\" refused"), std::string::npos) << log.text;
    manager.loader.unload(set);
}

// The count stored in a mesh record is data: a 0 there frees nothing, and
// shapes count their references beside the set's copy.
TEST(CollisionSet, StoredReferenceCountIsNotUsed)
{
    ShapePool pool;
    std::vector<uint8_t> bytes = stadiumBlob();
    const size_t mesh0 = size_t(readI32(bytes, size_t(readI32(bytes, 0))));
    writeI32(bytes, mesh0 + 24, 0);
    LoadedSet loaded(bytes);
    ASSERT_TRUE(loaded.accepted);
    for (int round = 0; round < 2; ++round) {
        paCollisionShape* a = loaded.set->createShapeFromMeshInstance(0);
        paCollisionShape* b = loaded.set->createShapeFromMeshInstance(2);
        EXPECT_EQ(loaded.set->mesh(0)->refCount, 2);
        shapeDecRef(a);
        shapeDecRef(b);
        EXPECT_EQ(loaded.set->mesh(0)->refCount, 0);
        EXPECT_TRUE(loaded.set->isLoaded());
    }
}

// ---- The whole-blob check ---------------------------------------------------------

struct Offsets {
    size_t meshTable, instanceToMesh, instances, nameTable, mesh0, vertices0, triangles0, treeHeader0, nodes0;
};

Offsets offsetsOf(const std::vector<uint8_t>& b)
{
    Offsets o{};
    o.meshTable = size_t(readI32(b, 0));
    o.instanceToMesh = size_t(readI32(b, 8));
    o.instances = size_t(readI32(b, 12));
    o.nameTable = size_t(readI32(b, 16));
    o.mesh0 = size_t(readI32(b, o.meshTable));
    o.vertices0 = o.mesh0 + 4 + size_t(readI32(b, o.mesh0 + 4));
    o.triangles0 = o.mesh0 + 16 + size_t(readI32(b, o.mesh0 + 16));
    o.treeHeader0 = o.mesh0 + 20 + size_t(readI32(b, o.mesh0 + 20));
    o.nodes0 = o.treeHeader0 + size_t(readI32(b, o.treeHeader0));
    return o;
}

TEST(CollisionSetCheck, RefusesMalformedBlobs)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&, const Offsets&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"truncated header", [](auto& b, auto&) { b.resize(12); }, "too few"},
        {"negative instance count", [](auto& b, auto&) { writeI32(b, 4, -1); }, "negative"},
        {"instance records past the end", [](auto& b, auto&) { writeI32(b, 12, int32_t(b.size()) - 8); },
         "instance records"},
        {"misaligned table", [](auto& b, auto&) { writeI32(b, 8, readI32(b, 8) + 1); }, "instance-to-mesh"},
        {"mesh index beyond the table", [](auto& b, auto& o) { writeI32(b, o.instanceToMesh, 1 << 20); },
         "mesh table"},
        {"name past the end",
         [](auto& b, auto& o) {
             const uint16_t far = 0xFFFF;
             std::memcpy(b.data() + o.nameTable + 4 + 3 * 4, &far, 2);
         },
         "does not end inside"},
        {"vertex index past the count",
         [](auto& b, auto& o) {
             const uint16_t v = 4;
             std::memcpy(b.data() + o.triangles0 + 18, &v, 2);
         },
         "names vertex 4"},
        {"edge id past the count",
         [](auto& b, auto& o) {
             const int16_t e = 5;
             std::memcpy(b.data() + o.triangles0 + 24, &e, 2);
         },
         "names edge 5"},
        {"vertex array past the end", [](auto& b, auto& o) { writeI32(b, o.mesh0, 1 << 14); }, "vertexs do not fit"},
        {"triangles without an array", [](auto& b, auto& o) { writeI32(b, o.mesh0 + 16, 0); }, "no triangle array"},
        {"root outside the nodes", [](auto& b, auto& o) { writeI32(b, o.treeHeader0 + 4, 1 << 20); }, "root"},
        {"child outside the nodes", [](auto& b, auto& o) { writeI32(b, o.nodes0 + 36, 1 << 20); }, "outside its"},
        {"child that names another parent", [](auto& b, auto& o) { writeI32(b, o.nodes0 + 48 + 32, 2); },
         "parent"},
        {"a cycle back to the root",
         [](auto& b, auto& o) {
             writeI32(b, o.nodes0 + 36, 0); // the root's first child is the root
             writeI32(b, o.nodes0 + 32, 0);
         },
         "has a parent"},
        {"leaf naming a missing triangle", [](auto& b, auto& o) { writeI32(b, o.nodes0 + 48 + 44, 2); },
         "names triangle"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = stadiumBlob();
        ASSERT_TRUE(CCollisionSet::validate(bytes.data(), uint32_t(bytes.size()), nullptr, 0));
        c.spoil(bytes, offsetsOf(bytes));
        char error[256] = "";
        EXPECT_FALSE(CCollisionSet::validate(bytes.data(), uint32_t(bytes.size()), error, sizeof error)) << c.name;
        EXPECT_NE(std::string(error).find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// A tree as deep as the walk's 1000 entries allow loads and sweeps; one
// level deeper is refused.
TEST(CollisionSetCheck, TreeDepthLimit)
{
    collisionblob::Mesh tile = physicstest::squareMesh();
    for (const int32_t depth : {997, 999}) {
        std::vector<uint8_t> bytes = physicstest::oneMeshBlob(tile);
        const Offsets o = offsetsOf(bytes);
        // A chain: inner node 2k has leaf 2k + 1 (triangle k % 2) and the next inner node.
        while (bytes.size() % 16)
            bytes.push_back(0);
        const size_t nodes = bytes.size();
        const int32_t count = 2 * depth + 1;
        bytes.resize(nodes + size_t(count) * 48, 0);
        auto node = [&](int32_t i, float lo, float hi, int32_t parent, int32_t c0, int32_t c1, int32_t data) {
            const size_t at = nodes + size_t(i) * 48;
            const float box[8] = {lo, -1, lo, 0, hi, 1, hi, 0};
            std::memcpy(bytes.data() + at, box, sizeof box);
            writeI32(bytes, at + 32, parent);
            writeI32(bytes, at + 36, c0);
            writeI32(bytes, at + 40, c1);
            writeI32(bytes, at + 44, data);
        };
        for (int32_t k = 0; k < depth; ++k) {
            node(2 * k, -1, 2, k == 0 ? -1 : 2 * (k - 1), 2 * k + 1, 2 * k + 2, 0);
            node(2 * k + 1, -1, 2, 2 * k, -1, -1, k % 2);
        }
        node(2 * depth, -1, 2, 2 * (depth - 1), -1, -1, 1);
        writeI32(bytes, o.treeHeader0, int32_t(nodes - o.treeHeader0));
        writeI32(bytes, o.treeHeader0 + 4, 0);
        char error[256] = "";
        const bool ok = CCollisionSet::validate(bytes.data(), uint32_t(bytes.size()), error, sizeof error);
        if (depth == 999) {
            EXPECT_FALSE(ok);
            EXPECT_NE(std::string(error).find("deeper"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        ShapePool pool;
        LoadedSet loaded(bytes);
        ASSERT_TRUE(loaded.accepted);
        paCollisionShape* ball = makeSphereShape(0.1f);
        paCollisionShape* ground = loaded.set->createShapeFromMeshInstance(0);
        float s[16], e[16];
        makeTranslationMatrix(s, vec3(0.3f, 1, 0.6f));
        makeTranslationMatrix(e, vec3(0.3f, -1, 0.6f));
        paSweepContactList list;
        collideShapes(ball, s, e, ground, ground->m_shapeToParent, &list);
        EXPECT_EQ(list.count, 1);
        shapeDecRef(ball);
        shapeDecRef(ground);
    }
}

} // namespace
