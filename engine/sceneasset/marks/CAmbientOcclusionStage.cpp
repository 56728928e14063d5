/*
 * Darkens the lit scene with half-resolution occlusion and stencil shadow volumes, both driven by
 * the top settings record. Models arriving through onModelAdded get a mask bit on their
 * shadow-volume instances, and registerWithCullingStage builds the tree that collects exactly
 * those instances. Each frame render reads the record, borrows three targets from the pool, fills
 * them through the library, applies the result to the scene target and hands the borrowed targets
 * back. drawShadowVolumes is shared by the half-resolution and full-resolution shadow paths. The
 * rest exposes the record and the stage to Lua.
 */
#include "engine/sceneasset/marks/CAmbientOcclusionStage.h"

#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/paSettingsStackLua.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cstring>

namespace {

// Compare functions and stencil operations of the pass enumerations.
constexpr int32_t kLess = 1, kEqual = 3, kNotEqual = 5, kAlways = 7;
constexpr int32_t kKeep = 0, kIncrementWrap = 5, kDecrementWrap = 6;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;

// The "s_volumeLayer" bit; the names are entered first, so a process that
// has not entered them yet never gets an empty mask (which every instance
// would match).
uint64_t volumeBit()
{
    registerRenderStageMasks();
    return renderStageMask("s_volumeLayer");
}

} // namespace

CAmbientOcclusionStage::CAmbientOcclusionStage(paTextureManager* textures, const char* noiseName, float x, float y,
                                               float z)
{
    // The manager is only watched, so releaseResources can tell whether the noise texture still
    // exists.
    m_textures.reset(textures);
    if (textures && noiseName && noiseName[0])
        m_noise = textures->load(noiseName);
    // Both forms are kept, but only the normalised one reaches the mask pass. A direction of (0,
    // 3, 4) is stored as given and as (0, 0.6, 0.8); w is 0 in both.
    m_direction = vec4(x, y, z, 0.0f);
    const vec3 d = safenormalize3(vec3(x, y, z), vec3::Zero());
    m_normalisedDirection = vec4(d.x, d.y, d.z, 0.0f);
}

// Running this after an explicit release is harmless, because the first call leaves m_noise null.
CAmbientOcclusionStage::~CAmbientOcclusionStage() { releaseResources(); }

void CAmbientOcclusionStage::onModelAdded(CModel* model)
{
    if (!model || !model->getRoot())
        return;
    // The walk receives this local by address, so the pointer must not be kept beyond the call.
    const uint64_t bit = volumeBit();
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* instance, void* user) {
        const PShaderInstance* shader = instance->getShaderInstance();
        const PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
        const char* name = group ? group->getId() : nullptr;
        // A substring match, so a prefix or suffix around the marker still counts. An instance
        // lacking a shader instance, group or name is passed over unmarked.
        if (name && std::strstr(name, "_stencilshadow"))
            addRenderMaskBits(instance, *static_cast<const uint64_t*>(user));
    }, const_cast<uint64_t*>(&bit));
}

void CAmbientOcclusionStage::releaseResources()
{
    // Without the manager the texture went with it.
    if (m_noise && m_textures.get())
        m_noise->unload();
    // Cleared whether or not it was unloaded, so that a second release cannot give the same
    // reference back twice.
    m_noise = nullptr;
    m_volumes.release();
}

void CAmbientOcclusionStage::registerWithCullingStage(CCullingStage* culling)
{
    if (isDisposed())
        return;
    // Asks for the same bit that onModelAdded sets; changing one without the other would leave the
    // tree empty of volumes.
    m_volumes.registerWith(culling, volumeBit(), CullingBTree::kAnyPass);
}

bool CAmbientOcclusionStage::isActive() const
{
    // An empty stack has no top record and makes the stage inactive. A strength of 0.5 with
    // ssaoMask and stencil off gives false, while a strength of 0 with stencil on gives true.
    const CSsaoParams* p = settings.top();
    if (isDisposed() || !p)
        return false;
    // Strength alone with neither the mask step nor volumes would apply an
    // occlusion buffer nothing wrote: the stage then stays out of the frame.
    return (p->strength > 0.0f && p->ssaoMask) || p->stencil;
}

CTexture2* CAmbientOcclusionStage::render(CRenderInterface* renderInterface, CRendertargetPool* pool,
                                          PCameraNode* camera, IRendererDebuggerFrame*, IFramePassLibrary* library,
                                          CTexture2* classification, CTexture2* sceneColour)
{
    paPostProcessing* passes = library ? library->postLibrary() : nullptr;
    // Handing the colour target back unchanged lets the caller carry on as if the stage had run.
    if (!passes || !renderInterface)
        return sceneColour;
    return render(renderInterface->getBackEnd(), pool, camera, passes, classification, sceneColour, 1);
}

