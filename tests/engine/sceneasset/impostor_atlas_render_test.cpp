// The impostor atlases drawn through the Direct3D 9 back end over the
// headless device: the targets' names, sizes and kinds, the group camera's
// extents, the source models' orientation, the debug colours as bytes, the
// box filter's and reduction passes' parameters, the section parameters and
// the draw sequence of a frame.
#include "crowd_model_fixture.h"

#include "engine/render/camera/CCamera.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/crowd/CCrowd.h"
#include "engine/sceneasset/crowd/paCrowdVisibility.h"
#include "engine/sceneasset/crowd/paImpostorAtlas.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/pool_balance.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace tvtest::crowd;

std::vector<float> vec4Of(const PShaderInstance* shader, const char* name)
{
    const int32_t index = shader->findParameter(name, 0, nullptr);
    const PShaderParameterValue* value = index >= 0 ? shader->getParameterValue(index) : nullptr;
    if (!value)
        return {};
    return {value->value.vector[0], value->value.vector[1], value->value.vector[2], value->value.vector[3]};
}

const void* textureOf(const PShaderInstance* shader, const char* name)
{
    const int32_t index = shader->findParameter(name, 0, nullptr);
    const PShaderParameterValue* value = index >= 0 ? shader->getParameterValue(index) : nullptr;
    return value ? value->value.texture.texture : nullptr;
}

void expectVec4(const std::vector<float>& got, std::vector<float> want, const char* what)
{
    ASSERT_EQ(got.size(), 4u) << what;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << what << "[" << i << "]";
}

// A seating ring around the ground's centre, eight crowd members whose body
// spans x from -0.3 to 0.4, the four utility groups of the contract table,
// and a camera inside the ring looking along +x at the seats.
class ImpostorAtlasFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu = std::make_unique<tvtest::render::HeadlessBackEnd>();
        textures = std::make_unique<paTextureManager>(nullptr, nullptr, nullptr, nullptr, gpu->device());
        f = std::make_unique<SeatingModelFixture>();
        seats = std::make_unique<SeatMemory>(ring(80));
        f->addSection(f->root, *seats, "stand");
        addMemberModel();
        shaders = makeUtilityShaders();
        crowd = std::make_unique<CCrowd>(&f->notifier, f->world->jobs());
        CModel* seating = crowd->loadSeatingModel(f->manager, f->world->scene(), nullptr, SeatingModelFixture::kName,
                                                  nullptr, 0);
        f->settle(seating);
        ASSERT_EQ(crowd->sectionCount(), 1);
        ASSERT_TRUE(crowd->initAtlasRenderer(shaders, gpu->renderInterface()));
        camera.pos = vec3(0.0f, 5.0f, 0.0f);
        camera.dir = vec3(1.0f, 0.0f, 0.0f);
        camera.up = vec3(0.0f, 1.0f, 0.0f);
    }
    void TearDown() override
    {
        trace.reset();
        crowd->dispose();
        crowd.reset();
        f.reset();
        textures.reset();
        gpu.reset();
    }

    static SeatRing ring(int32_t count)
    {
        SeatRing r;
        r.seats = count;
        r.radius = 30.0f;
        return r;
    }

    void addMemberModel()
    {
        const uint32_t handle = PDatabase::create("member", nullptr);
        auto* asset = new CDatabase();
        asset->adoptDatabase(handle);
        f->manager->addReadyAsset("member#Database", asset);
        PDatabase* db = PDatabase::find(handle);
        PNode* root = asNode(db->createAndAdd(&PTypes::ROOTNODE, "memberRoot", nullptr));
        db->addRootNode(root);
        auto* body = asVisibleRenderNode(db->createAndAdd(&PTypes::RENDERNODE, "body", nullptr));
        root->addChild(body);
        const float lo[3] = {-0.3f, 0.0f, -0.2f}, hi[3] = {0.4f, 1.7f, 0.2f};
        body->setBounds(lo, hi);
    }

    CDatabase* makeUtilityShaders()
    {
        auto* asset = new CDatabase();
        asset->adoptDatabase(PDatabase::create("shaders/kucrowdutilities.shader.pc.zada", nullptr));
        f->manager->addReadyAsset("shaders/kucrowdutilities.shader.pc.zada#Database", asset);
        kit = std::make_unique<tvtest::render::SceneKit>(tvtest::render::SceneKit::Adopt{asset->getHandle()});
        for (const char* name : paImpostorAtlas::kShaderNames)
            kit->contractGroup(name);
        return asset;
    }

    // Group 0 with eight members in an atlas of width x 128.
    void makeGroup(int32_t width, bool faceView = false)
    {
        crowd->createImpostorGroups(1);
        for (int32_t i = 0; i < 8; ++i)
            f->settle(crowd->loadImpostorModel(0, "member", false));
        target = crowd->impostors().createAtlasTarget("crowd", textures.get(), width, 128, 1.8f, faceView);
        crowd->impostors().setGroupAtlas(textures.get(), 0, target);
        crowd->setSectionImpostorGroup(0, 0, vec2(0.25f, 0.5f), vec2(0.75f, 1.0f));
    }

    void frame()
    {
        crowd->setCamera(&camera);
        crowd->kickVisibility();
        ASSERT_TRUE(gpu->beginScene());
        trace = std::make_unique<tvtest::render::FrameTrace>(gpu->renderInterface(), gpu->device());
        const CImpostorAtlasTarget& t = crowd->impostors().target(target);
        trace->name(t.atlas, "atlas");
        trace->name(t.temp, "temp");
        trace->name(t.depth, "depth");
        for (size_t k = 0; k < t.levels.size(); ++k)
            trace->name(t.levels[k].texture, t.levels[k].texture->getName());
        crowd->renderPassWith(gpu->renderInterface());
    }
    void endFrame()
    {
        gpu->endScene();
    }

    std::unique_ptr<tvtest::render::HeadlessBackEnd> gpu;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<SeatingModelFixture> f;
    std::unique_ptr<SeatMemory> seats;
    std::unique_ptr<tvtest::render::SceneKit> kit;
    std::unique_ptr<CCrowd> crowd;
    std::unique_ptr<tvtest::render::FrameTrace> trace;
    CDatabase* shaders = nullptr;
    CCamera camera;
    int32_t target = -1;
};

