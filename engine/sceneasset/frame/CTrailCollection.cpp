/*
 * Records recent ball positions with an age each, and turns them into a fading triangle strip at
 * every draw. Each update adds or moves the head point and ages the others; drawing then derives
 * directions and alpha from the points, copies the vertices to the trail's buffer and renders them
 * through the camera. The shader instance is made as soon as its database is ready, so colour,
 * width and mode are stored first and applied later. The collection creates its trails once, moves
 * them between a free and an active list, and deletes them together.
 */
#include "engine/sceneasset/frame/CTrailCollection.h"

#include "engine/asset/paAssetManager.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/stages/paMeshScene.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Zero stays zero: two points in one place give no direction.
vec3 normalised(const vec3& d)
{
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return len > 0.0f ? vec3(d.x / len, d.y / len, d.z / len) : vec3(0.0f, 0.0f, 0.0f);
}
vec3 minus(const vec3& a, const vec3& b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }

} // namespace

CTrail::~CTrail() { dispose(); }

void CTrail::init(paAssetManager* assets, const char* name)
{
    // A trail that already has its shaders or its scene is left as it is; dispose has to come
    // before a new init.
    if (m_shaders || m_scene.database)
        return;
    // Without an asset manager the scene is still made, but no shader ever is, so points are
    // recorded and nothing is drawn.
    m_shaders = assets ? loadShaderDatabase(assets, "fx_trails") : nullptr;
    m_scene.create(name);
    // Colour and width are set before makeShaderInstance, which writes them to the shader if it
    // can be made at once.
    m_colour = vec4(0.5f, 0.1f, 0.1f, 0.5f);
    m_width = 0.07f;
    makeSceneObjects();
    makeShaderInstance();
}

void CTrail::makeSceneObjects()
{
    // "Vertex", "Normal" and "ST" interleaved: one 32-byte vertex.
    const paMeshScene::Stream streams[3] = {
        {"float3", "Vertex", "vboVertex"}, {"float3", "Normal", "vboNormal"}, {"float2", "ST", "vboST"}};
    if (!m_scene.makeMesh(streams, 3, kVertexCapacity, kVertexCapacity, PPrimitive::kTriangleStrip))
        return;
    // Written afresh at every draw.
    m_scene.vbo->setDynamic(true);
    auto* indices = static_cast<uint16_t*>(m_scene.ibo->getLocalBuffer());
    // The indices simply count up, so the strip follows the vertex order. Point k owns vertices 2k
    // and 2k + 1 when there are no corners, and each pair forms two triangles with the next.
    // Drawing a shorter ribbon then needs only a smaller active count.
    for (int32_t i = 0; i < kVertexCapacity; ++i)
        indices[i] = uint16_t(i);
}

void CTrail::makeShaderInstance()
{
    // Called from init and again at every draw, because the shader database may not be ready at
    // first. Once the instance exists the call returns immediately.
    if (m_shader || !m_shaders || !m_shaders->isReadyForUse())
        return;
    m_shader = createShaderInstanceForGroup("fx_trails_trail", m_shaders, nullptr, PDatabase::find(m_scene.database));
    if (!m_shader)
        return;
    m_scene.bindShader(m_shader);
    // Setters called before the instance existed only stored their values, so colour, width and
    // mode are all sent now.
    writeShaderValues();
    applyRenderMode();
}

void CTrail::setOpaque()
{
    m_opaque = true;
    applyRenderMode();
}

void CTrail::setTransparent()
{
    m_opaque = false;
    applyRenderMode();
}

