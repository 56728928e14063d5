// Bat wear on the headless device: the history a bat keeps in its match
// state, slots and their materials, and what a frame's stamping draws and
// clears into the 64 x 256 mark targets (the device records the quads but
// does not rasterise them; clears fill the target's bytes).
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/sceneasset/frame/CRenderer.h"
#include "game/charrender/wear/CBatVisualDegradation.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "platform/gfx/resources.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"
#include "tests/support/render/texels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;

// A drawn stamp: its first corner's colour and its rectangle in texture
// coordinates (0 to 1 across and down).
struct Stamp {
    float colour[4];
    float left, right, top, bottom;
};

// Each test gets its own headless device with a scene already open. No mark textures exist until a
// test calls initialise itself, so the state before that can be tested too.
class BatWear : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit = std::make_unique<tvtest::render::SceneKit>("batWear");
        gpu = std::make_unique<tvtest::render::HeadlessBackEnd>();
        textures = std::make_unique<paTextureManager>(nullptr, nullptr, nullptr, nullptr, gpu->device());
        tvtest::render::GroupDesc bat;
        bat.name = "bat";
        bat.programs = false;
        // bindMaterial looks for "decal_map". This group has it and the plain one does not, which
        // gives the tests a material that binds and one that is refused.
        bat.parameters = {{"decal_map", "texture"}, {"col_map", "texture"}};
        batGroup = kit->group(bat);
        tvtest::render::GroupDesc plain;
        plain.name = "plain";
        plain.programs = false;
        plain.parameters = {{"col_map", "texture"}};
        plainGroup = kit->group(plain);
        // A failure here leaves SetUp early with trace still null. The test body is then skipped
        // but TearDown still runs, so TearDown must cope with members that were never made.
        ASSERT_TRUE(gpu->beginScene());
        trace = std::make_unique<FrameTrace>(gpu->renderInterface(), gpu->device());
    }
    void TearDown() override
    {
        // The order follows who uses whom: the trace watches the device's interface, the wear
        // object holds textures from the manager, and the manager works on the device. Resetting
        // gpu any earlier would leave them with a dead device.
        trace.reset();
        if (gpu)
            gpu->endScene();
        wear.reset();
        textures.reset();
        gpu.reset();
        kit.reset();
    }
    void frame()
    {
        // Restarting drops what earlier frames recorded, so draws() and clears() afterwards speak
        // of this one update only.
        trace->restart();
        wear->updateMarks(gpu->renderInterface());
    }
    // Rebuilds the stamps from the recorded vertex data, since no pixels are drawn that could be
    // read. It needs the impact texture, so it can be called only between initialise and dispose;
    // tests outside that span look at trace->draws() directly.
    std::vector<Stamp> stamps() const
    {
        std::vector<Stamp> out;
        const plat::gfx::Texture* impact = wear->impactTexture()->getDeviceTexture();
        for (const FrameTrace::Draw& d : trace->draws()) {
            if (d.record->textures[0] != impact)
                continue;
            // Streams are told apart by stride alone: positions are three floats, 12 bytes, and
            // colours four floats, 16 bytes.
            const uint8_t* p = stream(d, 12);
            const uint8_t* c = stream(d, 16);
            if (!p || !c) {
                ADD_FAILURE() << "a stamp without positions or colours";
                continue;
            }
            // An indexed draw may start partway into a shared buffer, and its lowest index is
            // where its vertices begin.
            const uint32_t first = d.record->kind == plat::gfx::DrawRecord::Kind::Indexed ? d.record->minIndex : 0;
            // A stamp is a quad of two triangles over four vertices of its own, so a draw of 6
            // primitives yields 3 stamps and stamp q starts at vertex first + q * 4.
            for (uint32_t q = 0; q < d.record->primitiveCount / 2; ++q) {
                Stamp s{};
                // The edges start inside out and beyond the texture, so the first corner replaces
                // all four of them and the later corners only widen the rectangle.
                s.left = s.top = 2.0f;
                s.right = s.bottom = -2.0f;
                for (uint32_t v = 0; v < 4; ++v) {
                    float xyz[3];
                    const uint32_t at = first + q * 4 + v;
                    std::memcpy(xyz, p + at * 12, 12);
                    // Turns clip space (-1 to 1, y upwards) into texture coordinates (0 to 1, y
                    // downwards). For example x = -0.8 gives u = 0.1, and y = 0.1 gives w = 0.45.
                    const float u = (xyz[0] + 1.0f) * 0.5f, w = (1.0f - xyz[1]) * 0.5f;
                    s.left = std::min(s.left, u);
                    s.right = std::max(s.right, u);
                    s.top = std::min(s.top, w);
                    s.bottom = std::max(s.bottom, w);
                    if (v == 0)
                        std::memcpy(s.colour, c + at * 16, 16);
                }
                out.push_back(s);
            }
        }
        return out;
    }
    // Returns the bytes of the first bound stream with this stride, already moved on by the
    // stream's offset, or null if there is none.
    static const uint8_t* stream(const FrameTrace::Draw& d, uint32_t stride)
    {
        for (const plat::gfx::StreamSnapshot& s : d.record->streams)
            if (s.buffer && s.stride == stride)
                return plat::gfx::testing::bufferBytes(s.buffer) + s.offset;
        return nullptr;
    }
    // The texture the instance's "decal_map" holds, as the parameter keeps it.
    static const void* decalOf(const PShaderInstance* instance)
    {
        // A missing parameter and an empty one both come back as null, so a null result shows a
        // release only where the same material was seen bound before.
        const int32_t index = instance->findParameter("decal_map", 0, nullptr);
        const PShaderParameterValue* value = index >= 0 ? instance->getValues().getValue(index) : nullptr;
        return value ? value->value.texture.texture : nullptr;
    }
    // The parameter's pointer is compared as an untyped address, and a base class can sit at
    // another address than the whole object. The cast to the base has to happen before the type is
    // lost.
    static const void* asParameter(CTexture2* texture) { return static_cast<paReleasable*>(texture); }
    // Fills the history directly, because addImpact scatters its marks and their places could not
    // be predicted. Place and colour differ from mark to mark, so a wrong order would show: the
    // third is {0.32, 0.5, 0.6, 0.25}.
    static void setMarks(CBatState* state, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            state->cherries[i] = CBatWearPoint{0.3f + 0.01f * float(i), 0.5f, 0.5f + 0.05f * float(i), 0.25f};
        state->cherryCount = count;
    }

    std::unique_ptr<tvtest::render::SceneKit> kit;
    std::unique_ptr<tvtest::render::HeadlessBackEnd> gpu;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<FrameTrace> trace;
    // Made with the fixture rather than in SetUp, and without textures, so marks and slots can be
    // used before initialise.
    std::unique_ptr<CBatVisualDegradation> wear = std::make_unique<CBatVisualDegradation>();
    PShaderGroup* batGroup = nullptr;
    PShaderGroup* plainGroup = nullptr;
};

