// World-placed text: items laid out by the font renderer at their
// alignment's origin, one flush per item with its own "customTransform",
// the queue emptied by each drawing, the two fonts, dispose, and a shader
// database without the "font_sdf3d" group.
#include "engine/core/math/paMatrix.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/frame/CTextThreeDee.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "tests/engine/render/font_fixture.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace fonttest;

// Tests text placed in the world by queueing items with addText, drawing them with renderAll and
// inspecting what the font renderer flushed. The fixture loads two fonts from fake blobs and
// installs an observer that copies every flush, with its quads, shader and transform, into a list
// the tests read and clear. A test adds the shader group before calling init, since init looks for
// it and goes without a shader instance if it is missing. Quad coordinates are fractions of the
// screen, so the tests multiply or divide by the width and height here to compare in pixels.
constexpr float kW = 1280.0f, kH = 720.0f;
constexpr int32_t kMatrixFormat = 15;

// A copy of one flush as it looked at that moment. The transform stays all zeros when the shader
// has no "customTransform" value.
struct Flush {
    std::vector<paGlyphQuad> quads;
    PShaderInstance* shader;
    std::array<float, 16> transform;
};

class TextThreeDee : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        addFont(blobs, "Cricket.ttf_sdf", fixtureFnt());
        std::vector<paFontGlyph> wide = fixtureGlyphs();
        // The different offset is how the tests tell the fonts apart: A starts at pixel 1 in the
        // Cricket font and at pixel 5 in this one.
        wide[1].xOffset = 5.0f; // the MenuItem font's A starts further in
        addFont(blobs, "MenuItem", fntBytes(wide));
        cricket = fonts.loadFont("Cricket.ttf_sdf", 1.0f);
        menuItem = fonts.loadFont("MenuItem", 1.0f);
        // loadFont only starts the read; the fonts count as loaded once the pending loads have
        // been processed.
        fonts.updatePendingLoads();
        ASSERT_TRUE(cricket->isLoaded() && menuItem->isLoaded());
        fonts.setFlushObserver(&TextThreeDee::observe, this);
        asset = createScene(manager, "world")->getDatabaseAsset();
        ASSERT_NE(asset, nullptr);
        setIdentityMatrix(identity);
    }
    void TearDown() override
    {
        // The observer holds a pointer to this fixture and writes to its flush list. That list is
        // declared after the font renderer and so is destroyed before it, which is why the
        // observer has to go first.
        fonts.setFlushObserver(nullptr, nullptr);
        // Null when a test has already unloaded this font itself; unloading it again would give
        // back a reference the fixture no longer holds.
        if (menuItem)
            fonts.unloadFont(menuItem);
        fonts.unloadFont(cricket);
        SceneAssetTest::TearDown();
    }
    // Call this before init. With withTransform false, parameter 0 keeps its type and format and
    // only its name changes, so the sole difference is that a lookup of "customTransform" fails.
    void addGroup(bool withTransform = true)
    {
        auto* group = asShaderGroup(asset->getDatabase()->createAndAdd(PShaderGroup::staticType(), "font_sdf3d", nullptr));
        ASSERT_NE(group, nullptr);
        const struct {
            const char* name;
            int32_t type, format;
        } definitions[] = {{"customTransform", 0, kMatrixFormat},
                           {"sdfParameters", 0, 3},
                           {"keylineColour", 0, 3},
                           {"insetColour", 0, 3},
                           {"texture2d", 5, 37}};
        ASSERT_EQ(group->setParameterCount(5), kPOk);
        ASSERT_EQ(group->setPassCount(1), kPOk);
        for (int32_t i = 0; i < int32_t(std::size(definitions)); ++i) {
            const auto& d = definitions[i];
            ASSERT_EQ(group->setParameterDefinition(i, withTransform || i != 0 ? d.name : "otherTransform", d.type,
                                                   d.format),
                      kPOk);
        }
    }
    // Static because the renderer takes a plain function and a user pointer. Everything is copied
    // here, since the items of one drawing share a shader instance and the next item overwrites
    // the transform.
    static void observe(void* user, const paGlyphQuadBuffer& quads, PShaderInstance* shader)
    {
        auto* self = static_cast<TextThreeDee*>(user);
        Flush flush{{}, shader, {}};
        for (int32_t i = 0; i < quads.getCount(); ++i)
            flush.quads.push_back(quads[i]);
        // Both a missing shader and a missing parameter end up as -1, which skips the copy below.
        const int32_t index = shader ? shader->findParameter("customTransform", 0, nullptr) : -1;
        if (const PShaderParameterValue* value = index >= 0 ? shader->getParameterValue(index) : nullptr)
            std::copy(value->value.matrix, value->value.matrix + 16, flush.transform.begin());
        self->flushes.push_back(flush);
    }

    // Declared before the font renderer, which keeps its address, so that it is built first and
    // destroyed last.
    tvtest::FakeBlobSource blobs;
    CFontRenderer fonts{nullptr, &blobs, nullptr, nullptr, 256};
    CFont* cricket = nullptr;
    CFont* menuItem = nullptr;
    CDatabase* asset = nullptr;
    std::vector<Flush> flushes;
    float identity[16];
};

