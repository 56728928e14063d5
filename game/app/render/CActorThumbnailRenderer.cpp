/*
 * Renders a portrait of an installed scene off screen and can write a texture to a TGA file. The
 * constructor makes the database nodes and targets and registers three trees and the soft stage
 * with one culling stage; installScene then ties that stage to a scene. Each render moves the
 * camera node, culls, draws the trees and the soft stage into the HDR target and has the
 * post-processing library produce the destination. The pre-AA target is scratch space shared by
 * render and saveTexture. The Lua functions at the end check script arguments before they reach
 * the class.
 */
#include "game/app/render/CActorThumbnailRenderer.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/stages/paStageHelpers.h"
#include "game/app/states/CGameEngine.h"
#include "game/characters/CActorModel.h"
#include "platform/gfx/fx/image_save.h"
#include "platform/gfx/resources.h"

#include <vector>

namespace {

// The pass flag of what the menus draw after everything else.
constexpr uint32_t kLastPass = 8;
constexpr uint32_t kClearAll =
    PRenderInterface::kClearColour | PRenderInterface::kClearDepth | PRenderInterface::kClearStencil;

// The names are entered first, so a process that has not entered them yet
// never gets an empty mask (which every instance would match).
uint64_t absolutelyLastBit()
{
    registerRenderStageMasks();
    return renderStageMask("absolutelyLast");
}

// Gives null without a texture manager, so the members can stay null and the methods that use a
// target test it first.
CTexture2* makeTarget(paTextureManager* textures, const char* name, int32_t width, int32_t height, int32_t format)
{
    if (!textures)
        return nullptr;
    CTextureParams params(name);
    params.width = width;
    params.height = height;
    params.depth = 1;
    params.isRenderTarget = true;
    params.type = 1;
    params.format = format;
    return textures->create(params);
}

// Gives back the asset and then clears the handle, so a second call finds null and does not
// release twice.
template <class T>
void releaseWatched(paLuaWatched<T>& held)
{
    if (T* asset = held.get())
        asset->release();
    held.reset(nullptr);
}

// The counterpart of releaseWatched for textures, which are given back through unload instead of
// release.
void unloadWatched(paLuaWatched<CTexture2>& held)
{
    if (CTexture2* texture = held.get())
        texture->unload();
    held.reset(nullptr);
}

// A tree's entries in key order, drawn for every pass of the camera.
void drawTree(CullingBTree* tree, PRenderInterface* ri, PCameraNode* camera)
{
    // The count stays 0 when there is no tree, so the null pointer is not followed for its
    // statistics below.
    int32_t count = 0;
    const PRenderSortEntry* list = tree ? tree->ordered(&count) : nullptr;
    if (count > 0)
        PRenderTraversal::drawSorted(ri, camera, ~0u, 0, list, count, tree->statistics());
}

} // namespace

CActorThumbnailRenderer::CActorThumbnailRenderer(CGameEngine* engine, int32_t width, int32_t height)
    : m_width(width), m_height(height)
{
    // The casts are unchecked: the type named here must be the one the service was registered
    // under that name with.
    auto* assets = engine ? static_cast<paAssetManager*>(engine->findService("assetManager")) : nullptr;
    auto* textures = engine ? static_cast<paTextureManager*>(engine->findService("textureManager")) : nullptr;
    if (assets)
        m_database.reset(createEmptyDatabase(assets, "CActorThumbnailRenderer"));
    // Needs m_database, so it runs after the reset above; with no database it leaves the camera
    // node null.
    makeNodes();
    m_hdr.reset(makeTarget(textures, "actorThumbnailHDR", width, height, kTexFloat16));
    m_depth.reset(makeTarget(textures, "actorThumbnailDep", width, height, kTexDepth24));
    m_preAa.reset(makeTarget(textures, "actorThumbnailPreAA", width, height, kTexA8R8G8B8));
    m_hairColour.reset(makeTarget(textures, "thumbnailHairColorTarget", width, height, kTexA8R8G8B8));
    m_hairAlpha.reset(makeTarget(textures, "thumbnailHairAlphaTarget", width, height, kTexA8R8G8B8));
    // Trees registered later are offered instances first: the last tree
    // takes the marked ones before the opaque and translucent trees.
    m_opaque.registerWith(&m_culling, 0, CullingBTree::kOpaqueOnly);
    // The constructor registers opaque, translucent and last in that order; changing it would
    // change which tree gets first choice of a marked instance.
    m_translucent.registerWith(&m_culling, 0, CullingBTree::kTranslucentOnly);
    m_last.registerWith(&m_culling, absolutelyLastBit(), CullingBTree::kAnyPass);
    // The hold is the renderer's own claim on the stage, paired with the drop in the destructor.
    m_soft = new CSoftPunchThroughStage();
    m_soft->hold();
    m_soft->registerWithCullingStage(&m_culling);
}

