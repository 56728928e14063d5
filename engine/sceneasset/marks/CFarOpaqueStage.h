#pragma once
// Far scenery drawn in a pass of its own: the opaque instances whose shader
// group belongs to pass flag 8 are marked when their model enters the scene,
// so the culling stage files them into this stage's tree instead of the
// frame renderer's ordinary opaque tree; the frame renderer draws the tree
// right after that one. Translucent marked instances still go to a tree
// that takes translucent ones.
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/CRenderingStep.h"
#include "engine/sceneasset/stages/paStageTree.h"

#include <cstdint>

class CCullingStage;
class PRenderInterface;
struct CullingBTree;

class CFarOpaqueStage;
PA_LUA_CLASS(CFarOpaqueStage, g_CFarOpaqueStageClassInfo);

class CFarOpaqueStage final : public CRenderingStep, public IFarOpaqueStageFrame {
public:
    static constexpr uint32_t kFarPass = 8;

    CFarOpaqueStage() = default;
    ~CFarOpaqueStage() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CFarOpaqueStageClassInfo)

    // Marks the model's far instances with the "paFarOpaqueStage" bit;
    // removal leaves the marks.
    void onModelAdded(CModel* model) override;
    // Takes the tree out of its culling stage and frees it.
    void releaseResources() override;

    // A new opaque-only tree in the culling stage (an earlier one leaves its
    // stage first); a null stage only drops the present tree.
    void registerWithCullingStage(CCullingStage* culling);

    // The tree in pass 8; nothing without a tree or entries.
    void draw(CRenderInterface* renderInterface, PCameraNode* camera) override;
    void draw(PRenderInterface* renderInterface, PCameraNode* camera);

    CullingBTree* tree() const { return m_tree.tree(); }
    CCullingStage* cullingStage() const { return m_tree.culling(); }

private:
    paStageTree m_tree;
};

extern int32_t g_CFarOpaqueStageRegistration;
// "CFarOpaqueStage"(): registerWithCullingStage.
void luaRegisterCFarOpaqueStage(paLuaTableScope& scope);
