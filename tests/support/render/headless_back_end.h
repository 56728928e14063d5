#pragma once
// The scene library's Direct3D 9 back end over a strict headless device and
// no window, for stage tests that draw without the engine's renderer:
//
//   tvtest::render::HeadlessBackEnd gpu;          // 1280 x 720 back buffer
//   tvtest::render::FrameTrace trace(gpu.renderInterface(), gpu.device());
//   gpu.beginScene(); ... draw ...; gpu.endScene();
//
// Any device rule the back end breaks fails the test. The scene library
// must be running for the back end's whole life.
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "platform/gfx/device.h"
#include "tests/support/gfx_rules.h"

#include <gtest/gtest.h>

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

private:
    plat::gfx::System m_system;
    plat::gfx::Device* m_device = nullptr;
    std::unique_ptr<PD3DRenderInterface> m_renderInterface;
    PD3DDeviceRecord m_record{};
};

} // namespace tvtest::render
