#include "crowd_model_fixture.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/sceneasset/crowd/CCrowd.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "platform/gfx/device.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace tvtest::crowd;

struct SectionCase {
    const char* id;
    SeatRing ring;
    bool skin = false;
};

SeatRing ring(paSeatPositionType positions, paSeatNormalType normals, int32_t primitive, int32_t indexSize,
              int32_t seats = 70)
{
    SeatRing r;
    r.positions = positions;
    r.normals = normals;
    r.primitive = primitive;
    r.indexSize = indexSize;
    r.seats = seats;
    return r;
}

int32_t seed1234() { return 1234; }

// The stream of the instance with the render type, over its first source.
PRenderStream* streamOf(PRenderInstance* instance, const char* renderType)
{
    auto* drawn = asRenderStreamInstance(instance);
    PRenderDataSource* source = drawn ? drawn->getSource(0) : nullptr;
    if (!source)
        return nullptr;
    const uint32_t at = source->findStreamByRenderType(PRenderType::find(renderType), 0);
    return source->getStream(at);
}

// A generated seating model with quads and triangles, float3 and half4
// positions and every normal form, loaded through the scene library: the
// sections follow the walk and match the seats the same memory gives
// directly, the jitter lands in the model's own vertices, each section
// draws with its own shader instance and the crowd's stage bit, and the
// occupancy is written as half floats into the rebound "ST" block.
TEST(CrowdSeating, FixtureModel)
{
    SeatingModelFixture f;
    // Walk order: A, then its sibling B with B's subtree (D, E), then A's child C.
    const SectionCase cases[] = {
        {"A", ring(paSeatPositionType::kFloat3, paSeatNormalType::kNone, kSeatQuads, 2)},
        {"B", ring(paSeatPositionType::kHalf4, paSeatNormalType::kUchar4, kSeatTriangles, 4)},
        {"D", ring(paSeatPositionType::kFloat3, paSeatNormalType::kFloat3, kSeatQuads, 2), true},
        {"E", ring(paSeatPositionType::kFloat3, paSeatNormalType::kPacked11_11_10, kSeatTriangles, 2, 40)},
        {"C", ring(paSeatPositionType::kHalf4, paSeatNormalType::kShort4, kSeatQuads, 1, 60)},
    };
    std::vector<std::unique_ptr<SeatMemory>> memory;
    for (const SectionCase& c : cases)
        memory.push_back(std::make_unique<SeatMemory>(c.ring));
    // A node's children are listed newest first: later siblings are added first.
    PVisibleRenderNode* b = f.addSection(f.root, *memory[1], "B");
    PVisibleRenderNode* a = f.addSection(f.root, *memory[0], "A");
    f.addSection(b, *memory[3], "E");
    PVisibleRenderNode* d = f.addSection(b, *memory[2], "D", true);
    PVisibleRenderNode* c = f.addSection(a, *memory[4], "C");
    // A render node that draws nothing gets a section without seats.
    f.kit->renderNode(c, 0.0f, 1.0f, "bare");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isKindOf(&PTypes::SKINNODE));


    CCrowd crowd(&f.notifier, f.world->jobs());
    crowd.setSeedSource(&seed1234);
    processRand15().seed(7);
    CModel* model = crowd.loadSeatingModel(f.manager, f.world->scene(), nullptr, SeatingModelFixture::kName, nullptr, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(crowd.hasSeating());
    EXPECT_EQ(crowd.headCount(), CCrowd::kHeadCountWhileLoading);
    f.settle(model);
    ASSERT_TRUE(model->isReadyForUse());
    ASSERT_TRUE(crowd.isSeatingLoaded());
    ASSERT_EQ(crowd.sectionCount(), 6);
    EXPECT_NE(crowd.visibility(), nullptr);

    // Sections in the walk of the model's copied tree (the walk itself has
    // a test of its own); the copy lists children in an order of its own.
    std::vector<std::string> walked;
    walkSeatingNodes(model->getRoot(), [&](PNode* n) {
        if (n->isKindOf(&PTypes::RENDERNODE))
            walked.push_back(n->getId());
    });
    ASSERT_EQ(walked.size(), 6u);
    // The same seats built straight from the memory in that order, with the
    // generator the load draws from seeded alike.
    std::vector<std::unique_ptr<CCrowdSection>> expected(5);
    paRand15 jitter(7);
    for (const std::string& id : walked)
        for (size_t k = 0; k < 5; ++k)
            if (id == cases[k].id) {
                expected[k] = std::make_unique<CCrowdSection>();
                ASSERT_TRUE(buildSeats(*expected[k], memory[k]->geometry, jitter, nullptr));
                initSeatTexcoords(*expected[k], memory[k]->stream());
            }
    const uint64_t crowdBit = renderStageMask("paCrowd");
    ASSERT_NE(crowdBit, 0u);
    std::vector<size_t> caseOf(6, 5);
    for (int32_t at = 0; at < 6; ++at) {
        const CCrowdSection& s = crowd.section(at);
        EXPECT_EQ(s.name, walked[size_t(at)]);
        for (size_t k = 0; k < 5; ++k)
            if (s.name == cases[k].id)
                caseOf[size_t(at)] = k;
        if (caseOf[size_t(at)] == 5) {
            EXPECT_EQ(s.name, "bare");
            EXPECT_EQ(s.seatCount, 0);
            continue;
        }
        const size_t i = caseOf[size_t(at)];
        SCOPED_TRACE(cases[i].id);
        const CCrowdSection& e = *expected[i];
        EXPECT_EQ(s.name, cases[i].id);
        ASSERT_EQ(s.seatCount, cases[i].ring.seats);
        ASSERT_EQ(s.blockCount, e.blockCount);
        EXPECT_EQ(std::memcmp(s.positions.data(), e.positions.data(), e.positions.size() * sizeof(paSeatPoint)), 0);
        EXPECT_EQ(s.facings, e.facings);
        EXPECT_EQ(std::memcmp(s.blocks.data(), e.blocks.data(), e.blocks.size() * sizeof(paSeatPoint)), 0);
        EXPECT_EQ(s.centroid.x, e.centroid.x);
        EXPECT_EQ(s.centroid.z, e.centroid.z);
        EXPECT_EQ(s.meanFacing.x, e.meanFacing.x);
        // The bounds are the node's box through its world matrix.
        EXPECT_FLOAT_EQ(s.boundsMin.x, -60.0f);
        EXPECT_FLOAT_EQ(s.boundsMax.y, 60.0f);

        // The model's own vertices carry the jitter, as the memory does.
        PRenderStream* positions = streamOf(s.renderObject, cases[i].skin ? "SkinnableVertex" : "Vertex");
        ASSERT_NE(positions, nullptr);
        const PDataBlockStream& layout = positions->getDataBlock()->getStream(uint32_t(positions->getSubStream()));
        const auto* bytes = static_cast<const uint8_t*>(positions->getDataBlock()->getLocalData()) + layout.offset;
        const size_t size = cases[i].ring.positions == paSeatPositionType::kHalf4 ? 6 : 12;
        for (int32_t v = 0; v < memory[i]->geometry.vertexCount; ++v)
            ASSERT_EQ(std::memcmp(bytes + size_t(v) * layout.stride, &memory[i]->positions[size_t(v) * (size == 6 ? 8 : 12)],
                                  size),
                      0)
                << "vertex " << v;

        // Its own shader instance, drawn by the render object, with the stage bit.
        ASSERT_NE(s.shaderInstance, nullptr);
        EXPECT_EQ(s.renderObject->getShaderInstance(), s.shaderInstance);
        EXPECT_NE(std::string(s.shaderInstance->getId()), std::string(cases[i].id) + "Seat");
        EXPECT_GE(s.spriteReduction, 0);
        EXPECT_EQ(s.renderObject->getLayerMask() & crowdBit, crowdBit);

        // "ST" now reads a half2 block of the crowd's, the empty column until
        // the first refresh.
        PRenderStream* st = streamOf(s.renderObject, "ST");
        ASSERT_NE(st, nullptr);
        ASSERT_EQ(s.texcoords.size(), 1u);
        EXPECT_EQ(st->getDataBlock(), s.texcoords[0].block);
        EXPECT_EQ(std::string(st->getDataBlock()->getStream(0).dataType->name), "half2");
        EXPECT_EQ(s.texcoords[0].elementCount, memory[i]->geometry.vertexCount);
        EXPECT_EQ(std::memcmp(s.texcoords[0].halves, memory[i]->texcoords.data(),
                              memory[i]->texcoords.size() * 2),
                  0);
    }

    // Attendance 0, 50 and 100 with a seeded generator: the same half-float
    // bytes as the memory's sections, and the head count they hold.
    std::vector<CCrowdSection*> view;
    for (auto& e : expected)
        view.push_back(e.get());
    for (const int32_t percentage : {0, 50, 100}) {
        SCOPED_TRACE(percentage);
        crowd.setAttendance(percentage);
        const int32_t heads = applyAttendance(view, percentage);
        EXPECT_EQ(crowd.headCount(), heads);
        crowd.renderPass(nullptr);
        for (size_t i = 0; i < expected.size(); ++i) {
            Random random(1234);
            refreshSeatTexcoords(*expected[i], random);
        }
        for (int32_t at = 0; at < 6; ++at) {
            const size_t i = caseOf[size_t(at)];
            if (i == 5)
                continue;
            const CCrowdSection& s = crowd.section(at);
            EXPECT_FALSE(s.dirty);
            EXPECT_EQ(std::memcmp(s.texcoords[0].halves, memory[i]->texcoords.data(), memory[i]->texcoords.size() * 2),
                      0)
                << cases[i].id;
        }
    }
    crowd.dispose();
    EXPECT_EQ(crowd.sectionCount(), 0);
    EXPECT_EQ(crowd.seatingModel(), nullptr);
}

} // namespace

