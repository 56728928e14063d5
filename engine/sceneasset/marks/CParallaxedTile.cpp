/*
 * Renders a small model into a texture held for the object's life and publishes it as a shader
 * global. The constructor finds or makes the scene, lists its visible render nodes, listens for
 * later changes to that list, adds a camera and borrows the colour target. Each render borrows a
 * depth target, shears the model by the frame camera's direction, refreshes the transforms and
 * submits the listed nodes. Disposal undoes the setup, and nothing is drawn after it.
 */
#include "engine/sceneasset/marks/CParallaxedTile.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"

#include <algorithm>

namespace {

constexpr const char* kTextureName = "field_grass";
constexpr const char* kSceneName = "kuGrassScene";
constexpr const char* kCameraName = "kuGrassCamera";

void publishGrass(CTexture2* texture)
{
    // Made at start-up; a process without them has nothing to publish to.
    if (shaderGlobalsMade())
        setShaderGlobalTexture(kTextureName, texture);
}

} // namespace

CParallaxedTile::CParallaxedTile(int32_t width, int32_t height, CRendertargetPool* pool, paAssetManager* assets,
                                 const char* modelName)
    : m_width(width), m_height(height)
{
    m_pool.reset(pool);
    // Only a starting capacity; the list may grow past it.
    m_nodes.reserve(256);
    // A locked-down manager takes no new asset (adding one is fatal, and
    // scripts make tiles): then the tile has no grass and draws none.
    if (assets && !assets->isLockedDown()) {
        m_scene = assets->findAssetOf<paSceneAsset>(kSceneName);
        if (!m_scene)
            m_scene = createScene(assets, kSceneName);
        if (m_scene && modelName)
            m_model = findOrInstanceModel(assets, modelName, m_scene, nullptr);
    }
    // Without a scene there is no database, hence no listener and no camera, and render returns
    // early.
    if (PDatabase* db = database()) {
        // Offered the nodes there already (the scene's tree, in pre-order),
        // then each one that comes or goes.
        PNode* root = m_scene->getRootNode();
        // The model was instanced before the listener exists, so its nodes reach the list only
        // through this walk.
        for (PNode* at = root; at; at = nextInSubtree(root, at))
            objectAdded(at);
        db->addListener(this);
        m_listening = true;
        PResult result = kPOk;
        PCameraNode* camera = asCameraNode(db->createAndAdd(&PTypes::CAMERANODE, kCameraName, &result));
        // A camera left out of the root is destroyed with its failure: the tile then draws nothing.
        if (camera && m_scene->getRootNode() && m_scene->getRootNode()->addChild(camera) == kPOk)
            m_camera = camera;
        else if (camera)
            db->removeObject(camera);
    }
    // Unlike the depth target, this one is kept between frames, because the global goes on naming
    // it until dispose.
    if (width > 0 && pool) {
        CRendertargetPool::Refusal why = CRendertargetPool::Refusal::None;
        m_colourTarget = pool->tryAcquire(width, height, kTexA8R8G8B8, true, &why);
        if (!m_colourTarget)
            paLogLine("CParallaxedTile: no %d x %d grass target (%s); the grass is not drawn", width, height,
                      CRendertargetPool::refusalText(why));
    }
}

// Does nothing more if a script has already called dispose.
CParallaxedTile::~CParallaxedTile() { dispose(); }

// Looked up through the scene on each call, and null when any link of the chain is missing.
PDatabase* CParallaxedTile::database() const
{
    CDatabase* asset = m_scene ? m_scene->getDatabaseAsset() : nullptr;
    return asset ? asset->getDatabase() : nullptr;
}

void CParallaxedTile::objectAdded(PObject* object)
{
    if (PVisibleRenderNode* node = asVisibleRenderNode(object))
        m_nodes.push_back(node);
}

// For an object of another kind the cast gives null, which objectAdded never stores, so the search
// finds nothing and the list stays as it is.
void CParallaxedTile::objectRemoved(PObject* object)
{
    auto at = std::find(m_nodes.begin(), m_nodes.end(), static_cast<PVisibleRenderNode*>(asVisibleRenderNode(object)));
    if (at != m_nodes.end())
        m_nodes.erase(at);
}

