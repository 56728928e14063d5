#pragma once
// Lens flare: the glare of the sun, the moon and the floodlights, drawn as
// ordinary render instances of the scene with flare shaders. Scripts name
// the shader groups the stage draws and those whose instances need a
// visibility test. At scene load the stage marks the drawn instances with
// its stage-mask bit, gives every flare shader instance its look constants
// and gives each tested instance (at most sixteen) a shader instance of its
// own that reads its block of the occlusion buffer. Each frame it places
// the sun and moon tests along the light directions, refreshes the flare
// brightness from the multipliers, tests the scene depth at each test's
// screen position into the occlusion buffer, and draws its tree.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/CRenderingStep.h"
#include "engine/sceneasset/stages/paStageTree.h"

#include <cstdint>
#include <memory>
#include <vector>

class CCullingStage;
class CMaterialGroups;
class CModel;
class CTexture2;
class PRenderInstance;
class PRenderInterface;
class PShaderInstance;
class paTextureManager;
struct CullingBTree;
class CPizazzStage;
PA_LUA_CLASS(CPizazzStage, g_CPizazzStageClassInfo);

class CPizazzStage final : public CRenderingStep, public IPizazzStageFrame {
public:
    static constexpr int32_t kMaxTests = 16;
    // Flare kinds, and the test kinds of the sun and moon tests.
    static constexpr int32_t kSunFlare = 2, kMoonFlare = 3, kFloodlightFlare = 4;
    static constexpr int32_t kSunTest = 0, kMoonTest = 1, kOtherTest = -1;
    // How far out the sun and moon tests are placed along their directions.
    static constexpr float kSkyDistance = 700.0f;

    // The occlusion buffer holds one testSize-square block per test.
    CPizazzStage(paTextureManager* textures, int32_t testSize, CMaterialGroups* materialGroups);
    ~CPizazzStage() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CPizazzStageClassInfo)

    void addPizazzShaderName(const paString& name) { m_pizazzNames.push_back(name); }
    void addOcclusionTestShaderName(const paString& name) { m_testNames.push_back(name); }
    // A second registration leaves the first culling stage.
    void registerWithCullingStage(CCullingStage* culling);

    void onModelAdded(CModel* model) override;
    // The model's tests and flare instances go, so no frame writes into
    // what left with it.
    void onModelRemoved(CModel* model) override;
    // The occlusion buffer goes back (no clone reads it any more) and the
    // tree leaves the culling stage.
    void releaseResources() override;

    // IPizazzStageFrame: light 0 is the sun, 1 the moon.
    void setLightDirection(int32_t light, const vec4& direction) override;
    void updateFlares() override;
    void runOcclusionTests(CRenderInterface* renderInterface, PCameraNode* camera, IFramePassLibrary* library,
                           CTexture2* depth) override;
    void render(CRenderInterface* renderInterface, PCameraNode* camera, int32_t culled, IFramePassLibrary* library,
                CTexture2* depth) override;

    // render's drawing on the scene library's interface: the tree with the
    // depth texture given to each of its shader instances.
    void draw(PRenderInterface* backEnd, PCameraNode* camera, CTexture2* depth);

    // The brightness of a flare kind (0 to 4; others are ignored).
    void setFlareMultiplier(int32_t kind, float value);
    float flareMultiplier(int32_t kind) const { return kind >= 0 && kind < 5 ? m_multipliers[kind] : 0.0f; }

    int32_t testSize() const { return m_testSize; }
    CTexture2* occlusionBuffer() const { return m_buffer; }
    CullingBTree* tree() const { return m_tree.tree(); }
    int32_t testCount() const { return int32_t(m_tests.size()); }
    vec4 testPosition(int32_t i) const { return m_tests[size_t(i)]->position; }
    vec4 testScreenData(int32_t i) const { return m_tests[size_t(i)]->screen; }
    int32_t testKind(int32_t i) const { return m_tests[size_t(i)]->kind; }
    int32_t flareCount() const { return int32_t(m_flares.size()); }
    int32_t flareKind(int32_t i) const { return m_flares[size_t(i)]->kind; }
    PShaderInstance* flareInstance(int32_t i) const { return m_flares[size_t(i)]->instance.get(); }

private:
    struct Test {
        vec4 position; // world, w 0
        vec4 screen;   // (u, v, depth, 1) of the last frame
        uint64_t node = 0; // the tested render node's handle
        int32_t kind = kOtherTest;
        paLuaWatched<CModel> model;
        paLuaWatched<PShaderInstance> clone; // the tested instance's own, reading the buffer
    };
    struct Flare {
        paLuaWatched<PShaderInstance> instance;
        int32_t kind = kFloodlightFlare;
        paLuaWatched<CModel> model;
    };

    void visit(CModel* model, PRenderInstance* instance);
    void configureFlare(const char* name, PShaderInstance* instance, CModel* model);
    void addOcclusionTest(CModel* model, PRenderInstance* instance, PShaderInstance* shader);
    // The clones stop reading the buffer before it goes back.
    void releaseBuffer();

    paLuaWatched<paTextureManager> m_textures;
    paLuaWatched<CMaterialGroups> m_materialGroups;
    int32_t m_testSize;
    CTexture2* m_buffer = nullptr; // lifetime: owns the reference create gave, given back by releaseResources
    paStageTree m_tree;
    std::vector<std::unique_ptr<Test>> m_tests;
    std::vector<std::unique_ptr<Flare>> m_flares;
    std::vector<paString> m_pizazzNames;
    std::vector<paString> m_testNames;
    vec4 m_lightDirections[2];
    float m_multipliers[5] = {0, 0, 0, 0, 0};
};

extern int32_t g_CPizazzStageRegistration;
// "CPizazzStage"(texture manager, test size[, material groups]):
// addPizazzShaderName, addOcclusionTestShaderName, registerWithCullingStage.
void luaRegisterCPizazzStage(paLuaTableScope& scope);
