/*
 * Draws the instances that carry one render mask bit, either blended straight over the scene or
 * through two targets that are composited afterwards. Marking an instance and registering with the
 * culling stage use the same bit, which is how a marked instance reaches the tree. Each drawing
 * path asks entries for the count first and leaves before changing any state if the tree is
 * missing or empty. The blend, depth and colour mask settings made here are not put back, so the
 * caller sets its own for whatever it draws next.
 */
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

namespace {

// The pass bits of the three passes a soft cut-out group provides.
constexpr uint32_t kBlendedPass = 1, kCoveragePass = 2, kColourPass = 4;
// The union is 7. A group whose passes give 5 has no coverage pass, so (5 & 7) == 7 fails and
// addInstance leaves its instance unmarked.
constexpr uint32_t kAllThreePasses = kBlendedPass | kCoveragePass | kColourPass;

// The names are entered first, so a process that has not entered them yet
// never gets an empty mask (which every instance would match).
uint64_t softPunchThroughBit()
{
    registerRenderStageMasks();
    return renderStageMask("paSoftPunchThroughStage");
}

void setViewport(PRenderInterface* ri, const PViewport* viewport)
{
    if (viewport)
        ri->setViewport(viewport->x, viewport->y, viewport->width, viewport->height);
}

} // namespace

CSoftPunchThroughStage::~CSoftPunchThroughStage() { releaseResources(); }

// Marks what hangs below the model's root at this moment. An instance made later needs
// addInstance.
void CSoftPunchThroughStage::onModelAdded(CModel* model)
{
    if (model)
        addRenderMaskBitsByPassFlags(model->getRoot(), &PTypes::RENDERNODE, kAllThreePasses, softPunchThroughBit());
}

void CSoftPunchThroughStage::addInstance(PRenderInstance* instance)
{
    const PShaderInstance* shader = instance ? instance->getShaderInstance() : nullptr;
    const PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
    if (group && (group->getPassConfigUnion() & kAllThreePasses) == kAllThreePasses)
        addRenderMaskBits(instance, softPunchThroughBit());
}

void CSoftPunchThroughStage::releaseResources() { m_tree.release(); }

// The tree takes instances for any pass, because the same entries are drawn with pass 1, 2 or 4
// depending on the path. A disposed stage takes no new tree.
void CSoftPunchThroughStage::registerWithCullingStage(CCullingStage* culling)
{
    if (isDisposed())
        return;
    m_tree.registerWith(culling, softPunchThroughBit(), CullingBTree::kAnyPass);
}

void CSoftPunchThroughStage::deregisterFromCullingStage() { m_tree.release(); }

// *count is set even without a tree, so callers may test it alone and ignore the pointer.
const PRenderSortEntry* CSoftPunchThroughStage::entries(int32_t* count) const
{
    *count = 0;
    CullingBTree* tree = m_tree.tree();
    return tree ? tree->ordered(count) : nullptr;
}

void CSoftPunchThroughStage::drawTree(PRenderInterface* ri, PCameraNode* camera, int32_t traversalId, uint32_t pass)
{
    int32_t count = 0;
    const PRenderSortEntry* list = entries(&count);
    // A count above zero also proves that there is a tree, which the call to statistics() needs.
    if (count > 0)
        PRenderTraversal::drawSorted(ri, camera, pass, traversalId, list, count, m_tree.tree()->statistics());
}