TEST_F(BatWear, HistoryKeepsTheTenNewestMarksInTheMiddleBand)
{
    CBatState state;
    wear->setHistory(&state);
    // The impact's number doubles as its colour value, so the history shows which impacts
    // survived: 0 is dropped and 1 to 10 end up at indices 0 to 9.
    for (int32_t i = 0; i < 11; ++i)
        wear->addImpact(0, float(i), 1.0f);
    EXPECT_EQ(state.cherryCount, 10);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(state.cherries[i].c, float(i + 1)) << "the oldest went; the rest moved down, in order";
        // A stamp reaches 0.2 to each side of its mark, so centres from 0.24 to 0.76 keep it
        // between 0.04 and 0.96 across, inside the target.
        EXPECT_GE(state.cherries[i].x, 0.24f);
        EXPECT_LT(state.cherries[i].x, 0.7601f);
        EXPECT_GE(state.cherries[i].y, 0.24f);
        EXPECT_LT(state.cherries[i].y, 0.7601f);
    }
    // The limit of ten applies to the history only. The slot's queue holds all eleven, including
    // the one the history has already dropped.
    EXPECT_EQ(wear->slot(0).pendingMarks.getCount(), 11) << "every impact waits to be stamped";
    EXPECT_NE(state.cherries[8].x, state.cherries[9].x) << "marks fall at different places";

    // Without a history an impact only waits; setHistory alone queues nothing.
    CBatVisualDegradation other;
    other.addImpact(1, 1.0f, 1.0f);
    EXPECT_EQ(other.slot(1).pendingMarks.getCount(), 1);
    // The ten marks of this history reach a slot's queue only when the slot is acquired, as
    // ClearAndStamp shows.
    other.setHistory(&state);
    EXPECT_EQ(other.slot(0).pendingMarks.getCount(), 0);
    EXPECT_FALSE(other.slot(0).dirty);
    other.addImpact(5, 1.0f, 1.0f); // no such slot: nothing
    EXPECT_EQ(state.cherryCount, 10);
}