CTexture2* CAmbientOcclusionStage::render(PRenderInterface* renderInterface, CRendertargetPool* pool,
                                          PCameraNode* camera, paPostProcessing* library, CTexture2* tileClass,
                                          CTexture2* sceneTarget, int32_t orientation)
{
    // This exit comes before anything is borrowed from the pool, so it has nothing to release.
    if (!isActive() || !library || !pool || !sceneTarget) {
        // Even a skipped pass leaves the scene colour and depth set as the library's targets,
        // which is what later drawing continues on.
        if (library && sceneTarget)
            library->setSceneTargets(sceneTarget, library->depthTarget());
        return sceneTarget;
    }
    // A copy, so every step of this frame works from the same values.
    const CSsaoParams p = *settings.top();
    const bool occlusion = p.strength > 0.0f && p.ssaoMask;
    // At most one of the three shadow modes is on, and halfSharpStencil wins over stencilBlur:
    // with stencil and both flags set, only halfSharp is true. With stencil alone, sharpShadows
    // is.
    const bool halfSharp = p.stencil && p.halfSharpStencil;
    const bool blurredShadows = p.stencil && !p.halfSharpStencil && p.stencilBlur;
    const bool sharpShadows = p.stencil && !p.halfSharpStencil && !p.stencilBlur;

    const int32_t format = kTexA8R8G8B8;
    // Scale step 0 keeps the scene's size and step 1 halves it: a 1280 x 720 scene gives one 1280
    // x 720 target and two of 640 x 360.
    CTexture2* full = pool->acquireScaled(*sceneTarget, 0, &format, false);
    CTexture2* halfA = pool->acquireScaled(*sceneTarget, 1, &format, false);
    CTexture2* halfB = pool->acquireScaled(*sceneTarget, 1, &format, false);
    const float direction[4] = {m_normalisedDirection.x, m_normalisedDirection.y, m_normalisedDirection.z,
                                m_normalisedDirection.w};

    if (occlusion)
        library->ssaoMaskPass(halfA, m_noise, sceneTarget, p, direction, tileClass, orientation);
    if (blurredShadows || halfSharp) {
        // The volumes need scene depth to test against, so it is copied before they are drawn.
        // halfA is passed along only when ssaoMaskPass has not already written it this frame.
        library->copyDepth(library->depthTarget(true), library->depthTarget(), occlusion ? nullptr : halfA,
                           orientation);
        drawShadowVolumes(renderInterface, camera, library, sceneTarget, tileClass, orientation, false, nullptr);
    }
    // Runs after the low-resolution volumes so that blurred shadows are softened here. halfSharp
    // skips it to keep its edges, which leaves an occlusion mask of the same frame unblurred too.
    if (!halfSharp && (occlusion || blurredShadows || sharpShadows))
        library->ssaoBlur(halfA, halfB, p, tileClass, orientation);

    // Sharp shadows are drawn at full size after the upsample, so neither the blur nor the
    // upsampling touches their edges.
    if (sharpShadows) {
        if (occlusion) {
            library->ssaoUpsample(full, halfA, sceneTarget, p, tileClass, orientation, camera);
            library->setSceneTargets(full, library->depthTarget());
        } else {
            // With no occlusion to upsample, the full-size target starts out white in its place.
            static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            library->bindColour(full, kWhite);
            library->setSceneTargets(nullptr, library->depthTarget());
        }
        drawShadowVolumes(renderInterface, camera, library, sceneTarget, tileClass, orientation, true, full);
        library->ssaoApply(sceneTarget, full, p, tileClass, orientation);
    } else {
        // Here the tiles are classified afresh from halfA, whose content now includes the shadows;
        // the sharp path keeps using the caller's tileClass.
        CTexture2* classes = library->classifyShadow(halfA, false, orientation);
        library->ssaoUpsample(full, halfA, sceneTarget, p, classes, orientation, camera);
        library->ssaoApply(sceneTarget, full, p, classes, orientation);
        if (classes)
            pool->release(classes);
    }
    // Both branches end here, so each of the three borrowed targets is returned exactly once.
    pool->release(full);
    pool->release(halfB);
    pool->release(halfA);
    return sceneTarget;
}

