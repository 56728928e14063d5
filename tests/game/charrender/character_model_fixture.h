#pragma once
// Character model fixtures: component files written by the charpack writer
// (a static format of position and normal, a skinned one adding joint
// indices and weights), their index and vertex data, and a scene with the
// character shader set whose databases are written in the scratch folder,
// over a render interface that records every lock and draw.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/sceneasset/characters/paCharacterShaderSet.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/paSkinnedRenderInstance.h"
#include "engine/core/malloc/paMemory.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/charrender/model/CCharacterModel.h"
#include "platform/gfx/device.h"
#include "tests/engine/scene/scene_memory_stream.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/recording_render_interface.h"
#include "tests/support/render/scene_kit.h"
#include "tools/charpack/modelcomponent_writer.h"
#include "tools/charpack/paRigWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace tvtest {

// Position float3 + Normal float3: 24 bytes.
inline std::vector<charpack::ComponentAttribute> staticFormat() { return {{"Position", 0}, {"Normal", 0}}; }
// Position float3, SkinIndices half4, SkinWeights float4, TexCoord float2: 44 bytes.
inline std::vector<charpack::ComponentAttribute> skinnedFormat()
{
    return {{"Position", 0}, {"SkinIndices", 3}, {"SkinWeights", 2}, {"TexCoord", 1}};
}

inline charpack::ComponentMaterial material(const std::string& className, const std::string& pass)
{
    charpack::ComponentMaterial m;
    m.name = className + "_" + pass;
    m.className = className;
    m.passName = pass;
    return m;
}

// A component's three pieces: description, indices and vertices.
struct ComponentFiles {
    std::vector<uint8_t> description;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> vertices;
};

// `submeshes` submeshes of 6 indices each over 8 vertices of the format,
// each with extraIndexCount shadow indices past its own, material s (or
// none when the component has no materials).
inline ComponentFiles makeComponent(int32_t submeshes, std::vector<charpack::ComponentMaterial> materials,
                                    int32_t extraIndexCount = -1, bool skinned = false,
                                    std::vector<std::string> joints = {})
{
    charpack::ModelComponent component;
    component.formats = {skinned ? skinnedFormat() : staticFormat()};
    const int32_t stride = skinned ? 44 : 24;
    int32_t next = 0;
    ComponentFiles files;
    for (int32_t s = 0; s < submeshes; ++s) {
        charpack::ComponentSubmesh submesh;
        submesh.firstIndex = next;
        submesh.indexCount = 6;
        submesh.extraIndexCount = extraIndexCount;
        submesh.material = s;
        submesh.format = 0;
        for (int32_t j = 0; skinned && j < int32_t(joints.size()); ++j)
            submesh.remap.push_back(j);
        const int32_t total = 6 + (extraIndexCount > 0 ? extraIndexCount : 0);
        for (int32_t i = 0; i < total; ++i)
            files.indices.push_back(uint16_t((i * 3 + s) % 8));
        next += total;
        component.submeshes.push_back(submesh);
    }
    for (const std::string& name : joints) {
        charpack::ComponentJoint joint{name, {}};
        for (int32_t i = 0; i < 4; ++i)
            joint.bind[i * 5] = 1.0f;
        component.joints.push_back(joint);
    }
    component.materials = std::move(materials);
    files.description = charpack::writeModelComponent(component);
    files.vertices.assign(size_t(8 * stride), 0x5A);
    return files;
}

// Records what a build tells its listener.
class RecordingModelListener : public ICharacterModelListener {
public:
    void onInstanceCreated(int32_t component, PRenderInstance* instance, PShaderInstance*) override
    {
        created.push_back({component, instance});
    }
    void onInstanceDestroyed(int32_t component, PRenderInstance* instance, PShaderInstance*) override
    {
        destroyed.push_back({component, instance});
    }
    std::vector<std::pair<int32_t, PRenderInstance*>> created;
    std::vector<std::pair<int32_t, PRenderInstance*>> destroyed;
};

