/*
 * One render mask bit ties the steps here together. Models entering the scene get it on their
 * instances of pass 8, the stage's tree is registered with the culling stage under the same bit,
 * and drawing submits that tree in the same pass. Marking reads nothing of the tree, so it works
 * before a culling stage is registered.
 */
#include "engine/sceneasset/marks/CFarOpaqueStage.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

namespace {

// The names are entered first, so a process that has not entered them yet
// never gets an empty mask (which every instance would match).
uint64_t farOpaqueBit()
{
    registerRenderStageMasks();
    return renderStageMask("paFarOpaqueStage");
}

} // namespace

// Released here because a base class destructor can no longer reach this override.
CFarOpaqueStage::~CFarOpaqueStage() { releaseResources(); }

void CFarOpaqueStage::onModelAdded(CModel* model)
{
    if (model)
        addRenderMaskBitsByPassFlags(model->getRoot(), &PTypes::VISIBLERENDERNODE, kFarPass, farOpaqueBit());
}

void CFarOpaqueStage::releaseResources() { m_tree.release(); }

void CFarOpaqueStage::registerWithCullingStage(CCullingStage* culling)
{
    // A disposed stage registers nothing, so no new tree joins a culling stage after disposal.
    if (isDisposed())
        return;
    m_tree.registerWith(culling, farOpaqueBit(), CullingBTree::kOpaqueOnly);
}

void CFarOpaqueStage::draw(CRenderInterface* renderInterface, PCameraNode* camera)
{
    if (renderInterface)
        draw(renderInterface->getBackEnd(), camera);
}

void CFarOpaqueStage::draw(PRenderInterface* renderInterface, PCameraNode* camera)
{
    // Fetched anew on each draw, since registering again replaces the tree; a kept pointer could
    // outlive it.
    if (CullingBTree* tree = m_tree.tree(); tree && renderInterface)
        CCullingStage::drawCullingBTree(tree, renderInterface, camera, kFarPass);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFarOpaqueStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFarOpaqueStage, g_CFarOpaqueStageRegistration);

void luaRegisterCFarOpaqueStage(paLuaTableScope& scope)
{
    using S = CFarOpaqueStage;
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<S>(scope, "CFarOpaqueStage")
        .addBase<CRenderingStep>()
        .handleConstructor<>()
        .method("registerWithCullingStage", &S::registerWithCullingStage);
}
