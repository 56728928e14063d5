// The uniform decorator over the headless back end and the font fixture:
// drawText's refusals, the fit in 0.01 steps, mirroring, the "font_sdf"
// values, the edit target, the font cache, and the current decorator with
// its frame callback. Glyph quads are read where the font renderer flushes
// them; nothing is rasterised.
#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/render/textures/CTexturePack.h"
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/characters/appearance/CCricketPlayerExtraConfig.h"
#include "game/charrender/compositing/CCricketCharacterTextureSource.h"
#include "game/charrender/decorator/CUniformDecorator.h"
#include "game/charrender/visual/CBrenvaskCharacterVisual.h"
#include "tests/engine/render/font_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// One batch of text as the font renderer flushed it. The quads are copied, because the renderer's
// buffer is reused for the next text. The shader is the one in use at the flush, not the one set
// when a test looks.
struct Flushed {
    std::vector<paGlyphQuad> quads;
    PShaderInstance* shader;
};

// The defaults for draw(): an opaque white fill, an opaque black keyline, and four different
// numbers for "sdfParameters", so that swapped components would show.
const vec4 kInset(1, 1, 1, 1), kKeyline(0, 0, 0, 1), kSdf(0.5f, 0.1f, 0.2f, 0.3f);

// A real decorator and font renderer over the headless device. Text drawn by draw() reaches the
// observer when the renderer flushes, and the tests then read the flushes. The shirt texture is
// the edit target, but no edit is open at the start of a test.
class UniformDecoratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit = std::make_unique<tvtest::render::SceneKit>("decoratorKit");
        gpu = std::make_unique<tvtest::render::HeadlessBackEnd>();
        textures = std::make_unique<paTextureManager>(nullptr, nullptr, nullptr, nullptr, gpu->device());
        // The font has to be in the blob source before importFont() asks for it. fontBytes() is
        // virtual and called from here rather than from a constructor, so a derived fixture's
        // glyph table is the one that gets loaded.
        fonttest::addFont(blobs, "Cricket.ttf_sdf", fontBytes());
        fonts.setFlushObserver(&UniformDecoratorTest::observe, this);
        shaders = new CDatabase(CDatabase::kLoadBind);
        shaders->adoptDatabase(PDatabase::create("shaders/uniform.shader.pc.zada", nullptr));
        manager = std::make_unique<paAssetManager>("Game", gpu->renderInterface(), textures.get(), nullptr, nullptr,
                                                   nullptr, nullptr);
        manager->addReadyAsset("shaders/uniform.shader.pc.zada#Database", shaders);
        // The kit adopts the shader database so that "font_sdf" exists before the decorator's
        // init(), after which sdfShader() is expected to be there.
        groups = std::make_unique<tvtest::render::SceneKit>(tvtest::render::SceneKit::Adopt{shaders->getHandle()});
        tvtest::render::GroupDesc sdf;
        sdf.name = "font_sdf";
        sdf.programs = false;
        sdf.parameters = {{"sdfParameters", "float4"}, {"keylineColour", "float4"}, {"insetColour", "float4"}};
        ASSERT_NE(groups->group(sdf), nullptr);
        CTextureParams params("shirt_back");
        // The height matters: a text size is a fraction of it, so one unit of size is a glyph
        // scale of 1024 / kLineHeight. The tests that compute a scale use the same 1024.
        params.width = 512;
        params.height = 1024;
        params.isRenderTarget = true;
        shirt = textures->create(params);
        decorator = std::make_unique<CUniformDecorator>();
        ASSERT_TRUE(decorator->init(gpu->renderInterface(), &fonts, manager.get(), shaders));
        ASSERT_NE(decorator->sdfShader(), nullptr);
        // importFont() hands back the font before its data is in. updatePendingLoads() finishes
        // the load, and text cannot be measured or drawn before that.
        font = decorator->importFont("Cricket.ttf_sdf");
        ASSERT_NE(font, nullptr);
        fonts.updatePendingLoads();
        ASSERT_TRUE(font->isLoaded());
        ASSERT_TRUE(gpu->beginScene());
    }
    // The glyph table the shirt font is read from.
    virtual std::vector<uint8_t> fontBytes() const { return fonttest::fixtureFnt(); }
    // The decorator goes first, while the font renderer that its fonts came from is still there.
    // The observer is then removed, so that a late flush cannot call into a fixture that is being
    // taken apart.
    void TearDown() override
    {
        if (gpu)
            gpu->endScene();
        decorator.reset();
        fonts.setFlushObserver(nullptr, nullptr);
        if (shirt)
            shirt->unload();
        groups.reset();
        if (manager)
            manager->unloadAll(true);
        manager.reset();
        textures.reset();
        gpu.reset();
        kit.reset();
    }
    // The renderer takes a plain function and a user pointer, hence the static method and the cast
    // back to the fixture. It runs inside the flush, while the quads are still in the buffer.
    static void observe(void* user, const paGlyphQuadBuffer& quads, PShaderInstance* shader)
    {
        auto* self = static_cast<UniformDecoratorTest*>(user);
        Flushed flush{{}, shader};
        for (int32_t i = 0; i < quads.getCount(); ++i)
            flush.quads.push_back(quads[i]);
        self->flushes.push_back(flush);
    }
    // Draws without rotation and with the fixed kSdf values. The result is the decorator's own,
    // false for a refusal, and a refused text adds nothing to flushes.
    bool draw(const char* text, float size, const vec2& at = vec2(0.5f, 0.5f), const vec4& inset = kInset,
              const vec4& keyline = kKeyline, const char* fontName = "Cricket.ttf_sdf")
    {
        return decorator->drawText(text, fontName, at, size, 0.0f, inset, keyline, kSdf);
    }
    // The scale the glyphs were drawn at, from the first glyph's width
    // (the fixture's "W" is 30 pixels wide; the renderer measures against
    // the 1280-pixel virtual width without a renderer of its own).
    float drawnScale() const { return (flushes.back().quads[0].x1 - flushes.back().quads[0].x0) * 1280.0f / 30.0f; }
    // Gives -9 in each component when the parameter is missing or has no value, so a comparison
    // with a real colour or width fails.
    static vec4 vectorOf(const PShaderInstance* instance, const char* name)
    {
        const int32_t index = instance->findParameter(name, 0, nullptr);
        const PShaderParameterValue* v = index >= 0 ? instance->getParameterValue(index) : nullptr;
        return v ? vec4(v->value.vector[0], v->value.vector[1], v->value.vector[2], v->value.vector[3])
                 : vec4(-9, -9, -9, -9);
    }

    std::unique_ptr<tvtest::render::SceneKit> kit;
    std::unique_ptr<tvtest::render::HeadlessBackEnd> gpu;
    std::unique_ptr<paTextureManager> textures;
    tvtest::FakeBlobSource blobs;
    // Built with a pointer to blobs, so it has to stay declared after it: members are made in this
    // order and destroyed in the reverse one.
    CFontRenderer fonts{nullptr, &blobs, nullptr, nullptr, 256};
    CDatabase* shaders = nullptr;
    std::unique_ptr<paAssetManager> manager;
    std::unique_ptr<tvtest::render::SceneKit> groups;
    CTexture2* shirt = nullptr;
    std::unique_ptr<CUniformDecorator> decorator;
    // Borrowed: the reference belongs to the decorator, which gives it back when disposed. A test
    // that reads the font after that needs a reference of its own.
    CFont* font = nullptr;
    std::vector<Flushed> flushes;
};