namespace {

// The flag model: a root with one shader instance that has a colour map.
void addFlagModel(SeatingModelFixture& f, const char* name)
{
    const uint32_t handle = PDatabase::create(name, nullptr);
    auto* asset = new CDatabase();
    asset->adoptDatabase(handle);
    f.manager->addReadyAsset((std::string(name) + "#Database").c_str(), asset);
    tvtest::render::SceneKit kit(tvtest::render::SceneKit::Adopt{handle});
    tvtest::render::GroupDesc cloth;
    cloth.name = "flagcloth";
    cloth.programs = false;
    cloth.parameters = {{"col_map", "texture"}};
    kit.material(kit.group(cloth), "flagMaterial");
    PNode* root = asNode(kit.database()->createAndAdd(&PTypes::ROOTNODE, "flagRoot", nullptr));
    kit.database()->addRootNode(root);
}

// 800 seats in all put a flag on every tenth seat of each section, from its
// first, standing 1.2 above the seat one unit towards the ground's centre,
// and the colour map goes to the flag model's shader instances.
TEST(CrowdFlags, PlacedEveryStepFacingTheCentre)
{
    // The texture manager outlives the scene: the flag model's shader
    // instances give their colour map back as the databases go.
    plat::gfx::System system;
    plat::gfx::Device* device =
        plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{nullptr, 64, 64, plat::gfx::Format::Unknown});
    ASSERT_NE(device, nullptr);
    auto textures = std::make_unique<paTextureManager>(nullptr, nullptr, nullptr, nullptr, device);
    auto f = std::make_unique<SeatingModelFixture>();
    SeatMemory big(ring(paSeatPositionType::kFloat3, paSeatNormalType::kNone, kSeatQuads, 4, 500));
    SeatMemory small(ring(paSeatPositionType::kFloat3, paSeatNormalType::kNone, kSeatQuads, 2, 300));
    f->addSection(f->root, big, "big");
    f->addSection(f->root, small, "small");
    addFlagModel(*f, "flag");

