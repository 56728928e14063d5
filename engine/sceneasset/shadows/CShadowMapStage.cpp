/*
 * Keeps a list of shadow casters and receivers as models come and go, and each frame draws the
 * casters from the light into three channels of one float texture. Models reach the lists through
 * addNode, at once or, until onDatabaseLoaded, by way of a pending queue. For each split, render
 * has computeSplitBox place a box before the camera, then computeSplitLightMatrix turn that box
 * into a light matrix; the second reads what the first left in the shared s_split, so that order
 * is required. After the third split the packed map and all three matrices are written into the
 * receivers' parameters.
 */
#include "engine/sceneasset/shadows/CShadowMapStage.h"

#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paSkinningParameters.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

ShadowSplitState s_split;

// The stage's bit; the names are entered first, so it is never the empty
// mask every instance would match.
uint64_t shadowMapStageBit()
{
    registerRenderStageMasks();
    return renderStageMask("paShadowMapStage");
}

// Erases one entry only, on purpose: a shader instance shared by two render instances is in
// m_receivers twice, and each instance's removal must take out just its own entry. A null or
// absent item leaves the list as it was.
template <typename T>
void removeFirst(std::vector<T*>& list, const T* item)
{
    auto found = std::find(list.begin(), list.end(), item);
    if (found != list.end())
        list.erase(found);
}

// (p, 1) times m, divided through by w when w is not zero.
vec4 transformHomogeneous(const float m[16], const vec3& p)
{
    // Row-vector layout, with the translation in elements 12 to 14. The sum is returned undivided,
    // with w beside it, so a caller that needs the projected point divides by w itself.
    vec4 out;
    out.x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    out.y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    out.z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    out.w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    return out;
}

} // namespace

ShadowSplitState& shadowSplitState() { return s_split; }
void resetShadowSplitState() { s_split = ShadowSplitState{}; }

void computeSplitBox(const vec3& position, const vec3& view, int32_t split)
{
    const float depth = s_split.splitDepth;
    // The centre distance doubles with each split: at depth 5 it is 5, 10 and 20 units along the
    // view. A camera below y = 1 pulls every box back towards itself by the difference, so at y =
    // 0.5 the first centre is 4.5 units away.
    const float distance = depth * float(1 << split) + std::min(position.y - 1.0f, 0.0f);
    const vec3 centre = position + view * distance;
    // The half size grows linearly while the distance doubles: at depth 5 it is 2.5, 5 and 7.5
    // units.
    const float half = depth * 0.5f * float(split + 1);
    const vec3 h(half, half, half);
    s_split.boxMin = centre - h;
    s_split.boxMax = centre + h;
    s_split.boxValid = true;
}

// Needs computeSplitBox to have run for the same split, since the box comes from s_split and not
// from an argument. Each call also replaces lastCentre and lastMatrix, so the result depends on
// the call before it.
void computeSplitLightMatrix(float out[16], const vec3& lightDirection, bool sign)
{
    // A zero light direction falls back to straight down, so the look-at below still gets a unit
    // vector.
    vec3 dir = safenormalize3(lightDirection, vec3(0.0f, -1.0f, 0.0f));
    if (!sign)
        dir = -dir;
    vec3 centre = (s_split.boxMin + s_split.boxMax) * 0.5f;
    if (distance3(centre, s_split.lastCentre) < 2.0f) {
        // Snapped to the last split's texel grid, so a camera that moves a
        // little does not make the shadow edges crawl.
        const vec4 c = transformHomogeneous(s_split.lastMatrix, centre);
        // The matrix starts as all zeros, which gives w = 0 here; snapping is then skipped instead
        // of dividing by zero.
        if (c.w != 0.0f) {
            // The map is 1024 texels wide over -1 to 1, so one texel is 1/512. An x of 0.3 becomes
            // floor(153.6) / 512 = 153/512, about 0.2988. Depth is left unrounded, because only
            // movement across the map shifts texels.
            const vec3 snapped(std::floor(512.0f * c.x / c.w) / 512.0f, std::floor(512.0f * c.y / c.w) / 512.0f,
                               c.z / c.w);
            float inverse[16];
            if (invertMatrix(inverse, s_split.lastMatrix)) {
                // No division by w is needed on the way back: the last matrix is a look-at times a
                // scale, so its inverse keeps w at 1.
                const vec4 back = transformHomogeneous(inverse, snapped);
                centre = vec3(back.x, back.y, back.z);
            }
        }
    }
    // Stored after snapping, so the next call measures its 2 units from the snapped centre.
    s_split.lastCentre = centre;
    float view[16];
    // The second point is centre - dir. With sign false dir is already negated, so that point is
    // centre + the normalized light direction.
    buildLookAtMatrix(view, centre, centre - dir, vec3(0.0f, 1.0f, 0.0f));
    // Half the distance from centre to corner becomes 1 in the scaled view. For a half size of 2.5
    // the corner is 4.33 away, r is 2.165 and the scale about 0.462. A split depth of 0 gives r =
    // 0, which the next line turns into a scale of 1.
    const float r = distance3(centre, s_split.boxMax) * 0.5f;
    const float inv = r > 0.0f ? 1.0f / r : 1.0f;
    float scale[16];
    makeScaleMatrix(scale, vec3(inv, inv, inv));
    multiplyMatrix(out, view, scale);
    std::memcpy(s_split.lastMatrix, out, sizeof(s_split.lastMatrix));
}