TEST_F(UniformDecoratorTest, DrawTextRefusesWhatWouldShowNothing)
{
    // The same call succeeds inside an edit, so the missing target is the reason for this refusal.
    EXPECT_FALSE(draw("WA", 0.2f)) << "outside an edit";
    decorator->beginEdit(shirt);
    struct Case {
        const char* what;
        float size;
        vec4 inset, keyline;
        const char* font;
    };
    // Each row has one thing wrong. The alpha row uses 0 for the fill and -1 for the keyline, so
    // both the limit and a value below it count as invisible.
    const Case cases[] = {
        {"size 0", 0.0f, kInset, kKeyline, "Cricket.ttf_sdf"},
        {"both alphas at or below 0", 0.2f, vec4(1, 1, 1, 0), vec4(0, 0, 0, -1), "Cricket.ttf_sdf"},
        {"a font never imported", 0.2f, kInset, kKeyline, "Other"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(draw("WA", c.size, vec2(0.5f, 0.5f), c.inset, c.keyline, c.font)) << c.what;
        // A refusal has to come before any glyph is queued, or the leftovers would be flushed
        // along with the next text.
        EXPECT_EQ(fonts.getBuffer().getCount(), 0) << c.what;
    }
    EXPECT_TRUE(draw("WA", 0.2f, vec2(0.5f, 0.5f), vec4(1, 1, 1, 0), kKeyline)) << "a keyline alone shows";
    decorator->endEdit();
}

TEST_F(UniformDecoratorTest, ATooWideTextShrinksByHundredthsUntilItFits)
{
    decorator->beginEdit(shirt);
    // "WWWWWWA" advances 200 pixels: at size 0.3 on a 1024-high target it
    // measures 1.2 wide.
    const float f = 1024.0f / fonttest::kLineHeight;
    const char* text = "WWWWWWA";
    ASSERT_NEAR(fonts.measureText(text, 0, 0, f * 0.3f, f * 0.3f, font, false).width, 1.2f, 1e-5f);
    ASSERT_TRUE(draw(text, 0.3f, vec2(0.5f, 0.25f)));
    ASSERT_FALSE(flushes.empty());
    const float drawn = drawnScale() / f; // the size drawn at
    // The number of steps taken, which has to be whole: from 0.3 down to 0.25 it is 5. A width of
    // exactly 1 falls at 0.25, where float rounding decides whether one more step is taken, so the
    // checks below measure the size found and its neighbour instead of naming a number.
    const float k = (0.3f - drawn) / 0.01f;
    EXPECT_NEAR(k, std::round(k), 1e-3f) << "sizes go down in hundredths: " << drawn;
    EXPECT_LE(fonts.measureText(text, 0, 0, f * drawn, f * drawn, font, false).width, 1.0f);
    EXPECT_GT(fonts.measureText(text, 0, 0, f * (drawn + 0.01f), f * (drawn + 0.01f), font, false).width, 1.0f)
        << "the largest size that fits";
    // Half the measured width lies left of the position: at width 1 and x = 0.5 the first glyph
    // starts at 0.
    const float width = fonts.measureText(text, 0, 0, f * drawn, f * drawn, font, false).width;
    EXPECT_NEAR(flushes.back().quads[0].x0, 0.5f - width * 0.5f, 1e-5f) << "centred on the position";

    // A text that fits keeps its size.
    flushes.clear();
    // Far narrower than the target, so the loop must not take even one step. The scale is then
    // 25.6 * 0.1 = 2.56.
    ASSERT_TRUE(draw("WA", 0.1f));
    EXPECT_NEAR(drawnScale(), f * 0.1f, 1e-4f);
    decorator->endEdit();
}

TEST_F(UniformDecoratorTest, ANegativeSizeMirrorsVertically)
{
    decorator->beginEdit(shirt);
    ASSERT_TRUE(draw("AB", 0.2f));
    ASSERT_TRUE(draw("AB", -0.2f));
    // Each drawText() ends in a flush of its own, so the two texts can be told apart by index.
    ASSERT_EQ(flushes.size(), 2u);
    ASSERT_EQ(flushes[0].quads.size(), 2u);
    ASSERT_EQ(flushes[1].quads.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const paGlyphQuad& up = flushes[0].quads[i];
        const paGlyphQuad& down = flushes[1].quads[i];
        EXPECT_FLOAT_EQ(up.x0, down.x0);
        EXPECT_FLOAT_EQ(up.x1, down.x1);
        // The sign of the height is compared, not just its size. The x positions stay equal, so
        // the text is flipped top to bottom and still reads in the same direction.
        EXPECT_NEAR(up.y1 - up.y0, -(down.y1 - down.y0), 1e-6f) << "the vertical scale negated";
    }
    decorator->endEdit();
}

TEST_F(UniformDecoratorTest, TextGoesThroughFontSdfWithItsValues)
{
    decorator->beginEdit(shirt);
    ASSERT_TRUE(draw("AB", 0.2f, vec2(0.5f, 0.5f), vec4(0.9f, 0.8f, 0.7f, 1), vec4(0.1f, 0.2f, 0.3f, 1)));
    ASSERT_EQ(flushes.size(), 1u) << "restoring the default shader flushes the text";
    EXPECT_EQ(flushes[0].shader, decorator->sdfShader());
    // The glyphs themselves are plain white. The fill and keyline colours reach the shader as
    // parameters, so putting them in the vertices as well would apply them twice.
    EXPECT_EQ(flushes[0].quads[0].colour[0], 1.0f);
    EXPECT_EQ(flushes[0].quads[0].colour[3], 1.0f);
    EXPECT_EQ(fonts.getShaderInstance(), nullptr) << "the font renderer's default is back";
    const vec4 sdf = vectorOf(decorator->sdfShader(), "sdfParameters");
    const vec4 inset = vectorOf(decorator->sdfShader(), "insetColour");
    const vec4 keyline = vectorOf(decorator->sdfShader(), "keylineColour");
    // Components from different places in the vectors are checked, which catches a swapped order
    // as well as a mix-up of the fill and keyline colours.
    EXPECT_EQ(sdf.x, 0.5f);
    EXPECT_EQ(sdf.w, 0.3f);
    EXPECT_EQ(inset.x, 0.9f);
    EXPECT_EQ(keyline.z, 0.3f);
}

TEST_F(UniformDecoratorTest, AnEditBindsTheTextureUntilItEnds)
{
    PRenderInterface* ri = gpu->renderInterface();
    decorator->beginEdit(shirt);
    EXPECT_EQ(decorator->editTarget(), shirt);
    PBoundTarget bound{};
    ASSERT_EQ(ri->getRenderTarget(0, &bound), kPOk);
    EXPECT_EQ(bound.texture, shirt);
    // Lettering is drawn over what the shirt texture already holds, so blending has to be on
    // during an edit.
    EXPECT_EQ(gpu->device()->getRenderState(plat::gfx::RenderState::AlphaBlendEnable), 1u);
    // endEdit() returns the texture the edit was opened on, and null when none is open, so a
    // second call changes nothing.
    EXPECT_EQ(decorator->endEdit(), shirt);
    EXPECT_EQ(decorator->editTarget(), nullptr);
    ASSERT_EQ(ri->getRenderTarget(0, &bound), kPOk);
    EXPECT_EQ(bound.texture, nullptr) << "the default targets again";
    EXPECT_EQ(decorator->endEdit(), nullptr);
}

TEST_F(UniformDecoratorTest, AFontImportedTwiceLoadsOnceAndGoesWithTheDecorator)
{
    const int32_t references = font->m_refCount;
    EXPECT_EQ(decorator->importFont("Cricket.ttf_sdf"), font);
    // The second import is answered from the decorator's cache and takes no further reference. One
    // font therefore needs one release, however often it is imported.
    EXPECT_EQ(font->m_refCount, references);
    EXPECT_EQ(decorator->cachedFontCount(), 1);
    // Without this the font could be freed by dispose() and reading its count would be invalid.
    // The count goes from n to n + 1 here and back to n when the decorator lets go.
    fonts.loadFont("Cricket.ttf_sdf", 1.0f); // the test's own reference
    decorator->dispose();
    EXPECT_TRUE(decorator->isDisposed());
    EXPECT_EQ(font->m_refCount, references) << "the decorator's reference went back";
    fonts.unloadFont(font);
}

// The character visual's shirt lettering through a font whose digits and
// minus sign carry their own code in their texture coordinates, so each
// flushed text reads back as the string that was drawn.
class ShirtLettering : public UniformDecoratorTest {
protected:
    std::vector<uint8_t> fontBytes() const override
    {
        std::vector<paFontGlyph> glyphs = fonttest::fixtureGlyphs();
        // The left texture coordinate is the character code / 256: '7' is 55, stored as
        // 0.21484375, and textOf() gets 55 back from it. Codes below 256 fit this way. The t
        // values stay at 0.25 or below, which marks these glyphs apart from the fixture's letters.
        for (uint32_t code : {uint32_t('-'), uint32_t('0'), uint32_t('1'), uint32_t('2'), uint32_t('7')})
            glyphs.push_back({code, 10, 30, 0, 28, 12, float(code) / 256.0f, 0.25f, float(code) / 256.0f + 0.001f, 0.0f});
        // The added codes lie below the letters, '7' being 55 and 'A' 65, so appending them leaves
        // the table out of code order until it is sorted.
        std::sort(glyphs.begin(), glyphs.end(),
                  [](const paFontGlyph& a, const paFontGlyph& b) { return a.code < b.code; });
        return fonttest::fntBytes(glyphs);
    }
    static std::string textOf(const Flushed& flush)
    {
        std::string text;
        for (const paGlyphQuad& q : flush.quads) {
            // The smaller of the two edges is taken, so a quad with its sides swapped reads the
            // same. A letter's s times 4 is its place in "ABWa", for instance 0.25 for 'B'. The
            // clamp keeps a stray coordinate inside the string.
            const float s = std::min(q.s0, q.s1);
            if (std::max(q.t0, q.t1) > 0.5f) // the fixture's letters sit in the top row
                text += "ABWa"[std::clamp(int(std::lround(s * 4.0f)), 0, 3)];
            else
                text += char(std::lround(s * 256.0f));
        }
        return text;
    }
};

TEST_F(ShirtLettering, TheVisualDrawsNameTeamAndNumberIntoItsDecal)
{
    using L = CCricketCharacterVisualConfigLetterinOpt;
    // Three shades of red at palette places 0, 1 and 2. They differ, so reading one channel is
    // enough to tell which entry a colour came from.
    CCricketCharacterAssetMap catalogue;
    for (uint8_t r : {uint8_t(40), uint8_t(120), uint8_t(250)})
        *catalogue.uniformColourSwatch.palette.pushBack() = CSwatchEntry{r, 0, 0};
    CTexturePack* pack = textures->loadPack("characters/none.texpack");
    struct Case {
        const char* name;
        uint8_t bits;
        int32_t number;
        std::vector<std::string> texts;
        float keylineWidth;
    };
    const uint8_t both = L::kHasPlayerName | L::kHasTeamName;
    // texts lists the expected flushes in drawing order: name, team, number. The zero is put
    // before a single digit, so 7 gives "07", while 12 and -1 already fill two places and stay as
    // they are.
    const Case cases[] = {
        {"name, team and 7 with a leading zero", uint8_t(both | L::kHasNumber | L::kShowLeadingZero), 7,
         {"AB", "Wa", "07"}, 0.0f},
        {"12 keylined", uint8_t(L::kHasNumber | L::kShowLeadingZero | L::kNumberHasKeyline), 12, {"12"}, 0.1f},
        {"-1 keeps its sign", uint8_t(L::kHasNumber | L::kShowLeadingZero), -1, {"-1"}, 0.0f},
        {"7 without a leading zero", uint8_t(L::kHasNumber), 7, {"7"}, 0.0f},
        {"nothing asked", 0, 7, {}, 0.0f},
    };
    float nameBelowY = 0, nameAboveY = 0;
    for (bool above : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (above ? ", name above" : ""));
            // Made anew for each case, so no state carries over from the last one. The visual is
            // declared after the source it is given and is therefore destroyed before it.
            CCricketCharacterTextureSource source(nullptr, pack, nullptr, 64);
            CBrenvaskCharacterVisual visual(nullptr, &catalogue, nullptr, nullptr);
            visual.initDynamicMapsAsUncompressedRendertargets(nullptr, nullptr, &source);
            visual.uniformDecorator = decorator.get();
            CCricketPlayerExtraConfig extra;
            extra.shirtPlayerName = paString::fromCString("AB");
            extra.shirtTeamName = paString::fromCString("Wa");
            extra.shirtNumber = c.number;
            visual.setExtraConfig(extra);
            CCricketUniformVisualConfig uniform;
            uniform.lettering.bits = uint8_t(c.bits | (above ? L::kNameAbove : 0));
            // Indices into the palette above: the number is filled with entry 1 (red 120) and
            // outlined with entry 2 (red 250), and the names use entry 0 (red 40).
            uniform.numberLetteringColour.materials[0] = 1; // fill
            uniform.numberLetteringColour.materials[1] = 2; // keyline
            uniform.nameLetteringColour.materials[0] = 0;
            visual.kickMapsNow(CCricketCharacterVisualConfig(), uniform);
            ASSERT_NE(visual.decalMap(), nullptr);
            EXPECT_EQ(visual.flags() & CBrenvaskCharacterVisual::kMapsDone, CBrenvaskCharacterVisual::kMapsDone)
                << "no task service: nothing waits";
            // Cleared after the maps are kicked, so that what is left afterwards comes from
            // drawLettering() alone.
            flushes.clear();
            visual.drawLettering(gpu->renderInterface(), nullptr);
            std::vector<std::string> texts;
            for (const Flushed& f : flushes)
                texts.push_back(textOf(f));
            EXPECT_EQ(texts, c.texts);
            EXPECT_EQ(decorator->editTarget(), nullptr) << "the edit is closed";
            // The number is the last text drawn, so the shared shader instance still holds its
            // values. Without a number the instance holds those of some earlier text, and there is
            // nothing to compare.
            if (c.bits & L::kHasNumber) {
                EXPECT_FLOAT_EQ(vectorOf(decorator->sdfShader(), "sdfParameters").z, c.keylineWidth);
                EXPECT_FLOAT_EQ(vectorOf(decorator->sdfShader(), "insetColour").x,
                                catalogue.getUniformColour(1).x);
                EXPECT_FLOAT_EQ(vectorOf(decorator->sdfShader(), "keylineColour").x,
                                catalogue.getUniformColour(2).x);
            }
            // The case with all three texts is the one where flush 0 is the name and flush 1 the
            // team. Their difference in y is kept once for each order of the rows.
            if (c.texts.size() == 3 && !flushes.empty())
                (above ? nameAboveY : nameBelowY) = flushes[0].quads[0].y0 - flushes[1].quads[0].y0;
        }
    // Needed for the next check to mean anything: if both texts sat on one row, both differences
    // would be 0 and 0 equals -0.
    EXPECT_NE(nameBelowY, 0.0f);
    EXPECT_FLOAT_EQ(nameAboveY, -nameBelowY) << "name above swaps the two rows";
    pack->unload();
}