void CAmbientOcclusionStage::drawShadowVolumes(PRenderInterface* ri, PCameraNode* camera, paPostProcessing* library,
                                               CTexture2* sceneTarget, CTexture2* tileClass, int32_t orientation,
                                               bool highResolution, const CTexture2* viewport)
{
    // A null viewport means the one already set stays in force, as on the half-resolution path.
    if (viewport)
        ri->setViewport(0, 0, viewport->getWidth(), viewport->getHeight());
    // Depth-fail counting: a volume's back faces behind the scene count up,
    // its front faces down, so a lit pixel ends at zero.
    const PRenderInterface::StencilSide countFront{kAlways, 1, kAllBits, kAllBits, kKeep, kIncrementWrap, kKeep};
    const PRenderInterface::StencilSide countBack{kAlways, 1, kAllBits, kAllBits, kKeep, kDecrementWrap, kKeep};
    // The counts wrap because faces arrive in no fixed order. In an eight-bit stencil a decrement
    // first takes 0 to 255 and the matching increment brings it back to 0; clamping at 0 would end
    // at 1.
    ri->setStencilSeparate(true, countFront, countBack);
    ri->setDepthTest(true, kLess);
    // Volumes must not write depth, or one volume would change the test for the next.
    ri->setDepthMask(false);
    // Before registerWithCullingStage there is no tree, and the counting step draws nothing.
    if (CullingBTree* tree = m_volumes.tree())
        CCullingStage::drawCullingBTree(tree, ri, camera, 1);
    const PRenderInterface::StencilSide testFront{kNotEqual, 0, kAllBits, kAllBits, kKeep, kKeep, kKeep};
    const PRenderInterface::StencilSide testBack{kEqual, 0, kAllBits, kAllBits, kKeep, kKeep, kKeep};
    // All operations are now keep, so applying the mask reads the counts without altering them.
    // For front faces a count of 0 fails and any other count passes.
    ri->setStencilSeparate(true, testFront, testBack);
    if (viewport)
        ri->setViewport(0, 0, viewport->getWidth(), viewport->getHeight());
    library->shadowApplyMask(sceneTarget, orientation, tileClass, highResolution);
    // Left enabled, the stencil test would go on rejecting pixels in the passes that follow.
    library->disableStencil();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSsaoParamsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSsaoParams, g_CSsaoParamsRegistration);

namespace {

// The record keeps fadeHack and fadeHackFov as plain arrays; scripts see vec4s.
template <float (CSsaoParams::*M)[4]>
vec4 fourOf(const CSsaoParams& p)
{
    // Scripts get a copy: changing a component of the returned vector does not reach the record
    // until the whole vector is assigned back.
    return vec4((p.*M)[0], (p.*M)[1], (p.*M)[2], (p.*M)[3]);
}
template <float (CSsaoParams::*M)[4]>
void setFour(CSsaoParams& p, vec4 v)
{
    (p.*M)[0] = v.x;
    (p.*M)[1] = v.y;
    (p.*M)[2] = v.z;
    (p.*M)[3] = v.w;
}

} // namespace

void luaRegisterCSsaoParams(paLuaTableScope& scope)
{
    using R = CSsaoParams;
    luaBeginValueClass<R>(scope, "CSsaoParams", 0, luaConstructValue<R>)
        .field("upscaleTolerance", &R::upscaleTolerance)
        .field("radius", &R::radius)
        .field("strength", &R::strength)
        .field("falloff", &R::falloff)
        .field("blurFalloff", &R::blurFalloff)
        .property("fadeHack", &fourOf<&R::fadeHack>, &setFour<&R::fadeHack>)
        .property("fadeHackFov", &fourOf<&R::fadeHackFov>, &setFour<&R::fadeHackFov>)
        .field("doubleBlur", &R::doubleBlur)
        .field("directional", &R::directional)
        .field("stencil", &R::stencil)
        .field("halfSharpStencil", &R::halfSharpStencil)
        .field("stencilBlur", &R::stencilBlur)
        .field("ssaoMask", &R::ssaoMask);
}

paLuaClassInfo g_CAmbientOcclusionStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAmbientOcclusionStage, g_CAmbientOcclusionStageRegistration);

namespace {

// The asset manager and the integer are part of the scripts' call and unread.
CAmbientOcclusionStage* makeOcclusionStage(paAssetManager*, int32_t, paTextureManager* textures, const char* noise, float x,
                                  float y, float z)
{
    return new CAmbientOcclusionStage(textures, noise, x, y, z);
}

} // namespace

void luaRegisterCAmbientOcclusionStage(paLuaTableScope& scope)
{
    using S = CAmbientOcclusionStage;
    using R = CSsaoParams;
    // The base class and the settings record are registered first, since the class below refers to
    // both.
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaRunClassRegistration(scope, g_CSsaoParamsRegistration);
    luaBeginClass<S>(scope, "CAmbientOcclusionStage")
        .addBase<CRenderingStep>()
        .handleFactory<&makeOcclusionStage>()
        .method("pushSettings", &luaPushSettings<S, R, &S::settings>)
        .method("pokeSettings", &luaPokeSettings<S, R, &S::settings>)
        .method("removeSettings", &luaRemoveSettings<S, R, &S::settings>)
        .method("replaceTopmostSettings", &luaReplaceTopmostSettings<S, R, &S::settings>)
        .property("currentSettings", &luaCurrentSettings<S, R, &S::settings>)
        .method("registerWithCullingStage", &S::registerWithCullingStage);
}