CShadowMapStage::CShadowMapStage()
{
    for (int32_t s = 0; s < 3; ++s) {
        setIdentityMatrix(m_splitMatrices[s]);
        setIdentityMatrix(m_inverseSplitMatrices[s]);
    }
    setIdentityMatrix(m_cameraMatrix);
}

CShadowMapStage::~CShadowMapStage()
{
    releaseResources();
    if (m_cameraDatabase)
        PDatabase::destroy(m_cameraDatabase);
}

void CShadowMapStage::init(CDatabase* database, paTextureManager* textures)
{
    m_database = database ? database->getHandle() : 0;
    if (!textures || isDisposed())
        return;
    // Must come before m_textures is replaced: the old textures are unloaded only if the manager
    // they came from is still alive. It makes a repeated init possible, but also releases m_tree,
    // so registerWithCullingStage belongs after init.
    releaseResources();
    m_textures.reset(textures);
    CTextureParams colour("ShadowMapF32_Common");
    colour.width = colour.height = kSize;
    colour.isRenderTarget = true;
    colour.format = kTexFloat32;
    colour.type = kTexType2D;
    m_shadowMap = textures->create(colour);
    CTextureParams depth("ShadowMap_CommonDepth");
    depth.width = depth.height = kSize;
    depth.isRenderTarget = true;
    depth.format = kTexDepth24;
    depth.type = kTexType2D;
    m_shadowDepth = textures->create(depth);
}

void CShadowMapStage::onDatabaseLoaded()
{
    m_deferLoading = false;
    std::vector<CModel*> queued;
    // The queue is emptied before the walk, and the flag is already off, so a model added during
    // the walk is walked directly and cannot disturb this loop.
    queued.swap(m_pendingModels);
    for (CModel* model : queued)
        walkModel(model);
}

void CShadowMapStage::onModelAdded(CModel* model)
{
    if (!model)
        return;
    if (m_deferLoading)
        m_pendingModels.push_back(model);
    else
        walkModel(model);
}

void CShadowMapStage::onModelRemoved(CModel* model)
{
    // A model may leave while it is still queued; without this, onDatabaseLoaded would walk a
    // model that is gone.
    removeFirst(m_pendingModels, model);
    if (!model || !model->getRoot())
        return;
    // The lists are cleaned by walking the model again, so its root and the instances' shader
    // instances must still be those that addNode saw.
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* instance, void* user) {
        auto* self = static_cast<CShadowMapStage*>(user);
        removeFirst(self->m_receivers, instance->getShaderInstance());
        removeFirst(self->m_casters, instance);
    }, this);
}

void CShadowMapStage::walkModel(CModel* model)
{
    if (!model->getRoot())
        return;
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* instance, void* user) {
        static_cast<CShadowMapStage*>(user)->addNode(instance);
    }, this);
}

