#pragma once
// The cracks of the pitch, drawn after the opaque scene as thin textured
// quads lying just above the ground: one quad per crack segment, rebuilt
// from the match's crack shape only when its change index moves, drawn
// every frame from the renderer's own small scene database "paPitchCracks"
// ("vbo" through "ibo" with the "fx_cracks_crack" shader instance "si", the
// render node "rn" under "root").
//
// The shape is the match rules' (CPitchCracksShape), read through a view
// (IPitchCracksGeometry); the scripts' "init", which hands one over, is
// added above both (game/app/script/paPitchCrackShapeView.cpp).
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/paMeshScene.h"

#include <cstdint>
#include <memory>

class CDatabase;
class CMaterialGroups;
class CShadowStage;
class CTexture2;
class IPitchCracksGeometry;
class paAssetManager;
class paTextureManager;
class PDataBlock;
class PRenderIndexSource;
class PRenderInterface;
class PShaderInstance;
class PVisibleRenderNode;

// One crack vertex as the crack shader reads it: "Vertex" and "ST" (u, w,
// alpha).
struct paCrackVertex {
    float position[3];
    float texture[3];
};
static_assert(sizeof(paCrackVertex) == 24, "the crack vertex is 24 bytes");

class CPitchCrackRenderer final : public IPitchCracksFrame {
public:
    static constexpr int32_t kVertexCapacity = 256;
    static constexpr int32_t kQuadCapacity = kVertexCapacity / 4;
    static constexpr int32_t kIndexCapacity = 6 * kQuadCapacity;
    // Each quad reaches this far past its segment's ends, at this height.
    static constexpr float kEndExtension = 0.1f;
    static constexpr float kHeight = 0.01f;
    static constexpr float kOverallAlpha = 0.7f;
    // The slot of the renderer's userdata that keeps the shape's object.
    static constexpr int kKeptShape = 0;

    CPitchCrackRenderer() = default;
    ~CPitchCrackRenderer() override;
    CPitchCrackRenderer(const CPitchCrackRenderer&) = delete;
    CPitchCrackRenderer& operator=(const CPitchCrackRenderer&) = delete;

    // Builds the scene over the shape's view, which is read while
    // shapeObject (the bound object it shows) lives. "si" joins the material
    // group "environment" and the shadow stage's light-map receivers once
    // "fx_cracks" is there to give it its group. A second init first
    // disposes the first scene.
    void init(paAssetManager* assets, paTextureManager* textures, std::unique_ptr<IPitchCracksGeometry> shape,
              const void* shapeObject, CMaterialGroups* materialGroups, CShadowStage* shadows);
    // Destroys "paPitchCracks", gives back the shader database and the
    // texture, and forgets the shape and the scene objects.
    void dispose();

    void render(CRenderInterface* renderInterface, PCameraNode* camera) override;
    // The same through the scene library's back end.
    void draw(PRenderInterface* backEnd, PCameraNode* camera);

    // The quads of a shape: one per segment, at most capacity / 4; the
    // segments of all cracks in *segments. Answers the vertices written.
    static int32_t buildQuads(const IPitchCracksGeometry& shape, paCrackVertex* out, int32_t capacity,
                              int32_t* segments);

    bool isInitialised() const { return m_initialised; }
    const IPitchCracksGeometry* shape() const { return m_shapeObject.get() ? m_shape.get() : nullptr; }
    PShaderInstance* shaderInstance() const { return m_shader; }
    PDataBlock* vertexData() const { return m_scene.vbo; }
    PRenderIndexSource* indexData() const { return m_scene.ibo; }
    PVisibleRenderNode* renderNode() const { return m_scene.renderNode; }
    CTexture2* crackTexture() const { return m_texture; }
    int32_t lastChangeIndex() const { return m_lastChangeIndex; }
    // How many times the vertex data was written.
    int32_t rebuildCount() const { return m_rebuilds; }
    const paCrackVertex* vertices() const { return m_vertices; }

    float overallAlpha = kOverallAlpha;

private:
    void makeSceneObjects();
    void bindShader(PRenderInterface* backEnd);
    void update(PRenderInterface* backEnd);

    std::unique_ptr<IPitchCracksGeometry> m_shape; // read only while m_shapeObject watches what it shows
    paLuaWatchedPointer m_shapeObject;
    paLuaWatched<CMaterialGroups> m_materialGroups;
    paLuaWatched<CShadowStage> m_shadows;
    paLuaWatched<paTextureManager> m_textures;
    CTexture2* m_texture = nullptr;              // lifetime: one reference from m_textures, given back at dispose
    CDatabase* m_shaders = nullptr;              // lifetime: one reference held until dispose
    paMeshScene m_scene;
    PShaderInstance* m_shader = nullptr;         // lifetime: an object of m_scene's database
    paCrackVertex m_vertices[kVertexCapacity] = {};
    int32_t m_lastChangeIndex = 0;
    int32_t m_rebuilds = 0;
    bool m_built = false; // a first frame always builds
    bool m_shaderBound = false;
    bool m_initialised = false;
    bool m_loggedNoScene = false;
};

PA_LUA_CLASS(CPitchCrackRenderer, g_CPitchCrackRendererClassInfo);
extern int32_t g_CPitchCrackRendererRegistration;
// "CPitchCrackRenderer"(): render, dispose; the match rules add init.
void luaRegisterCPitchCrackRenderer(paLuaTableScope& scope);