TEST(UniformDecoratorScript, TheNewestIsCurrentAndItsCallbackRunsEachFrame)
{
    tvtest::LuaState L(luaRegisterVec2, luaRegisterVec4, luaRunAllClassRegistrations);
    // The callback counts in a Lua global, which lets later scripts check how often it ran.
    // Neither decorator is initialised with a renderer: this test is about the current pointer and
    // the argument checks.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        calls = 0
        first = native.CUniformDecorator()
        second = native.CUniformDecorator()
        second:setLuaFunction(function() calls = calls + 1 end)
    )lua"),
              "");
    auto* second = tvtest::globalObject<CUniformDecorator>(L, "second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CUniformDecorator::current(), second) << "the newest is current";
    CUniformDecorator::runFrameCallback();
    CUniformDecorator::runFrameCallback();
    EXPECT_EQ(tvtest::runLua(L, "assert(calls == 2, calls)"), "");
    EXPECT_EQ(tvtest::runLua(L, "second:setLuaFunction(function() error('boom') end)"), "");
    CUniformDecorator::runFrameCallback(); // a failing callback is the Lua host's to report
    // The new callback adds 10, so a single wrong run would make the count 12 instead of 2. The
    // decorator disposed of is the older one, not the current one, and the current pointer is
    // cleared all the same.
    EXPECT_EQ(tvtest::runLua(L, "second:setLuaFunction(function() calls = calls + 10 end) first:dispose()"), "");
    EXPECT_EQ(CUniformDecorator::current(), nullptr) << "disposing any decorator clears the current one";
    CUniformDecorator::runFrameCallback();
    EXPECT_EQ(tvtest::runLua(L, "assert(calls == 2, calls)"), "");

    struct Case {
        const char* script;
        const char* message;
    };
    // The first two calls use the disposed decorator and must say so. The others use the live one
    // with one wrong argument each, and the message has to name the type that was expected.
    const Case cases[] = {
        {"first:importFont('Cricket.ttf_sdf')", "disposed"},
        {"first:endEdit()", "disposed"},
        {"second:setLuaFunction(3)", "function"},
        {"second:drawText('A', 'f', 1, 0.2, 0, native.vec4(1,1,1,1), native.vec4(1,1,1,1), native.vec4(1,1,1,1))", "vec2"},
        {"second:beginEdit(nil)", "CTexture2"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
    // With correct arguments, size 0 is an ordinary refusal: the script gets false, not an error,
    // even with no edit open.
    EXPECT_EQ(tvtest::runLua(L, "assert(second:drawText('A', 'f', native.vec2(0.5, 0.5), 0, 0, native.vec4(1,1,1,1), "
                                "native.vec4(1,1,1,1), native.vec4(1,1,1,1)) == false)"),
              "");
    // Both decorators are collected here, one disposed earlier and one not. Neither may leave
    // itself behind as the current one.
    EXPECT_EQ(tvtest::runLua(L, "first = nil second = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CUniformDecorator::current(), nullptr);
}

} // namespace