void CShadowMapStage::addNode(PRenderInstance* instance)
{
    PShaderInstance* shader = instance->getShaderInstance();
    PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
    if (!group)
        return;
    // Made on first need, and tried again at the next instance if it failed. The database handle
    // is kept, so a retry does not create a second database.
    if (!m_zbufferCamera)
        makeZbufferCamera();
    const char* name = group->getId();
    if (name && std::strstr(name, "zpass")) {
        addRenderMaskBits(instance, shadowMapStageBit());
        m_casters.push_back(instance);
        bindSkinningMatricesGlobal(shader);
    }
    // Tested apart from the caster check, so one instance can be both caster and receiver.
    if (shader->findParameter("LightMatrix", 0, nullptr) >= 0)
        m_receivers.push_back(shader);
}

bool CShadowMapStage::makeZbufferCamera()
{
    if (!m_cameraDatabase)
        m_cameraDatabase = PDatabase::create("shadowMapStage", nullptr);
    PDatabase* database = PDatabase::find(m_cameraDatabase);
    if (!database)
        return false;
    m_zbufferCamera = asCameraNode(database->createAndAdd(PCameraNode::staticType(), "zbuffercamera", nullptr));
    if (m_zbufferCamera)
        database->addRootNode(m_zbufferCamera);
    return m_zbufferCamera != nullptr;
}

void CShadowMapStage::releaseResources()
{
    // Without the manager the textures went with it.
    if (m_textures.get()) {
        if (m_shadowMap)
            m_shadowMap->unload();
        if (m_shadowDepth)
            m_shadowDepth->unload();
    }
    m_shadowMap = nullptr;
    m_shadowDepth = nullptr;
    m_debugQuad.reset();
    m_tree.release();
}

void CShadowMapStage::registerWithCullingStage(CCullingStage* culling)
{
    if (isDisposed())
        return;
    m_tree.registerWith(culling, shadowMapStageBit(), CullingBTree::kAnyPass);
}

void CShadowMapStage::render(CRenderInterface* renderInterface, const CCamera&, PCameraNode* cullingCamera,
                             const vec4& lightDirection)
{
    if (renderInterface)
        render(renderInterface->getBackEnd(), cullingCamera,
               vec3(lightDirection.x, lightDirection.y, lightDirection.z), false);
}

