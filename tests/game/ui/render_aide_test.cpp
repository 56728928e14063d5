// The HUD render aide over the headless window and device with the game's
// own shader databases: loading and its gate, the camera and the font
// instance it sets up, each operation's pieces as the device's draws hold
// their constants, the draws it skips, the generated textures read back,
// and the hub that registers it with native.CreateFrontendUtilTexture.
#include "engine/asset/paAssetManager.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/testing/EngineDouble.h"
#include "game/ui/CGameUIRenderAide.h"
#include "game/ui/paGameUIWidgets.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace gfx = plat::gfx;

// An absolute tolerance, so it tightens with size: floats between 256 and 512 lie about 3e-5
// apart, and a place such as 384 has to come back exactly, while fractions and angles get some
// slack for rounding.
constexpr float kAideTolerance = 1e-5f;

// The constants one draw of a sliced cell should hold. Pieces are matched to draws by position, so
// a list has to follow the order in which the aide draws; a change of that order fails the tests
// even if the picture stays the same.
struct AidePiece {
    float posrect[4];
    float uvrect[4];
    // Spelled out for each piece because the piece's own width does not give it: the 68 wide top
    // edge of a 100 wide quad expects 50, 50, 100, while its 16 wide corners expect 8, 8, 16.
    float banner[4];
};