TEST_F(BatWear, ClearAndStamp)
{
    wear->initialise(textures.get());
    // With red at 0 and the others at 1, a stamp's colour comes out as (0, c, c), which shows that
    // the bat colour is multiplied by the mark's own value.
    wear->setRGB(0.0f, 1.0f, 1.0f);
    CBatState state;
    setMarks(&state, 3);
    // The history must be set before the slot is acquired, because acquireSlot is what copies its
    // marks into the queue.
    wear->setHistory(&state);
    ASSERT_EQ(wear->acquireSlot(), 0);
    EXPECT_EQ(wear->slot(0).pendingMarks.getCount(), 3);
    EXPECT_TRUE(wear->slot(0).clearPending);

    CTexture2* marks = wear->slot(0).markTexture;
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks->getWidth(), 64);
    EXPECT_EQ(marks->getHeight(), 256);
    // The trace reports targets by name, so the texture has to be named before the frame that
    // draws into it.
    trace->name(marks, "bat0");
    frame();

    ASSERT_EQ(trace->clears().size(), 1u);
    const FrameTrace::Clear clear = trace->clears()[0];
    EXPECT_EQ(clear.colour, 0x0000FFFFu) << "the bat colour with alpha 0";
    EXPECT_EQ(clear.colourTargets[0].name, "bat0");
    // This holds even after three stamps, since the device fills the texels on a clear but only
    // records the quads.
    EXPECT_EQ(tvtest::render::texelsOtherThan(marks, 0x0000FFFFu), 0) << "the target holds the clear colour";

    const std::vector<Stamp> drawn = stamps();
    // The count is asserted because the loop pairs each stamp with the mark of the same index.
    // Stamps are expected in history order, oldest first, so newer marks lie on top.
    ASSERT_EQ(drawn.size(), 3u);
    for (size_t i = 0; i < drawn.size(); ++i) {
        const CBatWearPoint& m = state.cherries[i];
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(drawn[i].colour[0], 0.0f);
        EXPECT_FLOAT_EQ(drawn[i].colour[1], m.c);
        EXPECT_FLOAT_EQ(drawn[i].colour[2], m.c);
        EXPECT_FLOAT_EQ(drawn[i].colour[3], m.a);
        // A stamp spans 0.4 of the width and 0.1 of the height. On a 64 x 256 target both come to
        // 25.6 texels, so it is square there.
        EXPECT_NEAR(drawn[i].left, m.x - 0.2f, 1e-5f);
        EXPECT_NEAR(drawn[i].right, m.x + 0.2f, 1e-5f);
        EXPECT_NEAR(drawn[i].top, m.y - 0.05f, 1e-5f);
        EXPECT_NEAR(drawn[i].bottom, m.y + 0.05f, 1e-5f);
    }
    // This looks at every recorded draw, not only the stamps, so nothing in the frame may go to
    // another target or viewport.
    for (const FrameTrace::Draw& d : trace->draws()) {
        EXPECT_EQ(d.colour[0].name, "bat0");
        EXPECT_EQ(d.viewport.width, 64u);
        EXPECT_EQ(d.viewport.height, 256u);
        EXPECT_EQ(d.state(plat::gfx::RenderState::AlphaBlendEnable), 1u) << "stamps are alpha blended";
    }
    // Stamping empties the queue and lowers the flag, which keeps the next frame from drawing the
    // same marks again. The history keeps its three marks.
    EXPECT_FALSE(wear->slot(0).dirty);
    EXPECT_EQ(wear->slot(0).pendingMarks.getCount(), 0);

    // Marks build up: a new impact is stamped over the old ones, no clear.
    wear->addImpact(0, 1.0f, 1.0f);
    frame();
    // The first frame used up the clear request. A second clear would wipe the three stamps
    // already in the target, as they are no longer queued.
    EXPECT_TRUE(trace->clears().empty());
    EXPECT_EQ(stamps().size(), 1u);
    // Nothing waiting, nothing drawn.
    frame();
    EXPECT_TRUE(trace->draws().empty());
    EXPECT_TRUE(trace->clears().empty());
}