// Finds or creates a root node and a camera node below it. A failure at any step leaves
// m_cameraNode null, which later makes render return before it touches the device.
void CActorThumbnailRenderer::makeNodes()
{
    PDatabase* database = m_database ? m_database->getDatabase() : nullptr;
    if (!database)
        return;
    // Renderers share the database of the name: a later one takes the
    // nodes the first made. Each render sets the camera before it culls,
    // so sharing the node changes no portrait.
    PRootNode* root = asRootNode(database->findObject("rootNode"));
    if (!root) {
        PResult status = kPOk;
        root = asRootNode(database->createObject(&PTypes::ROOTNODE, "rootNode", &status));
        // A root without an id is deleted without being offered to the database, because the test
        // stops at its first failure.
        if (root && (!root->getId() || database->addObject(root) != kPOk)) {
            delete root;
            root = nullptr;
        }
        if (root && database->addRootNode(root) != kPOk) {
            delete root;
            root = nullptr;
        }
    }
    if (!root)
        return;
    PCameraNode* camera = asCameraNode(database->findObject("cameraNode"));
    if (!camera) {
        camera = database->createCameraNode("cameraNode");
        // A newly made camera is kept only once the root has taken it as a child; otherwise it is
        // deleted here and the member stays null.
        if (camera && root->addChild(camera) != kPOk) {
            delete camera;
            camera = nullptr;
        }
    }
    m_cameraNode = camera;
}

// Takes the parts down in the reverse of their construction: the scene is left first, then the
// soft stage, the trees from last to first, the culling stage they were registered with, and
// finally the targets and database.
CActorThumbnailRenderer::~CActorThumbnailRenderer()
{
    if (CGameScene* scene = m_scene.get())
        m_culling.deregisterFromScene(scene);
    m_scene.reset(nullptr);
    if (m_soft) {
        m_soft->dispose();
        m_soft->drop();
        m_soft = nullptr;
    }
    m_last.release();
    m_translucent.release();
    m_opaque.release();
    m_culling.dispose();
    releaseResources();
}

// Marks the model's visible render nodes of the last pass with the same bit that m_last was
// registered with, which is how the culling stage tells them apart.
void CActorThumbnailRenderer::onModelAdded(CModel* model)
{
    if (model)
        addRenderMaskBitsByPassFlags(model->getRoot(), &PTypes::VISIBLERENDERNODE, kLastPass, absolutelyLastBit());
}

// The node type, pass flag and bit must stay the same as in onModelAdded, or marks would be left
// on a model that has gone.
void CActorThumbnailRenderer::onModelRemoved(CModel* model)
{
    if (model)
        removeRenderMaskBitsByPassFlags(model->getRoot(), &PTypes::VISIBLERENDERNODE, kLastPass,
                                        absolutelyLastBit());
}

void CActorThumbnailRenderer::releaseTextures()
{
    unloadWatched(m_hairColour);
    unloadWatched(m_hairAlpha);
    unloadWatched(m_preAa);
    unloadWatched(m_hdr);
    unloadWatched(m_depth);
}

