#pragma once
// The post-processing library over the recording render interface: a
// shader database file with a group for every pass (each declaring every
// parameter the passes write, or a given subset), a headless device with a
// render-target pool of the sizes the passes take at 1280 x 720, and the
// library made through a CPostProcessing handle once its shaders loaded.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "platform/gfx/device.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/render/post_shaders.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

class PostTest : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        delete manager;
        notifier = new paAssetNotifier("post");
        manager = new paAssetManager("Game", &renderer, nullptr, nullptr, nullptr, notifier, nullptr);
        resetDepthTextureProbe();
        system.setFormatSupported(plat::gfx::Format::FourccIntz, readableDepth());
        device = plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{nullptr, 64, 64, plat::gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        textures = new paTextureManager(&blobs, nullptr, nullptr, nullptr, device);
        pool = new CRendertargetPool(textures, nullptr, 1280, 720);
        m_globals = PDatabase::create("post_globals", nullptr);
        createShaderGlobals(PDatabase::find(m_globals));
    }
    void TearDown() override
    {
        while (!handles.empty())
            dropHandle();
        destroyShaderGlobals();
        PDatabase::destroy(m_globals);
        resetRenderTargetScalar();
        delete pool;
        delete textures;
        device->release();
        resetDepthTextureProbe();
        if (manager)
            manager->unloadAll(true);
        delete manager;
        manager = nullptr;
        delete notifier;
        SceneAssetTest::TearDown();
    }
    virtual bool readableDepth() const { return true; }

    // The targets the passes take at 1280 x 720, made.
    void buildPool(int32_t each = 2)
    {
        const paRenderTargetEntry entries[] = {
            {1280, 720, 0, kTexDepth24, each}, {640, 360, 0, kTexDepth24, each},
            {320, 180, 0, kTexDepth24, each},
            {1280, 720, 0, kTexA8R8G8B8, each}, {640, 360, 0, kTexA8R8G8B8, each},
            {320, 180, 0, kTexA8R8G8B8, each},  {160, 90, 0, kTexA8R8G8B8, each},
            {80, 45, 0, kTexA8R8G8B8, each},    {40, 30, 0, kTexA8R8G8B8, each},
            {40, 30, 0, kTexFloat32, each},     {64, 32, 1, kTexFloat16, each},
            {64, 32, 0, kTexA8R8G8B8, each},    {1280, 720, 0, kTexFloat16, each},
        };
        for (const paRenderTargetEntry& e : entries)
            pool->addTargets(e);
        pool->createTargets();
    }
    // The shader database file, then a handle whose library has loaded it.
    paPostProcessing* makeLibrary(const std::string& xml = posttest::shaderDatabaseXml(), int32_t width = 1280,
                                  int32_t height = 720)
    {
        writeFile("shaders/kupostprocessing.shader.pc.zada", xml);
        CPostProcessing* handle = new CPostProcessing(&renderer, manager, notifier, nullptr, pool, width, height);
        handles.push_back(handle);
        paPostProcessing* library = handle->library();
        if (library && library->shaderDatabase())
            manager->waitForAsset(library->shaderDatabase(), nullptr, nullptr);
        return library;
    }
    void dropHandle()
    {
        handles.back()->dispose();
        delete handles.back();
        handles.pop_back();
    }
public:
    // A pass's vector parameter as it stands.
    static std::vector<float> vec4(const paPostProcessing* library, int32_t passId, const char* name)
    {
        PShaderInstance* shader = library->pass(passId).shader;
        const int32_t index = shader ? shader->findParameter(name, 0, nullptr) : -1;
        const PShaderParameterValue* value = index >= 0 ? shader->getParameterValue(index) : nullptr;
        if (!value)
            return {};
        return std::vector<float>(value->value.vector, value->value.vector + 4);
    }
    static const void* texture(const paPostProcessing* library, int32_t passId, const char* name)
    {
        PShaderInstance* shader = library->pass(passId).shader;
        const int32_t index = shader ? shader->findParameter(name, 0, nullptr) : -1;
        const PShaderParameterValue* value = index >= 0 ? shader->getValues().getValue(index) : nullptr;
        return value ? value->value.texture.texture : nullptr;
    }
