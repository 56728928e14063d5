/*
 * Builds a complete scene, texture and script environment for each test and takes it down again
 * afterwards. SetUp works upwards from the scene library to the database, groups and instances,
 * then to the device, the texture manager and the Lua state. Tests write through scene or script
 * calls and read back with own, scalar and textureIn, which see only an instance's own values and
 * not its group's defaults. Textures must be put into the source with addTexture before the
 * manager is asked to load them. A derived fixture calls this SetUp first and this TearDown last.
 */
#pragma once
// The shader-parameter tests' fixture: a started scene library with a
// database of two shader groups ("lit": Tint float4, Gloss float, Diffuse
// texture; "plain": Gloss float, Other float) and four instances, a texture
// manager over the headless device and an in-memory blob source, and a Lua
// state with the shader globals, collections and the swap service bound.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/render/shaders/CTextureSwapService.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/gfx/device.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/texture_files.h"

#include <gtest/gtest.h>

#include <string>

namespace tvtest {

class ShaderParameterScene : public ::testing::Test {
protected:
    // Parameter indexes of the two groups.
    static constexpr int32_t kTint = 0, kGloss = 1, kDiffuse = 2;
    // These follow the order of the makeGroup lists in SetUp and must change with them.
    static constexpr int32_t kPlainGloss = 0, kPlainOther = 1;

    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        db = PDatabase::find(PDatabase::create("materials", nullptr));
        ASSERT_NE(db, nullptr);
        // Each entry is name, kind and data type; the texture is kind 5 with data type 37.
        lit = makeGroup("lit", {{"Tint", 0, 3}, {"Gloss", 0, 0}, {"Diffuse", 5, 37}});
        plain = makeGroup("plain", {{"Gloss", 0, 0}, {"Other", 0, 0}});
        lit0 = makeInstance("lit0", lit);
        lit1 = makeInstance("lit1", lit);
        plain0 = makeInstance("plain0", plain);
        plain1 = makeInstance("plain1", plain);
        // Reset before the device is made and again after it is released, so no probe result
        // passes from one test to another.
        resetDepthTextureProbe();
        device = plat::gfx::createHeadlessDevice(&system,
                                                 plat::gfx::DeviceDesc{nullptr, 64, 64, plat::gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        manager = new paTextureManager(&source, nullptr, nullptr, nullptr, device);
        L = openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec4(scope);
            luaRegisterShaderGlobals(scope);
        });
        ASSERT_EQ(loadLuaChecks(L), "");
        // Copies the two constructors out of the native table so that scripts can write vec3(...)
        // directly.
        ASSERT_EQ(runLua(L, "vec3 = native.vec3 vec4 = native.vec4"), "");
    }
    void TearDown() override
    {
        // Lua closes first, so collections still held by scripts are finalised while the scene and
        // the manager exist. The shader globals go before the database they were created in, and
        // the manager before its device.
        closeLuaState(L);
        destroyShaderGlobals();
        resetRenderTargetScalar();
        PDatabase::destroy(db->getHandle());
        PSceneLibrary::shutdown();
        delete manager;
        device->release();
        resetDepthTextureProbe();
    }

    struct Definition {
        const char* name;
        int32_t type;
        int32_t format;
    };
    // The parameter count is set before the definitions, which are then filled in by index. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    PShaderGroup* makeGroup(const char* id, std::initializer_list<Definition> definitions)
    {
        auto* group = asShaderGroup(db->createAndAdd(&PTypes::SHADERGROUP, id, nullptr));
        EXPECT_NE(group, nullptr);
        EXPECT_EQ(group->setParameterCount(int32_t(definitions.size())), kPOk);
        EXPECT_EQ(group->setPassCount(1), kPOk);
        int32_t i = 0;
        for (const Definition& d : definitions)
            EXPECT_EQ(group->setParameterDefinition(i++, d.name, d.type, d.format), kPOk);
        return group;
    }
    PShaderInstance* makeInstance(const char* id, PShaderGroup* group)
    {
        auto* instance = asShaderInstance(db->createAndAdd(&PTypes::SHADERINSTANCE, id, nullptr));
        EXPECT_NE(instance, nullptr);
        EXPECT_EQ(instance->setShaderGroup(group, plainCloneContext()), kPOk);
        return instance;
    }
    // Null while the instance has no value of its own and the group's default applies.
    static const PShaderParameterValue* own(PShaderInstance* instance, int32_t index)
    {
        return instance->getValues().getValue(index);
    }
    // Returns -1 when there is no own value, so a test should not expect -1 as a written number.
    static float scalar(PShaderInstance* instance, int32_t index)
    {
        const PShaderParameterValue* value = own(instance, index);
        return value ? value->value.scalar : -1.0f;
    }
    // Null can mean no own value, a parameter of another kind or an empty texture; use own to tell
    // these apart.
    static paReleasable* textureIn(PShaderInstance* instance, int32_t index)
    {
        const PShaderParameterValue* value = own(instance, index);
        return value && PShaderParameterTypes::isTexture(value->type) ? value->value.texture.texture : nullptr;
    }
    // A ".texture" asset whose read ends after `polls` reads.
    void addTexture(const std::string& path, int polls = 0)
    {
        // The image is made first because the header record carries its size in bytes.
        const std::vector<uint8_t> image = makeDds(2, 2);
        source.add(path, {makeHeaderRecord(path, uint32_t(image.size())), image, polls});
    }
    void setGlobal(const char* name, const paLuaClassInfo* info, const void* object)
    {
        luaPushObjectPointer(L, info, object);
        lua_setglobal(L, name);
    }

    PDatabase* db = nullptr;
    PShaderGroup* lit = nullptr;
    PShaderGroup* plain = nullptr;
    PShaderInstance* lit0 = nullptr;
    PShaderInstance* lit1 = nullptr;
    PShaderInstance* plain0 = nullptr;
    PShaderInstance* plain1 = nullptr;
    // The device is given its address, so it is a member and lasts until TearDown has released the
    // device.
    plat::gfx::System system;
    plat::gfx::Device* device = nullptr;
    FakeBlobSource source;
    paTextureManager* manager = nullptr;
    lua_State* L = nullptr;
};

} // namespace tvtest
