// The layer library on the headless device: the atlas lookups and their
// failures, what each layer operation draws (shader, target, the "cell",
// "shift", "amount" and "tint" values and the quad's corners), the work
// targets' swaps, the copies out with their clears and TGA file, and
// dispose. The device does not rasterise: checks are on recorded draws,
// parameter values and clears, never on composed pixels.
#include "engine/asset/CBlobAsset.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressionQueue.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressor.h"
#include "game/charrender/compositing/CCricketCharacterTextureSource.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "platform/gfx/resources.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/render/texels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Src = CCricketCharacterTextureSource;
using tvtest::render::FrameTrace;

constexpr const char* kAtlasName = "characters/layers.atlas";
constexpr const char* kPackName = "characters/layers.texpack";
constexpr const char* kShadersName = "shaders/creator.shader.pc.zada";
// A power of two, so the half-pixel offset 0.5 / 64 = 0.0078125 and shifts such as 3 / 64 are
// exact in float, and the corner expectations carry no rounding of their own.
constexpr int32_t kWorkSize = 64;

// One record as a test states it, in pixels. atlasBytes() turns it into the packed form.
// atlasWidth and atlasHeight are the divisors when a cell becomes fractions, so a zero there has
// to be refused by init().
struct AtlasRecord {
    std::string name;
    uint32_t x, y, width, height, atlasWidth, atlasHeight;
};

// Every layer in a 512 x 512 atlas at a place of its own; the layers the
// tests draw get the cells the expectations below are worked out from.
std::vector<AtlasRecord> standardRecords()
{
    // The default place is a grid of 64-pixel cells, eight to a row: layer 10 lands at x = 128, y
    // = 64. A lookup that returns a neighbour's record therefore shows up as a wrong x or y.
    std::vector<AtlasRecord> out;
    for (int32_t i = 0; i < Src::kLayerCount; ++i)
        out.push_back({Src::layerName(i), uint32_t(i % 8) * 64, uint32_t(i / 8) * 64, 64, 64, 512, 512});
    // "cell" counts y from the bottom of the atlas: (x / aw, 1 - (y + h) / ah, w / aw, h / ah).
    // For bristles_overlay that is 64 / 512 = 0.125, 1 - 192 / 256 = 0.25, 128 / 512 = 0.25 and 64
    // / 256 = 0.25, the numbers PassRecord expects. Change a record here and those expectations
    // must change too.
    for (AtlasRecord& r : out) {
        if (r.name == "caucasian_col")
            r = {"CAUCASIAN_COL", 5, 7, 512, 512, 512, 512}; // covers its atlas; case differs
        if (r.name == "bristles_overlay")
            r = {r.name, 64, 128, 128, 64, 512, 256};
        if (r.name == "eyebrows_1")
            r = {r.name, 256, 0, 256, 128, 512, 512};
    }
    // A later record of a name never wins.
    out.push_back({"eyebrows_1", 0, 0, 1, 1, 2, 2});
    return out;
}

// The count is written as given, apart from how many records follow, so that a test can make the
// header claim more than the data holds. The one-argument overload writes the true number.
std::vector<uint8_t> atlasBytes(const std::vector<AtlasRecord>& records, uint32_t count)
{
    // Zero filled, so a short name is followed by zero bytes without writing them. At most 31
    // characters are copied below, which leaves the 32nd byte of a long name zero as well.
    std::vector<uint8_t> out(4 + records.size() * Src::kRecordBytes, 0);
    std::memcpy(out.data(), &count, 4);
    for (size_t i = 0; i < records.size(); ++i) {
        uint8_t* at = out.data() + 4 + i * Src::kRecordBytes;
        std::memcpy(at, records[i].name.c_str(), std::min<size_t>(records[i].name.size(), 31));
        const uint32_t values[7] = {99,
                                    records[i].x,
                                    records[i].y,
                                    records[i].width,
                                    records[i].height,
                                    records[i].atlasWidth,
                                    records[i].atlasHeight};
        std::memcpy(at + Src::kNameBytes, values, sizeof(values));
    }
    return out;
}
std::vector<uint8_t> atlasBytes(const std::vector<AtlasRecord>& records)
{
    return atlasBytes(records, uint32_t(records.size()));
}

// The default set of shader groups that build() creates. Leaving one out is how a test makes the
// shader lookup in init() fail.
const std::vector<std::string> kAllShaders = {
    "creator_twotint", "creator_threetint", "creator_alphablendtinted", "creator_copytinted",
    "creator_restore", "creator_copy",      "creator_multiply",         "creator_overlay",
    "creator_processnormals"};