// The camera pointer is cleared before the database is released, since the node belongs to it.
// Calling this again does nothing more, as the handles are null by then.
void CActorThumbnailRenderer::releaseResources()
{
    releaseTextures();
    m_cameraNode = nullptr;
    releaseWatched(m_database);
}

CTexture2* CActorThumbnailRenderer::createRenderTarget(paTextureManager* textures, const char* name) const
{
    CTexture2* hdr = m_hdr.get();
    if (!textures || !name)
        return nullptr;
    // The HDR target's own size is preferred to the constructor's numbers, which serve only when
    // that target is null.
    return makeTarget(textures, name, hdr ? hdr->getWidth() : m_width, hdr ? hdr->getHeight() : m_height,
                      kTexA8R8G8B8);
}

void CActorThumbnailRenderer::installScene(CGameScene* scene)
{
    if (!scene || isDisposed())
        return;
    // One scene at a time: the culling stage would otherwise go on drawing
    // the earlier scene's models into portraits of this one.
    if (CGameScene* earlier = m_scene.get(); earlier && earlier != scene)
        uninstallScene(earlier);
    // Three registrations are made, for the renderer, the culling stage and the soft stage, and
    // uninstallScene undoes all three. Installing the current scene again skips the uninstall
    // above and comes straight here.
    registerWithScene(scene);
    m_culling.registerWithScene(scene);
    m_scene.reset(scene);
    m_soft->registerWithScene(scene);
}

void CActorThumbnailRenderer::uninstallScene(CGameScene* scene)
{
    if (!scene)
        return;
    // Leaving the scene gives back its hold, which may have been the last.
    hold();
    // The renderer and the soft stage leave only if this is the scene they are in, so naming some
    // other scene does not detach them from theirs.
    if (this->scene() == scene)
        deregisterFromScene();
    if (m_soft->scene() == scene)
        m_soft->deregisterFromScene();
    m_culling.deregisterFromScene(scene);
    if (m_scene.get() == scene)
        m_scene.reset(nullptr);
    // This may delete the renderer, so no member may be touched after it.
    drop();
}

// Prepares the camera, culls, draws into the HDR target and then converts. All the parts it cannot
// do without are tested first, so a refused call changes neither the camera node nor the device
// state.
void CActorThumbnailRenderer::render(PRenderInterface* ri, CTexture2* destination, const CCamera& camera,
                                     paPostProcessing* library, bool orientationFlag)
{
    PCameraNode* node = m_cameraNode;
    CTexture2* hdr = m_hdr.get();
    CTexture2* depth = m_depth.get();
    if (isDisposed() || !ri || !node || !hdr || !depth || !destination)
        return;
    // The order matters: the camera's values go into the node, its transform is brought up to
    // date, and the view matrices follow. The cull below reads the node, so it must come after all
    // of them.
    camera.applyToCameraNode(node);
    if (PTransformCache* cache = node->getTransformCache())
        cache->update(node->getTransformSlot());
    node->updateViewMatrices();
    if (PDatabase* database = m_database ? m_database->getDatabase() : nullptr)
        if (PTransformCache* cache = database->getTransformCache())
            cache->updateAll();
    // The traversal number identifies this cull and is handed on to the soft stage, so that both
    // work on the same pass over the scene.
    const int32_t traversal = m_culling.cull(node, 0, nullptr);

    // The targets are bound before the clear, which acts on whatever is bound. Clearing colour to
    // zero alpha leaves the background transparent, and depth 1.0 is the far end of the range.
    ri->setDepthTarget(depth, 0, 0);
    ri->setRenderTarget(0, hdr, 0, 0);
    ri->setClearStencil(0);
    ri->setClearDepth(1.0f);
    ri->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    ri->clear(kClearAll);
    // The last tree takes what the menus draw after all else; a portrait
    // leaves it out.
    drawTree(m_opaque.tree(), ri, node);
    // Translucent instances come after the opaque ones so that they blend over finished colour and
    // are tested against finished depth.
    drawTree(m_translucent.tree(), ri, node);
    // The call below takes a place to report whether it drew; the result is not used here.
    bool drew = false;
    m_soft->renderSoftInto(ri, nullptr, m_hairAlpha.get(), m_hairColour.get(), node, traversal, library, hdr, 1,
                           &drew);
    // The HDR and depth textures become inputs of the next step, so they must no longer be bound
    // as outputs.
    ri->resetRenderTargets();
    // Without a library or pre-AA target this step is skipped: the picture stays in the HDR target
    // and the destination is not written.
    if (library && m_preAa)
        library->playerThumbnailFixAlpha(destination, hdr, m_preAa.get(), depth, 0.75f, orientationFlag);
}

