#pragma once
// The painted field markings drawn into a target of their own, first in
// each frame, which the ground shaders read through an engine-wide texture
// global of the scripts' choosing. Marking instances are those whose shader
// group's name holds shaderName; the culling stage files the visible ones
// into the stage's tree.
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/CRenderingStep.h"
#include "engine/sceneasset/stages/paStageTree.h"

#include <cstdint>
#include <string>

class CCullingStage;
class PRenderInterface;

class CFieldMarkings;
PA_LUA_CLASS(CFieldMarkings, g_CFieldMarkingsClassInfo);

class CFieldMarkings final : public CRenderingStep, public IFieldMarkingsFrame {
public:
    // textureName must be a texture shader global (scripts get a Lua error
    // for any other name).
    CFieldMarkings(int32_t width, int32_t height, CRendertargetPool* pool, const char* textureName);
    ~CFieldMarkings() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CFieldMarkingsClassInfo)

    // Marks the model's instances whose group's name holds shaderName (all
    // of them for an empty one) with the "paFieldMarkings" bit.
    void onModelAdded(CModel* model) override;
    void releaseResources() override;
    void registerWithCullingStage(CCullingStage* culling);

    // Takes the target when it has none, clears it to (1, 1, 1, 0), draws the
    // tree and publishes the target. A target the pool cannot give skips the
    // frame, with a log.
    void render(CRenderInterface* renderInterface, PCameraNode* camera, IRendererDebuggerFrame* debugger,
                IFramePassLibrary* library) override;
    void render(PRenderInterface* renderInterface, PCameraNode* camera);
    // Unpublishes the target and gives it back.
    void endFrame() override;

    const std::string& shaderName() const { return m_shaderName; }
    void setShaderName(const char* name) { m_shaderName = name ? name : ""; }
    const std::string& textureName() const { return m_textureName; }
    CTexture2* target() const { return m_target; }
    CullingBTree* tree() const { return m_tree.tree(); }

private:
    void publish(CTexture2* texture) const;
    void giveTargetBack();

    int32_t m_width, m_height;
    CTexture2* m_target = nullptr; // lifetime: lent by m_pool, given back by endFrame, releaseResources or the stage's end
    std::string m_textureName;
    std::string m_shaderName;
    paLuaWatched<CRendertargetPool> m_pool;
    paStageTree m_tree;
    bool m_loggedRefusal = false;
};

extern int32_t g_CFieldMarkingsRegistration;
// "CFieldMarkings"(width, height, pool, texture name): shaderName,
// registerWithCullingStage.
void luaRegisterCFieldMarkings(paLuaTableScope& scope);