    CCrowd crowd(&f->notifier, f->world->jobs());
    // Flags asked for before the seats exist are placed once their model loads.
    CModel* seating = crowd.loadSeatingModel(f->manager, f->world->scene(), nullptr, SeatingModelFixture::kName, nullptr, 0);
    f->settle(seating);
    ASSERT_EQ(crowd.sectionCount(), 2);
    EXPECT_EQ(crowd.flagStep(), 10);
    crowd.generateFlags(textures.get(), f->manager, &f->notifier, f->world->scene(), "flag", "flagcolours");
    ASSERT_EQ(crowd.flagCount(), 50 + 30);
    int32_t k = 0;
    for (int32_t s = 0; s < 2; ++s) {
        const CCrowdSection& section = crowd.section(s);
        for (int32_t j = 0; j < section.seatCount; j += 10, ++k) {
            const paSeatPoint& p = section.positions[size_t(j)];
            const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            const float n[3] = {-p.x / length, -p.y / length, -p.z / length};
            const float want[16] = {-n[2], 0, n[0], 0, 0, 1, 0, 0, n[0], n[1], n[2], 0,
                                    p.x + n[0], p.y + n[1] + 1.2f, p.z + n[2], 1};
            const float* m = crowd.flag(k)->getMatrix();
            for (int c = 0; c < 16; ++c)
                ASSERT_NEAR(m[c], want[c], 1e-5f) << "flag " << k << " element " << c;
        }
    }
    CDatabase* flags = f->manager->findAssetOf<CDatabase>("flag#Database");
    ASSERT_NE(flags, nullptr);
    auto* material = static_cast<PShaderInstance*>(flags->getDatabase()->findObject("flagMaterial"));
    ASSERT_NE(material, nullptr);
    const int32_t colourMap = material->findParameter("col_map", 0, nullptr);
    ASSERT_GE(colourMap, 0);
    const PShaderParameterValue* value = material->getParameterValue(colourMap);
    ASSERT_NE(value, nullptr);
    EXPECT_NE(value->value.pointer, nullptr);
    flags->release();
    crowd.dispose();
    EXPECT_EQ(crowd.flagCount(), 0);
    f.reset();
    textures.reset();
    device->release();
}

} // namespace