TEST_F(TextThreeDee, AlignmentPlacesTheOrigin)
{
    addGroup();
    CTextThreeDee text(asset, &fonts, nullptr);
    text.init();
    ASSERT_NE(text.getShaderInstance(), nullptr);
    EXPECT_EQ(text.getTransformIndex(), 0);
    // "AB" in the Cricket font: 42 pixels wide, one 40-pixel line.
    const struct {
        // Alignment 1 centres the text (-42 / 2 = -21), 2 and 7 end it at the origin (-42), and -3
        // and 0 start it there.
        int32_t alignment;
        float originPixels;
    } rows[] = {{-3, 0}, {0, 0}, {1, -21}, {2, -42}, {7, -42}};
    for (const auto& row : rows) {
        flushes.clear();
        text.addText(vec3{0, 0, 0}, vec3{0, 1, 0}, vec3{1, 0, 0}, 1.0f, "AB", 1.0f, row.alignment, 0);
        text.renderAll(identity, false);
        ASSERT_EQ(flushes.size(), 1u) << row.alignment;
        ASSERT_EQ(flushes[0].quads.size(), 2u);
        EXPECT_EQ(flushes[0].shader, text.getShaderInstance()) << "drawn with the item's instance";
        // The A glyph begins one pixel right of the origin, so alignment 1 puts its left edge at
        // -21 + 1 = -20 pixels.
        EXPECT_FLOAT_EQ(flushes[0].quads[0].x0 * kW, row.originPixels + 1.0f) << row.alignment;
        // The origin is -height; the glyph hangs from the baseline below it.
        EXPECT_FLOAT_EQ(flushes[0].quads[0].y0, -40.0f / kH - kBaseLine / kH - 28.0f / kH) << row.alignment;
    }
    EXPECT_FALSE(fonts.getDepthTest()) << "depth testing only while items draw";
    EXPECT_EQ(fonts.getShaderInstance(), nullptr) << "the glyph instance is back";
}