// A headless 1280 x 720 window, the engine double's services with an asset
// manager over the renderer's back end, and a scratch working folder that
// holds the game's packed shader databases under their game names.
class RenderAideIntegration : public windowtest::WindowTest {
protected:
    // Each step needs the one before: the engine double and the asset manager take the renderer
    // that comes with the window, and the files, the working folder and the manager's service
    // entry have to be in place before a test calls beginLoading.
    void SetUp() override
    {
        WindowTest::SetUp();
        open(1280, 720);
        // Kept so that TearDown can go back: the working folder belongs to the whole process, and
        // later tests would inherit the change.
        m_previous = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() /
                   ("tv_render_aide_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that stopped half-way can leave its folder behind, and copy_file without an
        // overwrite option throws when the target exists.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder / "shaders");
        for (const char* file : {"kuhud.shader.pc.zada", "font.shader.pc.zada"})
            std::filesystem::copy_file(std::filesystem::path(TV_GAME_SHADERS_DIR) / file, m_folder / "shaders" / file);
        std::filesystem::current_path(m_folder);
        engine = std::make_unique<tvtest::ui::EngineDouble>(renderer.get());
        assets = std::make_unique<paAssetManager>("Game", renderer->getBackEnd(), nullptr, nullptr, nullptr, nullptr,
                                                  nullptr);
        engine->engine()->setService("assetManager", assets.get());
        aide = std::make_unique<CGameUIRenderAide>();
    }
    // Undoes SetUp backwards: the aide goes while its databases and the renderer still exist, then
    // the assets, the manager, the engine double and the window. A test may have reset the aide
    // already, as resetting an empty pointer does nothing. The scene is ended only for tests that
    // began one through load().
    void TearDown() override
    {
        if (renderer && renderer->getSceneCount() > 0 && inScene)
            renderer->endScene();
        aide.reset();
        assets->unloadAll(true);
        assets.reset();
        engine.reset();
        WindowTest::TearDown();
        // Out of the folder before deleting it, as Windows refuses to remove a process's current
        // folder. The error_code form of remove_all reports a failure without throwing.
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Both databases loaded and bound, then set up; a scene begun for draws.
    void load()
    {
        // beginLoading asks for the databases and fills in the Resources record; the waits block
        // until both are in. onLoadComplete has to come last, since it refuses to run before the
        // gate opens. Clearing the recorder at the end makes a test's draw counts start from zero.
        aide->beginLoading(engine->engine());
        const CGameUIRenderAide::Resources* r = aide->getResources();
        ASSERT_TRUE(r && r->hudShaderAsset && r->fontShaderAsset);
        assets->waitForAsset(r->hudShaderAsset, nullptr, nullptr);
        assets->waitForAsset(r->fontShaderAsset, nullptr, nullptr);
        ASSERT_TRUE(aide->isLoaded());
        aide->onLoadComplete(engine->engine());
        renderer->beginScene(false);
        inScene = true;
        device()->recorder().clear();
    }

    // A reference to the recorder's own list, not a copy: a record taken from it must not be used
    // once the recorder is cleared or has recorded another draw.
    const std::vector<gfx::DrawRecord>& draws() { return device()->recorder().draws(); }

    // `floats` values a draw's constants hold for the parameter of the
    // shader's group, from whichever program of its pass declares it (four
    // a register: a matrix takes four registers).
    std::vector<float> constant(const gfx::DrawRecord& draw, const CUIShader& shader, const char* name,
                                size_t floats = 4)
    {
        // Whatever cannot be found gives an empty vector and no failure here; expectVec4 then
        // reports it through its size check, under the caller's label.
        const PShaderGroup* group = shader.instance ? shader.instance->getShaderGroup() : nullptr;
        if (!group || group->getPassCount() == 0)
            return {};
        const PShaderGroupPass& pass = group->getPass(0);
        // The two arrays run in step: entry 0 pairs the vertex program with the vertex constants,
        // entry 1 the fragment program with the pixel constants. A register read from the other
        // bank would give an unrelated value.
        const PShaderProgram* programs[2] = {pass.vertexProgram, pass.fragmentProgram};
        const std::vector<float>* banks[2] = {&draw.vertexConstants, &draw.pixelConstants};
        for (int32_t p = 0; p < 2; ++p) {
            if (!programs[p])
                continue;
            const PShaderProgramCode& block = programs[p]->getCodeBlock(0);
            // The cast holds only while the renderer's back end is the one whose programs are
            // PD3DProgram objects. A null result is caught by the loop's condition.
            auto* program = static_cast<PD3DProgram*>(block.findPlatformProgram(renderer->getBackEnd()->getId()));
            for (uint32_t i = 0; program && i < block.parameterCount; ++i) {
                if (!block.parameters[i].name || std::strcmp(block.parameters[i].name, name) != 0)
                    continue;
                const uint32_t reg = program->registerOf(i);
                // A register is four floats, so register 5 read for 4 values covers floats 20 to
                // 23 and needs a bank of at least 24; a matrix from there needs 36. The test for
                // kNoRegister comes first to keep it out of that sum.
                if (reg == PD3DProgram::kNoRegister || banks[p]->size() < reg * 4 + floats)
                    return {};
                return std::vector<float>(banks[p]->begin() + reg * 4, banks[p]->begin() + reg * 4 + long(floats));
            }
        }
        return {};
    }
    void expectVec4(const std::vector<float>& got, float x, float y, float z, float w, const std::string& what)
    {
        // Stops at the empty vector that constant() gives for a missing parameter; the lines below
        // would read past its end.
        ASSERT_EQ(got.size(), 4u) << what;
        EXPECT_NEAR(got[0], x, kAideTolerance) << what;
        EXPECT_NEAR(got[1], y, kAideTolerance) << what;
        EXPECT_NEAR(got[2], z, kAideTolerance) << what;
        EXPECT_NEAR(got[3], w, kAideTolerance) << what;
    }
    bool bindsTexture(const gfx::DrawRecord& draw, CTexture2* texture)
    {
        // Compares device textures, which is what a draw record holds. Empty slots are skipped, or
        // a texture that has no device texture would match the first of them.
        for (const gfx::Texture* bound : draw.textures)
            if (bound && bound == texture->getDeviceTexture())
                return true;
        return false;
    }
    // Each recorded draw against its piece: place, texture part and banner.
    void expectPieces(const std::vector<AidePiece>& expected, const char* label)
    {
        // The count comes first because the loop indexes the recorded draws by the expected
        // pieces. Constants are looked up through cell(), so this suits only draws made with the
        // cell shader.
        ASSERT_EQ(draws().size(), expected.size()) << label;
        for (size_t i = 0; i < expected.size(); ++i) {
            const gfx::DrawRecord& d = draws()[i];
            const AidePiece& e = expected[i];
            const std::string piece = std::string(label) + " " + std::to_string(i + 1);
            expectVec4(constant(d, cell(), "posrect"), e.posrect[0], e.posrect[1], e.posrect[2], e.posrect[3], piece);
            expectVec4(constant(d, cell(), "uvrect"), e.uvrect[0], e.uvrect[1], e.uvrect[2], e.uvrect[3], piece);
            expectVec4(constant(d, cell(), "banner"), e.banner[0], e.banner[1], e.banner[2], e.banner[3], piece);
            expectVec4(constant(d, cell(), "rotation"), 0, 0, 0, 0, piece);
        }
    }
    const CUIShader& cell() { return aide->getResources()->imageCell; }
    const CUIShader& tiled() { return aide->getResources()->tiledCell; }

    std::unique_ptr<tvtest::ui::EngineDouble> engine;
    std::unique_ptr<paAssetManager> assets;
    std::unique_ptr<CGameUIRenderAide> aide;
    bool inScene = false;

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_folder;
};

// The aide's operations, over the same set-up.
using RenderAide = RenderAideIntegration;

float antialiasOf(PShaderInstance* instance)
{
    const int32_t index = instance ? instance->findParameter("antialias", 0, nullptr) : -1;
    const PShaderParameterValue* value = index >= 0 ? instance->getParameterValue(index) : nullptr;
    return value ? value->value.vector[0] : -1.0f;
}

TEST_F(RenderAideIntegration, LoadedOnlyOnceBothDatabasesAndTheUtilTextureAre)
{
    EXPECT_FALSE(aide->isLoaded()) << "nothing asked for yet";
    aide->beginLoading(engine->engine());
    const CGameUIRenderAide::Resources* r = aide->getResources();
    ASSERT_TRUE(r && r->hudShaderAsset && r->fontShaderAsset);
    assets->waitForAsset(r->hudShaderAsset, nullptr, nullptr);
    // Waiting for one database says nothing about the other, so the font file may or may not be in
    // by now. Comparing the gate with its state holds in both cases, where a fixed false would
    // depend on timing.
    EXPECT_EQ(aide->isLoaded(), r->fontShaderAsset->isFinishedLoading()) << "the font database decides now";
    assets->waitForAsset(r->fontShaderAsset, nullptr, nullptr);
    EXPECT_TRUE(aide->isLoaded());
    EXPECT_EQ(r->hudShaderAsset->getState(), kAssetReady);
    EXPECT_EQ(r->fontShaderAsset->getState(), kAssetReady);
}

TEST_F(RenderAideIntegration, NotLoadedWhileTheUtilTextureWaitsForData)
{
    // "FE_Util" exists without data: the aide's maker finds it and waits.
    engine->heldTexture("FE_Util");
    // The held texture has to exist before this call, in which the aide gets its utility texture.
    // With both databases waited for below, that texture is the one thing left to keep the gate
    // closed.
    aide->beginLoading(engine->engine());
    const CGameUIRenderAide::Resources* r = aide->getResources();
    assets->waitForAsset(r->hudShaderAsset, nullptr, nullptr);
    assets->waitForAsset(r->fontShaderAsset, nullptr, nullptr);
    ASSERT_NE(aide->getUtilTexture(), nullptr);
    EXPECT_FALSE(aide->getUtilTexture()->isLoaded());
    EXPECT_FALSE(aide->isLoaded());
}

TEST_F(RenderAideIntegration, SetUpMakesTheRootCameraAndTheFontInstance)
{
    load();
    const CGameUIRenderAide::Resources* r = aide->getResources();
    PDatabase* hud = r->hudShaderAsset->getDatabase();
    // The file has no "m_root": the aide makes it, a scene root, with the camera first under it.
    ASSERT_NE(r->rootNode, nullptr);
    EXPECT_EQ(hud->findObject("m_root"), r->rootNode);
    EXPECT_NE(asRootNode(r->rootNode), nullptr);
    EXPECT_GE(hud->rootNodeCount(), 1);
    ASSERT_NE(r->camera, nullptr);
    EXPECT_EQ(r->rootNode->firstChild(), r->camera);
    // A flat projection with top 0 and bottom 720 makes y grow downwards and one unit one pixel of
    // the window that SetUp opens. The image cell test checks the same mapping from the matrix.
    EXPECT_FALSE(r->camera->isPerspective());
    EXPECT_EQ(r->camera->getLeft(), 0.0f);
    EXPECT_EQ(r->camera->getRight(), 1280.0f);
    EXPECT_EQ(r->camera->getTop(), 0.0f);
    EXPECT_EQ(r->camera->getBottom(), 720.0f);

    // Three HUD instances over their groups, each with all ten parameters.
    const struct {
        const CUIShader* shader;
        const char* group;
    } shaders[] = {{&r->imageCell, "kuhud_imagecell"},
                   {&r->tiledCell, "kuhud_tiledcell"},
                   {&r->gradientCell, "kuhud_gradientimagecell"}};
    for (const auto& s : shaders) {
        ASSERT_NE(s.shader->instance, nullptr) << s.group;
        EXPECT_STREQ(s.shader->instance->getShaderGroup()->getId(), s.group);
        for (int32_t index : {s.shader->colourAtlas, s.shader->black, s.shader->white, s.shader->uvrect,
                              s.shader->uvrectAlt, s.shader->falloff, s.shader->banner, s.shader->bannerAlt,
                              s.shader->posrect, s.shader->rotation})
            EXPECT_GE(index, 0) << s.group;
    }
    // The getters hand out the addresses of the records inside Resources, not copies, so a widget
    // that keeps one depends on the record staying where it is.
    EXPECT_EQ(aide->cellShader(), &r->imageCell);
    EXPECT_EQ(aide->gradientShader(), &r->gradientCell);
    EXPECT_STREQ(r->renderInstance->getId(), "uiRenderRsi");

    // The font renderer draws its glyphs with "font_sdfui" at 0.25.
    PShaderInstance* sdf = engine->fonts().getGlyphShaderInstance();
    ASSERT_NE(sdf, nullptr);
    EXPECT_EQ(sdf, aide->getSdfShader());
    // The group holds the id: the instance's is made unique from it.
    EXPECT_EQ(std::string(sdf->getId()).rfind("font_sdfui", 0), 0u) << sdf->getId();
    EXPECT_STREQ(sdf->getShaderGroup()->getId(), "font_sdfui");
    EXPECT_EQ(aide->getFontAliasSharpness(), 0.25f);
    EXPECT_EQ(antialiasOf(sdf), 0.25f);

    // The setter has to reach the shader instance as well as the stored number, or glyphs would go
    // on being drawn with the old value.
    aide->setFontAliasSharpness(0.5f);
    EXPECT_EQ(aide->getFontAliasSharpness(), 0.5f);
    EXPECT_EQ(antialiasOf(sdf), 0.5f);
}

TEST_F(RenderAide, ImageCellIsOneDrawWithTheQuadsConstants)
{
    load();
    CTexture2* texture = engine->loadedTexture("ui_image", 32, 32);
    CUIQuad quad;
    quad.x = 10, quad.y = 20, quad.w = 30, quad.h = 40;
    quad.alpha = 0.5f;
    // The colour's own alpha is multiplied by the quad's: 0.8 x 0.5 gives the 0.4 expected in
    // white, and 1.0 x 0.5 the 0.5 in black. The colour channels have to come through unscaled.
    quad.white[3] = 0.8f;
    quad.black[3] = 1.0f;
    quad.rotation = 90.0f;
    quad.falloff[0] = 0.25f, quad.falloff[1] = 0.75f;
    const float uv[4] = {0.125f, 0.25f, 0.5f, 0.75f};
    std::memcpy(quad.uvRect, uv, sizeof uv);
    aide->drawImageCell(texture, aide->cellShader(), quad);
    ASSERT_EQ(draws().size(), 1u);
    const gfx::DrawRecord& d = draws()[0];
    expectVec4(constant(d, cell(), "posrect"), 10, 20, 30, 40, "posrect");
    expectVec4(constant(d, cell(), "white"), 1, 1, 1, 0.4f, "white, alpha times the quad's");
    expectVec4(constant(d, cell(), "black"), 0, 0, 0, 0.5f, "black, alpha times the quad's");
    expectVec4(constant(d, cell(), "rotation"), 1.5707963f, 0, 0, 0, "rotation in radians");
    expectVec4(constant(d, cell(), "falloff"), 0.25f, 0.75f, 0, 0, "falloff");
    expectVec4(constant(d, cell(), "uvrect"), uv[0], uv[1], uv[2], uv[3], "uvrect");
    expectVec4(constant(d, cell(), "uvrect_alt"), uv[0], uv[1], uv[2], uv[3], "uvrect_alt");
    // Worked from the quad's width of 30: half of it twice, then the width itself.
    expectVec4(constant(d, cell(), "banner"), 15, 15, 30, 0, "banner");
    expectVec4(constant(d, cell(), "banner_alt"), 15, 15, 30, 0, "banner_alt");
    EXPECT_TRUE(bindsTexture(d, texture));
    EXPECT_EQ(d.primitiveCount, 2u) << "the unit quad's two triangles";
    // The camera maps the virtual screen to the target with y down: the
    // piece's corner (10, 20) lands at (-1 + 20/1280, 1 - 40/720).
    const std::vector<float> m = constant(d, cell(), "viewProj", 16);
    ASSERT_EQ(m.size(), 16u);
    // The point (10, 20, 0, 1) times the matrix, one row of four floats at a time: the third
    // column drops out with z at 0 and the fourth is added whole. Divided by clip[3], x comes to
    // -0.984375 and y to about 0.9444.
    float clip[4];
    for (int32_t row = 0; row < 4; ++row)
        clip[row] = m[size_t(row * 4)] * 10 + m[size_t(row * 4 + 1)] * 20 + m[size_t(row * 4 + 3)];
    EXPECT_NEAR(clip[0] / clip[3], -1.0f + 20.0f / 1280, kAideTolerance);
    EXPECT_NEAR(clip[1] / clip[3], 1.0f - 40.0f / 720, kAideTolerance);
    // The atlas is let go of once the cell is drawn.
    EXPECT_EQ(cell().instance->getValues().getValue(cell().colourAtlas), nullptr);

    // A fade of 0 sends both colours fully transparent.
    device()->recorder().clear();
    // A faded-out cell still reaches the device as one draw with no alpha; it is not skipped.
    quad.alpha = 0.0f;
    aide->drawImageCell(texture, aide->cellShader(), quad);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(constant(draws()[0], cell(), "white")[3], 0.0f);
    EXPECT_EQ(constant(draws()[0], cell(), "black")[3], 0.0f);
}

TEST_F(RenderAide, NineSliceKeepsCornersAndStretchesEdgesAndCentre)
{
    load();
    CTexture2* texture = engine->loadedTexture("ui_frame", 32, 32);
    CUIQuad quad;
    // Half of the 32 x 32 texture makes a corner of 16 x 16. That leaves 100 - 32 = 68 across and
    // 50 - 32 = 18 down to stretch, with the right corners at 200 - 16 = 184 and the lower ones at
    // 250 - 16 = 234.
    quad.x = 100, quad.y = 200, quad.w = 100, quad.h = 50;
    quad.alpha = 1.0f;
    // One call gives nine draws, row by row from the top, and in each row the left and right
    // pieces come before the middle one. Stretched parts sample a thin band near the texture's
    // middle: the top edge takes 0.45 to 0.55 across.
    aide->drawNineSliceCell(texture, aide->cellShader(), quad);
    // Corners 16 x 16, edges 68 x 16 and 16 x 18, the centre 68 x 18.
    expectPieces({
        {{100, 200, 16, 16}, {0, 0, 0.5f, 0.5f}, {8, 8, 16, 0}},
        {{184, 200, 16, 16}, {0.5f, 0, 0.5f, 0.5f}, {8, 8, 16, 0}},
        {{116, 200, 68, 16}, {0.45f, 0, 0.1f, 0.5f}, {50, 50, 100, 0}},
        {{100, 216, 16, 18}, {0, 0.49f, 0.5f, 0.01f}, {8, 8, 16, 0}},
        {{184, 216, 16, 18}, {0.5f, 0.49f, 0.5f, 0.01f}, {8, 8, 16, 0}},
        {{116, 216, 68, 18}, {0.49f, 0.49f, 0.01f, 0.01f}, {8, 8, 16, 0}},
        {{100, 234, 16, 16}, {0, 0.5f, 0.5f, 0.5f}, {8, 8, 16, 0}},
        {{184, 234, 16, 16}, {0.5f, 0.5f, 0.5f, 0.5f}, {8, 8, 16, 0}},
        {{116, 234, 68, 16}, {0.45f, 0.5f, 0.1f, 0.5f}, {50, 50, 100, 0}},
    },
        "nine-slice");
    for (const gfx::DrawRecord& d : draws())
        EXPECT_TRUE(bindsTexture(d, texture));
}

TEST_F(RenderAide, ThreePieceCellsCapTheEndsAndStretchTheMiddle)
{
    load();
    CTexture2* wide = engine->loadedTexture("ui_bar", 64, 16);
    CUIQuad quad;
    // Half of the 64 wide texture is a cap of 32, so the right one starts at 210 - 32 = 178 and
    // the middle gets 200 - 64 = 136. Both caps are drawn before the middle, whereas the vertical
    // cell goes from top to bottom.
    quad.x = 10, quad.y = 5, quad.w = 200, quad.h = 24;
    quad.alpha = 1.0f;
    aide->drawHorizontalCell(wide, aide->cellShader(), quad);
    // Caps of 32 at x and x + 168, the middle 136 wide at x + 32.
    expectPieces({
        {{10, 5, 32, 24}, {0, 0, 0.5f, 1}, {32, 32, 16, 0}},
        {{178, 5, 32, 24}, {0.5f, 0, 0.5f, 1}, {32, 32, 16, 0}},
        {{42, 5, 136, 24}, {0.49f, 0, 0.02f, 1}, {100, 100, 200, 0}},
    },
        "horizontal");

    device()->recorder().clear();
    CTexture2* tall = engine->loadedTexture("ui_column", 16, 32);
    // The quad is used again with its alpha of 1. Half of 32 gives caps of 16, the lower one at
    // 400 - 16 = 384, and leaves 300 - 32 = 268 for the middle, which samples texel rows 15 and
    // 16, counted from 0.
    quad.x = 0, quad.y = 100, quad.w = 40, quad.h = 300;
    aide->drawVerticalCell(tall, aide->cellShader(), quad);
    // Caps of 16 at y and y + 284, the middle a band of two texels at the texture's middle.
    expectPieces({
        {{0, 100, 40, 16}, {0, 0, 1, 0.5f}, {20, 20, 40, 0}},
        {{0, 116, 40, 268}, {0, 15.0f / 32, 1, 2.0f / 32}, {20, 20, 40, 0}},
        {{0, 384, 40, 16}, {0, 0.5f, 1, 0.5f}, {20, 20, 40, 0}},
    },
        "vertical");
}

TEST_F(RenderAide, TiledCellRepeatsTheTextureAcrossTheQuad)
{
    load();
    CTexture2* texture = engine->loadedTexture("ui_tile", 16, 16);
    // Repeats are the quad's size over the size of the texture part shown: 64 / 16 = 4 across for
    // the full width, 64 / (16 x 0.5) = 8 for half of it, and 32 / 16 = 2 down both times.
    const struct {
        float uvWidth;
        float across;
    } cases[] = {{1.0f, 4.0f}, {0.5f, 8.0f}};
    for (const auto& c : cases) {
        device()->recorder().clear();
        CUIQuad quad;
        quad.x = 8, quad.y = 16, quad.w = 64, quad.h = 32;
        quad.alpha = 1.0f;
        quad.uvRect[2] = c.uvWidth;
        aide->drawTiledCell(texture, quad);
        ASSERT_EQ(draws().size(), 1u);
        const gfx::DrawRecord& d = draws()[0];
        const std::string what = "uv width " + std::to_string(c.uvWidth);
        expectVec4(constant(d, tiled(), "banner"), c.across, 2, 0, 0, what);
        expectVec4(constant(d, tiled(), "banner_alt"), c.across, 2, 0, 0, what);
        expectVec4(constant(d, tiled(), "posrect"), 8, 16, 64, 32, what);
        expectVec4(constant(d, tiled(), "uvrect"), 0, 0, c.uvWidth, 1, what);
        expectVec4(constant(d, tiled(), "rotation"), 0, 0, 0, 0, what);
        EXPECT_TRUE(bindsTexture(d, texture)) << what;
        EXPECT_EQ(tiled().instance->getValues().getValue(tiled().colourAtlas), nullptr) << what;
    }
}

TEST_F(RenderAide, DrawsWithoutATextureOrItsDataAreSkippedAndCounted)
{
    CUIQuad quad;
    quad.alpha = 1.0f;
    CTexture2* ready = engine->loadedTexture("ui_ready", 16, 16);
    // Before set-up nothing can draw.
    aide->drawImageCell(ready, aide->cellShader(), quad);
    EXPECT_EQ(aide->getSkippedDrawCount(), 1);

    load();
    CTexture2* pending = engine->heldTexture("ui_pending");
    // Six calls with one thing wrong in each: no texture, a texture still waiting for its data,
    // or, in the last, no shader. With the call made before set-up the count comes to 7.
    aide->drawImageCell(nullptr, aide->cellShader(), quad);
    aide->drawNineSliceCell(pending, aide->cellShader(), quad);
    aide->drawHorizontalCell(nullptr, aide->cellShader(), quad);
    aide->drawVerticalCell(pending, aide->cellShader(), quad);
    aide->drawTiledCell(nullptr, quad);
    aide->drawImageCell(ready, nullptr, quad);
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(aide->getSkippedDrawCount(), 7);
    aide->drawImageCell(ready, aide->cellShader(), quad);
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_EQ(aide->getSkippedDrawCount(), 7);
}

TEST_F(RenderAide, TheEndGivesBackTexturesAndObjects)
{
    load();
    const CGameUIRenderAide::Resources* r = aide->getResources();
    PDatabase* hud = r->hudShaderAsset->getDatabase();
    PDatabase* fonts = r->fontShaderAsset->getDatabase();
    CDatabase* hudAsset = r->hudShaderAsset;
    hudAsset->addReference(); // keeps the database to count its objects
    CDatabase* fontAsset = r->fontShaderAsset;
    fontAsset->addReference();
    CTexture2* util = aide->getUtilTexture();
    CTexture2* notch = aide->getNotchTexture();
    // One reference for the aide and one for the test make 2. The test's own keeps both textures
    // alive, so the drop to 1 can be read after the aide has gone.
    util->addRef();
    notch->addRef();
    EXPECT_EQ(util->getRefCount(), 2);
    // Counted before the reset for the comparisons below: the HUD database has to lose at least
    // five objects, and the font database exactly one, the glyph shader instance.
    const int32_t hudObjects = hud->objectCount();
    const int32_t fontObjects = fonts->objectCount();
    aide.reset();
    EXPECT_EQ(util->getRefCount(), 1);
    EXPECT_EQ(notch->getRefCount(), 1);
    // The instance, the set (with its source and block) and three shader
    // instances go; the root and camera stay with the database.
    EXPECT_LT(hud->objectCount(), hudObjects - 4);
    EXPECT_NE(hud->findObject("m_root"), nullptr);
    EXPECT_EQ(hud->findObject("uiRenderRsi"), nullptr);
    EXPECT_EQ(fonts->objectCount(), fontObjects - 1);
    EXPECT_EQ(engine->fonts().getGlyphShaderInstance(), nullptr) << "the font renderer is not left a freed instance";
    util->unload();
    notch->unload();
    hudAsset->release();
    fontAsset->release();
}

TEST_F(RenderAide, LoadingAgainChangesNothing)
{
    load();
    // Addresses are kept and not values, because the second round has to leave the very same
    // objects in place.
    const CGameUIRenderAide::Resources* first = aide->getResources();
    CUIShader* cellRecord = aide->cellShader();
    CTexture2* util = aide->getUtilTexture();
    EXPECT_EQ(util->getRefCount(), 1);
    // Widgets keep the shader records: a second start must not free them.
    aide->beginLoading(engine->engine());
    aide->onLoadComplete(engine->engine());
    EXPECT_EQ(aide->getResources(), first);
    EXPECT_EQ(aide->cellShader(), cellRecord);
    EXPECT_EQ(aide->getUtilTexture(), util);
    EXPECT_EQ(util->getRefCount(), 1) << "no second reference taken";
}

// ---- the generated textures ----------------------------------------------------------

class FrontendTextures : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(1280, 720);
        engine = std::make_unique<tvtest::ui::EngineDouble>(renderer.get());
    }
    void TearDown() override
    {
        engine.reset();
        WindowTest::TearDown();
    }
    // The 256 words of level 0, top row first.
    std::vector<uint32_t> words(CTexture2* texture)
    {
        std::vector<uint32_t> out;
        auto* bits = static_cast<const uint8_t*>(texture->lockLevel0());
        EXPECT_NE(bits, nullptr);
        // A failed lock leaves nothing to unlock and gives an empty list; the tests that walk the
        // list check for 256 words first.
        if (!bits)
            return out;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                uint32_t word = 0;
                // Rows start a pitch apart, which may be more than the 64 bytes their pixels take,
                // so pixel (3, 2) is at 2 x pitch + 12. memcpy avoids reading a word through a
                // byte pointer.
                std::memcpy(&word, bits + y * texture->getLockPitch() + x * 4, 4);
                out.push_back(word);
            }
        texture->unlockLevel0();
        return out;
    }

    std::unique_ptr<tvtest::ui::EngineDouble> engine;
};

