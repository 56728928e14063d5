#pragma once
// Player portraits for the menus, drawn off screen into textures at a size
// fixed at construction. The renderer culls the scene a script installs
// from a camera node of its own database, draws the opaque and translucent
// instances and the soft-edged hair into a Float16 target, and the
// post-processing library turns that into the script's destination with
// the portrait's alpha fixed. Instances of pass flag 8 (drawn last in the
// menus) are kept out of portraits. A portrait can be saved as a 32-bit
// TGA file through the engine's "file" service.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/CRenderingStep.h"
#include "engine/sceneasset/stages/paStageTree.h"

#include <cstdint>

class CDatabase;
class CGameEngine;
class CGameScene;
class CModel;
class CSoftPunchThroughStage;
class CTexture2;
class PCameraNode;
class PRenderInterface;
class paFileSystem;
class paPostProcessing;
class paTextureManager;
struct CCamera;

class CActorThumbnailRenderer;
PA_LUA_CLASS(CActorThumbnailRenderer, g_CActorThumbnailRendererClassInfo);

class CActorThumbnailRenderer final : public CRenderingStep {
public:
    // The engine's "assetManager" gives the database "CActorThumbnailRenderer"
    // and its "textureManager" the five targets; a service the engine lacks
    // leaves those parts null, and a renderer without them draws nothing.
    CActorThumbnailRenderer(CGameEngine* engine, int32_t width, int32_t height);
    ~CActorThumbnailRenderer() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CActorThumbnailRendererClassInfo)

    // Instances of pass flag 8 get the "absolutelyLast" bit while their
    // model is in the scene, so they land in the last tree, which is never
    // drawn.
    void onModelAdded(CModel* model) override;
    void onModelRemoved(CModel* model) override;
    // The five targets and the database given back; the camera node goes
    // with the database.
    void releaseResources() override;

    // A texture of the name at the portrait's size (A8R8G8B8, a render
    // target); a texture of that name is returned as it is.
    CTexture2* createRenderTarget(paTextureManager* textures, const char* name) const;
    // A scene installed while another is leaves the other first.
    void installScene(CGameScene* scene);
    void uninstallScene(CGameScene* scene);
    // One portrait of what the camera sees into destination; nothing without
    // a camera node, targets or destination, or once disposed.
    void render(PRenderInterface* renderInterface, CTexture2* destination, const CCamera& camera,
                paPostProcessing* library, bool orientationFlag);
    // The texture drawn into the pre-AA target and written to the file as a
    // TGA in pieces of at most kWritePiece bytes. False, with no file left,
    // when the texture cannot be encoded, the file cannot be opened or a
    // write falls short.
    bool saveTexture(paFileSystem* files, PRenderInterface* renderInterface, paPostProcessing* library,
                     CTexture2* texture, const char* fileName);
    // The HDR target, and the texture when given, as screen quads.
    void debug(PRenderInterface* renderInterface, CTexture2* texture);

    static constexpr uint32_t kWritePiece = 0x8000;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    CTexture2* hdrTarget() const { return m_hdr.get(); }
    CTexture2* depthTarget() const { return m_depth.get(); }
    CTexture2* preAaTarget() const { return m_preAa.get(); }
    CTexture2* hairColourTarget() const { return m_hairColour.get(); }
    CTexture2* hairAlphaTarget() const { return m_hairAlpha.get(); }
    CDatabase* database() const { return m_database.get(); }
    PCameraNode* cameraNode() const { return m_cameraNode; }
    CCullingStage* cullingStage() { return &m_culling; }
    CSoftPunchThroughStage* softPunchThrough() const { return m_soft; }
    CullingBTree* opaqueTree() const { return m_opaque.tree(); }
    CullingBTree* translucentTree() const { return m_translucent.tree(); }
    CullingBTree* lastTree() const { return m_last.tree(); }

private:
    void makeNodes();
    void releaseTextures();

    int32_t m_width, m_height;
    paLuaWatched<CDatabase> m_database;
    paLuaWatched<CTexture2> m_hdr, m_depth, m_preAa, m_hairColour, m_hairAlpha;
    PCameraNode* m_cameraNode = nullptr;
    // Declared before the trees and the soft stage: they leave it first.
    CCullingStage m_culling;
    paStageTree m_opaque, m_translucent, m_last;
    CSoftPunchThroughStage* m_soft = nullptr;
    paLuaWatched<CGameScene> m_scene; // the scene installed last, left by the destructor
};

extern int32_t g_CActorThumbnailRendererRegistration;
// "CActorThumbnailRenderer"(engine, width, height): createRenderTarget,
// render, installScene, uninstallScene, saveConvantableTexture_Win32, debug.
void luaRegisterCActorThumbnailRenderer(paLuaTableScope& scope);