TEST_F(BatWear, StampingPutsBackTheTargetsItFound)
{
    wear->initialise(textures.get());
    CTextureParams params("scene");
    params.width = 32;
    params.height = 32;
    params.isRenderTarget = true;
    CTexture2* scene = textures->create(params);
    PRenderInterface* ri = gpu->renderInterface();
    ASSERT_EQ(ri->setRenderTarget(0, scene, 0, 0), kPOk);
    wear->acquireSlot();
    // There has to be work waiting, because an idle frame draws nothing and would prove nothing
    // about the targets.
    wear->addImpact(0, 1.0f, 1.0f);
    frame();
    PBoundTarget bound{};
    ASSERT_EQ(ri->getRenderTarget(0, &bound), kPOk);
    EXPECT_EQ(bound.texture, scene);
    // The target is unbound before its texture is unloaded, so the interface is not left pointing
    // at it.
    ri->resetRenderTargets();
    scene->unload();
}

TEST_F(BatWear, MarksWaitForATarget)
{
    // A slot can be acquired before initialise. It has no texture yet, but it already carries a
    // request for a clear.
    wear->acquireSlot();
    wear->addImpact(0, 1.0f, 0.5f);
    frame();
    EXPECT_TRUE(trace->draws().empty());
    EXPECT_EQ(wear->slot(0).pendingMarks.getCount(), 1) << "no target yet: the mark waits";
    wear->initialise(textures.get());
    frame();
    EXPECT_EQ(stamps().size(), 1u);
    // The frame without a target left the request standing, so the new texture is cleared in the
    // same frame that stamps the waiting mark.
    EXPECT_EQ(trace->clears().size(), 1u) << "the clear the slot asked for comes first";
}

TEST_F(BatWear, SlotsAndMaterials)
{
    wear->initialise(textures.get());
    PShaderInstance* first = kit->material(batGroup);
    PShaderInstance* second = kit->material(batGroup);
    PShaderInstance* noDecal = kit->material(plainGroup);

    ASSERT_EQ(wear->acquireSlot(), 0);
    wear->bindMaterial(0, noDecal);
    EXPECT_EQ(wear->slot(0).material, nullptr) << "a material without a decal map is not bound";
    wear->bindMaterial(0, first);
    EXPECT_EQ(wear->slot(0).material, first);
    // Binding writes the slot's mark texture into the material's "decal_map", which is how the
    // marks get onto the bat.
    EXPECT_EQ(decalOf(first), asParameter(wear->slot(0).markTexture));
    ASSERT_EQ(wear->acquireSlot(), 1);
    wear->bindMaterial(1, second);
    EXPECT_EQ(decalOf(second), asParameter(wear->slot(1).markTexture));

    // A third bat shares slot 0, which stays as it was.
    wear->addImpact(0, 1.0f, 1.0f);
    // This update uses up the first mark and the clear request. The mark added next is then the
    // only thing pending, so a reset by the third acquireSlot would show as a changed count or a
    // new clear.
    wear->updateMarks(gpu->renderInterface());
    wear->addImpact(0, 1.0f, 1.0f);
    EXPECT_EQ(wear->acquireSlot(), 0);
    EXPECT_EQ(wear->slot(0).pendingMarks.getCount(), 1);
    EXPECT_FALSE(wear->slot(0).clearPending);
    EXPECT_EQ(wear->slot(0).material, first);

    // The caller has to name the instance it gives up. A late release from a bat that no longer
    // owns the slot must not unbind the current one.
    wear->releaseMaterial(0, second);
    EXPECT_EQ(wear->slot(0).material, first) << "another instance leaves the slot bound";
    EXPECT_EQ(decalOf(first), asParameter(wear->slot(0).markTexture));
    wear->releaseMaterial(0, first);
    EXPECT_EQ(wear->slot(0).material, nullptr);
    // Releasing also empties the material's parameter, so the material stops referring to the mark
    // texture.
    EXPECT_EQ(decalOf(first), nullptr);
    wear->releaseSlot(1);
    EXPECT_EQ(wear->slot(1).material, nullptr);
    EXPECT_EQ(decalOf(second), nullptr);
    // Slot 1 was freed through releaseSlot and slot 0 by giving up its material. Both are free
    // here, and the lower one is taken.
    EXPECT_EQ(wear->acquireSlot(), 0) << "freed slots are taken again, lowest first";
}