TEST_F(FrontendTextures, UtilIsOpaqueWhiteAndASecondCallSharesIt)
{
    CTexture2* util = CreateFrontendUtilTexture(engine->engine());
    ASSERT_NE(util, nullptr);
    EXPECT_STREQ(util->getName(), "FE_Util");
    EXPECT_EQ(util->getWidth(), 16);
    EXPECT_EQ(util->getHeight(), 16);
    EXPECT_EQ(util->getFormat(), 0);
    EXPECT_TRUE(util->isLoaded());
    EXPECT_EQ(util->getRefCount(), 1);
    const std::vector<uint32_t> first = words(util);
    ASSERT_EQ(first.size(), 256u);
    for (uint32_t word : first)
        ASSERT_EQ(word, 0xFFFFFFFFu);

    // Marked, so a second fill would show.
    auto* bits = static_cast<uint8_t*>(util->lockLevel0());
    ASSERT_NE(bits, nullptr);
    std::memset(bits, 0x12, 4);
    util->unlockLevel0();
    CTexture2* again = CreateFrontendUtilTexture(engine->engine());
    EXPECT_EQ(again, util);
    EXPECT_EQ(util->getRefCount(), 2);
    EXPECT_EQ(words(util)[0], 0x12121212u) << "the pixels are not applied again";
    util->unload();
    util->unload();
}