// Copies the texture into the pre-AA target, encodes that target and writes the bytes. The image
// therefore has the portrait's size whatever the size of the texture, and the target's earlier
// contents are lost.
bool CActorThumbnailRenderer::saveTexture(paFileSystem* files, PRenderInterface* ri, paPostProcessing* library,
                                          CTexture2* texture, const char* fileName)
{
    CTexture2* staging = m_preAa.get();
    if (!files || !ri || !library || !texture || !fileName || !staging || !m_depth)
        return false;
    ri->setDepthTarget(m_depth.get(), 0, 0);
    ri->setRenderTarget(0, staging, 0, 0);
    ri->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    ri->clear(kClearAll);
    // Draws into the staging target bound above, so the binding has to stay in place until this
    // returns.
    library->copyToBound(texture, 0);
    ri->resetRenderTargets();

    std::vector<uint8_t> tga;
    // Encoding comes before the file is opened, so a failure here leaves an existing file of that
    // name as it was.
    if (plat::gfx::fx::saveTextureToTga(staging->getDeviceTexture(), &tga) != plat::gfx::Result::Ok)
        return false;
    paFile* file = files->open(fileName, 1, paFileSystem::kModeWrite);
    if (!file)
        return false;
    bool whole = true;
    // The last piece takes what remains: 70000 bytes go out as 32768, 32768 and 4464. The first
    // short write clears the flag and ends the loop.
    for (size_t at = 0; whole && at < tga.size(); at += kWritePiece) {
        const uint32_t piece = uint32_t(tga.size() - at < kWritePiece ? tga.size() - at : kWritePiece);
        whole = file->write(tga.data() + at, piece) == piece;
    }
    // A cut-off portrait would read as a whole one with missing rows.
    const bool closed = paFile::close(file);
    // A failed close counts as a failed save too, and the file is already closed when it is
    // removed below.
    if (whole && closed)
        return true;
    files->remove(fileName);
    return false;
}

void CActorThumbnailRenderer::debug(PRenderInterface* ri, CTexture2* texture)
{
    CTexture2* hdr = m_hdr.get();
    if (!ri || !hdr)
        return;
    // Positions are fractions of a 1280 by 720 screen: a 256 by 360 target runs from 0.1 to 0.3
    // across and from 0.1 to 0.6 down.
    const float right = 0.1f + float(hdr->getWidth()) / 1280.0f;
    paScreenTexture quad(ri);
    quad.texture = hdr;
    quad.setRect(0.1f, 0.1f, right, 0.1f + float(hdr->getHeight()) / 720.0f);
    quad.draw();
    if (!texture)
        return;
    // The second quad starts at the right edge of the first, so the two stand side by side without
    // overlapping.
    quad.reset();
    quad.texture = texture;
    quad.setRect(right, 0.1f, right + float(texture->getWidth()) / 1280.0f,
                 0.1f + float(texture->getHeight()) / 720.0f);
    quad.draw();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CActorThumbnailRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActorThumbnailRenderer, g_CActorThumbnailRendererRegistration);

