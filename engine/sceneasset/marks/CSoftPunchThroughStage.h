#pragma once
// Cut-out geometry (foliage, nets, hair cards) drawn with soft edges. The
// instances whose shader group has passes for the pass bits 1, 2 and 4 are
// marked when their model enters the scene; the culling stage files the
// visible ones into the stage's tree. The tree draws either in one
// alpha-blended pass over the scene, or in two passes into private targets
// (the largest coverage per pixel, then colour and depth) that the
// post-processing library composites over the scene.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/CRenderingStep.h"
#include "engine/sceneasset/stages/paStageTree.h"

#include <cstdint>

class CCullingStage;
class PRenderInstance;
class PRenderInterface;
class paPostProcessing;
struct CullingBTree;
struct PRenderSortEntry;
struct PViewport;

class CSoftPunchThroughStage;
PA_LUA_CLASS(CSoftPunchThroughStage, g_CSoftPunchThroughStageClassInfo);

class CSoftPunchThroughStage final : public CRenderingStep, public ISoftPunchThroughFrame {
public:
    CSoftPunchThroughStage() = default;
    ~CSoftPunchThroughStage() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CSoftPunchThroughStageClassInfo)

    // Marks the qualifying instances with the "paSoftPunchThroughStage" bit;
    // removal leaves the marks.
    void onModelAdded(CModel* model) override;
    // The same mark for one instance (a character's, made after its model
    // entered the scene): only when its group has all three passes.
    void addInstance(PRenderInstance* instance);
    // Takes the tree out of its culling stage and frees it.
    void releaseResources() override;

    // A new tree in the culling stage (an earlier one leaves its stage
    // first); a null stage only drops the present tree.
    void registerWithCullingStage(CCullingStage* culling);
    void deregisterFromCullingStage();

    // The cheap path: the tree in pass 1, alpha-blended over whatever the
    // caller has bound, without depth writes. The traversal picks what the
    // cull of that id gathered.
    void renderBlended(PRenderInterface* renderInterface, PCameraNode* camera, int32_t traversalId);
    // The soft path on two full-size A8R8G8B8 targets of the pool, given
    // back before it returns.
    CTexture2* renderSoft(PRenderInterface* renderInterface, const PViewport* viewport, CRendertargetPool* pool,
                          PCameraNode* camera, int32_t traversalId, paPostProcessing* library,
                          CTexture2* destination, int32_t orientation, bool* drew);
    // The soft path on the caller's targets: coverage into targetA, colour
    // and depth into targetB, both composited over destination. Nothing is
    // drawn, cleared or flagged for an empty tree or without a library.
    CTexture2* renderSoftInto(PRenderInterface* renderInterface, const PViewport* viewport, CTexture2* targetA,
                              CTexture2* targetB, PCameraNode* camera, int32_t traversalId,
                              paPostProcessing* library, CTexture2* destination, int32_t orientation, bool* drew);

    // What the frame renderer calls.
    CTexture2* renderSoft(CRenderInterface* renderInterface, CRendertargetPool* pool, PCameraNode* camera,
                          int32_t culled, IFramePassLibrary* library, CTexture2* destination) override;
    void renderBlended(CRenderInterface* renderInterface, PCameraNode* camera, int32_t culled) override;

    CullingBTree* tree() const { return m_tree.tree(); }
    CCullingStage* cullingStage() const { return m_tree.culling(); }

private:
    // The tree's entries in key order, null (count 0) without a tree.
    const PRenderSortEntry* entries(int32_t* count) const;
    // The entries in one render context for the camera and pass.
    void drawTree(PRenderInterface* renderInterface, PCameraNode* camera, int32_t traversalId, uint32_t pass);

    paStageTree m_tree;
};

extern int32_t g_CSoftPunchThroughStageRegistration;
// "CSoftPunchThroughStage"(): registerWithCullingStage.
void luaRegisterCSoftPunchThroughStage(paLuaTableScope& scope);