// SetUp() makes just the kit, since each test picks its own atlas and shader groups. A test calls
// build() first, then init() if it needs a working source, and reads the results from the trace
// and from the shader instances' parameter values.
class TextureSourceTest : public ::testing::Test {
protected:
    void SetUp() override { kit = std::make_unique<tvtest::render::SceneKit>("textureSourceKit"); }
    // Everything a source needs, with the atlas and shader groups given.
    void build(const std::vector<uint8_t>& atlas, const std::vector<std::string>& shaderNames = kAllShaders)
    {
        // Built from the bottom up: device, blobs, textures, manager, then the assets the source
        // is given. Each object takes raw pointers to the earlier ones, so TearDown() has to undo
        // them in roughly the reverse order.
        gpu = std::make_unique<tvtest::render::HeadlessBackEnd>();
        blobs = std::make_unique<tvtest::FakeBlobSource>();
        blobs->add(kAtlasName, {atlas, {}, 0});
        textures = std::make_unique<paTextureManager>(blobs.get(), nullptr, nullptr, nullptr, gpu->device());
        manager = std::make_unique<paAssetManager>("Game", gpu->renderInterface(), textures.get(), nullptr, blobs.get(),
                                                   nullptr, nullptr);
        atlasAsset = manager->getBlobAsset(kAtlasName);
        ASSERT_NE(atlasAsset, nullptr);
        // The source's init() reads the atlas bytes, so the load has to be over before a source is
        // made.
        manager->waitForAsset(atlasAsset, nullptr, nullptr);
        // The database is made in code and handed to the manager as already loaded, under the
        // file's name plus "#Database". No shader file is read.
        shaders = new CDatabase(CDatabase::kLoadBind);
        shaders->adoptDatabase(PDatabase::create(kShadersName, nullptr));
        manager->addReadyAsset((std::string(kShadersName) + "#Database").c_str(), shaders);
        // A second kit adopts the database's handle, so the groups made below land in the database
        // that the source searches for its shaders.
        groups = std::make_unique<tvtest::render::SceneKit>(tvtest::render::SceneKit::Adopt{shaders->getHandle()});
        for (const std::string& name : shaderNames) {
            // Each group gets the same parameters, whether or not the real shader has them. A test
            // can then read "cell" or "previous" from whichever instance it looks at without a
            // per-shader table.
            tvtest::render::GroupDesc desc;
            desc.name = name;
            desc.parameters = {{"cell", "float4"},       {"shift", "float4"},   {"previous", "texture"},
                               {"texture2d", "texture"}, {"tint", "float4"},    {"tint2", "float4"},
                               {"tint3", "float4"},      {"amount", "float"}};
            ASSERT_NE(groups->group(desc), nullptr);
        }
        // The pack's file is unknown, so it never loads; the layer images
        // are textures of the layers' names.
        pack = textures->loadPack(kPackName);
        // images[i] belongs to layer i. The tests rely on this index, for example images[14 + 25]
        // for detail layer 25, after the 14 base layers.
        for (int32_t i = 0; i < Src::kLayerCount; ++i) {
            CTextureParams params(Src::layerName(i));
            params.width = params.height = 4;
            params.isRenderTarget = true;
            images.push_back(textures->create(params));
        }
        source = std::make_unique<Src>(atlasAsset, pack, shaders, kWorkSize);
        source->setRenderInterface(gpu->renderInterface());
        ASSERT_TRUE(gpu->beginScene());
        trace = std::make_unique<FrameTrace>(gpu->renderInterface(), gpu->device());
        // Names are given before the first operation: col0 is the current target at the start and
        // col1 the other. A pass draws into the other one and then swaps, so the first drawing
        // pass reports "col1".
        trace->name(source->currentTarget(), "col0");
        trace->name(source->otherTarget(), "col1");
    }
    // Runs after a finished test, after a build() that stopped at an assertion, and by hand
    // between cases, so pointers that may not be set yet are checked. The source goes before the
    // images and assets it refers to, the manager before the textures and blobs it was given, and
    // the device near the end.
    void TearDown() override
    {
        trace.reset();
        if (gpu)
            gpu->endScene();
        source.reset();
        for (CTexture2* image : images)
            image->unload();
        images.clear();
        if (pack)
            pack->unload();
        pack = nullptr;
        if (atlasAsset)
            atlasAsset->release();
        atlasAsset = nullptr;
        // Just forgotten, not released: the manager was given this asset in build() and lets go of
        // it in unloadAll().
        shaders = nullptr;
        groups.reset();
        if (manager)
            manager->unloadAll(true);
        manager.reset();
        textures.reset();
        blobs.reset();
        gpu.reset();
        kit.reset();
    }
    // Reports the source's own error text on failure and returns the result, so that a test can
    // stop with ASSERT_TRUE(init()).
    bool init()
    {
        std::string error;
        const bool ok = source->init(&error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // A parameter that is absent or has no value gives -9 in each component. No expectation here
    // uses that number, so a missing value fails the comparison instead of being read through a
    // null pointer.
    static vec4 vectorOf(const PShaderInstance* instance, const char* name)
    {
        const int32_t index = instance->findParameter(name, 0, nullptr);
        const PShaderParameterValue* v = index >= 0 ? instance->getParameterValue(index) : nullptr;
        return v ? vec4(v->value.vector[0], v->value.vector[1], v->value.vector[2], v->value.vector[3])
                 : vec4(-9, -9, -9, -9);
    }
    static const void* textureOf(const PShaderInstance* instance, const char* name)
    {
        const int32_t index = instance->findParameter(name, 0, nullptr);
        const PShaderParameterValue* value = index >= 0 ? instance->getValues().getValue(index) : nullptr;
        return value ? value->value.texture.texture : nullptr;
    }
    // A texture parameter holds the object's paReleasable base. Converting to a base class can
    // change the address, so the expected pointer has to go through the same cast before the two
    // are compared as void pointers.
    static const void* asParameter(CTexture2* texture) { return static_cast<paReleasable*>(texture); }
    static const uint8_t* stream(const FrameTrace::Draw& d, uint32_t stride)
    {
        // The vertex stream is recognised by its stride alone and the first match wins. The
        // record's offset is added, so the result points at the draw's own data within a shared
        // buffer.
        for (const plat::gfx::StreamSnapshot& s : d.record->streams)
            if (s.buffer && s.stride == stride)
                return plat::gfx::testing::bufferBytes(s.buffer) + s.offset;
        return nullptr;
    }
    // The draw's four corners (x, y) and texture coordinates (s, t).
    static std::array<float, 8> corners(const FrameTrace::Draw& d, uint32_t stride, uint32_t components)
    {
        // Two values are kept for each vertex, its first two components: out[0] and out[1] are the
        // x and y of corner 0, out[6] and out[7] those of corner 3. The third component is read
        // and dropped.
        std::array<float, 8> out{};
        const uint8_t* p = stream(d, stride);
        if (!p) {
            ADD_FAILURE() << "no stream of stride " << stride;
            return out;
        }
        // An indexed draw may start anywhere in a shared vertex buffer, and its lowest index says
        // where its four vertices begin. Other draws start at the stream's offset.
        const uint32_t first = d.record->kind == plat::gfx::DrawRecord::Kind::Indexed ? d.record->minIndex : 0;
        for (uint32_t v = 0; v < 4; ++v) {
            // Room for three floats, so components must not be above 3. The callers here pass
            // stride 12 with 3 components.
            float values[3];
            std::memcpy(values, p + (first + v) * stride, components * 4);
            out[v * 2] = values[0];
            out[v * 2 + 1] = values[1];
        }
        return out;
    }
    // A failure names the index in the flat array: value 5 is the y of the third corner.
    static void expectCorners(const std::array<float, 8>& got, const std::array<float, 8>& want)
    {
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6f) << "value " << i;
    }
    static void expectVector(const vec4& got, const vec4& want, const char* what)
    {
        EXPECT_FLOAT_EQ(got.x, want.x) << what;
        EXPECT_FLOAT_EQ(got.y, want.y) << what;
        EXPECT_FLOAT_EQ(got.z, want.z) << what;
        EXPECT_FLOAT_EQ(got.w, want.w) << what;
    }
    // The size is given as a fraction of the target, while clip space runs from -1 to 1, hence the
    // factor 2: quadFrom(-1, -1, 1, 1) ends at (1, 1). The corners go round the quad, (x0, y0),
    // (x1, y0), (x1, y1), (x0, y1), and must match the order of the drawn vertices.
    static std::array<float, 8> quadFrom(float x0, float y0, float du, float dv)
    {
        return {x0, y0, x0 + 2 * du, y0, x0 + 2 * du, y0 + 2 * dv, x0, y0 + 2 * dv};
    }

    std::unique_ptr<tvtest::render::SceneKit> kit;
    std::unique_ptr<tvtest::render::HeadlessBackEnd> gpu;
    std::unique_ptr<tvtest::FakeBlobSource> blobs;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<paAssetManager> manager;
    // The raw pointers are not freed by the fixture's destructor. TearDown() releases the atlas
    // and unloads the pack and the images by hand.
    CBlobAsset* atlasAsset = nullptr;
    CDatabase* shaders = nullptr;
    std::unique_ptr<tvtest::render::SceneKit> groups;
    CTexturePack* pack = nullptr;
    std::vector<CTexture2*> images;
    std::unique_ptr<Src> source;
    std::unique_ptr<FrameTrace> trace;
};

TEST_F(TextureSourceTest, InitFindsEveryLayerByNameWithoutCase)
{
    build(atlasBytes(standardRecords()));
    EXPECT_FALSE(source->isInitialised());
    ASSERT_TRUE(init());
    EXPECT_TRUE(source->isInitialised());
    EXPECT_EQ(source->getWidth(), kWorkSize);
    EXPECT_EQ(source->getHeight(), kWorkSize);
    // The same records again, as the expected values. The search goes by the layer's name: the
    // upper-case record must still be found, and the extra "eyebrows_1" of size 1 x 1 at the end
    // must not replace the earlier one.
    const std::vector<AtlasRecord> records = standardRecords();
    for (int32_t i = 0; i < Src::kLayerCount; ++i) {
        SCOPED_TRACE(Src::layerName(i));
        // The first 14 layers are two kinds of seven base images and the rest are details. Layer
        // 10 is baseLayer(1, 3), layer 39 is detailLayer(25).
        const Src::Layer& layer =
            i < 14 ? source->baseLayer(i / 7, i % 7) : source->detailLayer(i - 14);
        EXPECT_EQ(layer.cell.x, records[size_t(i)].x);
        EXPECT_EQ(layer.cell.y, records[size_t(i)].y);
        EXPECT_EQ(layer.cell.width, records[size_t(i)].width);
        EXPECT_EQ(layer.cell.atlasHeight, records[size_t(i)].atlasHeight);
        EXPECT_EQ(layer.texture, images[size_t(i)]) << "the image of the layer's name";
    }
    for (int32_t s = 0; s < Src::kShaderCount; ++s)
        EXPECT_NE(source->shader(Src::ShaderSlot(s)), nullptr);
    EXPECT_EQ(source->currentTarget()->getWidth(), kWorkSize);
    EXPECT_TRUE(source->currentTarget()->isRenderTarget());
    EXPECT_EQ(source->depthTarget()->getFormat(), 2) << "the depth target is Depth24";
}

TEST_F(TextureSourceTest, InitFailsOnBadDataWithTheReason)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> atlas;
        std::vector<std::string> shaders;
        const char* message;
    };
    // One layer is left out and the header count is that of the shorter list, so the missing name
    // is the one thing wrong with this atlas.
    std::vector<AtlasRecord> withoutStubble;
    for (const AtlasRecord& r : standardRecords())
        if (r.name != "stubble_2")
            withoutStubble.push_back(r);
    std::vector<AtlasRecord> emptyAtlas = standardRecords();
    emptyAtlas[20].atlasHeight = 0;
    std::vector<std::string> noOverlay;
    for (const std::string& s : kAllShaders)
        if (s != "creator_overlay")
            noOverlay.push_back(s);
    // Each case breaks a single thing, so that the message shows which check refused it. The count
    // 0xffffffff matters because count times record size does not fit in 32 bits: a check done in
    // 32-bit arithmetic would wrap round. The two-byte atlas cannot even hold the four-byte count.
    const Case cases[] = {
        {"MissingLayer", atlasBytes(withoutStubble), kAllShaders, "no layer \"stubble_2\""},
        {"CountBeyondTheRecords", atlasBytes(standardRecords(), 56), kAllShaders, "fewer records"},
        {"HugeCount", atlasBytes(standardRecords(), 0xffffffffu), kAllShaders, "fewer records"},
        {"ShorterThanItsCount", {1, 0}, kAllShaders, "shorter"},
        {"AtlasOfNoSize", atlasBytes(emptyAtlas), kAllShaders, "no size"},
        {"MissingShader", atlasBytes(standardRecords()), noOverlay, "creator_overlay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.atlas, c.shaders);
        std::string error;
        EXPECT_FALSE(source->init(&error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(source->isInitialised());
        // Drawing after a failed init() has to be a quiet no-op, as the source has no complete set
        // of layers and shaders to draw with.
        source->copyEthnicityBase(1, 3);
        EXPECT_TRUE(trace->draws().empty()) << "an uninitialised source draws nothing";
        // Each case needs a fresh source and device, so the fixture is taken down and set up by
        // hand. The loop ends with SetUp(), which pairs with the TearDown() that the test
        // framework runs afterwards.
        TearDown();
        SetUp();
    }
}

TEST_F(TextureSourceTest, PassRecord)
{
    build(atlasBytes(standardRecords()));
    ASSERT_TRUE(init());
    CTexture2* col0 = source->currentTarget();
    CTexture2* col1 = source->otherTarget();
    PShaderInstance* restore = source->shader(Src::kRestore);
    // Half a pixel of the target as a fraction, 0.0078125. The quads are moved down and left by
    // it, which is 0.015625 in clip space, so a full-target quad runs from -1.015625 to 0.984375
    // on both axes.
    const float half = 0.5f / kWorkSize;
    const std::array<float, 8> whole = quadFrom(-1 - 2 * half, -1 - 2 * half, 1, 1);

    // run is a plain function pointer, so the lambdas cannot capture and get the source as an
    // argument. For a step with an empty target the shader, quad, cell and shift are not looked
    // at.
    struct Step {
        const char* what;
        void (*run)(Src&);
        Src::ShaderSlot shader;
        const char* target; // "" for no draws
        std::array<float, 8> quad;
        vec4 cell, shift;
    };
    // The order matters, because each drawing step swaps the targets: col1, then col0, col1, col0,
    // with the two multiplies at strength 0 or below drawing nothing in between. For the overlay,
    // the cell's (0.125, 0.25) gives a quad from (-0.765625, -0.515625) that is 0.5 wide and high.
    const Step steps[] = {
        // covers its atlas: the whole target, x and y ignored; "cell" is still the record's
        {"copy base", [](Src& s) { s.copyEthnicityBase(Src::kKindColour, 3); }, Src::kCopy, "col1", whole,
         vec4(5.0f / 512, 1 - 519.0f / 512, 1, 1), vec4(0, 0, 0, 0)},
        {"multiply 0", [](Src& s) { s.applyMultiplyLayer(20, 0.0f); }, Src::kMultiply, "", {}, {}, {}},
        {"multiply -1", [](Src& s) { s.applyMultiplyLayer(20, -1.0f); }, Src::kMultiply, "", {}, {}, {}},
        {"overlay 0.4", [](Src& s) { s.applyOverlayLayer(14, 0.4f); }, Src::kOverlay, "col0",
         quadFrom((0.125f - half) * 2 - 1, (0.25f - half) * 2 - 1, 0.25f, 0.25f), vec4(0.125f, 0.25f, 0.25f, 0.25f),
         vec4(0, 0, 0, 0)},
        {"two-tint shifted (0, -3)",
         [](Src& s) {
             // The quad and the "shift" value move in opposite directions. A shift of -3 pixels
             // raises the quad by 3 / 64 of the target, so y0 = (0.75 + 0.046875 - 0.0078125) * 2
             // - 1 = 0.578125, while the shader gets y = -0.046875. The shift stays set until
             // resetShift() at the end of the test.
             s.addShift(0, -3);
             s.applyTwoTintLayer(25, vec4(1, 0, 0, 1), vec4(0, 0, 1, 0.5f));
         },
         Src::kTwoTint, "col1", quadFrom((0.5f - half) * 2 - 1, (0.75f + 3.0f / kWorkSize - half) * 2 - 1, 0.5f, 0.25f),
         vec4(0.5f, 0.75f, 0.5f, 0.25f), vec4(0, -3.0f / kWorkSize, 0, 0)},
        {"tint all", [](Src& s) { s.tintAll(vec4(0.5f, 0.5f, 0.5f, 1)); }, Src::kCopyTinted, "col0", whole,
         vec4(0, 0, 1, 1), {}},
    };
    // The test's own idea of the current target, moved on only by steps that draw. It is compared
    // with the source's after each step, so a missed or a doubled swap is caught at the step that
    // made it.
    CTexture2* current = col0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        trace->restart();
        // Taken before the step runs, as the step swaps the targets. This is the image the pass
        // has to read from.
        CTexture2* previous = source->currentTarget();
        step.run(*source);
        const std::vector<FrameTrace::Draw> draws = trace->draws();
        if (!*step.target) {
            EXPECT_TRUE(draws.empty());
            EXPECT_TRUE(trace->clears().empty());
            EXPECT_EQ(source->currentTarget(), current) << "nothing drawn, nothing swapped";
            continue;
        }
        PShaderInstance* shader = source->shader(step.shader);
        // A layer covers just part of the target, so its pass first redraws the whole previous
        // image with the restore shader and then the layer over it. tintAll() covers the whole
        // target itself and needs one draw.
        const bool layerPass = step.shader != Src::kCopyTinted;
        ASSERT_EQ(draws.size(), layerPass ? 2u : 1u);
        for (const FrameTrace::Draw& d : draws) {
            EXPECT_EQ(d.colour[0].name, step.target);
            EXPECT_EQ(d.viewport.width, uint32_t(kWorkSize));
            // Fixed-function blending is off. A layer's shader gets the image beneath it through
            // "previous" instead, which is why a pass cannot draw into the target it reads.
            EXPECT_EQ(d.state(plat::gfx::RenderState::AlphaBlendEnable), 0u);
        }
        ASSERT_EQ(trace->clears().size(), 1u);
        EXPECT_EQ(trace->clears()[0].colour, 0xFFFF00FFu) << "cleared to magenta first";
        EXPECT_EQ(trace->clears()[0].colourTargets[0].name, step.target);
        if (layerPass) {
            EXPECT_EQ(draws[0].material, restore) << "the restore draw first";
            expectCorners(corners(draws[0], 12, 3), whole);
            expectVector(vectorOf(restore, "cell"), vec4(0, 0, 1, 1), "restore cell");
            EXPECT_EQ(textureOf(restore, "previous"), asParameter(previous));
            EXPECT_EQ(textureOf(shader, "previous"), asParameter(previous));
            expectVector(vectorOf(shader, "shift"), step.shift, "shift");
        } else {
            EXPECT_EQ(textureOf(shader, "texture2d"), asParameter(previous)) << "tintAll reads the work image";
        }
        EXPECT_EQ(draws.back().material, shader);
        expectCorners(corners(draws.back(), 12, 3), step.quad);
        expectVector(vectorOf(shader, "cell"), step.cell, "cell");
        current = current == col0 ? col1 : col0;
        EXPECT_EQ(source->currentTarget(), current) << "one swap per operation";
    }
    // Values stay on a shader instance after its draw, and no two drawing steps share a slot, so
    // they can still be read here. A single float such as "amount" is stored in x with the other
    // components 0.
    expectVector(vectorOf(source->shader(Src::kOverlay), "amount"), vec4(0.4f, 0, 0, 0), "amount");
    expectVector(vectorOf(source->shader(Src::kTwoTint), "tint2"), vec4(0, 0, 1, 0.5f), "tint2");
    expectVector(vectorOf(source->shader(Src::kCopyTinted), "tint"), vec4(0.5f, 0.5f, 0.5f, 1), "tint");
    EXPECT_EQ(textureOf(source->shader(Src::kTwoTint), "texture2d"), asParameter(images[14 + 25]));
    EXPECT_EQ(source->currentTarget(), col0) << "four passes leave the first target current";
    source->resetShift();
    EXPECT_EQ(source->shiftX, 0);
    EXPECT_EQ(source->shiftY, 0);
}

TEST_F(TextureSourceTest, CopiesOutWithTheirClearsAndATgaFile)
{
    build(atlasBytes(standardRecords()));
    ASSERT_TRUE(init());
    // A target outside the source's own pair, as a caller would supply. It has the work size, so
    // the TGA file's size follows from kWorkSize.
    CTextureParams params("player_skin");
    params.width = params.height = kWorkSize;
    params.isRenderTarget = true;
    CTexture2* target = textures->create(params);
    trace->name(target, "player");
    source->copyEthnicityBase(Src::kKindNormal, 0);
    // Remembered after the pass has swapped, so this is the image with the base layer in it. Both
    // copies must read it and leave it current.
    CTexture2* work = source->currentTarget();

    tvtest::TempDir folder;
    paFileSystem* files = paWin32FileSystem::create();
    files->setRoot((folder.path() + "/").c_str());
    paFile* file = files->open("skin.tga", 1, paFileSystem::kModeWrite);
    ASSERT_NE(file, nullptr);

    // reads names the texture parameter that should hold the work image, which differs between the
    // two shaders. The file goes to the first case alone, so the bytes checked later come from
    // copyInto(), and the second case covers a null file.
    struct Case {
        const char* what;
        bool normals;
        paFile* file;
        Src::ShaderSlot shader;
        const char* reads;
    };
    const Case cases[] = {
        {"copyInto", false, file, Src::kCopy, "texture2d"},
        {"processNormalsInto", true, nullptr, Src::kProcessNormals, "previous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trace->restart();
        if (c.normals)
            source->processNormalsInto(target, c.file);
        else
            source->copyInto(target, c.file);
        ASSERT_EQ(trace->draws().size(), 1u);
        const FrameTrace::Draw d = trace->draws()[0];
        EXPECT_EQ(d.material, source->shader(c.shader));
        EXPECT_EQ(d.colour[0].name, "player");
        EXPECT_EQ(textureOf(source->shader(c.shader), c.reads), asParameter(work));
        expectVector(vectorOf(source->shader(c.shader), "cell"), vec4(0, 0, 1, 1), "cell");
        ASSERT_EQ(trace->clears().size(), 1u);
        const uint32_t clear = trace->clears()[0].colour;
        if (c.normals) {
            // Half of 255 is 127.5, so a mid-grey clear may come out as 127 or 128 in each
            // channel. Either is accepted.
            EXPECT_TRUE(clear == 0x7F7F7F7Fu || clear == 0x80808080u) << std::hex << clear;
        } else {
            EXPECT_EQ(clear, 0xFFFFFFFFu);
        }
        // The draw leaves no pixels on this device, so the clear is what the target, and the file
        // read from it, can be checked for.
        EXPECT_EQ(tvtest::render::texelsOtherThan(target, clear), 0) << "the target holds its clear colour";
        EXPECT_EQ(source->currentTarget(), work) << "copies out do not swap";
    }
    // Closed before it is read back, so that everything written has reached the disk.
    files->close(file);
    delete files;
    std::ifstream in(folder.path() + "/skin.tga", std::ios::binary);
    const std::vector<uint8_t> tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An 18-byte TGA header, then four bytes for each pixel: 18 + 64 * 64 * 4 = 16402.
    ASSERT_EQ(tga.size(), 18u + kWorkSize * kWorkSize * 4);
    EXPECT_EQ(tga[2], 2) << "uncompressed true colour";
    // Width and height are 16-bit values with the low byte first, at bytes 12 and 14. The shift
    // binds tighter than the bitwise or, so no brackets are needed.
    EXPECT_EQ(tga[12] | tga[13] << 8, kWorkSize);
    EXPECT_EQ(tga[14] | tga[15] << 8, kWorkSize);
    EXPECT_EQ(tga[16], 32);
    // Stops at the first wrong byte: a bad image would otherwise report up to 16384 failures.
    for (size_t i = 18; i < tga.size(); ++i)
        if (tga[i] != 0xFF) {
            ADD_FAILURE() << "byte " << i << " is " << int(tga[i]) << ", not the white clear";
            break;
        }
    target->unload();
}

TEST_F(TextureSourceTest, DisposeGivesEverythingBackAndFreesTheSceneName)
{
    build(atlasBytes(standardRecords()));
    // Counted after build(), so both numbers already include the reference the source took when it
    // was constructed. That is why they are expected to be one lower after dispose().
    const int32_t atlasRefs = atlasAsset->getRefCount();
    const int32_t packRefs = pack->getRefCount();
    ASSERT_TRUE(init());
    EXPECT_EQ(images[3]->getRefCount(), 2) << "the test's and the source's";
    {
        // A second source on the same scene while the first is alive. It ends with this block, and
        // the counts checked after dispose() also show that it gave back whatever it took.
        Src second(atlasAsset, pack, shaders, kWorkSize);
        EXPECT_FALSE(second.isUsable()) << "a live source holds the scene's name";
        std::string error;
        EXPECT_FALSE(second.init(&error));
        EXPECT_NE(error.find(Src::kSceneName), std::string::npos) << error;
    }
    source->dispose();
    EXPECT_FALSE(source->isInitialised());
    EXPECT_EQ(atlasAsset->getRefCount(), atlasRefs - 1);
    EXPECT_EQ(pack->getRefCount(), packRefs - 1);
    EXPECT_EQ(images[3]->getRefCount(), 1);
    std::string error;
    EXPECT_FALSE(source->init(&error)) << "a disposed source cannot be initialised again";
    source->dispose(); // twice is harmless
    // Made from the same assets once the first source is disposed but not yet destroyed: dispose()
    // alone has to free the name. It is a local, so it is gone before TearDown() unloads the
    // assets.
    Src again(atlasAsset, pack, shaders, kWorkSize);
    again.setRenderInterface(gpu->renderInterface());
    EXPECT_TRUE(again.isUsable()) << "the scene's name is free again";
    ASSERT_TRUE(again.init(&error)) << error;
}

TEST_F(TextureSourceTest, ScriptsConstructInitAndDispose)
{
    build(atlasBytes(standardRecords()));
    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    CJobManager jobs(configs, 64, 16);
    paFileSystem* files = paWin32FileSystem::create();
    // Declared after the job manager, as script objects are given a pointer to it. The state is
    // closed by hand at the end of the test, while the jobs and the file system still exist.
    tvtest::LuaState L(luaRegisterCJobManager, luaRunAllClassRegistrations);
    luaPushObjectPointer(L, &g_CTextureManagerClassInfo, textures.get());
    lua_setglobal(L, "textures");
    luaPushObjectPointer(L, &g_CJobManagerClassInfo, &jobs);
    lua_setglobal(L, "jobs");
    luaPushObjectPointer(L, &g_CFileSystemClassInfo, files);
    lua_setglobal(L, "files");
    luaPushObjectPointer(L, &g_CBlobAssetClassInfo, atlasAsset);
    lua_setglobal(L, "atlas");
    luaPushObjectPointer(L, &g_CTexturePackClassInfo, pack);
    lua_setglobal(L, "pack");
    luaPushObjectPointer(L, &g_CDatabaseClassInfo, shaders);
    lua_setglobal(L, "shaders");
    // The primary renderer is none here: the shader instances are made
    // without one, and drawing is the native tests' concern.
    source.reset();
    // The fixture's own source is gone by now, which frees the scene's name for the one made here.
    // The compressor and the queue are disposed of or left idle but kept in globals, because the
    // wrong-argument cases below pass them as objects of the wrong class.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = native.CCricketCharacterTextureSource(atlas, pack, shaders, 32)
        s:block()
        s:init()
        local c = native.CCricketCharacterTextureCompressor(textures, jobs, files, s)
        local q = native.CCricketCharacterTextureCompressionQueue(c, 4)
        c:dispose()
        s:dispose()
        local ok, err = pcall(s.init, s)
        assert(not ok and err:find("disposed"), tostring(err))
        compressorHeld, queueHeld = c, q
    )lua"),
              "");
    struct Case {
        const char* script;
        const char* message;
    };
    // The message has to name the argument's problem: the class that was expected, "number" for a
    // missing size, or the limit that a size or capacity broke. Sizes are tried on both sides of
    // the allowed range, 0 and 1e6.
    const Case cases[] = {
        {"native.CCricketCharacterTextureSource(atlas, pack, shaders, 0)", "size"},
        {"native.CCricketCharacterTextureSource(atlas, pack, shaders, 1e6)", "size"},
        {"native.CCricketCharacterTextureSource(pack, pack, shaders, 32)", "CBlobAsset"},
        {"native.CCricketCharacterTextureSource(atlas, pack, shaders)", "number"},
        {"native.CCricketCharacterTextureCompressionQueue(compressorHeld, 0)", "capacity"},
        {"native.CCricketCharacterTextureCompressionQueue(compressorHeld, -3)", "capacity"},
        {"native.CCricketCharacterTextureCompressionQueue(queueHeld, 4)", "CCricketCharacterTextureCompressor"},
        {"queueHeld:step(compressorHeld)", "CRenderInterface"},
        {"native.CCricketCharacterTextureCompressor(textures, jobs, files, atlas)", "CCricketCharacterTextureSource"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
    // The queue outlives its compressor: a step then starts nothing.
    EXPECT_EQ(tvtest::runLua(L, "compressorHeld = nil collectgarbage() collectgarbage()"), "");
    // The compressor's last script reference is dropped just above. The first collection runs its
    // finaliser and the second frees the object, as Lua keeps a finalised object for one more
    // cycle.
    auto* queue = tvtest::globalObject<CCricketCharacterTextureCompressionQueue>(L, "queueHeld");
    ASSERT_NE(queue, nullptr);
    // Counts how often the queue asks it to begin. It answers true, so a wrong start would look
    // like a successful one to the queue and still be seen in the count.
    struct Idle final : CTextureCompressionClient {
        bool beginCompression(PRenderInterface*, int32_t, CTexture2**, CTexture2**) override
        {
            ++begun;
            return true;
        }
        void onCompressionComplete(int32_t) override {}
        int begun = 0;
    } client;
    queue->add(&client, 0);
    queue->step(nullptr);
    EXPECT_EQ(client.begun, 0);
    // Closing the state destroys the script objects, some of which were given the file system, so
    // that has to be deleted afterwards.
    L.close();
    delete files;
}

} // namespace