TEST_F(FrontendTextures, NotchIsABottomRightTriangleOf28OpaquePixels)
{
    CTexture2* notch = createFrontendNotchTexture(engine->engine());
    ASSERT_NE(notch, nullptr);
    EXPECT_STREQ(notch->getName(), "FE_Notch");
    const std::vector<uint32_t> pixels = words(notch);
    ASSERT_EQ(pixels.size(), 256u);
    int32_t opaque = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint32_t word = pixels[size_t(y * 16 + x)];
            // Row 9 is the first with a pixel inside, at x = 15, and each row below has one more,
            // up to seven in row 15: 1 + 2 + ... + 7 = 28. Pixels outside stay white and differ
            // only in the alpha byte.
            EXPECT_EQ(word, x + y >= 24 ? 0xFFFFFFFFu : 0x00FFFFFFu) << "(" << x << ", " << y << ")";
            opaque += word == 0xFFFFFFFFu;
        }
    EXPECT_EQ(opaque, 28);
    // Points on either side of the slanted edge: 15 + 9 = 24 is inside and 15 + 8 = 23 outside,
    // and the same with x and y exchanged.
    const struct {
        int32_t x, y;
        bool opaque;
    } corners[] = {{15, 9, true}, {15, 8, false}, {9, 15, true}, {8, 15, false}, {15, 15, true}, {0, 0, false}};
    for (const auto& c : corners)
        EXPECT_EQ(pixels[size_t(c.y * 16 + c.x)] >> 24, c.opaque ? 0xFFu : 0u) << "(" << c.x << ", " << c.y << ")";
    notch->unload();
}

