/*
 * Turns the lines of a crack shape into flat quads and draws them from a scene database that the
 * renderer owns. init takes the shape view and the assets and creates the scene objects; the
 * shader group may arrive later, so each draw first tries to bind it, then rebuilds the vertices
 * if the shape has changed, and then renders the node. The vertices exist three times, in
 * m_vertices, in the device's buffer and in the data block's local copy, and update writes them
 * together. dispose undoes init and also runs at the start of init and from the destructor, so it
 * has to cope with a renderer that holds nothing.
 */
#include "engine/sceneasset/marks/CPitchCrackRenderer.h"

#include "engine/asset/paAssetManager.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/marks/IPitchCracksGeometry.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "engine/sceneasset/stages/paMeshScene.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kCracksDatabaseName = "paPitchCracks";
constexpr const char* kCracksGroupName = "fx_cracks_crack";
constexpr const char* kCracksTextureName = "textures/effects/cracks_col.texture";

// The corners run round the quad: start and end on one side, then end and start on the other,
// which is the order the index pattern in makeSceneObjects expects. With a = (0, 0), b = (2, 0)
// and hw = 0.05 the direction is (1, 0) and the normal (0, 1), so x runs from -0.1 to 2.1 and z
// from 0.05 to -0.05.
void writeCrackQuad(paCrackVertex* out, int32_t i, const vec2& a, const vec2& b, float alphaA, float alphaB, float hw)
{
    float dx = b.x - a.x, dz = b.y - a.y;
    const float length = std::sqrt(dx * dx + dz * dz);
    // Two points in one place give no direction: the quad folds to a point
    // rather than carrying NaNs.
    if (length > 0.0f) {
        dx /= length;
        dz /= length;
    } else {
        dx = dz = 0.0f;
    }
    // The segment's direction turned a quarter turn, on the ground.
    const float nx = -dz, nz = dx;
    // The extension makes neighbouring quads overlap where a crack bends. The alpha is not
    // extrapolated: the moved corner keeps the alpha of its point.
    const float e = CPitchCrackRenderer::kEndExtension;
    const float ax = a.x - e * dx, az = a.y - e * dz;
    const float bx = b.x + e * dx, bz = b.y + e * dz;
    // Neighbouring segments take different quarters of the texture, and
    // turn it over every four and every eight, so cracks do not repeat.
    float u0 = float(i % 4) * 0.25f, u1 = u0 + 0.25f;
    // Segment 5 takes quarter 1 (0.25 to 0.5) with u swapped, since 5 / 4 is odd; segment 9 takes
    // the same quarter unswapped but with w turned over, since 9 / 8 is odd. The whole pattern
    // starts again after 16 segments.
    if ((i / 4) % 2)
        std::swap(u0, u1);
    float w0 = 0.0f, w1 = 1.0f;
    if ((i / 8) % 2)
        std::swap(w0, w1);
    const float y = CPitchCrackRenderer::kHeight;
    out[0] = {{ax + hw * nx, y, az + hw * nz}, {u0, w0, alphaA}};
    out[1] = {{bx + hw * nx, y, bz + hw * nz}, {u0, w1, alphaB}};
    out[2] = {{bx - hw * nx, y, bz - hw * nz}, {u1, w1, alphaB}};
    out[3] = {{ax - hw * nx, y, az - hw * nz}, {u1, w0, alphaA}};
}

} // namespace

CPitchCrackRenderer::~CPitchCrackRenderer() { dispose(); }

// Two numbers come out of this and they can differ: the return value counts vertices really
// written, while *segments counts every segment of every crack with two or more points, including
// those that did not fit or named points out of range. update relies on the second for its index
// count. segments may be null.
int32_t CPitchCrackRenderer::buildQuads(const IPitchCracksGeometry& shape, paCrackVertex* out, int32_t capacity,
                                        int32_t* segments)
{
    const float hw = shape.geometryHalfWidth();
    const int32_t cracks = shape.geometryCrackCount();
    const int32_t points = shape.geometryTotalPoints();
    int32_t written = 0, i = 0;
    for (int32_t c = 0; c < cracks; ++c) {
        const int32_t first = shape.geometryFirstPoint(c), count = shape.geometryPointCount(c);
        if (count < 2)
            continue;
        // i is raised before the inner loop, so it covers segments the loop skips or has no room
        // for. Each quad's number is then i - (count - 1) + s, its place among all segments, and
        // its texture quarter does not shift when an earlier segment is skipped.
        i += count - 1;
        for (int32_t s = 0; s < count - 1 && written + 4 <= capacity; ++s) {
            const int32_t a = first + s;
            // A crack that names points the shape does not hold draws
            // nothing there.
            if (a < 0 || a + 1 >= points)
                continue;
            writeCrackQuad(out + written, i - (count - 1) + s, shape.geometryPoint(a), shape.geometryPoint(a + 1),
                      shape.geometryAlpha(a), shape.geometryAlpha(a + 1), hw);
            written += 4;
        }
    }
    if (segments)
        *segments = i;
    return written;
}

