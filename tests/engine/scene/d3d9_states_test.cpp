// Render and sampler states of the Direct3D 9 back end: the writes each
// setter call or pass application makes, through the caches.
#include "d3d9_fixture.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/shaders/PShaderGroupPass.h"

#include <functional>
#include <utility>

namespace d3dtest {
namespace {

using RS = plat::gfx::RenderState;
using Writes = std::vector<std::pair<RS, uint32_t>>;

// Keeps the recorder's order and drops writes of other kinds, so comparing the result with a row
// checks the sequence of the writes as well as their values.
Writes renderWrites(const plat::gfx::Recorder& recorder)
{
    Writes writes;
    for (const plat::gfx::StateWrite& w : recorder.states())
        if (w.kind == plat::gfx::StateWrite::Kind::Render)
            writes.emplace_back(RS(w.state), w.value);
    return writes;
}

// Only has to leave both stencil states at something other than 0, so that switching them off
// later makes two writes. The values follow the order of the struct's fields.
PRenderInterface::StencilSide stencilSide()
{
    return PRenderInterface::StencilSide{7, 1, 0xFF, 0xFF, 0, 0, 2};
}

class D3DStates : public D3DTest {};

TEST_F(D3DStates, EachCallWritesExactlyWhatChanged)
{
    // Lives outside the table because one row's act holds a reference to it and runs later, in the
    // loop.
    PD3DStateBlock pass2 = PD3DStateBlock::initial();
    // Fractions are scaled by 255 and cut, not rounded: alpha 0.5 gives 127.5 and so 127, while
    // 1.2 is held at 255 and -1 at 0. The blend colour packs alpha first, then red, green and
    // blue, so green 0.5 is 7F and blue 0.25 (63.75) is 3F. An empty expected list means no render
    // state may be written.
    struct Row {
        const char* name;
        std::function<void(PD3DRenderInterface&)> setup;
        std::function<void(PD3DRenderInterface&)> act;
        Writes expected;
    } rows[] = {
        {"alpha test 0.5", nullptr, [](PD3DRenderInterface& r) { r.setAlphaTest(true, 4, 0.5f); },
         {{RS::AlphaTestEnable, 1}, {RS::AlphaRef, 127}, {RS::AlphaFunc, plat::gfx::kCmpGreater}}},
        {"alpha test 1.2", nullptr, [](PD3DRenderInterface& r) { r.setAlphaTest(true, 4, 1.2f); },
         {{RS::AlphaTestEnable, 1}, {RS::AlphaRef, 255}, {RS::AlphaFunc, plat::gfx::kCmpGreater}}},
        {"alpha test -1", nullptr, [](PD3DRenderInterface& r) { r.setAlphaTest(true, 4, -1.0f); },
         {{RS::AlphaTestEnable, 1}, {RS::AlphaRef, 0}, {RS::AlphaFunc, plat::gfx::kCmpGreater}}},
        {"blend colour", nullptr, [](PD3DRenderInterface& r) { r.setBlendColor(1.0f, 0.5f, 0.25f, 1.0f); },
         {{RS::BlendFactor, 0xFFFF7F3Fu}}},
        {"a repeated value writes nothing", [](PD3DRenderInterface& r) { r.setBlendColor(1.0f, 0.5f, 0.25f, 1.0f); },
         [](PD3DRenderInterface& r) {
             r.setBlendColor(1.0f, 0.5f, 0.25f, 1.0f);
             // Depth writes are already on after the reset, so this counts as a repeated value
             // too.
             r.setDepthMask(true);
         },
         {}},
        {"fill mode outside its table", nullptr,
         [](PD3DRenderInterface&) { EXPECT_EQ(PD3DRenderStates::setFillMode(3), kPInvalid); }, {}},
        {"blend factor outside its table", nullptr,
         [](PD3DRenderInterface&) { EXPECT_EQ(PD3DRenderStates::setBlendFunc(true, 15, 0), kPInvalid); }, {}},
        {"separate blending", nullptr, [](PD3DRenderInterface& r) { r.setBlendFuncSeparate(true, 6, 7, 1, 0); },
         {{RS::AlphaBlendEnable, 1},
          {RS::SrcBlend, plat::gfx::kBlendSrcAlpha},
          {RS::DestBlend, plat::gfx::kBlendInvSrcAlpha}}}, // the alpha factors are already one and zero
        {"library CCW culls clockwise", nullptr, [](PD3DRenderInterface& r) { r.setCullFace(1); },
         {{RS::CullMode, plat::gfx::kCullClockwise}}},
        {"a second pass restores depth writes from baseState",
         [](PD3DRenderInterface&) {
             PD3DStateBlock pass1 = PD3DStateBlock::initial();
             pass1.depthWriteEnable = 0;
             pass1.blendEnable = 1;
             pass1.apply(PD3DStateBlock::kBlend | PD3DStateBlock::kDepthWrite);
         },
         [&pass2](PD3DRenderInterface&) {
             // The groups the first pass set and the second does not go back first.
             PD3DRenderStates::get().baseState.apply(PD3DStateBlock::kDepthWrite);
             // Blending is still on from the first pass, so this apply finds nothing to change and
             // the restored depth write is the row's only write.
             pass2.blendEnable = 1;
             pass2.apply(PD3DStateBlock::kBlend);
         },
         {{RS::ZWriteEnable, 1}}},
        {"stencil mode 0 switches both stencil states off",
         [](PD3DRenderInterface& r) { r.setStencil(true, stencilSide()); },
         [](PD3DRenderInterface&) {
             PShaderGroupPass pass;
             PD3DStateBlock block = PD3DStateBlock::initial();
             // A failed ASSERT returns from this lambda alone; the loop below still compares the
             // row's writes.
             ASSERT_EQ(block.fromPass(pass), kPOk);
             block.apply(PD3DStateBlock::kStencil);
         },
         {{RS::TwoSidedStencilMode, 0}, {RS::StencilEnable, 0}}},
    };
    for (const Row& row : rows) {
        // Puts the cached states back to their starting values, so that no row depends on the one
        // before it.
        PD3DRenderStates::reset(device);
        if (row.setup)
            row.setup(*renderer);
        // Cleared after the reset and the setup, so that their writes are not counted as the
        // act's.
        recorder().clear();
        row.act(*renderer);
        EXPECT_EQ(renderWrites(recorder()), row.expected) << row.name;
    }
}

// The body calls no setter, so the values are those the fixture's initialisation left behind.
TEST_F(D3DStates, InitialisationLeavesTheClearColourAndFixedStates)
{
    EXPECT_EQ(renderer->clearColour(), 0x7FFF19CCu);
    EXPECT_EQ(device->getRenderState(RS::CullMode), plat::gfx::kCullNone);
    EXPECT_EQ(device->getRenderState(RS::Lighting), 0u);
    EXPECT_EQ(device->getRenderState(RS::MultisampleAntialias), 0u);
    EXPECT_EQ(device->getRenderState(RS::ScissorTestEnable), 1u);
}

// The same library face maps to opposite device modes depending on the target: face 1 culls
// clockwise normally and counter-clockwise while the target is flipped.
TEST_F(D3DStates, CullingSwapsWhileAFlippedTextureIsTarget0)
{
    PTexture target;
    plat::gfx::Texture* texture = nullptr;
    ASSERT_EQ(device->createTexture(64, 64, 1, plat::gfx::kUsageRenderTarget, plat::gfx::Format::A8R8G8B8,
                                    plat::gfx::Pool::Default, &texture),
              plat::gfx::Result::Ok);
    target.setDeviceTexture(texture);
    // Drops the test's own reference. The target is still bound and used below, so it has to hold
    // one itself.
    texture->release();
    ASSERT_EQ(renderer->setRenderTarget(0, &target, 0, 0), kPOk);
    EXPECT_TRUE(renderer->isFlipped());
    recorder().clear();
    renderer->setCullFace(1);
    EXPECT_EQ(recorder().renderWrites(RS::CullMode), std::vector<uint32_t>{plat::gfx::kCullCounterClockwise});
    recorder().clear();
    ASSERT_EQ(renderer->setRenderTarget(0, nullptr, 0, 0), kPOk);
    EXPECT_FALSE(renderer->isFlipped());
    // No setCullFace call comes before this write: the renderer remembers the library's face and
    // translates it again when the flip ends.
    EXPECT_EQ(recorder().renderWrites(RS::CullMode), std::vector<uint32_t>{plat::gfx::kCullClockwise});
}

TEST_F(D3DStates, SamplerStatesFollowTheTablesAndTheCache)
{
    PTexture texture;
    struct Row {
        const char* name;
        PSamplerState settings;
        std::vector<std::pair<plat::gfx::SamplerState, uint32_t>> expected;
    };
    using SS = plat::gfx::SamplerState;
    PSamplerState anisotropic;
    anisotropic.maxAnisotropy = 8;
    PSamplerState clamped;
    clamped.wrapS = 0;
    clamped.wrapT = 2;
    clamped.wrapR = 2;
    // Filter code 0 matches what the device defaults hold, which is why the expected list has the
    // three address modes and no filter.
    clamped.minFilter = 0;
    clamped.magFilter = 0;
    Row rows[] = {
        {"anisotropy 8 forces anisotropic filtering", anisotropic,
         {{SS::MinFilter, plat::gfx::kFilterAnisotropic},
          {SS::MagFilter, plat::gfx::kFilterLinear},
          {SS::MaxAnisotropy, 8},
          {SS::MipFilter, plat::gfx::kFilterLinear}}},
        {"wrap codes 0 and 2 both clamp", clamped,
         {{SS::AddressU, plat::gfx::kAddressClamp},
          {SS::AddressV, plat::gfx::kAddressClamp},
          {SS::AddressW, plat::gfx::kAddressClamp}}},
    };
    for (const Row& row : rows) {
        // Resets only the record of what sampler 2 holds, so each row is compared with the device
        // defaults and not with the previous row's settings.
        renderer->samplerRecord(2) = PD3DSamplerRecord::deviceDefaults();
        recorder().clear();
        EXPECT_EQ(renderer->bindPixelTexture(2, &texture, &row.settings), kPOk);
        // Takes every recorded write whatever its kind, so a stray render state write would also
        // break the comparison.
        std::vector<std::pair<SS, uint32_t>> writes;
        for (const auto& w : recorder().states())
            writes.emplace_back(SS(w.state), w.value);
        EXPECT_EQ(writes, row.expected) << row.name;
        // The same settings again write nothing.
        recorder().clear();
        renderer->bindPixelTexture(2, &texture, &row.settings);
        EXPECT_TRUE(recorder().states().empty()) << row.name;
    }
    // Wrap code 4 is refused with an error instead of being turned into some address mode.
    PSamplerState bad;
    bad.wrapS = 4;
    EXPECT_EQ(renderer->bindPixelTexture(2, &texture, &bad), kPInvalid);
    // The forced bias overrides every sampler's own.
    PD3DRenderStates::setForcedLodBias(-1.0f);
    recorder().clear();
    PSamplerState biased;
    biased.lodBias = 2.0f;
    renderer->bindPixelTexture(5, &texture, &biased);
    // The bias travels as the bits of a float: 0xBF800000 is -1.0f, where the sampler's own 2.0f
    // would be 0x40000000.
    EXPECT_EQ(recorder().samplerWrites(5, SS::MipLodBias), std::vector<uint32_t>{0xBF800000u});
    // The forced bias is set through a static call and belongs to no one renderer, so leaving it
    // on could change what later tests write.
    PD3DRenderStates::disableForcedLodBias();
}

} // namespace
} // namespace d3dtest