// An atlas of 1024 x 128 for eight members: its textures' names, sizes and
// kinds, targets of one size sharing their temp and depth targets, and the
// reduction levels 128 x 16, 32 x 4 and 8 x 4, the last of floats.
TEST_F(ImpostorAtlasFrame, TargetsAndReductionLevels)
{
    makeGroup(1024);
    // The group is named after the seating model, its scene after the group.
    EXPECT_EQ(crowd->impostors().group(0).name, "seating-0");
    ASSERT_NE(crowd->impostors().group(0).scene.get(), nullptr);
    EXPECT_EQ(std::string(crowd->impostors().group(0).scene->getAssetName().c_str()), "seating-0#impostorSource");
    const CImpostorAtlasTarget& t = crowd->impostors().target(target);
    EXPECT_EQ(std::string(t.atlas->getName()).rfind("crowdStaticAtlas", 0), 0u) << t.atlas->getName();
    EXPECT_EQ(t.atlas->getWidth(), 1024);
    EXPECT_EQ(t.atlas->getHeight(), 128);
    EXPECT_TRUE(t.atlas->isMipMapped());
    EXPECT_TRUE(t.atlas->isRenderTarget());
    EXPECT_EQ(t.atlas->getFormat(), int32_t(kTexA8R8G8B8));
    EXPECT_STREQ(t.temp->getName(), "tempTarget1024128");
    EXPECT_EQ(t.temp->getFormat(), int32_t(kTexA8R8G8B8));
    EXPECT_STREQ(t.depth->getName(), "depthTarget1024128");
    EXPECT_EQ(t.depth->getFormat(), int32_t(kTexDepth24));
    EXPECT_EQ(t.cellWidth, 128);
    struct Level {
        const char* name;
        int32_t kind, width, height, format;
    };
    const Level levels[] = {{"atlasAabb_01", 3, 128, 16, kTexA8R8G8B8},
                            {"atlasAabb_012", 2, 32, 4, kTexA8R8G8B8},
                            {"atlasAabb_0123", 2, 8, 4, kTexFloat32}};
    ASSERT_EQ(t.levels.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_STREQ(t.levels[k].texture->getName(), levels[k].name);
        EXPECT_EQ(t.levels[k].kind, levels[k].kind) << levels[k].name;
        EXPECT_EQ(t.levels[k].texture->getWidth(), levels[k].width) << levels[k].name;
        EXPECT_EQ(t.levels[k].texture->getHeight(), levels[k].height) << levels[k].name;
        EXPECT_EQ(t.levels[k].texture->getFormat(), levels[k].format) << levels[k].name;
    }
    const int32_t second = crowd->impostors().createAtlasTarget("crowd", textures.get(), 1024, 128, 1.8f, false);
    const CImpostorAtlasTarget& u = crowd->impostors().target(second);
    EXPECT_EQ(u.temp, t.temp);
    EXPECT_EQ(u.depth, t.depth);
    EXPECT_NE(u.atlas, t.atlas);
    EXPECT_NE(std::string(u.atlas->getName()), std::string(t.atlas->getName()));
}