TEST_F(FrontendTextures, NoTextureManagerNoTexture)
{
    // An engine without a texture service for one maker and a null engine for the other: both give
    // null, so callers have to check the result.
    CEngineServices bare;
    EXPECT_EQ(CreateFrontendUtilTexture(&bare), nullptr);
    EXPECT_EQ(createFrontendNotchTexture(nullptr), nullptr);
}

// ---- the hub ------------------------------------------------------------------------------

class GameWidgetHub : public RenderAideIntegration {};

// Builds the native table for the tests' Lua states. The hub goes last because its classes build
// on earlier ones: CGameMenuWidget takes methods from CMenuWidget. The vector type is there for
// scripts that call native.vec2.
void registerHubTestClasses(paLuaTableScope& scope)
{
    luaRegisterVec2(scope);
    luaRegisterCUIShader(scope); // the widget module's, which the program runs before the hub
    luaRunAllClassRegistrations(scope);
    registerGameWidgetClasses(scope);
}

TEST_F(GameWidgetHub, CreateFrontendUtilTextureFromLuaAddsAReferenceEachCall)
{
    tvtest::LuaState L(registerHubTestClasses);
    engine->push(L);
    lua_setglobal(L, "engine");
    // runLua gives back the error text, or an empty string when the script ran through, so a
    // failed assert shows up as its message. Both calls give the same object, and the two unloads
    // pay back the two references.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local first = native.CreateFrontendUtilTexture(engine)
        assert(first.name == "FE_Util", first.name)
        assert(first.refCount == 1, first.refCount)
        local second = native.CreateFrontendUtilTexture(engine)
        assert(second == first)
        assert(second.refCount == 2, second.refCount)
        first:unload()
        second:unload()
    )lua"),
              "");
    const std::string error = tvtest::runLua(L, "native.CreateFrontendUtilTexture({})");
    EXPECT_NE(error.find("CEngineServices"), std::string::npos) << error;
}