void CPitchCrackRenderer::init(paAssetManager* assets, paTextureManager* textures,
                               std::unique_ptr<IPitchCracksGeometry> shape, const void* shapeObject, CMaterialGroups* materialGroups, CShadowStage* shadows)
{
    // The database name can be taken once, so a scene from an earlier init has to be gone before
    // create is called below.
    dispose();
    // This must come before the move on the next line, which empties shape. Without a view there
    // is nothing to watch.
    m_shapeObject.reset(shape ? shapeObject : nullptr);
    m_shape = std::move(shape);
    m_materialGroups.reset(materialGroups);
    m_shadows.reset(shadows);
    m_textures.reset(textures);
    m_shaders = assets ? loadShaderDatabase(assets, "fx_cracks") : nullptr;
    m_texture = textures ? textures->load(kCracksTextureName) : nullptr;
    if (!m_scene.create(kCracksDatabaseName)) {
        // Another renderer's: not ours to fill or destroy.
        paLogLine("CPitchCrackRenderer: the scene database \"%s\" already exists; the cracks are not drawn",
                  kCracksDatabaseName);
    }
    std::memset(m_vertices, 0, sizeof m_vertices);
    // m_lastChangeIndex keeps its value from an earlier shape, which a new shape could match by
    // chance; clearing m_built is what forces the first rebuild.
    m_built = false;
    m_initialised = true;
    makeSceneObjects();
    bindShader(nullptr);
}

void CPitchCrackRenderer::makeSceneObjects()
{
    // If the database is not found, m_shader stays null as dispose left it, and bindShader and
    // draw both stop on that.
    PDatabase* database = PDatabase::find(m_scene.database);
    if (!database)
        return;
    PResult result = kPOk;
    m_shader = asShaderInstance(database->createAndAdd(PShaderInstance::staticType(), "si", &result));
    if (result != kPOk)
        m_shader = nullptr;
    // "Vertex" and "ST" interleaved: one 24-byte vertex.
    const paMeshScene::Stream streams[2] = {{"float3", "Vertex", "vboVertex"}, {"float3", "ST", "vboST"}};
    if (!m_scene.makeMesh(streams, 2, kVertexCapacity, kIndexCapacity, PPrimitive::kTriangles))
        return;
    // Two triangles a quad, written once: the quads change, their corners'
    // order does not.
    auto* indices = static_cast<uint16_t*>(m_scene.ibo->getLocalBuffer());
    // Quad 1 gets the indices 4, 5, 6, 6, 7, 4. The last quad, 63, starts at vertex 252 and ends
    // at 255, so the pattern fills the index buffer exactly and stays within 16 bits.
    for (int32_t q = 0; q < kQuadCapacity; ++q) {
        const uint16_t base = uint16_t(4 * q);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2),
                                  uint16_t(base + 3), base};
        std::memcpy(indices + 6 * q, quad, sizeof quad);
    }
}

// Called once from init and then at every draw, because the shader database may still be loading.
// It returns at once until the database is ready and again after it has been bound. A null back
// end skips only the preparation of the platform shader.
void CPitchCrackRenderer::bindShader(PRenderInterface* backEnd)
{
    if (m_shaderBound || !m_shader || !m_shaders || !m_shaders->isReadyForUse())
        return;
    PDatabase* source = m_shaders->getDatabase();
    PShaderGroup* group = source ? asShaderGroup(source->findObject(kCracksGroupName)) : nullptr;
    // Set before the group is tested, so a missing group is looked up and logged once and not at
    // every frame. draw therefore tests for the group as well as for this flag.
    m_shaderBound = true;
    if (!group) {
        paLogLine("CPitchCrackRenderer: \"fx_cracks\" has no shader group \"%s\"; the cracks are not drawn",
                  kCracksGroupName);
        return;
    }
    m_shader->setShaderGroup(group, plainCloneContext());
    if (backEnd)
        if (PShader* shader = backEnd->getPlatformShader(group))
            shader->prepareForInterface(backEnd);
    const int32_t mask = m_shader->findParameter("pitch_crack_msk", 0, nullptr);
    if (mask >= 0 && m_texture)
        m_shader->setParameter(mask, m_texture, nullptr, 0);
    if (CMaterialGroups* groups = m_materialGroups.get())
        groups->addInstanceToGroup(m_shader, "environment");
    if (CShadowStage* shadows = m_shadows.get())
        shadows->addLightmapReceiver(m_shader);
    m_scene.bindShader(m_shader);
}