// One frame with a seat in view: the members are drawn into the temp target
// (cleared to transparent), the debug colour marks it, the box filter runs
// into the atlas and the reduction chain level by level, each pass at its
// destination's size with its parameters; the group camera spans eight
// cells of 1.8 from height 0 to 1.8; every member is turned alike, one cell
// apart; the bound section gets the atlas, the last level and the sizes.
TEST_F(ImpostorAtlasFrame, FrameDrawsTheAtlasAndItsReductions)
{
    makeGroup(1024);
    crowd->canRender = true;
    crowd->boxFilter = true;
    crowd->debugColours = true;
    frame();
    const CImpostorSlot& slot = crowd->impostors().slot(0);
    EXPECT_FLOAT_EQ(slot.cellWidth, 1.8f);
    EXPECT_FLOAT_EQ(slot.cellHeight, 1.8f);

    // The group camera: eight cells of 2h side by side, h = 0.9.
    const PCameraNode* camera = crowd->impostors().group(0).camera;
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->isPerspective());
    EXPECT_FLOAT_EQ(camera->getLeft(), -0.9f);
    EXPECT_FLOAT_EQ(camera->getRight(), 15.0f * 0.9f);
    EXPECT_NEAR(camera->getBottom(), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(camera->getTop(), 1.8f);
    EXPECT_FLOAT_EQ(camera->getNearPlane(), -6.0f);
    EXPECT_FLOAT_EQ(camera->getFarPlane(), 12.0f);

    // Every member turned alike (orthonormal rows), cell i at 2ih along x.
    const float* first = crowd->impostors().group(0).impostors[0].model->get()->getMatrix();
    for (int r = 0; r < 3; ++r) {
        const float* row = first + r * 4;
        EXPECT_NEAR(row[0] * row[0] + row[1] * row[1] + row[2] * row[2], 1.0f, 1e-4f) << "row " << r;
        EXPECT_EQ(row[3], 0.0f);
    }
    EXPECT_NEAR(first[0] * first[4] + first[1] * first[5] + first[2] * first[6], 0.0f, 1e-4f);
    for (int32_t i = 1; i < 8; ++i) {
        const float* m = crowd->impostors().group(0).impostors[size_t(i)].model->get()->getMatrix();
        for (int c = 0; c < 16; ++c)
            EXPECT_NEAR(m[c], first[c] + (c == 12 ? 1.8f * float(i) : 0.0f), 1e-5f) << "member " << i << " " << c;
    }

    // The clears: the temp target to transparent with its depth, then red.
    const std::vector<tvtest::render::FrameTrace::Clear> clears = trace->clears();
    ASSERT_GE(clears.size(), 2u);
    EXPECT_EQ(clears[0].colourTargets[0].name, "temp");
    EXPECT_EQ(clears[0].depthTarget.name, "depth");
    EXPECT_EQ(clears[0].colour, 0u);
    EXPECT_EQ(clears[1].colourTargets[0].name, "temp");
    EXPECT_EQ(clears[1].colour, 0xFFFF0000u);
    const tvtest::render::TargetBytes temp =
        tvtest::render::readTarget(gpu->device(), crowd->impostors().target(target).temp);
    ASSERT_GE(temp.bytes.size(), 4u);
    EXPECT_EQ(temp.bytes[0], 0x00); // blue
    EXPECT_EQ(temp.bytes[1], 0x00); // green
    EXPECT_EQ(temp.bytes[2], 0xFF); // red
    EXPECT_EQ(temp.bytes[3], 0xFF); // alpha

    // The passes, in order, each at its destination's size.
    struct Pass {
        const char* group;
        const char* into;
        uint32_t width, height;
    };
    const Pass passes[] = {{"kucrowdutilities_weightedboxfilter", "atlas", 1024, 128},
                           {"kucrowdutilities_aabbfrommask8x8", "atlasAabb_01", 128, 16},
                           {"kucrowdutilities_aabbreduce4x4", "atlasAabb_012", 32, 4},
                           {"kucrowdutilities_aabbreduce4x4", "atlasAabb_0123", 8, 4}};
    std::vector<tvtest::render::FrameTrace::Draw> draws;
    for (const auto& d : trace->draws())
        if (d.group.rfind("kucrowdutilities_", 0) == 0)
            draws.push_back(d);
    ASSERT_EQ(draws.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(draws[k].group, passes[k].group);
        EXPECT_EQ(draws[k].colour[0].name, passes[k].into);
        EXPECT_EQ(draws[k].colour[0].width, passes[k].width);
        EXPECT_EQ(draws[k].viewport.width, passes[k].width) << passes[k].into;
        EXPECT_EQ(draws[k].viewport.height, passes[k].height) << passes[k].into;
    }
    EXPECT_EQ(draws[3].colour[0].format, plat::gfx::Format::A32B32G32R32F);

    // The passes' parameters: the box filter's weight 0.5 over the temp
    // target, the last reduction over the 32 x 4 level.
    const paImpostorAtlas* renderer = crowd->impostors().renderer();
    expectVec4(vec4Of(renderer->shader(paImpostorAtlas::kBoxFilter), "sourceUVParameters"),
               {0.5f, 128.0f, 1.0f / 1024.0f, 1.0f / 128.0f}, "box filter uv");
    expectVec4(vec4Of(renderer->shader(paImpostorAtlas::kBoxFilter), "texelOffset"),
               {0.5f / 1024.0f, 0.5f / 128.0f, 0.0f, 0.0f}, "box filter texel");
    expectVec4(vec4Of(renderer->shader(paImpostorAtlas::kAabbFromMask8x8), "sourceUVParameters"),
               {1024.0f, 128.0f, 1.0f / 1024.0f, 1.0f / 128.0f}, "mask uv");
    expectVec4(vec4Of(renderer->shader(paImpostorAtlas::kAabbReduce4x4), "sourceUVParameters"),
               {32.0f, 4.0f, 1.0f / 32.0f, 0.25f}, "last reduction uv");
    expectVec4(vec4Of(renderer->shader(paImpostorAtlas::kAabbReduce4x4), "texelOffset"),
               {0.5f / 32.0f, 0.125f, 0.0f, 0.0f}, "last reduction texel");
    // No pass keeps its source.
    EXPECT_EQ(textureOf(renderer->shader(paImpostorAtlas::kBoxFilter), "sourceTexture"), nullptr);

    // The bound section's parameters.
    const PShaderInstance* section = crowd->section(0).shaderInstance;
    const CImpostorAtlasTarget& t = crowd->impostors().target(target);
    EXPECT_EQ(textureOf(section, "Atlas"), static_cast<paReleasable*>(t.atlas));
    EXPECT_EQ(textureOf(section, "Aabb"), static_cast<paReleasable*>(t.levels.back().texture));
    expectVec4(vec4Of(section, "spriteSize"), {1.8f, 1.8f, 0.0f, 0.0f}, "spriteSize");
    expectVec4(vec4Of(section, "atlasSetup"), {8.0f, 1.0f, 0.125f, 1.0f}, "atlasSetup");
    expectVec4(vec4Of(section, "halfCellOffset"), {0.0625f, 0.5f, 0.0f, 0.0f}, "halfCellOffset");
    expectVec4(vec4Of(section, "cellResInfo"), {1.0f / 128.0f, 1.0f / 128.0f, 0.0f, 1024.0f}, "cellResInfo");
    expectVec4(vec4Of(section, "spriteReduction"), {0.25f, 0.5f, 0.75f, 1.0f}, "spriteReduction");
    endFrame();
}