TEST_F(GameWidgetHub, SetUpFromAScriptBeforeLoadingIsALuaError)
{
    tvtest::LuaState L(registerHubTestClasses);
    luaPushObjectPointer(L, &g_CGameUIRenderAideClassInfo, aide.get());
    lua_setglobal(L, "aide");
    engine->push(L);
    lua_setglobal(L, "engine");
    // Two separate guards with a message each: the first call comes before beginLoading, the
    // second after it but with the databases not yet in.
    EXPECT_NE(tvtest::runLua(L, "aide:onLoadComplete(engine)").find("beginLoading has not run"), std::string::npos);
    EXPECT_EQ(tvtest::runLua(L, "aide:beginLoading(engine) assert(not aide:isLoaded())"), "");
    EXPECT_NE(tvtest::runLua(L, "aide:onLoadComplete(engine)").find("have not loaded yet"), std::string::npos);
    // The refused calls must leave nothing half made: the Resources record exists by now, but it
    // has no render set.
    EXPECT_EQ(aide->getResources()->renderSet, nullptr);
}

TEST_F(GameWidgetHub, TheRenderAideIsAScriptDrawAide)
{
    load();
    tvtest::LuaState L(registerHubTestClasses);
    luaPushObjectPointer(L, &g_CGameUIRenderAideClassInfo, aide.get());
    lua_setglobal(L, "aide");
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, renderer.get());
    lua_setglobal(L, "renderer");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(native.CGameUIRenderAide)
        assert(aide:isLoaded())
        assert(aide.utilTexture.name == "FE_Util")
        assert(aide.notchTexture.name == "FE_Notch")
        assert(aide.cellShader ~= nil and aide.gradientShader ~= nil)
        assert(aide.cellShader ~= aide.gradientShader)
        assert(aide.sdfShader ~= nil)
        assert(math.abs(aide.fontAliasSharpness - 0.25) < 1e-6)
        aide.fontAliasSharpness = 0.5
        assert(aide.fontAliasSharpness == 0.5)
        aide:renderSafeFrame(renderer, native.vec2(0, 0))
    )lua"),
              "");
    // The assignment in the script has to go through the setter, which also updates the shader.
    EXPECT_EQ(antialiasOf(aide->getSdfShader()), 0.5f);
    EXPECT_TRUE(draws().empty()) << "the safe frame draws nothing";
}