namespace {

// A script loads the seating and hears of it once, with the crowd; the
// sections are what iterateSections visits; misuse is a Lua error.
TEST(CrowdSeating, ScriptLoadsTheSeating)
{
    SeatingModelFixture f;
    SeatMemory seats(ring(paSeatPositionType::kFloat3, paSeatNormalType::kFloat3, kSeatQuads, 2, 64));
    f.addSection(f.root, seats, "stand");
    lua_State* L = sceneScriptState(f.manager, &f.notifier, f.world->jobs());
    luaPushObjectPointer(L, &g_CGameSceneClassInfo, f.world->scene());
    lua_setglobal(L, "world");
    // The stage's uses end it: disposed here, released by its last user.
    auto* groups = new CMaterialGroups(&f.notifier, nullptr);
    luaPushObjectPointer(L, &g_CMaterialGroupsClassInfo, groups);
    lua_setglobal(L, "groups");
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        crowd = native.CCrowd(notifier, jobs)
        heard = 0
        seating = crowd:loadSeatingModel(manager, world, groups, "seating",
                                         function(c) heard = heard + 1; assert(c == crowd) end)
        assert(crowd.headCount == 50000, "loading")
        settle(seating)
        assert(heard == 1, "the callback ran once")
        assert(crowd.headCount == 64)
        crowd.AttendancePercentage = 50
        assert(crowd.headCount == 32)
        local visited = {}
        crowd:iterateSections(function(i, name, count, lo, hi, facing)
            visited[#visited + 1] = name .. ":" .. i .. ":" .. count
        end)
        assert(#visited == 1 and visited[1] == "stand:0:64", visited[1])
        crowd:kick()
        crowd:sync()
    )lua"),
              "");
    // A model that has not loaded has no root to bind a prop to.
    EXPECT_NE(tvtest::runLua(L, "crowd:bindAnimationProvider(manager:loadModel('elsewhere', true, world), nil)"), "");
    EXPECT_NE(tvtest::runLua(L, "crowd:loadSeatingModel(manager, world, nil, 'seating', 5)"), "");
    EXPECT_NE(tvtest::runLua(L, "crowd:generateFlags(nil, manager, notifier, 5, 'flag', 'colours')"), "");
    ASSERT_EQ(tvtest::runLua(L, "crowd:dispose() seating:dispose() crowd = nil seating = nil collectgarbage() collectgarbage()"),
              "");
    groups->dispose();
    lua_pushnil(L);
    lua_setglobal(L, "groups");
}

} // namespace

#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "tests/engine/animation/anim_set_fixture.h"
#include "tests/support/fake_blob_source.h"

namespace {

// A prop bound to the seating model joins the crowd's animation group: kick
// and sync run it with the others, and dispose lets it go.
TEST(CrowdSeating, PropsRunInTheCrowdsGroup)
{
    SeatingModelFixture f;
    SeatMemory seats(ring(paSeatPositionType::kFloat3, paSeatNormalType::kNone, kSeatQuads, 2, 32));
    f.addSection(f.root, seats, "stand");
    tvtest::FakeBlobSource source;
    paAssetNotifier clipsNotifier("crowd props");
    CAnimationManager loader(&source, &clipsNotifier);
    loader.setObjectFactory(&CAnimationSet::create);
    source.add("set", {animblob::writeSet(animtest::set({animtest::clip("wave", 1.0f)})), {}, 0});
    auto* set = static_cast<CAnimationSet*>(loader.load("set"));
    while (!set->isLoaded())
        loader.update();
    CAnimationProvider provider;
    provider.addAnimationSet(set);
    // The network jobs' scratch, as the program makes it at start-up.
    getAnimationScratch().create(kAnimationScratchBytes);
    {
        CCrowd crowd(&f.notifier, f.world->jobs());
        CModel* seating = crowd.loadSeatingModel(f.manager, f.world->scene(), nullptr, SeatingModelFixture::kName,
                                                 nullptr, 0);
        f.settle(seating);
        CAnimatedProp* a = crowd.bindAnimationProvider(seating, &provider);
        CAnimatedProp* b = crowd.bindAnimationProvider(seating, &provider);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(crowd.propCount(), 2);
        EXPECT_EQ(crowd.animationGroup()->countInstancesAtNextKick(), 2);
        a->playAnimation("wave", {0, 0}, {0, 1}, Time{0}, 0.0f, 0.0f);
        a->update(Time{500000});
        crowd.kick();
        EXPECT_TRUE(crowd.animationGroup()->isKicked());
        crowd.sync();
        EXPECT_FALSE(crowd.animationGroup()->isKicked());
        EXPECT_EQ(crowd.animationGroup()->getInstanceCount(), 2);
        EXPECT_EQ(crowd.animationGroup()->getSkippedCount(), 0);
        crowd.dispose();
        EXPECT_EQ(crowd.propCount(), 0);
        EXPECT_EQ(crowd.animationGroup()->countInstancesAtNextKick(), 0);
    }
    getAnimationScratch().reset();
    provider.removeAnimationSet(set);
    loader.unload(set);
}

} // namespace