// No seat in view (the camera looks up): the slot's cells are empty, nothing
// is drawn for it, and its sections get a sprite size of 0.
TEST_F(ImpostorAtlasFrame, NoVisibleSeatDrawsNothing)
{
    makeGroup(1024);
    crowd->canRender = true;
    camera.dir = vec3(0.0f, 1.0f, 0.0f);
    camera.up = vec3(1.0f, 0.0f, 0.0f);
    frame();
    EXPECT_EQ(crowd->impostors().slot(0).cellWidth, 0.0f);
    for (const auto& d : trace->draws())
        EXPECT_NE(d.group.rfind("kucrowdutilities_", 0), 0u) << d.group;
    EXPECT_TRUE(trace->clears().empty());
    expectVec4(vec4Of(crowd->section(0).shaderInstance, "spriteSize"), {0.0f, 0.0f, 0.0f, 0.0f}, "spriteSize");
    endFrame();
}

} // namespace

namespace {

// Scripts that pass a group, target or section the crowd does not have, a
// group without models to an atlas, a second set of groups or an atlas of
// no size get Lua errors; the crowd stays usable.
TEST_F(ImpostorAtlasFrame, ScriptMisuseIsALuaError)
{
    lua_State* L = sceneScriptState(f->manager, &f->notifier, f->world->jobs());
    luaPushObjectPointer(L, &g_CCrowdClassInfo, crowd.get());
    lua_setglobal(L, "crowd");
    luaPushObjectPointer(L, &g_CTextureManagerClassInfo, textures.get());
    lua_setglobal(L, "textures");
    ASSERT_EQ(tvtest::runLua(L, "crowd:createImpostorGroups(2)"), "");
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"crowd:createImpostorGroups(1)", "exist already"},
        {"crowd:loadImpostorModel(2, 'member', native.vec3(0, 0, 0))", "impostor group 2 does not exist"},
        {"crowd:loadSeatModel(-1, 'member')", "impostor group -1 does not exist"},
        {"crowd:setImpostorGroupAtlas(textures, 0, 0)", "atlas target 0 does not exist"},
        {"crowd:createAtlasTarget('a', textures, nil, 0, 128, 1.8, false)", "each side is 8 to"},
        {"crowd:setSectionImpostorGroup(1, 0, native.vec2(0, 0), native.vec2(1, 1))", "section 1 does not exist"},
        {"crowd:setSectionImpostorGroup(0, 5, native.vec2(0, 0), native.vec2(1, 1))", "impostor group 5 does not exist"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
    ASSERT_EQ(tvtest::runLua(L, "target = crowd:createAtlasTarget('a', textures, nil, 256, 64, 1.8, false)"), "");
    const std::string empty = tvtest::runLua(L, "crowd:setImpostorGroupAtlas(textures, 1, target)");
    EXPECT_NE(empty.find("has no impostor models"), std::string::npos) << empty;
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local member = crowd:loadImpostorModel(1, 'member', native.vec3(0, 0, 0))
        crowd:setImpostorGroupAtlas(textures, 1, target)
        crowd:setSectionImpostorGroup(-3, 1, native.vec2(0, 0), native.vec2(1, 1))
        member:dispose()
        crowd = nil textures = nil collectgarbage()
    )lua"),
              "");
    EXPECT_EQ(crowd->impostors().binding(0).section, 0);
    EXPECT_EQ(crowd->impostors().binding(0).slot, 1);
}

} // namespace

