#pragma once
// Ball trails: a trail is a short ribbon behind the ball, fed the ball's
// position every frame by a script, with sharp corners where the script
// marks an inflection; it fades within about 0.2 s once no longer tracked.
// A collection is a fixed pool of trails that scripts take from and give
// back, drawn by the frame renderer's trail pass.
//
// The ribbon is rebuilt on the CPU at each draw: two vertices per point
// (side 0 and 1) with the point, the trail's direction there and the alpha,
// for the "fx_trails_trail" shader of the "fx_trails" shader database. Each
// trail draws it from a dynamic vertex buffer of its own scene database
// ("vbo" through the strip "ibo", the render node "rn" under "root").
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/paMeshScene.h"

#include <cstdint>
#include <vector>

class CDatabase;
class paAssetManager;
class PDataBlock;
class PRenderIndexSource;
class PRenderInterface;
class PShaderInstance;

// One ribbon vertex as the trail shader reads it: "Vertex", "Normal", "ST"
// (side, alpha).
struct paTrailVertex {
    float position[3];
    float direction[3];
    float side;
    float alpha;
};
static_assert(sizeof(paTrailVertex) == 32, "the trail vertex is 32 bytes");

class CTrail {
public:
    static constexpr int32_t kPointCapacity = 50;
    static constexpr int32_t kVertexCapacity = 2 * kPointCapacity;
    static constexpr float kInflection = 3.4028235e38f;
    static constexpr float kSpacing = 0.5f;
    static constexpr float kFadeRate = 2.5f;

    CTrail() = default;
    ~CTrail();
    CTrail(const CTrail&) = delete;
    CTrail& operator=(const CTrail&) = delete;

    // Takes the "fx_trails" shader database (held until dispose) and makes
    // the trail's shader instance of "fx_trails_trail" in a database named
    // after the trail, once the shaders are there.
    void init(paAssetManager* assets, const char* name);
    void dispose();

    void updateBallTrail(const vec3& position, bool tracking, float dt);
    void addInflection(const vec3& position);
    void onScreenWipe();
    void setBallTrailColour(const vec4& colour);
    void setBallTrailWidth(float width);
    // The render state of the trail shader's pass: depth writes and an alpha
    // test, or blending without either. The pass is the shader group's, so
    // every trail of the group draws in the mode last set.
    void setOpaque();
    void setTransparent();

    // The ribbon's vertices, head first; at most the vertex capacity.
    int32_t buildRibbon(paTrailVertex* out) const;
    void render(CRenderInterface* renderInterface, PCameraNode* camera);
    // The same through the scene library's back end: the ribbon is written
    // into "vbo" (mapped for writing) and, from four vertices on, "rn" is
    // drawn through the camera.
    void draw(PRenderInterface* backEnd, PCameraNode* camera);

    int32_t getPointCount() const { return m_count; }
    const vec3& getPoint(int32_t k) const { return m_points[k]; }
    float getAge(int32_t k) const { return m_ages[k]; }
    bool isTracking() const { return m_tracking; }
    bool isOpaque() const { return m_opaque; }
    const vec4& getColour() const { return m_colour; }
    float getWidth() const { return m_width; }
    PShaderInstance* getShaderInstance() const { return m_shader; }
    PDataBlock* getVertexData() const { return m_scene.vbo; }
    PRenderIndexSource* getIndexData() const { return m_scene.ibo; }
    // The vertices the last render built.
    int32_t getLastVertexCount() const { return m_lastVertexCount; }
    const paTrailVertex* getLastVertices() const { return m_vertices; }

    bool visible = true;

private:
    void insertHead(const vec3& position, float age);
    void makeSceneObjects();
    void makeShaderInstance();
    void writeShaderValues();
    void applyRenderMode();

    vec4 m_colour{0.5f, 0.1f, 0.1f, 0.5f};
    float m_width = 0.07f;
    vec3 m_points[kPointCapacity];
    float m_ages[kPointCapacity] = {};
    int32_t m_count = 0;
    bool m_tracking = false;
    bool m_opaque = false;
    CDatabase* m_shaders = nullptr;       // lifetime: one reference held until dispose
    paMeshScene m_scene;
    PShaderInstance* m_shader = nullptr;  // lifetime: an object of m_scene's database
    paTrailVertex m_vertices[kVertexCapacity] = {};
    int32_t m_lastVertexCount = 0;
    bool m_loggedNoShader = false;
};

class CTrailCollection final : public ITrailsFrame {
public:
    CTrailCollection() = default;
    ~CTrailCollection();
    CTrailCollection(const CTrailCollection&) = delete;
    CTrailCollection& operator=(const CTrailCollection&) = delete;

    // count trails named name0, name1, ..., all free. A second init first
    // disposes the first pool.
    void init(paAssetManager* assets, const char* name, int32_t count);
    // The first free trail, now active, visible and transparent; null when
    // every trail is in use.
    CTrail* newTrail();
    // Back to the free list; a trail that is not active is left alone.
    void releaseTrail(CTrail* trail);
    void onScreenWipe();
    void dispose();

    bool hasTrails() const override { return !m_active.empty(); }
    void render(CRenderInterface* renderInterface, PCameraNode* camera) override;

    const std::vector<CTrail*>& getFree() const { return m_free; }
    const std::vector<CTrail*>& getActive() const { return m_active; }

private:
    std::vector<CTrail*> m_free;   // lifetime: trails of m_all
    std::vector<CTrail*> m_active; // lifetime: trails of m_all
    std::vector<CTrail*> m_all;    // lifetime: owned, deleted (and forgotten by scripts) at dispose
};

PA_LUA_CLASS(CTrail, g_CTrailClassInfo);
extern int32_t g_CTrailRegistration;
void luaRegisterCTrail(paLuaTableScope& scope);

PA_LUA_CLASS(CTrailCollection, g_CTrailCollectionClassInfo);
extern int32_t g_CTrailCollectionRegistration;
// "CTrailCollection"(): init(assets, name, count), newTrail, releaseTrail,
// render, onScreenWipe, dispose.
void luaRegisterCTrailCollection(paLuaTableScope& scope);