void CTrail::applyRenderMode()
{
    PShaderGroup* group = m_shader ? m_shader->getShaderGroup() : nullptr;
    if (!group)
        return; // set on the pass once the shader is there
    // Looked up once, on the first call that gets this far, and shared by all trails.
    static const int32_t greater = passEnumValue(PPassEnum::kCompareFunction, "GREATER");
    for (int32_t p = 0; p < group->getPassCount(); ++p) {
        PShaderGroupPass& pass = group->getPass(p);
        // Opaque writes depth, does not blend and drops fragments whose alpha is not above 0.
        // Transparent blends by source alpha, writes no depth and lets every fragment pass the
        // alpha test.
        pass.setDepthMask(m_opaque ? 1 : 0);
        pass.setBlend(m_opaque ? 0 : 1, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
        if (m_opaque)
            pass.setAlphaTest(1, greater, 0.0f);
        else
            pass.setAlphaTest(0, kPCompareAlways, 0.0f);
    }
}

void CTrail::writeShaderValues()
{
    if (!m_shader)
        return;
    const float colour[4] = {m_colour.x, m_colour.y, m_colour.z, m_colour.w};
    m_shader->setVec4Parameter("trailColour", colour, 0);
    m_shader->setFloatParameter("trailWidth", m_width, 0);
}

void CTrail::dispose()
{
    // These go with the database.
    m_shader = nullptr;
    m_scene.destroy();
    if (m_shaders && m_shaders->getManager())
        m_shaders->release();
    m_shaders = nullptr;
}

void CTrail::insertHead(const vec3& position, float age)
{
    // At 50 points the count drops to 49, so the shift below overwrites the last slot and the
    // array is never overrun.
    if (m_count == kPointCapacity)
        --m_count; // the oldest goes
    // Runs from the tail towards the head so that each point is copied before its slot is
    // overwritten.
    for (int32_t k = m_count; k > 0; --k) {
        m_points[k] = m_points[k - 1];
        m_ages[k] = m_ages[k - 1];
    }
    m_points[0] = position;
    m_ages[0] = age;
    ++m_count;
}

void CTrail::updateBallTrail(const vec3& position, bool tracking, float dt)
{
    // Only the change from untracked to tracked clears the points. When tracking stops they stay,
    // so the old ribbon can fade out.
    if (tracking && !m_tracking)
        m_count = 0; // a new flight
    m_tracking = tracking;
    // This comes to 5 per second. At 60 updates a second a step is about 0.083, so a point reaches
    // age 1, which is alpha 0, after about 12 updates.
    const float a = kFadeRate * dt * 2.0f;
    if (!tracking) {
        // With no ball to follow, the head ages along with the rest. Inflections keep their marker
        // value, which buildRibbon recognises by exact comparison.
        for (int32_t k = 0; k < m_count; ++k)
            if (m_ages[k] != kInflection)
                m_ages[k] += a;
        return;
    }
    if (m_count == 0) {
        insertHead(position, 0.0f);
    } else {
        // Distance is measured from the point behind the head, not from the head, which moves with
        // the ball. With a single point, that point is the reference.
        const vec3 fixed = m_points[m_count >= 2 ? 1 : 0];
        const vec3 d = minus(position, fixed);
        // With points at 0.9 and 0.6 along a line, a ball at 1.0 is 0.4 from 0.6, so the head
        // slides to 1.0. At 1.2 it is 0.6 away, so a new head is added and 1.0 becomes a fixed
        // point.
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > kSpacing)
            insertHead(position, 0.0f);
        else if (m_count >= 2)
            m_points[0] = position;
    }
    // Starts at 1 so that the head stays at age 0 while the ball is tracked. A head that was just
    // pushed back to index 1 begins to age in this same update.
    for (int32_t k = 1; k < m_count; ++k)
        if (m_ages[k] != kInflection)
            m_ages[k] += a;
}

// The huge age is a marker, not a time: it makes buildRibbon emit a corner here.
void CTrail::addInflection(const vec3& position) { insertHead(position, kInflection); }

void CTrail::onScreenWipe()
{
    // Clearing the flag as well makes the next tracked update count as a new flight.
    m_tracking = false;
    m_count = 0;
}

void CTrail::setBallTrailColour(const vec4& colour)
{
    m_colour = colour;
    writeShaderValues();
}

void CTrail::setBallTrailWidth(float width)
{
    m_width = width;
    writeShaderValues();
}

int32_t CTrail::buildRibbon(paTrailVertex* out) const
{
    // A single point has no direction, so the ribbon needs at least two.
    if (m_count < 2)
        return 0;
    int32_t written = 0;
    // Holds the alpha of the last ordinary point, counted from the head. Inflections have no age
    // of their own and borrow it; one at the head itself gets 0.
    float running = 0.0f;
    auto pair = [&](const vec3& p, const vec3& direction, float alpha) {
        for (int side = 0; side < 2; ++side)
            out[written++] = {{p.x, p.y, p.z}, {direction.x, direction.y, direction.z}, float(side), alpha};
    };
    // Vertices are written in pairs and the capacity is even, so a pair begun below the limit
    // fits. Corners take two pairs, so with many of them the ribbon ends before the oldest points.
    for (int32_t k = 0; k < m_count && written < kVertexCapacity; ++k) {
        const vec3& p = m_points[k];
        // At either end the missing neighbour is replaced by the point itself, which gives a
        // one-sided direction there.
        const vec3& prev = m_points[k > 0 ? k - 1 : 0];
        const vec3& next = m_points[k + 1 < m_count ? k + 1 : m_count - 1];
        if (m_ages[k] != kInflection) {
            // The points run from the head to the tail, so directions point away from the ball: a
            // head at x = 2 followed by a point at x = 1 gives (-1, 0, 0). An age of 0.25 gives
            // alpha 0.75.
            running = 1.0f - m_ages[k];
            pair(p, normalised(minus(next, prev)), running);
            continue;
        }
        // A corner: the incoming and the outgoing direction at one place.
        pair(p, normalised(minus(p, prev)), running);
        // Both pairs share position and alpha and differ only in direction, which keeps the bend
        // sharp instead of averaging it.
        if (written < kVertexCapacity)
            pair(p, normalised(minus(next, p)), running);
    }
    return written;
}