void CSoftPunchThroughStage::renderBlended(PRenderInterface* ri, PCameraNode* camera, int32_t traversalId)
{
    int32_t count = 0;
    entries(&count);
    if (count == 0 || !ri)
        return;
    // The depth test and the targets stay as the caller left them.
    ri->setBlendEquation(kPBlendAdd, kPBlendAdd);
    ri->setBlendFunc(true, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
    ri->setDepthMask(false);
    ri->setColorMask(true, true, true, true);
    drawTree(ri, camera, traversalId, kBlendedPass);
}

// Answers destination on every path, so the caller can go on with the result whether or not
// anything was drawn. *drew is only ever set to true; the caller has to clear it beforehand.
CTexture2* CSoftPunchThroughStage::renderSoftInto(PRenderInterface* ri, const PViewport* viewport, CTexture2* targetA,
                                                  CTexture2* targetB, PCameraNode* camera, int32_t traversalId,
                                                  paPostProcessing* library, CTexture2* destination,
                                                  int32_t orientation, bool* drew)
{
    int32_t count = 0;
    entries(&count);
    if (count == 0 || !library || !ri || !targetA || !targetB)
        return destination;
    if (drew)
        *drew = true;

    // Coverage: each pixel of A keeps the largest alpha any instance wrote,
    // behind nearer opaque depth. The depth target stays bound.
    // A clear writes only the channels the write mask lets through: both
    // targets are cleared whole.
    ri->setRenderTarget(0, targetA, 0, 0);
    ri->setColorMask(true, true, true, true);
    ri->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    ri->clear(PRenderInterface::kClearColour);
    setViewport(ri, viewport);
    ri->setBlendFunc(true, kPBlendOne, kPBlendOne);
    // With the maximum as the blend equation the two blend factors have no effect and the order of
    // drawing does not matter: alphas 0.3, 0.8 and 0.5 on one pixel leave 0.8. Depth writes stay
    // off so that one instance's faint edge cannot reject another instance behind it.
    ri->setBlendEquation(kPBlendMax, kPBlendMax);
    ri->setDepthTest(true, kPCompareLess);
    ri->setDepthMask(false);
    // Only alpha is written, so the colour channels of A keep the zeros of the clear.
    ri->setColorMask(false, false, false, true);
    drawTree(ri, camera, traversalId, kCoveragePass);

    // Colour and depth of the nearest instance, unblended; the clear leaves
    // the uncovered pixels' alpha at 0 for the composite.
    ri->setRenderTarget(0, targetB, 0, 0);
    ri->setColorMask(true, true, true, true);
    ri->setClearColor(1.0f, 1.0f, 0.0f, 0.0f);
    ri->clear(PRenderInterface::kClearColour);
    // Set again after the change of target and the clear, so drawing into B is limited in the same
    // way as drawing into A. A null viewport changes nothing.
    setViewport(ri, viewport);
    ri->setBlendEquation(kPBlendAdd, kPBlendAdd);
    ri->setBlendFunc(false, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
    // Depth writes are on here, with the less-than test still set from the coverage pass: the
    // nearest instance wins each pixel, and its depth stays in the bound depth target for later
    // drawing.
    ri->setDepthMask(true);
    drawTree(ri, camera, traversalId, kColourPass);

    library->compositeCrowd(destination, targetA, targetB, orientation);
    return destination;
}

CTexture2* CSoftPunchThroughStage::renderSoft(PRenderInterface* ri, const PViewport* viewport,
                                              CRendertargetPool* pool, PCameraNode* camera, int32_t traversalId,
                                              paPostProcessing* library, CTexture2* destination, int32_t orientation,
                                              bool* drew)
{
    int32_t count = 0;
    entries(&count);
    // Targets are taken only for a pass that draws, so an idle stage never
    // asks a full pool for two more.
    if (count == 0 || !library || !ri || !pool || !destination)
        return destination;
    const int32_t format = kTexA8R8G8B8;
    CTexture2* targetA = pool->acquireScaled(*destination, 0, &format, false);
    CTexture2* targetB = pool->acquireScaled(*destination, 0, &format, false);
    // If the pool supplied no target, renderSoftInto sees the null, draws nothing and hands
    // destination back.
    CTexture2* result = renderSoftInto(ri, viewport, targetA, targetB, camera, traversalId, library, destination,
                                       orientation, drew);
    pool->release(targetB);
    pool->release(targetA);
    return result;
}

// Runs the soft path with the viewport left as it is, orientation 1 and no flag for having drawn.
// culled is the traversal id under which the cull gathered its instances. A null library becomes a
// null post library, which the other overload answers by returning destination.
CTexture2* CSoftPunchThroughStage::renderSoft(CRenderInterface* renderInterface, CRendertargetPool* pool,
                                              PCameraNode* camera, int32_t culled, IFramePassLibrary* library,
                                              CTexture2* destination)
{
    paPostProcessing* passes = library ? library->postLibrary() : nullptr;
    if (!renderInterface)
        return destination;
    return renderSoft(renderInterface->getBackEnd(), nullptr, pool, camera, culled, passes, destination, 1, nullptr);
}

void CSoftPunchThroughStage::renderBlended(CRenderInterface* renderInterface, PCameraNode* camera, int32_t culled)
{
    if (renderInterface)
        renderBlended(renderInterface->getBackEnd(), camera, culled);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSoftPunchThroughStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSoftPunchThroughStage, g_CSoftPunchThroughStageRegistration);

void luaRegisterCSoftPunchThroughStage(paLuaTableScope& scope)
{
    using S = CSoftPunchThroughStage;
    // The base class is registered first because addBase below refers to it.
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<S>(scope, "CSoftPunchThroughStage")
        .addBase<CRenderingStep>()
        .handleConstructor<>()
        .method("registerWithCullingStage", &S::registerWithCullingStage);
}