// ---- the hub's order ---------------------------------------------------------------

// Every row's classes, in the hub's order: item or style classes first,
// then the widget.
const std::vector<std::vector<std::string>> kHubRows = {
    {"CAlertOptionMenuWidget"},
    {"CButtonMenuItem", "CButtonMenuWidget"},
    {"CClubMenuItem", "CClubMenuWidget"},
    {"CClubVSMenuItem", "CClubVSMenuWidget"},
    {"CColourSwatchWidget"},
    {"CGameMenuWidget"},
    {"CGameUIRenderAide"},
    {"CInningsSummaryWidget"},
    {"CKnockoutRoundStyle", "CKnockoutItem", "CKnockoutWidget"},
    {"CLadderMenuWidget"},
    {"CColumnData", "CMultiColumnMenuItem", "CMultiColumnMenuWidget"},
    {"CNotificationWidget"},
    {"CPageTitleWidget"},
    {"CPartyMemberWidget"},
    {"CPlayerCompareWidget"},
    {"CPlayerMenuItem", "CPlayerMenuWidget"},
    {"CScreenTitleWidget"},
    {"CSharingPlayerMenuItem", "CSharingPlayerMenuWidget"},
    {"CSharingTeamMenuItem", "CSharingTeamMenuWidget"},
    {"CSnickoWidget"},
};
// Rows whose class the start-up list registers too, so the hub's request
// for it changes nothing.
const std::set<int> kRowsRegisteredAtStartUp = {8, 14};