namespace {

// Without a camera the members are drawn unturned, one cell apart, over
// the previous frame's colour (only depth and stencil are cleared); the
// filter and reductions still run, but no cell size is kept and the
// sections' parameters are left alone.
TEST_F(ImpostorAtlasFrame, WithoutACameraTheMembersStandUnturned)
{
    makeGroup(1024);
    crowd->canRender = true;
    crowd->setCamera(nullptr);
    ASSERT_TRUE(gpu->beginScene());
    trace = std::make_unique<tvtest::render::FrameTrace>(gpu->renderInterface(), gpu->device());
    trace->name(crowd->impostors().target(target).temp, "temp");
    crowd->renderPassWith(gpu->renderInterface());
    const auto clears = trace->clears();
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(clears[0].colourTargets[0].name, "temp");
    EXPECT_EQ(clears[0].flags & uint32_t(plat::gfx::kClearTarget), 0u) << "the colour stays";
    int32_t passes = 0;
    for (const auto& d : trace->draws())
        passes += d.group.rfind("kucrowdutilities_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(crowd->impostors().slot(0).cellWidth, 0.0f);
    for (int32_t i = 0; i < 8; ++i) {
        const float* m = crowd->impostors().group(0).impostors[size_t(i)].model->get()->getMatrix();
        const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.8f * float(i), 0, 0, 1};
        for (int c = 0; c < 16; ++c)
            EXPECT_NEAR(m[c], want[c], 1e-5f) << "member " << i << " " << c;
    }
    const std::vector<float> size = vec4Of(crowd->section(0).shaderInstance, "spriteSize");
    EXPECT_TRUE(size.empty() || (size[0] == 0.0f && size[1] == 0.0f)) << "untouched";
    endFrame();
}

} // namespace