protected:
    // Free targets of a bucket.
    int32_t freeIn(int32_t width, int32_t height, int32_t format, bool mip = false) const
    {
        const CRendertargetPool::Bucket* b = pool->findBucket(width, height, format, mip);
        return b ? b->count - b->inUse : -1;
    }

    plat::gfx::System system;
    plat::gfx::Device* device = nullptr;
    tvtest::FakeBlobSource blobs;
    paTextureManager* textures = nullptr;
    CRendertargetPool* pool = nullptr;
    paAssetNotifier* notifier = nullptr;
    std::vector<CPostProcessing*> handles;

private:
    uint32_t m_globals = 0;
};

#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/pool_balance.h"
#include "tests/support/render/scene_kit.h"

#include <memory>

// The library drawing through the Direct3D 9 back end over the headless
// device, its shader database the contract table's post-processing groups
// (made by SceneKit, so the declaration compiler gives their constant
// tables), the display's pool at 1280 x 720 and a frame trace running.
class PostGpuTest : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        delete manager;
        gpu = std::make_unique<tvtest::render::HeadlessBackEnd>();
        notifier = new paAssetNotifier("post");
        manager = new paAssetManager("Game", gpu->renderInterface(), nullptr, nullptr, nullptr, notifier, nullptr);
        textures = new paTextureManager(&blobs, nullptr, nullptr, nullptr, gpu->device());
        // The passes take A8R8G8B8 targets of the display's sizes.
        pool = tvtest::render::displayPool(textures, 1280, 720, kTexA8R8G8B8);
        m_globals = PDatabase::create("post_globals", nullptr);
        createShaderGlobals(PDatabase::find(m_globals));
        // A ready database asset under the key the library asks for.
        auto* shaders = new CDatabase(CDatabase::kLoadBind);
        shaders->adoptDatabase(PDatabase::create("shaders/kupostprocessing.shader.pc.zada", nullptr));
        manager->addReadyAsset("shaders/kupostprocessing.shader.pc.zada#Database", shaders);
        ASSERT_NE(shaders->getDatabase(), nullptr);
        kit = std::make_unique<tvtest::render::SceneKit>(tvtest::render::SceneKit::Adopt{shaders->getHandle()});
        beforeGroups();
        for (const tvtest::render::ContractGroup& g : tvtest::render::shaderContract().groups)
            if (g.database == "kupostprocessing")
                kit->contractGroup(g.name.c_str());
        groupsBuilt();
        handle = new CPostProcessing(gpu->renderInterface(), manager, notifier, nullptr, pool.get(), 1280, 720);
        library = handle->library();
        ASSERT_TRUE(library->isReady());
        library->initializeTargets();
        ASSERT_TRUE(gpu->beginScene());
        trace = std::make_unique<tvtest::render::FrameTrace>(gpu->renderInterface(), gpu->device());
    }
    // Around the shader groups' making, before the library: a shader's
    // parameters take their kinds when it loads.
    virtual void beforeGroups() {}
    virtual void groupsBuilt() {}
    void TearDown() override
    {
        trace.reset();
        if (gpu)
            gpu->endScene();
        delete handle;
        pool.reset();
        delete textures;
        destroyShaderGlobals();
        PDatabase::destroy(m_globals);
        resetRenderTargetScalar();
        kit.reset();
        if (manager)
            manager->unloadAll(true);
        delete manager;
        manager = nullptr;
        delete notifier;
        gpu.reset();
        SceneAssetTest::TearDown();
    }

    CTexture2* take(int32_t width, int32_t height, int32_t format = kTexA8R8G8B8, bool mip = false)
    {
        return pool->acquire(width, height, format, mip);
    }
    // The draws made with the pass's own shader instance.
    int32_t drawsOf(int32_t passId) const
    {
        int32_t n = 0;
        for (const auto& d : trace->draws())
            n += d.material == library->pass(passId).shader ? 1 : 0;
        return n;
    }
    std::vector<float> vec4(int32_t passId, const char* name) const { return PostTest::vec4(library, passId, name); }
    const void* texture(int32_t passId, const char* name) const { return PostTest::texture(library, passId, name); }

    std::unique_ptr<tvtest::render::HeadlessBackEnd> gpu;
    std::unique_ptr<tvtest::render::FrameTrace> trace;
    std::unique_ptr<tvtest::render::SceneKit> kit;
    std::unique_ptr<CRendertargetPool> pool;
    tvtest::FakeBlobSource blobs;
    paTextureManager* textures = nullptr;
    paAssetNotifier* notifier = nullptr;
    CPostProcessing* handle = nullptr;
    paPostProcessing* library = nullptr;

private:
    uint32_t m_globals = 0;
};