void CTrail::render(CRenderInterface* renderInterface, PCameraNode* camera)
{
    draw(renderInterface ? renderInterface->getBackEnd() : nullptr, camera);
}

void CTrail::draw(PRenderInterface* backEnd, PCameraNode* camera)
{
    // Reset first, so a draw that is skipped or too short reports 0 vertices rather than the
    // previous count.
    m_lastVertexCount = 0;
    if (!visible || kVertexCapacity < 3)
        return;
    makeShaderInstance();
    const int32_t count = buildRibbon(m_vertices);
    if (backEnd && m_scene.vbo) {
        if (void* bytes = backEnd->lockDataBlock(m_scene.vbo))
            std::memcpy(bytes, m_vertices, size_t(count) * sizeof(paTrailVertex));
        backEnd->unlockDataBlock(m_scene.vbo, 1);
    }
    // Two points give four vertices, the shortest ribbon that has any length.
    if (count < 4)
        return;
    m_lastVertexCount = count;
    if (!backEnd || !camera || !m_scene.renderNode || uint32_t(count) > m_scene.ibo->getCapacity())
        return;
    if (!m_shader) {
        // Logged once per trail, since this point would otherwise be reached at every draw.
        if (!m_loggedNoShader)
            paLogLine("CTrail: no \"fx_trails_trail\" shader (is \"fx_trails\" loaded?), so the ribbon is not drawn");
        m_loggedNoShader = true;
        return;
    }
    // The buffer always holds 100 indices, so this limits the draw to the vertices just written;
    // 10 plain points use 20.
    m_scene.ibo->setActiveCount(uint32_t(count));
    // Never culled: the ribbon goes wherever the ball does.
    const float lo[3] = {-1000.0f, -1000.0f, -1000.0f}, hi[3] = {1000.0f, 1000.0f, 1000.0f};
    m_scene.renderNode->setBounds(lo, hi);
    renderSceneFromCamera(backEnd, m_scene.renderNode, camera, ~0u, nullptr);
}

CTrailCollection::~CTrailCollection() { dispose(); }

void CTrailCollection::init(paAssetManager* assets, const char* name, int32_t count)
{
    // The old pool is deleted first, so trail pointers taken from it are no longer valid.
    dispose();
    // The count must not be negative, as the cast would turn it into an enormous size. The Lua
    // entry checks this beforehand.
    m_all.reserve(size_t(count));
    m_free.reserve(size_t(count));
    m_active.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        char trailName[300];
        std::snprintf(trailName, sizeof trailName, "%s%i", name ? name : "", int(i));
        auto* trail = new CTrail();
        trail->init(assets, trailName);
        m_all.push_back(trail);
        m_free.push_back(trail);
    }
}

CTrail* CTrailCollection::newTrail()
{
    if (m_free.empty())
        return nullptr;
    // The last free trail fills the gap, so nothing is shifted: from t0, t1, t2 the caller gets t0
    // and t2, t1 remain. The order of reuse is therefore not the order of creation.
    CTrail* trail = m_free.front();
    m_free.front() = m_free.back();
    m_free.pop_back();
    // Mode and visibility are reset here, while colour and width stay as the previous user set
    // them.
    trail->setTransparent();
    trail->visible = true;
    m_active.push_back(trail);
    return trail;
}

void CTrailCollection::releaseTrail(CTrail* trail)
{
    // Searching the active list means that null or an already released trail matches nothing, so
    // no trail enters the free list twice. The last active trail takes the freed place, which
    // changes the drawing order.
    for (size_t i = 0; i < m_active.size(); ++i) {
        if (m_active[i] != trail)
            continue;
        m_active[i] = m_active.back();
        m_active.pop_back();
        m_free.push_back(trail);
        return;
    }
}

void CTrailCollection::onScreenWipe()
{
    for (CTrail* trail : m_active)
        trail->onScreenWipe();
}

void CTrailCollection::render(CRenderInterface* renderInterface, PCameraNode* camera)
{
    for (CTrail* trail : m_active)
        trail->render(renderInterface, camera);
}