TEST_F(BatWear, DisposeGivesTheTexturesBack)
{
    wear->initialise(textures.get());
    // No slot was acquired, so initialise alone must have made the second slot's texture as well.
    CTexture2* marks = wear->slot(1).markTexture;
    ASSERT_NE(marks, nullptr);
    const int32_t held = marks->getRefCount();
    wear->initialise(textures.get());
    EXPECT_EQ(marks->getRefCount(), held) << "initialising again makes nothing new";
    wear->dispose();
    // From here on only the slot is examined. The marks pointer may be dangling once dispose has
    // given the reference back.
    EXPECT_EQ(wear->slot(1).markTexture, nullptr);
    EXPECT_EQ(wear->impactTexture(), nullptr);
    wear->acquireSlot();
    wear->addImpact(0, 1.0f, 1.0f);
    // After dispose the slots still accept marks, but without targets the update has nowhere to
    // draw them.
    frame();
    EXPECT_TRUE(trace->draws().empty());
}

TEST(BatWearScript, ConstructsInitialisesAndHangsOnTheRenderer)
{
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    {
        tvtest::render::HeadlessBackEnd gpu;
        paTextureManager textures(nullptr, nullptr, nullptr, nullptr, gpu.device());
        // The Lua state is declared last and so destroyed first. Closing it collects the script's
        // objects while the texture manager and the device they use still exist.
        tvtest::LuaState L(luaRegisterCBatVisualDegradation, luaRunAllClassRegistrations);
        luaPushObjectPointer(L, &g_CTextureManagerClassInfo, &textures);
        lua_setglobal(L, "textures");
        // An empty result means the script ran without error. It leaves its objects in the globals
        // "held" and "wear", where the C++ side looks them up and where they are kept from being
        // collected.
        EXPECT_EQ(tvtest::runLua(L, R"lua(
            local w = native.CBatVisualDegradation()
            w:initialise(textures)
            w:setRGB(0.5, 0.25, 1)
            local r = native.CRenderer()
            assert(r.batVisualDegradation == nil)
            r.batVisualDegradation = w
            assert(r.batVisualDegradation == w)
            held = r
            wear = w
        )lua"),
                  "");
        auto* wear = tvtest::globalObject<CBatVisualDegradation>(L, "wear");
        ASSERT_NE(wear, nullptr);
        EXPECT_EQ(wear->red, 0.5f);
        EXPECT_EQ(wear->green, 0.25f);
        EXPECT_EQ(wear->blue, 1.0f);
        ASSERT_NE(wear->slot(0).markTexture, nullptr);
        auto* renderer = tvtest::globalObject<CRenderer>(L, "held");
        ASSERT_NE(renderer, nullptr);
        // The renderer holds the object through its IBatWearFrame base, so both sides are compared
        // as that type.
        EXPECT_EQ(renderer->batVisualDegradation.get(), static_cast<IBatWearFrame*>(wear));
        // With the script's reference gone, only the renderer keeps the wear object until
        // held:dispose(). Lua runs finalisers in one collection and frees the memory in a later
        // one, hence two calls. Neither C++ pointer is used from here on.
        EXPECT_EQ(tvtest::runLua(L, "wear = nil collectgarbage() collectgarbage() held:dispose() wear = nil"), "");
        EXPECT_EQ(tvtest::runLua(L, "held = nil collectgarbage() collectgarbage()"), "");

        struct Case {
            const char* script;
            const char* message;
        };
        const Case cases[] = {
            {"native.CBatVisualDegradation():initialise(native.CBatVisualDegradation())", "CTextureManager"},
            {"native.CBatVisualDegradation():setRGB(1, 'red', 0)", "number"},
            {"native.CRenderer().batVisualDegradation = native.CRenderer()", "CBatVisualDegradation"},
        };
        // A wrong argument must raise a Lua error that names the type expected, and runLua hands
        // that text back.
        for (const Case& c : cases) {
            const std::string error = tvtest::runLua(L, c.script);
            EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
        }
        EXPECT_EQ(tvtest::runLua(L, "local w = native.CBatVisualDegradation() w:initialise(textures) w:dispose()"),
                  "");
    }
    // The library is shut down only after the inner block has destroyed the Lua state, the
    // textures and the device.
    PSceneLibrary::shutdown();
}

} // namespace