namespace {

using R = CActorThumbnailRenderer;

// The size makes five device targets: a script's value is checked here.
R* makeFromLua(lua_State* L, CGameEngine* engine, int32_t width, int32_t height)
{
    const int32_t most = paTextureManager::kMaxScriptSide;
    // luaL_error does not return, so a size out of range never reaches the constructor.
    if (width < 1 || width > most || height < 1 || height > most)
        luaL_error(L, "CActorThumbnailRenderer: a %dx%d portrait is outside 1 to %d a side", width, height, most);
    return new R(engine, width, height);
}
// The device back end of the script's render interface, or a Lua error.
PRenderInterface* backEndOf(lua_State* L, CRenderInterface* renderInterface, const char* what)
{
    PRenderInterface* backEnd = renderInterface->getBackEnd();
    if (!backEnd)
        luaL_error(L, "CActorThumbnailRenderer.%s: the render interface has no device yet", what);
    return backEnd;
}
// The portrait's depth target is bound with the destination, so the device
// takes only a render target no larger than the portrait.
void checkDestination(lua_State* L, const R& self, const CTexture2* destination)
{
    const CTexture2* depth = self.depthTarget();
    if (!destination->isRenderTarget())
        luaL_error(L, "CActorThumbnailRenderer.render: \"%s\" is not a render target", destination->getName());
    // With no depth target there is no size to compare; render itself then returns without
    // drawing.
    if (depth && (destination->getWidth() > depth->getWidth() || destination->getHeight() > depth->getHeight()))
        luaL_error(L, "CActorThumbnailRenderer.render: a %dx%d destination is larger than the %dx%d portrait",
                   int(destination->getWidth()), int(destination->getHeight()), int(depth->getWidth()),
                   int(depth->getHeight()));
}
// The pool and the actor model are taken and not used.
void renderFromLua(R& self, lua_State* L, CRenderInterface* renderInterface, paLuaOptional<CRendertargetPool*>,
                   CTexture2* destination, paLuaOptional<CActorModel>, CCamera camera, CPostProcessing* post,
                   bool flag)
{
    // Runs before the device is asked for or anything is bound, so a bad destination raises its
    // error with the device state unchanged.
    checkDestination(L, self, destination);
    self.render(backEndOf(L, renderInterface, "render"), destination, camera, post->library(), flag);
}
// The engine gives the file system; false when the file is not written
// whole. The staging targets are bound while the texture is read.
bool saveFromLua(R& self, lua_State* L, CGameEngine* engine, CRenderInterface* renderInterface, CPostProcessing* post,
                 CTexture2* texture, const char* fileName)
{
    if (texture == self.preAaTarget() || texture == self.depthTarget())
        luaL_error(L, "CActorThumbnailRenderer.saveConvantableTexture_Win32: \"%s\" is the save's own target",
                   texture->getName());
    // A missing file system makes saveTexture return false, while a missing device raises a Lua
    // error from backEndOf.
    return self.saveTexture(engine->findService<paFileSystem>(),
                            backEndOf(L, renderInterface, "saveConvantableTexture_Win32"), post->library(), texture,
                            fileName);
}
// The texture is optional.
void debugFromLua(R& self, lua_State* L, CRenderInterface* renderInterface, paLuaOptional<CTexture2*> texture)
{
    self.debug(backEndOf(L, renderInterface, "debug"), texture.present ? texture.value : nullptr);
}

} // namespace

void luaRegisterCActorThumbnailRenderer(paLuaTableScope& scope)
{
    // The base class is registered first because addBase below refers to it.
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<R>(scope, "CActorThumbnailRenderer")
        .addBase<CRenderingStep>()
        .handleFactory<&makeFromLua>()
        .method("createRenderTarget", &R::createRenderTarget)
        .method("render", &renderFromLua)
        .method("installScene", &R::installScene)
        .method("uninstallScene", &R::uninstallScene)
        .method("saveConvantableTexture_Win32", &saveFromLua)
        .method("debug", &debugFromLua);
}
