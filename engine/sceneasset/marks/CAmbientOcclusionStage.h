#pragma once
// Darkens the finished opaque scene in one pass: screen-space occlusion
// from the scene depth at half resolution, and depth-fail stencil shadow
// volumes drawn from the models' dedicated volume geometry (instances whose
// shader group's name holds "_stencilshadow"). The post-processing library
// runs every full-screen step; the stage picks which, on which targets,
// from the top record of its settings stack.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/post/CSsaoParams.h"
#include "engine/sceneasset/stages/CRenderingStep.h"
#include "engine/sceneasset/stages/paSettingsStack.h"
#include "engine/sceneasset/stages/paStageTree.h"

#include <cstdint>

class CCullingStage;
class PRenderInterface;
class paPostProcessing;
class paTextureManager;

PA_LUA_VALUE_CLASS(CSsaoParams, g_CSsaoParamsClassInfo);
extern int32_t g_CSsaoParamsRegistration;
void luaRegisterCSsaoParams(paLuaTableScope& scope);

class CAmbientOcclusionStage;
PA_LUA_CLASS(CAmbientOcclusionStage, g_CAmbientOcclusionStageClassInfo);

class CAmbientOcclusionStage final : public CRenderingStep, public IAmbientOcclusionFrame {
public:
    // The noise texture is loaded through the manager (none without one);
    // a zero direction stays zero once normalised.
    CAmbientOcclusionStage(paTextureManager* textures, const char* noiseName, float x, float y, float z);
    ~CAmbientOcclusionStage() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CAmbientOcclusionStageClassInfo)

    // Marks the model's shadow-volume instances with the "s_volumeLayer" bit.
    void onModelAdded(CModel* model) override;
    void releaseResources() override;

    // A tree of the marked instances in the culling stage (a second call
    // replaces the first tree there).
    void registerWithCullingStage(CCullingStage* culling);

    // True while the top record gives the pass something to write: an
    // occlusion mask (strength above 0 with the mask step on) or volumes.
    bool isActive() const override;
    CTexture2* noiseTexture() const override { return m_noise; }
    CTexture2* render(CRenderInterface* renderInterface, CRendertargetPool* pool, PCameraNode* camera,
                      IRendererDebuggerFrame* debugger, IFramePassLibrary* library, CTexture2* classification,
                      CTexture2* sceneColour) override;
    // The pass itself over the library's targets; returns sceneTarget.
    CTexture2* render(PRenderInterface* renderInterface, CRendertargetPool* pool, PCameraNode* camera,
                      paPostProcessing* library, CTexture2* tileClass, CTexture2* sceneTarget, int32_t orientation);

    const vec4& direction() const { return m_direction; }
    const vec4& normalisedDirection() const { return m_normalisedDirection; }
    CullingBTree* volumeTree() const { return m_volumes.tree(); }

    paSettingsStack<CSsaoParams> settings;

private:
    void drawShadowVolumes(PRenderInterface* renderInterface, PCameraNode* camera, paPostProcessing* library,
                           CTexture2* sceneTarget, CTexture2* tileClass, int32_t orientation, bool highResolution,
                           const CTexture2* viewport);

    paStageTree m_volumes;
    paLuaWatched<paTextureManager> m_textures;
    CTexture2* m_noise = nullptr; // lifetime: the stage's reference from m_textures, given back in releaseResources
    vec4 m_direction;
    vec4 m_normalisedDirection;
};

extern int32_t g_CAmbientOcclusionStageRegistration;
// "CAmbientOcclusionStage"(asset manager, integer, texture manager, noise
// name, x, y, z): the settings-stack methods, currentSettings,
// registerWithCullingStage.
void luaRegisterCAmbientOcclusionStage(paLuaTableScope& scope);