TEST_F(TextThreeDee, EachItemFlushesWithItsOwnTransform)
{
    addGroup();
    CTextThreeDee text(asset, &fonts, nullptr);
    text.init();
    // x axis (2, 0, 0), the script's y axis (0, 1, 0) stored turned over,
    // at (1, 2, 3); the second item seen through a camera that moves z by -1.
    text.addText(vec3{1, 2, 3}, vec3{0, 1, 0}, vec3{2, 0, 0}, 1.0f, "A", 1.0f, 0, 0);
    text.addText(vec3{1, 2, 3}, vec3{0, 1, 0}, vec3{2, 0, 0}, 1.0f, "B", 1.0f, 0, 1);
    // The y axis is negated when the item is queued, not when it is drawn.
    EXPECT_FLOAT_EQ(text.getItem(0).yAxis[1], -1.0f);
    text.renderAll(identity, false);
    ASSERT_EQ(flushes.size(), 2u) << "one flush per item";
    // Four values per row: the x axis, the y axis, an empty row for the flat text's z axis, and
    // the position. Without flipY the drawing negates y, so the stored -1 becomes 1 again and
    // position 2 becomes -2. Depth goes from the -1 to 1 range to 0 to 1: (3 + 1) / 2 = 2.
    const float first[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, -2, 2, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(flushes[0].transform[i], first[i]) << i;
    EXPECT_FLOAT_EQ(flushes[1].quads[0].x0 * kW, 2.0f) << "B of the MenuItem font";

    flushes.clear();
    float camera[16];
    makeTranslationMatrix(camera, vec3{0, 0, -1});
    text.addText(vec3{1, 2, 3}, vec3{0, 1, 0}, vec3{2, 0, 0}, 1.0f, "A", 1.0f, 0, 0);
    // A second item at another place shows that its transform is worked out afresh and not left
    // over from the first.
    text.addText(vec3{0, 0, 0}, vec3{0, 1, 0}, vec3{1, 0, 0}, 1.0f, "A", 1.0f, 0, 0);
    text.renderAll(camera, true);
    ASSERT_EQ(flushes.size(), 2u);
    // Through the camera z becomes 2, then (2 + 1) / 2; flipY turns y back.
    const float moved[16] = {2, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1, 2, 1.5f, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(flushes[0].transform[i], moved[i]) << i;
    // The origin's z becomes -1 through the camera, then (-1 + 1) / 2 = 0.
    const float origin[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(flushes[1].transform[i], origin[i]) << i;
    EXPECT_GT(flushes[0].quads[0].y0, 0.5f) << "flipY turns the quads over";
}

TEST_F(TextThreeDee, DrawingEmptiesTheQueue)
{
    addGroup();
    CTextThreeDee text(asset, &fonts, nullptr);
    text.init();
    // Equal strings share one counted record, so this copy lets the test watch the reference the
    // queued item takes and later gives back.
    const paString word = paString::fromCString("queued text");
    const int32_t references = word.record()->refCount;
    text.addText(vec3{0, 0, 0}, vec3{0, 1, 0}, vec3{1, 0, 0}, 1.0f, "queued text", 1.0f, 0, 0);
    EXPECT_EQ(word.record()->refCount, references + 1);
    text.renderAll(identity, false);
    EXPECT_EQ(text.getItemCount(), 0);
    EXPECT_EQ(word.record()->refCount, references) << "the text's reference went with the item";
    text.renderAll(identity, false);
    // The one flush is from the first drawing; the second added none.
    EXPECT_EQ(flushes.size(), 1u) << "nothing left to draw";
}

TEST_F(TextThreeDee, FontChoiceAndUnheldFonts)
{
    addGroup();
    CTextThreeDee text(asset, &fonts, nullptr);
    text.init();
    const struct {
        // Only 0 picks the Cricket font; 1, a negative number and a number far out of range all
        // fall to the MenuItem font.
        int32_t choice;
        float firstX0Pixels;
    } rows[] = {{0, 1}, {1, 5}, {-1, 5}, {42, 5}};
    for (const auto& row : rows) {
        flushes.clear();
        text.addText(vec3{0, 0, 0}, vec3{0, 1, 0}, vec3{1, 0, 0}, 1.0f, "A", 1.0f, 0, row.choice);
        text.renderAll(identity, false);
        ASSERT_EQ(flushes.size(), 1u);
        EXPECT_FLOAT_EQ(flushes[0].quads[0].x0 * kW, row.firstX0Pixels) << row.choice;
    }
    // A font nobody holds is made, read and dropped again for each item:
    // its glyph table has not arrived when the item is laid out.
    fonts.unloadFont(menuItem);
    // Keeps TearDown from unloading the font a second time.
    menuItem = nullptr;
    const int32_t requests = blobs.requests();
    flushes.clear();
    text.addText(vec3{0, 0, 0}, vec3{0, 1, 0}, vec3{1, 0, 0}, 1.0f, "A", 1.0f, 0, 1);
    text.renderAll(identity, false);
    // Drawing the item started exactly one new read, the one for the font that had been unloaded.
    EXPECT_EQ(blobs.requests(), requests + 1);
    EXPECT_TRUE(flushes.empty()) << "nothing to draw with";
    fonts.updatePendingLoads();
    EXPECT_EQ(fonts.getFontByName("MenuItem"), nullptr) << "dropped once its read ended";
}

TEST_F(TextThreeDee, DisposeTwiceDoesNothingTheSecondTime)
{
    addGroup();
    // Taken before the object exists, so the reference its constructor takes can be seen coming
    // and going.
    const int32_t references = asset->getRefCount();
    CTextThreeDee text(asset, &fonts, nullptr);
    EXPECT_EQ(asset->getRefCount(), references + 1);
    text.init();
    // The handle is read while the object is live, because afterwards it is needed to show that
    // dispose destroyed the text database.
    const uint32_t database = text.getTextDatabase();
    ASSERT_NE(PDatabase::find(database), nullptr);
    text.dispose();
    EXPECT_TRUE(text.isDisposed());
    EXPECT_EQ(PDatabase::find(database), nullptr);
    EXPECT_EQ(asset->getRefCount(), references);
    // A second release would drop the count below where it started and take away a reference that
    // belongs to someone else.
    text.dispose();
    EXPECT_EQ(asset->getRefCount(), references);
    // Using a disposed object is allowed and draws nothing.
    text.addText(vec3{0, 0, 0}, vec3{0, 1, 0}, vec3{1, 0, 0}, 1.0f, "A", 1.0f, 0, 0);
    text.renderAll(identity, false);
    EXPECT_TRUE(flushes.empty());
}

TEST_F(TextThreeDee, WithoutTheGroupNothingIsDrawn)
{
    CTextThreeDee text(asset, &fonts, nullptr);
    text.init();
    EXPECT_EQ(text.getShaderInstance(), nullptr);
    text.addText(vec3{0, 0, 0}, vec3{0, 1, 0}, vec3{1, 0, 0}, 1.0f, "A", 1.0f, 0, 0);
    text.renderAll(identity, false);
    EXPECT_TRUE(flushes.empty());
    EXPECT_EQ(text.getItemCount(), 0) << "the items are forgotten";
    // No quads may stay in the shared buffer, or they would come out with the next text that is
    // flushed.
    EXPECT_EQ(fonts.getBuffer().getCount(), 0);
}

TEST_F(TextThreeDee, GroupWithoutTransformStoresNone)
{
    addGroup(false);
    CTextThreeDee text(asset, &fonts, nullptr);
    text.init();
    ASSERT_NE(text.getShaderInstance(), nullptr);
    // -1 stands for no transform parameter; drawing then skips storing the matrix but still
    // flushes the item.
    EXPECT_EQ(text.getTransformIndex(), -1);
    text.addText(vec3{0, 0, 0}, vec3{0, 1, 0}, vec3{1, 0, 0}, 1.0f, "A", 1.0f, 0, 0);
    text.renderAll(identity, false);
    EXPECT_EQ(flushes.size(), 1u) << "drawn all the same";
}

// Scripts make it with three arguments; collection runs dispose, giving
// the shader database back.
TEST_F(TextThreeDee, ScriptsMakeAndDropIt)
{
    addGroup();
    const int32_t references = asset->getRefCount();
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CDatabaseClassInfo, asset);
    lua_setglobal(L, "shaders");
    luaPushObjectPointer(L, &g_CFontRendererClassInfo, &fonts);
    lua_setglobal(L, "fonts");
    CRenderInterface unopened; // no back end: nothing is prepared on it
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, &unopened);
    lua_setglobal(L, "ri");
    // `held` is a global that is disposed by hand, twice. `dropped` is local to the chunk and
    // never disposed, so once the chunk ends only the collector can release its reference.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        held = native.CTextThreeDee(shaders, fonts, ri)
        held:init()
        held:addText(native.vec3(0, 0, 0), native.vec3(0, 1, 0), native.vec3(1, 0, 0), 1, "A", 1, 0, 0)
        held:dispose()
        held:dispose()
        local dropped = native.CTextThreeDee(shaders, fonts, ri)
        dropped:init()
        dropped:addText(native.vec3(0, 0, 0), native.vec3(0, 1, 0), native.vec3(1, 0, 0), 1, "B", 1, 0, 0)
    )lua"), "");
    EXPECT_EQ(asset->getRefCount(), references + 1) << "the undisposed one holds the database";
    EXPECT_NE(tvtest::runLua(L, "held:addText(1, 2, 3)"), "") << "wrong arguments are Lua errors";
    // The globals are cleared so that Lua keeps no pointer to `unopened`, which ends with this
    // test. Lua runs an object's finalizer in one collection and frees its memory in a later one,
    // hence two calls.
    ASSERT_EQ(tvtest::runLua(L, "held, shaders, fonts, ri = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(asset->getRefCount(), references);
}

} // namespace