void CTrailCollection::dispose()
{
    // m_all holds every trail, free or active, so each is deleted exactly once. Scripts may still
    // hold the pointer, so the binding forgets it before the delete.
    for (CTrail* trail : m_all) {
        luaForgetObjectPointer(&g_CTrailClassInfo, trail);
        delete trail;
    }
    m_all.clear();
    m_free.clear();
    m_active.clear();
}

// ---- Lua --------------------------------------------------------------------------

namespace {

using Trail = CTrail;
using Trails = CTrailCollection;

void trailUpdate(Trail& t, vec3 position, bool tracking, float dt) { t.updateBallTrail(position, tracking, dt); }
void trailInflection(Trail& t, lua_State* L, paLuaOptional<vec3> position)
{
    // The position is optional in the signature so that a missing one can be reported with this
    // message.
    if (!position.present)
        luaL_error(L, "CTrail.addInflection: needs the inflection's position");
    t.addInflection(position.value);
}
void trailWipe(Trail& t) { t.onScreenWipe(); }
void trailColour(Trail& t, vec4 colour) { t.setBallTrailColour(colour); }
void trailWidth(Trail& t, float width) { t.setBallTrailWidth(width); }
void trailOpaque(Trail& t) { t.setOpaque(); }
void trailTransparent(Trail& t) { t.setTransparent(); }
// The camera as scripts hold nodes; a node that is no camera is an error.
PCameraNode* cameraOf(lua_State* L, const CNode& node)
{
    // The node is checked before it is cast, and luaL_error does not return, so callers receive a
    // non-null camera.
    PCameraNode* camera = asCameraNode(node.check(L));
    if (!camera)
        luaL_error(L, "render: the node given as the camera is not a camera");
    return camera;
}
void trailRender(Trail& t, lua_State* L, CRenderInterface* ri, CNode camera) { t.render(ri, cameraOf(L, camera)); }
bool trailVisible(const Trail& t) { return t.visible; }
void trailSetVisible(Trail& t, bool on) { t.visible = on; }

void collectionInit(Trails& c, lua_State* L, paAssetManager* assets, const char* name, int32_t count)
{
    // Both checks run before c.init, which begins by disposing the old pool, so a refused call
    // leaves the existing trails in place.
    if (count < 0)
        luaL_error(L, "CTrailCollection.init: a pool of %d trails", int(count));
    // Adding the shaders while locked down stops native callers; a script is told.
    if (assets->isLockedDown() && !assets->findAssetOf<CDatabase>("shaders/fx_trails.shader.pc.zada#Database"))
        luaL_error(L, "CTrailCollection.init: asset manager \"%s\" is locked down; \"fx_trails\" is not loaded",
                   assets->getManagerName().c_str());
    c.init(assets, name, count);
}
CTrail* collectionNew(Trails& c) { return c.newTrail(); }
void collectionRelease(Trails& c, CTrail* trail) { c.releaseTrail(trail); }
void collectionRender(Trails& c, lua_State* L, CRenderInterface* ri, CNode camera) { c.render(ri, cameraOf(L, camera)); }
void collectionWipe(Trails& c) { c.onScreenWipe(); }
void collectionDispose(Trails& c) { c.dispose(); }

} // namespace

paLuaClassInfo g_CTrailClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTrail, g_CTrailRegistration);

void luaRegisterCTrail(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
    luaRunClassRegistration(scope, g_CNodeRegistration);
    // No constructor is bound: scripts get trails from a collection's newTrail, and init and
    // dispose stay with the pool.
    luaBeginClass<Trail>(scope, "CTrail")
        .method("updateBallTrail", trailUpdate)
        .method("addInflection", trailInflection)
        .method("onScreenWipe", trailWipe)
        .method("setBallTrailColour", trailColour)
        .method("setBallTrailWidth", trailWidth)
        .method("setOpaque", trailOpaque)
        .method("setTransparent", trailTransparent)
        .method("render", trailRender)
        .property("visible", trailVisible, trailSetVisible);
}

paLuaClassInfo g_CTrailCollectionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTrailCollection, g_CTrailCollectionRegistration);

void luaRegisterCTrailCollection(paLuaTableScope& scope)
{
    // newTrail returns CTrail objects and releaseTrail takes them, so that class is registered
    // first.
    luaRunClassRegistration(scope, g_CTrailRegistration);
    luaBeginClass<Trails>(scope, "CTrailCollection")
        .ownedConstructor<>()
        .method("init", collectionInit)
        .method("newTrail", collectionNew)
        .method("releaseTrail", collectionRelease)
        .method("render", collectionRender)
        .method("onScreenWipe", collectionWipe)
        .method("dispose", collectionDispose);
}
