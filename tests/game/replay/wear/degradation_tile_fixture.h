#pragma once
// A pitch wear tile (a 64 x 32 map over x in [-30, 30] and z in [-40, 40],
// the grid 3 x 12) on a strict recording device, with a stamp atlas and a
// clear source, and readers of what a frame drew: the stamp batches, the
// clear-source copies and each quad's colour, atlas cell and centre.
#include "engine/core/math/random/paRand15.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "game/characters/CActorModel.h"
#include "game/replay/wear/CDegradationTile.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/game/replay/replay_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace tvtest::wear {

using tvtest::render::FrameTrace;

// One drawn quad: its first corner's colour, its texture rectangle and
// its centre in map coordinates (0 to 1 across, 0 to 1 down).
struct Quad {
    float colour[4];
    float s0, s1, t0, t1;
    float centreU, centreV;
};

// Joint positions as the character rendering will give them.
struct Joints final : IActorJointSource {
    bool jointWorldPosition(uint8_t which, const CActorModel&, const char* joint, vec3* out) override
    {
        id = which;
        asked = joint;
        *out = position;
        return true;
    }
    vec3 position;
    uint8_t id = 0;
    std::string asked;
};

// Over a fixture Base (a Lua state's, for the tests that drive the tile
// from scripts).
template <class Base>
class TileTestOf : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        gpu = std::make_unique<tvtest::render::HeadlessBackEnd>();
        textures = std::make_unique<paTextureManager>(nullptr, nullptr, nullptr, nullptr, gpu->device());
        stamp = target("stampAtlas", 16);
        clearSource = target("pitchBase", 16);
        tile = std::make_unique<CDegradationTile>(64, 32, textures.get(), nullptr, nullptr);
        tile->grid.random = Random(2026);
        tile->config.footstepDecayScalarMin = 0.1f;
        tile->config.footstepDecayScalarMax = 0.2f;
        tile->config.degradationRatio = vec4(0.5f, 0.25f, 0.0f, 1.0f);
        ASSERT_TRUE(tile->setFieldBoundary(30.0f, 40.0f, 3.0f, 12.0f));
        tile->setStampTexture(stamp);
        ASSERT_TRUE(gpu->beginScene());
        trace = std::make_unique<FrameTrace>(gpu->renderInterface(), gpu->device());
        trace->name(tile->getRenderTarget(), "map");
    }
    void TearDown() override
    {
        trace.reset();
        if (gpu)
            gpu->endScene();
        // Scripts may still hold the tile's pointer (and its clock's).
        if constexpr (std::is_base_of_v<tvtest::ReplayLuaTest, Base>)
            if (tile)
                luaForgetObjectPointersIn(tile.get(), sizeof(CDegradationTile));
        tile.reset();
        for (CTexture2* t : m_made)
            t->unload();
        textures.reset();
        gpu.reset();
        PSceneLibrary::shutdown();
        Base::TearDown();
    }
    CTexture2* target(const char* name, int32_t side)
    {
        CTextureParams params(name);
        params.width = side;
        params.height = side;
        params.isRenderTarget = true;
        m_made.push_back(textures->create(params));
        return m_made.back();
    }
    CDegradationGrid& grid() { return tile->grid; }
    // One frame of the tile, its trace afresh.
    void frame(CScreenshotService* shots = nullptr)
    {
        trace->restart();
        tile->render(gpu->renderInterface(), shots);
    }
    // The frame's clears of the map's colour (with no depth target bound,
    // a depth clear reaches no surface).
    std::vector<FrameTrace::Clear> colourClears() const
    {
        std::vector<FrameTrace::Clear> out;
        for (const FrameTrace::Clear& c : trace->clears())
            if (c.flags & PRenderInterface::kClearColour)
                out.push_back(c);
        return out;
    }
    std::vector<FrameTrace::Draw> drawsWith(const CTexture2* texture) const
    {
        std::vector<FrameTrace::Draw> out;
        for (const FrameTrace::Draw& d : trace->draws())
            if (d.record->textures[0] == texture->getDeviceTexture())
                out.push_back(d);
        return out;
    }
    std::vector<FrameTrace::Draw> stampBatches() const { return drawsWith(stamp); }
    std::vector<FrameTrace::Draw> clearSourceDraws() const { return drawsWith(clearSource); }
    // The bytes of the draw's stream of that stride (12 xyz, 16 rgba, 8 st).
    static const uint8_t* stream(const FrameTrace::Draw& d, uint32_t stride)
    {
        for (const plat::gfx::StreamSnapshot& s : d.record->streams)
            if (s.buffer && s.stride == stride)
                return plat::gfx::testing::bufferBytes(s.buffer) + s.offset;
        return nullptr;
    }
    static std::vector<Quad> quads(const FrameTrace::Draw& d)
    {
        const uint32_t count = d.record->primitiveCount / 2;
        const uint8_t* p = stream(d, 12);
        const uint8_t* c = stream(d, 16);
        const uint8_t* st = stream(d, 8);
        std::vector<Quad> out;
        if (!p || !c || !st) {
            ADD_FAILURE() << "positions, colours and texture coordinates";
            return out;
        }
        const uint32_t first = d.record->kind == plat::gfx::DrawRecord::Kind::Indexed ? d.record->minIndex : 0;
        for (uint32_t q = 0; q < count; ++q) {
            Quad quad{};
            float x = 0, y = 0, s[4], t[4];
            for (uint32_t v = 0; v < 4; ++v) {
                float xyz[3], uv[2];
                const uint32_t at = first + q * 4 + v;
                std::memcpy(xyz, p + at * 12, 12);
                std::memcpy(uv, st + at * 8, 8);
                x += xyz[0] * 0.25f;
                y += xyz[1] * 0.25f;
                s[v] = uv[0];
                t[v] = uv[1];
                if (v == 0)
                    std::memcpy(quad.colour, c + at * 16, 16);
            }
            quad.s0 = *std::min_element(s, s + 4);
            quad.s1 = *std::max_element(s, s + 4);
            quad.t0 = *std::min_element(t, t + 4);
            quad.t1 = *std::max_element(t, t + 4);
            quad.centreU = (x + 1.0f) * 0.5f;
            quad.centreV = (1.0f - y) * 0.5f;
            out.push_back(quad);
        }
        return out;
    }
    // The red of every stamped quad of the frame, in drawing order (tests
    // give each sprite its own red).
    std::vector<float> stampedReds() const
    {
        std::vector<float> out;
        for (const FrameTrace::Draw& d : stampBatches())
            for (const Quad& q : quads(d))
                out.push_back(q.colour[0]);
        return out;
    }
    uint32_t deviceState(plat::gfx::RenderState s) const { return gpu->device()->getRenderState(s); }

    std::unique_ptr<tvtest::render::HeadlessBackEnd> gpu;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<FrameTrace> trace;
    std::unique_ptr<CDegradationTile> tile;
    CTexture2* stamp = nullptr;
    CTexture2* clearSource = nullptr;

private:
    std::vector<CTexture2*> m_made;
};

using TileTest = TileTestOf<::testing::Test>;
using TileLuaTest = TileTestOf<tvtest::ReplayLuaTest>;

} // namespace tvtest::wear
