#pragma once
// The recorded frame of the headless Direct3D 9 device as text: what
// scenedraw --dump prints and the golden frames hold. Each draw lists its
// call, vertex declaration, streams, programs (with their constants), the
// textures on its samplers with those samplers' states as the frame left
// them, and every float register its programs declare, as the draw found
// them.
//
// Used by the scenedraw tool and by tests: engine_sceneasset_tests prints the
// main road script (golden tests/golden/scene/main_road.dump); ctest
// SceneDraw.TexturedQuadGolden compares
// tests/golden/scene/textured_quad.dump.
#include "engine/core/base/paReleasable.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/render/PRenderInterface.h"
#include "platform/gfx/device.h"

#include <cstdint>
#include <string>
#include <vector>

class PDatabase;

namespace scenedump {

// A texture the scene names: a device texture of 4 x 4 texels.
class DrawToolTexture final : public paReleasable, public PTexture {
public:
    explicit DrawToolTexture(std::string name) : m_name(std::move(name)) {}
    void addRef() override { ++m_refs; }
    bool release() override { return --m_refs == 0; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    int m_refs = 1;
};

// The scene's textures, made by name on the device.
class DrawToolTextures final : public PTextureSource {
public:
    explicit DrawToolTextures(plat::gfx::Device* device) : m_device(device) {}
    ~DrawToolTextures() override;
    paReleasable* findTexture(const char* name, uint32_t) override;
    const char* textureName(const paReleasable* texture) override;
    const char* nameOfDeviceTexture(const plat::gfx::Texture* texture) const;
    // Before the device goes.
    void dropDeviceTextures();

private:
    plat::gfx::Device* m_device;
    std::vector<DrawToolTexture*> m_textures;
};

// The frame the device recorded, its programs named from the shader
// programs of the databases (the render interface's id picks their made
// programs).
std::string dumpFrame(plat::gfx::Device* device, const DrawToolTextures& textures,
                      const std::vector<PDatabase*>& databases, uint32_t interfaceId);

} // namespace scenedump