// The largest class id among the bound classes of the table at `index`.
int32_t largestClassIdIn(lua_State* L, int index)
{
    int32_t largest = 0;
    // The walk keeps a key and a value on the stack, so the index has to count from the bottom; a
    // negative one would point elsewhere after this push.
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (const paLuaClassInfo* info = luaClassTableDescriptor(L, -1))
            largest = std::max(largest, info->classId);
        lua_pop(L, 1);
    }
    return largest;
}

// A registration function gets only the scope and returns nothing, so the mark reaches the test
// through this variable, written while the Lua state is being constructed.
int32_t s_startUpLargestClassId = 0;

void registerHubWithStartUpMark(paLuaTableScope& scope)
{
    luaRegisterVec2(scope);
    luaRegisterCUIShader(scope);
    luaRunAllClassRegistrations(scope);
    // Taken between the start-up list and the hub: as ids grow in the order of binding, whatever
    // lies above the mark was bound by the hub. The table being filled has to be on top of the
    // stack here.
    s_startUpLargestClassId = largestClassIdIn(scope.state(), lua_gettop(scope.state()));
    registerGameWidgetClasses(scope);
}

TEST_F(GameWidgetHub, Order)
{
    tvtest::LuaState L(registerHubWithStartUpMark);
    std::vector<std::string> expected;
    for (size_t row = 0; row < kHubRows.size(); ++row) {
        // Rows count from 1, as the set of exceptions does: 8 is CInningsSummaryWidget and 14
        // CPartyMemberWidget. Their ids date from start-up and are not above the mark, so they
        // cannot turn up among the hub's own.
        const int number = int(row) + 1;
        if (kRowsRegisteredAtStartUp.count(number))
            continue;
        expected.insert(expected.end(), kHubRows[row].begin(), kHubRows[row].end());
    }
    // The classes the hub bound, by the order of their binding.
    std::vector<std::pair<int32_t, std::string>> bound;
    lua_getglobal(L, "native");
    // Lua walks a table in no set order, so the ids are collected with the names and sorted
    // afterwards; a pair compares by its id first.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (const paLuaClassInfo* info = luaClassTableDescriptor(L, -1); info && info->classId > s_startUpLargestClassId)
            bound.emplace_back(info->classId, info->name);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::sort(bound.begin(), bound.end());
    std::vector<std::string> log;
    for (const auto& [id, name] : bound)
        log.push_back(name);
    EXPECT_EQ(log, expected);
    for (int number : kRowsRegisteredAtStartUp)
        for (const std::string& name : kHubRows[size_t(number) - 1])
            EXPECT_EQ(tvtest::runLua(L, "assert(native." + name + ")"), "") << name;

    // Comparing the functions themselves shows that the game menu inherits these four methods and
    // does not replace them.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(type(native.CreateFrontendUtilTexture) == "function")
        for _, method in ipairs({"setActiveItem", "getItemUnderMouse", "getItemIsEnabled", "setScrollBar"}) do
            assert(native.CGameMenuWidget[method] ~= nil, method)
            assert(native.CGameMenuWidget[method] == native.CMenuWidget[method], method)
        end
    )lua"),
              "");
}

} // namespace
