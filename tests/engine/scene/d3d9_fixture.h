#pragma once
// The Direct3D 9 back end over the headless device in strict mode: any
// rule the back end breaks fails the test. The interface provides stand-in
// device shaders for its built-in textured program and takes the passes'
// vertex layouts from the test.
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "platform/gfx/device.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "platform/sys/registry.h"
#include "platform/win/win_testing.h"
#include "platform/win/window.h"
#include "tests/engine/scene/drawables_fixture.h"
#include "tests/support/gfx_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace d3dtest {

class TestD3DRenderInterface : public PD3DRenderInterface {
public:
    ~TestD3DRenderInterface() override
    {
        // Both shaders are created together, so m_vs answers for the pair. The bindings are
        // cleared and flushed before the releases, so that neither the pending state nor the
        // device still refers to a shader that is going.
        if (m_vs) {
            binding().vertexShader = nullptr;
            binding().pixelShader = nullptr;
            flushBindings();
            m_vs->release();
            m_ps->release();
        }
    }
    // Pass layouts by render instance (the key is only compared).
    std::map<const void*, std::vector<std::vector<PD3DElementSource>>> layouts;
    // Makes the stand-in shaders the pending ones.
    bool bindShaders()
    {
        // Created on the first call and kept until destruction; later calls only make the same
        // pair pending again.
        if (!m_vs) {
            const std::vector<uint8_t> vs = plat::gfx::testing::emptyShaderBlob(true);
            const std::vector<uint8_t> ps = plat::gfx::testing::emptyShaderBlob(false);
            device()->createVertexShader(vs.data(), uint32_t(vs.size()), &m_vs);
            device()->createPixelShader(ps.data(), uint32_t(ps.size()), &m_ps);
        }
        binding().vertexShader = m_vs;
        binding().pixelShader = m_ps;
        return true;
    }

protected:
    bool bindBuiltinTexturedShader() override { return bindShaders(); }
    int32_t describePasses(PRenderInstance* instance, PD3DElementSource (*passes)[64], uint32_t* counts,
                           uint32_t max) override
    {
        // An instance without an entry gets the base class's own description.
        auto found = layouts.find(instance);
        if (found == layouts.end())
            return PD3DRenderInterface::describePasses(instance, passes, counts, max);
        const auto& list = found->second;
        // Fills at most max passes but returns the full list size: three layouts with max 2 fill
        // two rows and return 3. A layout may hold up to 64 elements, the width of a row.
        for (uint32_t p = 0; p < list.size() && p < max; ++p) {
            counts[p] = uint32_t(list[p].size());
            for (uint32_t k = 0; k < counts[p]; ++k)
                passes[p][k] = list[p][k];
        }
        return int32_t(list.size());
    }

private:
    plat::gfx::Shader* m_vs = nullptr;
    plat::gfx::Shader* m_ps = nullptr;
};

class D3DTest : public DrawablesTest {
protected:
    static intptr_t windowProc(plat::win::Window* w, plat::win::MessageKind k, uintptr_t wp, intptr_t lp)
    {
        return plat::win::defWindowProc(w, k, wp, lp);
    }

    void SetUp() override
    {
        DrawablesTest::SetUp();
        start(false);
    }
    // Overwrites window and device without releasing them, so a second start needs a stop() before
    // it. The registry value is written before the device and renderer exist, so it is in place
    // while they are set up.
    void start(bool debugRuntime)
    {
        plat::sys::registry::clear();
        if (debugRuntime)
            plat::sys::registry::setValue("SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime", 1);
        window = plat::win::createWindow(plat::win::WindowDesc{"d3d", 0, 0, 1280, 1024}, windowProc);
        ASSERT_NE(window, nullptr);
        device = plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{window, 0, 0, plat::gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        // Set before the renderer is made, so a rule broken during initialise() also fails the
        // test.
        device->tracker().setHandler(tvtest::failOnDeviceRule, nullptr);
        renderer = std::make_unique<TestD3DRenderInterface>();
        record = PD3DDeviceRecord{window, device, 0};
        ASSERT_EQ(renderer->initialise(&record), kPOk);
    }
    void stop()
    {
        // The renderer must still be alive to give back the declaration, and must be gone before
        // the live objects are counted.
        unbindDraw();
        renderer.reset();
        if (device) {
            EXPECT_EQ(device->tracker().liveObjects().size(), 1u) << "only the back buffer is left";
            device->release();
        }
        // With the pointers nulled, a repeated stop() finds nothing left to release.
        device = nullptr;
        if (window)
            plat::win::destroyWindow(window);
        window = nullptr;
        plat::sys::registry::clear();
    }
    void TearDown() override
    {
        stop();
        DrawablesTest::TearDown();
    }

    plat::gfx::Recorder& recorder() { return device->recorder(); }
    // A draw's bindings, so the strict device accepts it.
    void bindForDraw()
    {
        renderer->bindShaders();
        renderer->binding().vertexDeclaration = quadDeclaration();
    }
    plat::gfx::VertexDeclaration* quadDeclaration()
    {
        if (!m_declaration) {
            const plat::gfx::VertexElement e{0, 0, plat::gfx::DeclType::Float3, 0, plat::gfx::DeclUsage::Position, 0};
            m_declaration = renderer->findVertexDeclaration(1, 0, &e, nullptr, nullptr);
        }
        return m_declaration->declaration;
    }
    void unbindDraw()
    {
        // An assertion in start() can return before the renderer exists, and TearDown still runs
        // after that.
        if (!renderer)
            return;
        // Empty bindings are flushed first, so the declaration is no longer bound when it is
        // released.
        renderer->binding() = PD3DBindingState{};
        renderer->flushBindings();
        if (m_declaration)
            renderer->releaseVertexDeclaration(m_declaration);
        m_declaration = nullptr;
    }

    plat::gfx::System system;
    plat::win::Window* window = nullptr;
    plat::gfx::Device* device = nullptr;
    std::unique_ptr<TestD3DRenderInterface> renderer;
    PD3DDeviceRecord record{};

private:
    // Null until a draw needs it and again after unbindDraw(), so a restarted fixture asks its new
    // renderer for a new one.
    PD3DVertexDeclaration* m_declaration = nullptr;
};

} // namespace d3dtest
