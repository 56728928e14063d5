#pragma once
// The scene library's Direct3D 9 back end over a strict headless device and
// no window, for stage tests that draw without the engine's renderer:
//
//   tvtest::render::HeadlessBackEnd gpu;          // 1280 x 720 back buffer
//   tvtest::render::FrameTrace trace(gpu.renderInterface(), gpu.device());
//   gpu.beginScene(); ... draw ...; gpu.endScene();
//   gpu.pixelRegisterOf(group, "tint");          // where a draw's constants hold it
//
// Any device rule the back end breaks fails the test. The scene library
// must be running for the back end's whole life.
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "platform/gfx/device.h"
#include "tests/support/gfx_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace tvtest::render {

class HeadlessBackEnd {
public:
    explicit HeadlessBackEnd(uint32_t width = 1280, uint32_t height = 720)
    {
        m_device = plat::gfx::createHeadlessDevice(&m_system,
                                                   plat::gfx::DeviceDesc{nullptr, width, height, plat::gfx::Format::Unknown});
        EXPECT_NE(m_device, nullptr);
        if (!m_device)
            return;
        m_device->tracker().setHandler(failOnDeviceRule, nullptr);
        m_renderInterface = std::make_unique<PD3DRenderInterface>();
        m_record = PD3DDeviceRecord{nullptr, m_device, 0};
        EXPECT_EQ(m_renderInterface->initialise(&m_record), kPOk);
    }
    ~HeadlessBackEnd()
    {
        m_renderInterface.reset();
        if (m_device)
            m_device->release();
    }
    HeadlessBackEnd(const HeadlessBackEnd&) = delete;
    HeadlessBackEnd& operator=(const HeadlessBackEnd&) = delete;

    PD3DRenderInterface* renderInterface() const { return m_renderInterface.get(); }
    plat::gfx::Device* device() const { return m_device; }
    bool beginScene() { return m_renderInterface->beginScene(0); }
    bool endScene() { return m_renderInterface->endScene(); }

    // The first register of the named parameter in the pixel program of the
    // group's first pass, as this back end compiled it (a draw record's
    // pixelConstants hold four floats a register); kNoRegister when the
    // program declares no such parameter or has not been compiled here.
    uint32_t pixelRegisterOf(const PShaderGroup* group, const char* name) const
    {
        const PShaderProgram* pixel = group && group->getPassCount() > 0 ? group->getPass(0).fragmentProgram : nullptr;
        if (!pixel)
            return PD3DProgram::kNoRegister;
        const PShaderProgramCode& block = pixel->getCodeBlock(0);
        auto* program = static_cast<PD3DProgram*>(block.findPlatformProgram(m_renderInterface->getId()));
        for (uint32_t i = 0; program && i < block.parameterCount; ++i)
            if (block.parameters[i].name && std::strcmp(block.parameters[i].name, name) == 0)
                return program->registerOf(i);
        return PD3DProgram::kNoRegister;
    }

private:
    plat::gfx::System m_system;
    plat::gfx::Device* m_device = nullptr;
    std::unique_ptr<PD3DRenderInterface> m_renderInterface;
    PD3DDeviceRecord m_record{};
};

} // namespace tvtest::render