// The character shader databases a model's builds pick from, each with the
// groups the tests' materials reach (with programs, so that the Direct3D 9
// back end draws them), saved by the scene library's writer into "shaders/"
// of the working folder.
inline void writeCharacterShaderDatabases()
{
    const std::map<std::string, std::vector<std::string>> groups = {
        {"character_debug_skinned", {"character_debug_skinned_skinned"}},
        {"character_debug_static", {"character_debug_static_static"}},
        {"character_shadow_skinned", {"character_shadow_skinned_skinned", "character_shadow_skinned_skinnedstencil"}},
        {"character_shadow_static", {"character_shadow_static_static", "character_shadow_static_staticstencil"}},
        {"character_game_static",
         {"character_game_static_opaque", "character_game_static_transparent", "character_game_static_transparentopaque"}},
        {"character_game_skinned",
         {"character_game_skinned_opaque", "character_game_skinned_transparent",
          "character_game_skinned_transparentopaque"}},
    };
    std::filesystem::create_directories("shaders");
    for (const auto& [database, names] : groups) {
        render::SceneKit kit(("fixture_" + database).c_str());
        for (const std::string& name : names) {
            render::GroupDesc desc;
            desc.name = name;
            desc.parameters = {{"col_map", "texture"}, {"d_highlightJoint", "float"}};
            ASSERT_NE(kit.group(desc), nullptr) << name;
        }
        SceneMemoryStream out;
        PXmlFile file(&out, kit.database());
        ASSERT_EQ(kit.database()->save(file), kPOk) << database;
        out.close();
        const std::vector<uint8_t> bytes = out.written();
        std::ofstream("shaders/" + database + ".shader.pc.zada", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

// A scene library, a scratch working folder with the shader databases, an
// asset manager over the recording render interface (the first render
// interface, so models lock through it) and a fake blob source holding a
// four-joint rig, a texture manager over a headless device, and the shader
// set.
class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        registerSkinnedRenderInstanceClass();
        m_previous = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() /
                   ("tv_charmodel_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
        writeCharacterShaderDatabases();
        renderer.lockBytes = 1 << 20;
        blobs.add("rigs/batter.rig", {writeRig({rigJoint("Hips", -1, 0, 1, 0), rigJoint("Spine", 0, 0, 0.5f, 0),
                                                rigJoint("Head", 1, 0, 0.3f, 0), rigJoint("Hand_R", 1, 0.4f, 0, 0)}),
                                      {},
                                      0});
        assets = new paAssetManager("Game", &renderer, nullptr, nullptr, &blobs, &notifier, nullptr);
        device = plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{nullptr, 64, 64, plat::gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        textures = new paTextureManager(&blobs, nullptr, nullptr, nullptr, device);
        shaders = new paCharacterShaderSet(&settings, assets, textures, nullptr, nullptr);
        rigs = PDatabase::create("rigs", nullptr);
    }
    void TearDown() override
    {
        // The tests' listeners are gone by now.
        for (CCharacterModel* model : models) {
            model->clearListeners();
            delete model;
        }
        skeleton.dispose();
        delete shaders;
        delete textures;
        device->release();
        assets->unloadAll(true);
        delete assets;
        CDatabase::setBindClock(nullptr);
        PDatabase::destroy(rigs);
        PSceneLibrary::shutdown();
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    CCharacterModel* makeModel(std::vector<paComponentBudget> budgets)
    {
        CCharacterModel* model = CCharacterModel::create(budgets.data(), int32_t(budgets.size()));
        if (model)
            models.push_back(model);
        return model;
    }
    void loadSkeleton()
    {
        ASSERT_TRUE(skeleton.load(assets, PDatabase::find(rigs), "batter"));
        assets->waitForAll(nullptr, nullptr);
        ASSERT_TRUE(skeleton.isLoaded());
    }
    // What the character manager does for one component: its description
    // into the main region, its vertices through the lock, then the build.
    bool load(CCharacterModel* model, int32_t k, const ComponentFiles& files, int32_t shadowFlags = 0,
              ICharacterModelListener* listener = nullptr)
    {
        const bool wasLocked = model->isLocked();
        EXPECT_TRUE(model->lockVertexData());
        const CCharacterModel::Storage storage = model->getComponentStorage(k);
        memcpy(storage.main, files.description.data(), std::min<size_t>(files.description.size(), size_t(storage.mainSize)));
        memcpy(storage.vertex, files.vertices.data(), std::min<size_t>(files.vertices.size(), size_t(storage.vertexSize)));
        auto* indices = static_cast<uint16_t*>(paAlloc(int32_t(files.indices.size() * 2) + 2));
        memcpy(indices, files.indices.data(), files.indices.size() * 2);
        const bool built = model->buildComponent(k, shaders, nullptr, nullptr, listener, shadowFlags, textures, indices,
                                                 int32_t(files.indices.size()), int32_t(files.description.size()),
                                                 int32_t(files.vertices.size()));
        if (!wasLocked)
            model->unlockVertexData();
        return built;
    }
    // Render instances under a node.
    static int32_t instanceCount(const PVisibleRenderNode* node)
    {
        int32_t n = 0;
        for (const PRenderInstance* at = node->firstRenderInstance(); at; at = at->getNextInNode())
            ++n;
        return n;
    }
    static const char* groupOf(const PRenderInstance* instance)
    {
        const PShaderInstance* shader = instance->getShaderInstance();
        const PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
        return group ? group->getId() : "(none)";
    }
    // Every component's instances, main then shadow node, as group names.
    static std::vector<std::string> groupsOf(const CCharacterModel* model, int32_t component)
    {
        std::vector<std::string> names;
        for (int32_t r = 0; r < model->recordCount(); ++r)
            if (model->recordComponent(r) == component)
                for (bool shadow : {false, true})
                    for (const PRenderInstance* at = model->recordNode(r, shadow)->firstRenderInstance(); at;
                         at = at->getNextInNode())
                        names.push_back(std::string(shadow ? "shadow:" : "main:") + groupOf(at));
        std::sort(names.begin(), names.end()); // a node's list order is the library's
        return names;
    }

    RecordingRenderInterface renderer;
    FakeBlobSource blobs;
    paAssetNotifier notifier{"AssetNotifier"};
    paAssetManager* assets = nullptr;
    plat::gfx::System system;
    plat::gfx::Device* device = nullptr;
    paTextureManager* textures = nullptr;
    CGraphicsSettings settings{true};
    paCharacterShaderSet* shaders = nullptr;
    uint32_t rigs = 0;
    CCharacterSkeleton skeleton;
    std::vector<CCharacterModel*> models;

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_folder;
};

} // namespace tvtest