// With row vectors, (x, y, z) becomes (x + 0.5 dx y, z + 0.5 dz y, y): height turns into the
// camera's depth axis and the ground plane fills the image. For dx = 0.6 and dz = -0.8, the point
// (1, 2, 3) goes to (1.6, 2.2, 2), while a point at height 0 is only swapped, not shifted.
void CParallaxedTile::shearMatrix(float dx, float dz, float out[16])
{
    const float m[16] = {1, 0, 0, 0, 0.5f * dx, 0.5f * dz, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    std::copy(m, m + 16, out);
}

void CParallaxedTile::setUpCamera(const CCamera& frameCamera)
{
    // The view is one unit square around the origin, so that patch of the model's ground fills the
    // whole target.
    m_camera->setExtents(-0.5f, 0.5f, -0.5f, 0.5f);
    if (m_camera->isPerspective())
        m_camera->setPerspective(false);
    // Near lies behind the camera, which only an orthographic projection allows, so perspective is
    // switched off first. After the shear matrix, depth is model height, so geometry beyond 2.5
    // units up or down is clipped.
    if (m_camera->getNearPlane() != -2.5f || m_camera->getFarPlane() != 2.5f)
        m_camera->setClipPlanes(-2.5f, 2.5f);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_camera->setLocalMatrix(identity);
    // Replaces the root's local matrix on every render, so any other placement given to the root
    // is lost. The vertical part of the view direction is not used.
    if (m_model && m_model->getRoot()) {
        float shear[16];
        shearMatrix(frameCamera.dir.x, frameCamera.dir.z, shear);
        m_model->getRoot()->setLocalMatrix(shear);
    }
}

void CParallaxedTile::render(CRenderInterface* renderInterface, const CCamera& camera)
{
    if (renderInterface)
        render(renderInterface->getBackEnd(), camera);
}

void CParallaxedTile::render(PRenderInterface* ri, const CCamera& frameCamera)
{
    CRendertargetPool* pool = m_pool.get();
    if (m_disposed || !ri || !pool || !m_camera)
        return;
    CRendertargetPool::Refusal why = CRendertargetPool::Refusal::None;
    // Borrowed for this call only: every path past the refusal check has to reach the release at
    // the end, or the pool loses a target each frame.
    CTexture2* depth = pool->tryAcquire(m_width, m_height, kTexDepth24, false, &why);
    if (!depth) {
        if (!m_loggedRefusal)
            paLogLine("CParallaxedTile: no %d x %d depth target (%s); the grass is not drawn", m_width, m_height,
                      CRendertargetPool::refusalText(why));
        m_loggedRefusal = true;
        return;
    }
    if (m_colourTarget) {
        ri->setRenderTarget(0, m_colourTarget, 0, 0);
        ri->setDepthTarget(depth, 0, 0);
        // These states are set explicitly because whatever was drawn earlier may have left others
        // behind.
        const PRenderInterface::StencilSide off{kPCompareAlways, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0};
        ri->setStencil(false, off);
        ri->setDepthMask(true);
        ri->setDepthTest(true, kPCompareLess);
        ri->setClearDepth(1.0f);
        ri->clear(PRenderInterface::kClearDepth | PRenderInterface::kClearStencil);
        ri->setBlendFunc(true, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
        ri->setAlphaTest(false, kPCompareAlways, 0.0f);
        ri->setColorMask(true, true, true, true);
        setUpCamera(frameCamera);
        // The shear has just changed the root's local matrix, so world transforms must be updated
        // before the view matrices and the nodes' inverse world matrices are derived from them.
        if (PDatabase* db = database())
            db->getTransformCache()->updateAll();
        m_camera->updateViewMatrices();
        PRenderTraversal traversal(m_camera, 0);
        // Every listed node is submitted, with no visibility test in this loop.
        for (PVisibleRenderNode* node : m_nodes) {
            node->refreshInverseWorldMatrix();
            for (PRenderInstance* i = node->firstRenderInstance(); i; i = i->getNextInNode())
                i->addToTraversal(&traversal);
        }
        PRenderTraversal::run(traversal, ri, 0xFFFFFFFFu);
        // The target is unbound before it is published, so shaders do not sample a texture that is
        // still being drawn into.
        ri->resetRenderTargets();
        publishGrass(m_colourTarget);
    }
    pool->release(depth);
}

// The order matters. The global is emptied before the target returns to the pool, and the listener
// leaves while m_scene still leads to the database. The node list and camera point into that
// database, so they are dropped before the scene's reference is given up. The pool is forgotten
// only after it has its target back.
void CParallaxedTile::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_colourTarget)
        publishGrass(nullptr);
    if (m_listening) {
        if (PDatabase* db = database())
            db->removeListener(this);
        m_listening = false;
    }
    m_nodes.clear();
    m_camera = nullptr;
    if (m_colourTarget) {
        if (CRendertargetPool* pool = m_pool.get())
            pool->release(m_colourTarget);
        m_colourTarget = nullptr;
    }
    if (m_model)
        m_model->release();
    m_model = nullptr;
    if (m_scene)
        m_scene->release();
    m_scene = nullptr;
    m_pool.reset(nullptr);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CParallaxedTileClassInfo;
PA_LUA_REGISTRATION(luaRegisterCParallaxedTile, g_CParallaxedTileRegistration);

void luaRegisterCParallaxedTile(paLuaTableScope& scope)
{
    using T = CParallaxedTile;
    // Exposing dispose lets a script give the targets and assets back at a chosen moment instead
    // of waiting for the object's destruction.
    luaBeginClass<T>(scope, "CParallaxedTile")
        .ownedConstructor<int32_t, int32_t, CRendertargetPool*, paAssetManager*, const char*>()
        .method("dispose", &T::dispose);
}
