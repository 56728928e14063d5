#pragma once
// The grass texture with parallax: a small grass model in a scene of its own
// ("kuGrassScene"), drawn each frame by an orthographic camera looking down
// its height into a colour target published as "field_grass". The model is
// sheared by the frame camera's view direction, half a unit per unit of
// height, so the blades lean as the camera's view does.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/sceneasset/frame/paFrameStages.h"

#include <cstdint>
#include <vector>

class CModel;
class PCameraNode;
class PRenderInterface;
class PVisibleRenderNode;
class paAssetManager;
class paSceneAsset;

class CParallaxedTile;
PA_LUA_CLASS(CParallaxedTile, g_CParallaxedTileClassInfo);

class CParallaxedTile final : public IParallaxedTileFrame, private PDatabaseListener {
public:
    // The colour target is taken at once when width > 0 (none when the pool
    // has no such target); the grass scene is found or made, the model
    // found or instanced into it.
    CParallaxedTile(int32_t width, int32_t height, CRendertargetPool* pool, paAssetManager* assets,
                    const char* modelName);
    ~CParallaxedTile() override;
    CParallaxedTile(const CParallaxedTile&) = delete;
    CParallaxedTile& operator=(const CParallaxedTile&) = delete;

    // Draws the grass for the frame camera and publishes the target; without
    // a colour target it only borrows and returns the depth target.
    void render(CRenderInterface* renderInterface, const CCamera& camera) override;
    void render(PRenderInterface* renderInterface, const CCamera& camera);
    // Once: unpublishes, leaves the grass scene, gives the target and the
    // assets back.
    void dispose();

    // The model's matrix for a view direction's ground components.
    static void shearMatrix(float dx, float dz, float out[16]);

    CTexture2* colourTarget() const { return m_colourTarget; }
    PCameraNode* camera() const { return m_camera; }
    CModel* model() const { return m_model; }
    paSceneAsset* scene() const { return m_scene; }
    int32_t nodeCount() const { return int32_t(m_nodes.size()); }

private:
    void objectAdded(PObject* object) override;
    void objectRemoved(PObject* object) override;
    PDatabase* database() const;
    void setUpCamera(const CCamera& frameCamera);

    int32_t m_width, m_height;
    CTexture2* m_colourTarget = nullptr; // lifetime: lent by m_pool for the tile's life, given back by dispose
    CModel* m_model = nullptr;           // lifetime: the tile's asset reference, given back by dispose
    paSceneAsset* m_scene = nullptr;     // lifetime: the tile's asset reference, given back by dispose
    PCameraNode* m_camera = nullptr;     // lifetime: a node of m_scene's database, which the tile's reference keeps
    std::vector<PVisibleRenderNode*> m_nodes; // lifetime: the database's nodes, taken out as they leave it
    paLuaWatched<CRendertargetPool> m_pool;
    bool m_listening = false;
    bool m_disposed = false;
    bool m_loggedRefusal = false;
};

extern int32_t g_CParallaxedTileRegistration;
// "CParallaxedTile"(width, height, pool, asset manager, model name): dispose.
void luaRegisterCParallaxedTile(paLuaTableScope& scope);