void CPitchCrackRenderer::update(PRenderInterface* backEnd)
{
    // shape() turns null when the watched object dies. No rebuild follows then, and the quads
    // built last go on being drawn.
    const IPitchCracksGeometry* geometry = shape();
    if (geometry && (!m_built || geometry->geometryChangeIndex() != m_lastChangeIndex) && m_scene.vbo && backEnd) {
        m_lastChangeIndex = geometry->geometryChangeIndex();
        m_built = true;
        int32_t segments = 0;
        const int32_t written = buildQuads(*geometry, m_vertices, kVertexCapacity, &segments);
        // The tail must be zero because the index count follows the segments, not the quads
        // written. With 3 segments of which one is skipped, 8 vertices are written but 18 indices
        // are active; the last 6 read vertices 8 to 11, which all lie in one point and cover
        // nothing.
        std::memset(m_vertices + written, 0, sizeof(paCrackVertex) * size_t(kVertexCapacity - written));
        // More segments than quads: the first quads are drawn.
        m_scene.ibo->setActiveCount(uint32_t(segments <= kQuadCapacity ? 6 * segments : kIndexCapacity));
        if (void* bytes = backEnd->lockDataBlock(m_scene.vbo))
            std::memcpy(bytes, m_vertices, sizeof m_vertices);
        backEnd->unlockDataBlock(m_scene.vbo, 1);
        // The block's own copy too, for a device that builds its buffer again.
        if (void* local = m_scene.vbo->getLocalData())
            std::memcpy(local, m_vertices, sizeof m_vertices);
        ++m_rebuilds;
    }
    // Outside the rebuild test, so a change of the public overallAlpha shows at the next draw
    // without touching the vertices.
    if (m_shader)
        m_shader->setFloatParameter("overallAlpha", overallAlpha, 0);
}

void CPitchCrackRenderer::render(CRenderInterface* renderInterface, PCameraNode* camera)
{
    draw(renderInterface ? renderInterface->getBackEnd() : nullptr, camera);
}

void CPitchCrackRenderer::draw(PRenderInterface* backEnd, PCameraNode* camera)
{
    if (!m_initialised)
        return;
    // Binding and rebuilding come before the tests below, since both can supply what those tests
    // ask for: the bound shader and the active index count.
    bindShader(backEnd);
    update(backEnd);
    if (!m_scene.renderNode || !m_shaderBound || !m_shader || !m_shader->getShaderGroup() || !backEnd || !camera) {
        if (!m_loggedNoScene && m_scene.renderNode && m_shaders && m_shaders->isReadyForUse())
            paLogLine("CPitchCrackRenderer: no \"%s\" shader; the cracks are not drawn", kCracksGroupName);
        // The flag is raised only once the shader database is ready, so frames spent waiting
        // neither log nor use up the one message. dispose does not clear it.
        m_loggedNoScene = m_loggedNoScene || (m_shaders && m_shaders->isReadyForUse());
        return;
    }
    if (!m_built || m_scene.ibo->getCount() == 0)
        return; // no shape yet, or no segment
    // Never culled: the cracks cover the pitch wherever the camera looks.
    const float lo[3] = {-1000.0f, -1000.0f, -1000.0f}, hi[3] = {1000.0f, 1000.0f, 1000.0f};
    m_scene.renderNode->setBounds(lo, hi);
    renderSceneFromCamera(backEnd, m_scene.renderNode, camera, ~0u, nullptr);
}

// Every pointer is cleared after its object is given back, so a second call finds nothing to do.
// The receiver has to be removed while m_shader still exists, which is before m_scene.destroy()
// takes the instance away with its database.
void CPitchCrackRenderer::dispose()
{
    // The shadow stage writes its light map into its receivers every frame;
    // ours goes with the database.
    if (CShadowStage* shadows = m_shadows.get(); shadows && m_shader)
        shadows->removeLightmapReceiver(m_shader);
    m_shadows.reset(nullptr);
    m_materialGroups.reset(nullptr);
    m_shader = nullptr;
    m_scene.destroy();
    if (m_shaders && m_shaders->getManager())
        m_shaders->release();
    m_shaders = nullptr;
    // The texture is given back only while the watched texture manager is alive, which is why
    // m_textures is reset after this and not with the other watched pointers.
    if (m_texture && m_textures.get())
        m_texture->unload();
    m_texture = nullptr;
    m_textures.reset(nullptr);
    m_shapeObject.reset(nullptr);
    m_shape.reset();
    m_shaderBound = false;
    m_built = false;
    m_initialised = false;
}

// ---- Lua --------------------------------------------------------------------------

namespace {

using Cracks = CPitchCrackRenderer;

// The camera as scripts hold nodes; a node that is no camera is an error.
void crackRender(Cracks& r, lua_State* L, CRenderInterface* ri, CNode camera)
{
    PCameraNode* node = asCameraNode(camera.check(L));
    // luaL_error does not return, so render below gets a real camera.
    if (!node)
        luaL_error(L, "CPitchCrackRenderer.render: the node given as the camera is not a camera");
    r.render(ri, node);
}
// The shape need no longer be kept once the renderer has let it go.
void crackDispose(Cracks& r, lua_State* L)
{
    // The renderer drops its view first; only then may the script object behind it stop being
    // kept.
    r.dispose();
    luaKeepWith(L, 1, Cracks::kKeptShape, 0);
}

} // namespace

paLuaClassInfo g_CPitchCrackRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPitchCrackRenderer, g_CPitchCrackRendererRegistration);

void luaRegisterCPitchCrackRenderer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaBeginClass<Cracks>(scope, "CPitchCrackRenderer")
        .ownedConstructor<>()
        .method("render", crackRender)
        .method("dispose", crackDispose);
}