void CShadowMapStage::render(PRenderInterface* ri, PCameraNode* cullingCamera, const vec3& lightDirection, bool sign)
{
    if (!ri || !cullingCamera || isDisposed())
        return;
    m_lastRenderInterface = ri;
    // While frozen, the camera matrix and the split matrices keep their last values, but the
    // casters are still drawn with them each frame.
    if (!s_split.freeze)
        std::memcpy(m_cameraMatrix, cullingCamera->getViewProjectionMatrix(), sizeof(m_cameraMatrix));
    // Without the camera the casters cannot be drawn: they are skipped, and
    // the map is still cleared and bound.
    const bool drawCasters = !m_casters.empty() && m_zbufferCamera;
    const float* world = cullingCamera->getWorldMatrix();
    const vec3 position = matrixRow(world, 3);
    // The third row of the world matrix is the camera's backward axis, hence the minus sign.
    const vec3 view = -safenormalize3(matrixRow(world, 2), vec3(0.0f, 0.0f, 1.0f));
    for (int32_t s = 0; s < 3; ++s) {
        float matrix[16];
        // Starts from the stored matrix, so a frozen or caster-less frame writes back the same
        // value; before the first computed split that is the identity from the constructor.
        std::memcpy(matrix, m_splitMatrices[s], sizeof(matrix));
        if (drawCasters) {
            m_zbufferCamera->setWorldMatrix(world);
            m_zbufferCamera->getTransformCache()->updateAll();
            m_zbufferCamera->setProjectionMatrix(cullingCamera->getProjectionMatrix());
            m_zbufferCamera->updateViewMatrices();
            if (!s_split.freeze) {
                computeSplitBox(position, view, s);
                computeSplitLightMatrix(matrix, lightDirection, sign);
            }
        }
        // Colour is cleared for the first split only, since the three splits share the texture and
        // a later clear would wipe the channels already drawn. Depth is cleared each time, because
        // one split's depths mean nothing in the next one's view.
        if (s == 0) {
            ri->setRenderTarget(0, m_shadowMap, 0, 0);
            ri->setDepthTarget(m_shadowDepth, 0, 0);
            ri->setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
            ri->setClearDepth(1.0f);
            ri->clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
        } else {
            ri->clear(PRenderInterface::kClearDepth);
        }
        std::memcpy(m_splitMatrices[s], matrix, sizeof(matrix));
        invertMatrix(m_inverseSplitMatrices[s], matrix);
        if (drawCasters) {
            // The first caster's group draws the whole list, so its matrix and pass state apply to
            // every caster.
            PShaderGroup* group = m_casters.front()->getShaderGroup();
            if (!group)
                continue;
            const int32_t index = group->getParameterList().findIndexByName("LightMatrix", 0);
            if (const PShaderParameterDefinition* definition = index >= 0 ? group->getParameter(index) : nullptr)
                group->getDefaultValues().setMatrix(index, matrix, definition->type, definition->format);
            if (group->getPassCount() > 0) {
                PShaderGroupPass& pass = group->getPass(0);
                pass.setCullFace(0);
                pass.setBlend(0, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
                // Split 0 writes red, 1 green and 2 blue; alpha is never written. The mask stays
                // on the group's pass after the draw, so it has to be set again for each split.
                pass.setColorMask(s == 0, s == 1, s == 2, 0);
            }
            for (PRenderInstance* caster : m_casters)
                if (PShaderInstance* shader = caster->getShaderInstance()) {
                    // Casters with a LightMatrix of their own get this split's value too, not just
                    // the group's default.
                    const int32_t own = shader->findParameter("LightMatrix", 0, nullptr);
                    if (own >= 0)
                        shader->setMatrixParameter(own, matrix);
                }
            PRenderInterface::drawWithShaderGroup(group, m_casters.data(), int32_t(m_casters.size()), ri,
                                                  m_zbufferCamera, 0xFFFFFFFFu);
        }
    }
    // The map stops being a render target before it is handed to the receivers as a texture.
    ri->resetRenderTargets();
    static const char* const kMatrices[3] = {"LightMatrix", "LightMatrix2", "LightMatrix3"};
    for (PShaderInstance* receiver : m_receivers) {
        const int32_t map = receiver->findParameter("ZBuffer", 0, nullptr);
        if (map >= 0 && m_shadowMap)
            receiver->setParameter(map, m_shadowMap, nullptr, 0);
        // A receiver is sure to have only the first of these names, which addNode checked; the
        // others are written where they exist.
        for (int32_t s = 0; s < 3; ++s) {
            const int32_t index = receiver->findParameter(kMatrices[s], 0, nullptr);
            if (index >= 0)
                receiver->setMatrixParameter(index, m_splitMatrices[s]);
        }
    }
}

void CShadowMapStage::drawDebugQuad()
{
    if (!s_split.debug || !m_shadowMap || !m_lastRenderInterface)
        return;
    if (!m_debugQuad)
        m_debugQuad = std::make_unique<paScreenTexture>(m_lastRenderInterface);
    m_debugQuad->reset();
    // Set on every draw, because init can replace the map.
    m_debugQuad->texture = m_shadowMap;
    m_debugQuad->setRect(0.0f, 0.0f, 0.145f, 0.145f);
    m_debugQuad->draw();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CShadowMapStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCShadowMapStage, g_CShadowMapStageRegistration);

namespace {

void toggleFreeze() { s_split.freeze = !s_split.freeze; }
void toggleDebug() { s_split.debug = !s_split.debug; }
// Takes effect at the next unfrozen render that has casters. A depth of 10 moves the centres to
// 10, 20 and 40 units and doubles the boxes.
void setSplitDepth(float depth) { s_split.splitDepth = depth; }

} // namespace

void luaRegisterCShadowMapStage(paLuaTableScope& scope)
{
    using S = CShadowMapStage;
    // The base class is registered first, so that addBase below refers to a class Lua already has.
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<S>(scope, "CShadowMapStage")
        .addBase<CRenderingStep>()
        .handleConstructor<>()
        .method("init", &S::init)
        .method("onDatabaseLoaded", &S::onDatabaseLoaded)
        .method("registerWithCullingStage", &S::registerWithCullingStage)
        .function("toggleShadowFreeze", &toggleFreeze)
        .function("toggleShadowDebug", &toggleDebug)
        .function("setShadowSplitDepth", &setSplitDepth);
}
